/*
 * Declares the dialogs, all derived from SearchDialogFrame, two of them through CodeSearchDialog.
 * Each holds plain pointers to child widgets that it creates with itself as the Qt parent. It
 * exposes them as references for callers and overrides the protected Store(direction), which the
 * frame calls with the search direction. The QButtonGroup members start null and are passed to
 * MakeDirectionBox or MakeSideBox in the constructor; Store then dereferences them.
 */
#pragma once
// The nine search dialogs. Each opens from the SearchState, and either search button writes
// its inputs, the kind and the direction back before the dialog closes; "キャンセル" changes
// nothing. The caller runs the search after an accepted dialog.

#include <vector>

#include "app/document/endpoint_table.h"
#include "app/navigation/search_dialog_models.h"
#include "app/ui/navigation/search_dialog_frame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tenrec::ui {

class HexByteEdit;

class DlgSearchData : public SearchDialogFrame {
    Q_OBJECT
public:
    DlgSearchData(navigation::SearchState& state, QWidget* parent = nullptr);
    // These accessors dereference pointers the constructor always sets, so each reference stays
    // valid while the dialog lives.
    [[nodiscard]] QComboBox& LengthList() const noexcept { return *m_length; }
    [[nodiscard]] HexByteEdit& Pattern() const noexcept { return *m_pattern; }

protected:
    bool Store(navigation::Direction direction) override;
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_length;
    HexByteEdit* m_pattern;
    // Null until the constructor passes it to MakeDirectionBox; Store dereferences it.
    QButtonGroup* m_direction = nullptr;
};

class DlgSearchDataLen : public SearchDialogFrame {
    Q_OBJECT
public:
    DlgSearchDataLen(navigation::SearchState& state, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit& Number() const noexcept { return *m_number; }
    [[nodiscard]] QComboBox& Relation() const noexcept { return *m_relation; }
    // The checkbox that, when ticked, disables the number and relation inputs.
    [[nodiscard]] QCheckBox& DirectionOnly() const noexcept { return *m_any; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    // Connected to the checkbox's toggled signal and also called once from the constructor.
    void UpdateEnables();

    QLineEdit* m_number;
    QComboBox* m_relation;
    QCheckBox* m_any;
    QButtonGroup* m_direction = nullptr;
};

class DlgSearchEndpoint : public SearchDialogFrame {
    Q_OBJECT
public:
    // `listed` is only read in the constructor, to build the endpoint choices.
    DlgSearchEndpoint(navigation::SearchState& state, const document::EndpointTable& listed,
                      QWidget* parent = nullptr);
    [[nodiscard]] QComboBox& Endpoints() const noexcept { return *m_list; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    QComboBox* m_list;
    // Filled through MakeSideBox in the constructor and dereferenced by Store.
    QButtonGroup* m_side = nullptr;
};

class DlgSearchMark : public SearchDialogFrame {
    Q_OBJECT
public:
    explicit DlgSearchMark(navigation::SearchState& state, QWidget* parent = nullptr);

protected:
    bool Store(navigation::Direction direction) override;
};

class DlgSearchSeqNo : public SearchDialogFrame {
    Q_OBJECT
public:
    DlgSearchSeqNo(navigation::SearchState& state, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit& Number() const noexcept { return *m_number; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    QLineEdit* m_number;
    QButtonGroup* m_side = nullptr;
};

class DlgSearchSetup : public SearchDialogFrame {
    Q_OBJECT
public:
    DlgSearchSetup(navigation::SearchState& state, QWidget* parent = nullptr);
    [[nodiscard]] HexByteEdit& Value() const noexcept { return *m_value; }
    [[nodiscard]] HexByteEdit& Mask() const noexcept { return *m_mask; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    // Eight-byte editors for the setup data and its mask, linked to each other for field moves.
    HexByteEdit* m_value;
    HexByteEdit* m_mask;
};

/// The URB function and URB status dialogs: a code list ending in "other ...", the number
/// that shows the chosen code and is editable only for "other ...".
class CodeSearchDialog : public SearchDialogFrame {
    Q_OBJECT
public:
    [[nodiscard]] QComboBox& Codes() const noexcept { return *m_list; }
    [[nodiscard]] QLineEdit& Number() const noexcept { return *m_number; }

protected:
    // Protected, so only the two subclasses build it. `choices` is moved into m_choices and
    // `stored` sets both the starting selection and the number text.
    CodeSearchDialog(const QString& caption, navigation::SearchState& state,
                     std::vector<navigation::CodeChoice> choices, std::uint32_t stored,
                     const QString& listLabel, const QString& numberLabel, QWidget* parent);
    /// The chosen code, -1 for "other ...".
    [[nodiscard]] std::int64_t Chosen() const;
    // Connected to the list's currentIndexChanged signal.
    void OnChosen();

    // Same order as the list's items, so a list index selects the matching entry here.
    std::vector<navigation::CodeChoice> m_choices;
    QComboBox* m_list;
    QLineEdit* m_number;
};

class DlgSearchUrbFunc : public CodeSearchDialog {
    Q_OBJECT
public:
    DlgSearchUrbFunc(navigation::SearchState& state, QWidget* parent = nullptr);

protected:
    bool Store(navigation::Direction direction) override;

private:
    QButtonGroup* m_side = nullptr;
};

class DlgSearchUrbStatus : public CodeSearchDialog {
    Q_OBJECT
public:
    DlgSearchUrbStatus(navigation::SearchState& state, QWidget* parent = nullptr);
    [[nodiscard]] QCheckBox& AllErrors() const noexcept { return *m_allErrors; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    void UpdateEnables();
    // Its toggled signal drives UpdateEnables; Store passes whether it is ticked.
    QCheckBox* m_allErrors;
};

class DlgSearchCdb : public SearchDialogFrame {
    Q_OBJECT
public:
    DlgSearchCdb(navigation::SearchState& state, QWidget* parent = nullptr);
    [[nodiscard]] QComboBox& LengthList() const noexcept { return *m_length; }
    [[nodiscard]] HexByteEdit& Block() const noexcept { return *m_block; }

protected:
    bool Store(navigation::Direction direction) override;

private:
    // The list's index + 1 is the byte count the block editor accepts.
    QComboBox* m_length;
    HexByteEdit* m_block;
};

}  // namespace tenrec::ui
