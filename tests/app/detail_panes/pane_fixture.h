#pragma once
// Records and lookups shared by the detail pane suites.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/decode/record_view.h"
#include "app/detail_panes/property_tree.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::detail_panes::testing {

using test_support::ByteVector;

inline decode::RecordView View(const ByteVector& bytes) { return *decode::RecordView::FromBytes(bytes); }

/// The group named by `path` (top down), or nullptr.
inline const PropertyGroup* FindGroup(const PropertyTree& tree,
                                      std::initializer_list<std::string_view> path) {
    const std::vector<PropertyGroup>* groups = &tree;
    const PropertyGroup* found = nullptr;
    for (std::string_view name : path) {
        found = nullptr;
        for (const PropertyGroup& g : *groups) {
            if (g.name == name) {
                found = &g;
                break;
            }
        }
        if (found == nullptr) return nullptr;
        groups = &found->groups;
    }
    return found;
}

/// The first row named `name` of the group at `path`, or nullptr.
inline const PropertyRow* FindRow(const PropertyTree& tree, std::initializer_list<std::string_view> path,
                                  std::string_view name) {
    const PropertyGroup* g = FindGroup(tree, path);
    if (g == nullptr) return nullptr;
    for (const PropertyRow& row : g->rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

/// The value of that row, or "<missing>".
inline std::string Value(const PropertyTree& tree, std::initializer_list<std::string_view> path,
                         std::string_view name) {
    const PropertyRow* row = FindRow(tree, path, name);
    return row != nullptr ? row->value : std::string("<missing>");
}

/// Names of the sub-groups of the group at `path`.
inline std::vector<std::string> SubGroups(const PropertyTree& tree,
                                          std::initializer_list<std::string_view> path) {
    std::vector<std::string> names;
    if (const PropertyGroup* g = FindGroup(tree, path)) {
        for (const PropertyGroup& sub : g->groups) names.push_back(sub.name);
    }
    return names;
}

}  // namespace tenrec::detail_panes::testing
