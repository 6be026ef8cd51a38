/*
 * Converts between a key's list of named values and the UTF-8, .reg-style text stored in its
 * values file. FormatKeyFile writes the header, the bracketed title and one line per value through
 * AppendValue. AppendValue picks a quoted string, a dword or a hex list, and falls back to
 * hex(<type>) when the bytes do not fit the readable form. ParseKeyFile goes the other way: it
 * skips comment and title lines, joins backslash-continued lines into one logical line, and hands
 * each one to ParseValueLine, whose LineReader undoes the escapes of AppendQuoted and the byte
 * lists of AppendHexList. The whole parse fails on the first bad line or on a name repeated in any
 * case.
 */
#include "platform/registry/key_file_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/registry/text_encoding.h"

namespace tenrec::registry {
namespace {

constexpr std::string_view kHeader = "; Tenrec registry key";
// Hex lists wrap before this column, as the registry editor's exports do.
constexpr std::size_t kWrapColumn = 77;

// Only A to Z are folded, so bytes outside the ASCII letters compare exactly and the result never
// depends on the locale.
char ToLowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Backslash and quote get a backslash in front, and bytes below 0x20 and 0x7F become \xHH, so a
// value never spans lines; for example, a tab becomes \x09. Bytes 0x80 and up pass through
// unchanged, which keeps UTF-8 text readable.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// The UTF-8 text of a REG_SZ when its bytes are exactly one NUL-terminated,
// well-formed UTF-16 string; nullopt otherwise.
std::optional<std::string> CleanStringText(const std::vector<std::uint8_t>& data) {
    // A terminated string needs at least the two NUL bytes, and an odd byte count cannot be made
    // of whole UTF-16 units.
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    // Requiring the last unit to be NUL, with none before it, means that reading the text back
    // through Value::String rebuilds exactly the same bytes. For example, 41 00 00 00 gives "A",
    // but 41 00 00 00 42 00 00 00 is refused.
    if (units.back() != u'\0') return std::nullopt;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    return Utf16ToUtf8(units);
}

// Each byte is written as two lowercase digits followed by a comma. Once the current line reaches
// kWrapColumn after a comma, a backslash, a newline and a two-space indent start a new line, and
// lineStart moves to the start of that indent so the indent counts toward the new line's width. No
// comma follows the last byte, so empty data writes nothing, which HexList reads back as zero
// bytes.
void AppendHexList(std::string& out, std::size_t lineStart, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += buf;
        if (i + 1 == data.size()) break;
        out.push_back(',');
        if (out.size() - lineStart >= kWrapColumn) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
    }
}

void AppendValue(std::string& out, const NamedValue& nv) {
    // lineStart marks where this value's line begins, so the name and the type prefix count toward
    // the width of the first line.
    const std::size_t lineStart = out.size();
    if (nv.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, nv.name);
    }
    out.push_back('=');
    const Value& v = nv.value;
    // Each case returns only when the bytes have a readable form. A Dword whose data is not
    // exactly 4 bytes, or an Sz that CleanStringText refuses, breaks out to the generic form
    // below; for example, a 3-byte Dword is written as hex(4):01,02,03.
    switch (v.type) {
        case ValueType::Dword:
            if (const auto d = v.AsDword()) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", *d);
                out += buf;
                return;
            }
            break;
        case ValueType::Sz:
            if (const auto text = CleanStringText(v.data)) {
                AppendQuoted(out, *text);
                return;
            }
            break;
        case ValueType::Binary:
            out += "hex:";
            AppendHexList(out, lineStart, v.data);
            return;
    }
    // The type is written as a hex number, which ParseData reads back with HexNumber, accepting
    // only 1, 3 and 4.
    char buf[16];
    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    out += buf;
    AppendHexList(out, lineStart, v.data);
}

// A cursor over one logical value line (continuations already joined).
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    [[nodiscard]] bool AtEnd() const noexcept { return m_pos >= m_line.size(); }
    [[nodiscard]] char Peek() const noexcept { return AtEnd() ? '\0' : m_line[m_pos]; }
    // The token is compared against the rest of the line, so a token longer than what remains
    // simply fails; the position moves only on a match.
    bool Consume(std::string_view token) {
        if (m_line.substr(m_pos).substr(0, token.size()) != token) return false;
        m_pos += token.size();
        return true;
    }
    void SkipBlanks() {
        while (!AtEnd() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }

    // A quoted text with the escapes AppendQuoted writes.
    std::optional<std::string> Quoted() {
        // Only the three escapes that AppendQuoted produces are accepted: \\, \" and \x followed
        // by two hex digits. Any other escape, a lone backslash at the end or a missing closing
        // quote makes the whole text fail. The \xHH form can yield any byte, including bytes that
        // are not valid UTF-8.
        if (!Consume("\"")) return std::nullopt;
        std::string out;
        while (!AtEnd()) {
            const char c = m_line[m_pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (AtEnd()) return std::nullopt;
            const char e = m_line[m_pos++];
            if (e == '\\' || e == '"') {
                out.push_back(e);
                continue;
            }
            if (e != 'x') return std::nullopt;
            const auto byte = HexByte();
            if (!byte) return std::nullopt;
            out.push_back(static_cast<char>(*byte));
        }
        return std::nullopt;
    }

    // Exactly two digits are needed, in either case. Peek yields '\0' at the end of the line,
    // which HexDigit rejects, so a cut-off byte fails instead of reading past the line.
    std::optional<std::uint8_t> HexByte() {
        const int hi = HexDigit(Peek());
        if (hi < 0) return std::nullopt;
        ++m_pos;
        const int lo = HexDigit(Peek());
        if (lo < 0) return std::nullopt;
        ++m_pos;
        return static_cast<std::uint8_t>(hi * 16 + lo);
    }

    // One to `maxDigits` hexadecimal digits.
    std::optional<std::uint32_t> HexNumber(std::size_t maxDigits) {
        // At most maxDigits digits are read, so with 8 the value fits in 32 bits. For example,
        // "dword:1" gives 1, while a ninth digit is left unread and makes the caller's next check
        // fail.
        std::uint32_t v = 0;
        std::size_t n = 0;
        while (n < maxDigits && HexDigit(Peek()) >= 0) {
            v = v * 16 + static_cast<std::uint32_t>(HexDigit(Peek()));
            ++m_pos;
            ++n;
        }
        if (n == 0) return std::nullopt;
        return v;
    }

    std::optional<std::vector<std::uint8_t>> HexList() {
        std::vector<std::uint8_t> bytes;
        SkipBlanks();
        // A list made only of blanks gives an empty byte vector, which matches what AppendHexList
        // writes for empty data.
        if (AtEnd()) return bytes;
        // Blanks are allowed around each byte and comma so that hand-edited files parse. A
        // trailing comma fails, because another byte is then required.
        for (;;) {
            SkipBlanks();
            const auto b = HexByte();
            if (!b) return std::nullopt;
            bytes.push_back(*b);
            SkipBlanks();
            if (AtEnd()) return bytes;
            if (!Consume(",")) return std::nullopt;
        }
    }

private:
    static int HexDigit(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        const char l = ToLowerAscii(c);
        if (l >= 'a' && l <= 'f') return l - 'a' + 10;
        return -1;
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};

std::optional<Value> ParseData(LineReader& r) {
    // The first characters choose the form: a quote for text, or "dword:", "hex:" or
    // "hex(<type>):". Quoted text must be valid UTF-8, and it becomes an Sz to which Value::String
    // adds one terminating NUL.
    if (r.Peek() == '"') {
        const auto text = r.Quoted();
        if (!text) return std::nullopt;
        const auto units = Utf8ToUtf16(*text);
        if (!units) return std::nullopt;
        return Value::String(*units);
    }
    if (r.Consume("dword:")) {
        const auto d = r.HexNumber(8);
        if (!d) return std::nullopt;
        return Value::Dword(*d);
    }
    if (r.Consume("hex:")) {
        auto bytes = r.HexList();
        if (!bytes) return std::nullopt;
        return Value::Binary(std::move(*bytes));
    }
    if (r.Consume("hex(")) {
        const auto type = r.HexNumber(8);
        if (!type || !r.Consume("):")) return std::nullopt;
        // Only the three known type numbers pass, so the cast below always yields a member of
        // ValueType. hex(3): gives the same Binary value that hex: does.
        if (*type != 1 && *type != 3 && *type != 4) return std::nullopt;
        auto bytes = r.HexList();
        if (!bytes) return std::nullopt;
        return Value{static_cast<ValueType>(*type), std::move(*bytes)};
    }
    return std::nullopt;
}

std::optional<NamedValue> ParseValueLine(std::string_view line) {
    LineReader r(line);
    NamedValue nv;
    // @ stands for the default value, whose name stays empty. An explicit "" is refused, so the
    // default value has only the @ spelling that AppendValue writes.
    if (!r.Consume("@")) {
        auto name = r.Quoted();
        if (!name || name->empty()) return std::nullopt;
        nv.name = std::move(*name);
    }
    r.SkipBlanks();
    if (!r.Consume("=")) return std::nullopt;
    r.SkipBlanks();
    auto value = ParseData(r);
    if (!value) return std::nullopt;
    r.SkipBlanks();
    // Anything other than blanks left after the data rejects the line.
    if (!r.AtEnd()) return std::nullopt;
    nv.value = std::move(*value);
    return nv;
}

// Removing '\r' as well lets files with CRLF line ends parse the same as files with LF ends.
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    }
    return true;
}

std::string FormatKeyFile(std::string_view keyTitle, std::span<const NamedValue> values) {
    std::string out;
    out += kHeader;
    out += "\n\n[";
    out += keyTitle;
    out += "]\n";
    for (const NamedValue& nv : values) {
        AppendValue(out, nv);
        out.push_back('\n');
    }
    return out;
}

std::optional<std::vector<NamedValue>> ParseKeyFile(std::string_view text) {
    std::vector<NamedValue> values;
    std::string logical;
    bool continuing = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // find returns npos for a last line that has no newline. min clamps that to the end of the
        // text, and pos then moves past the end, which ends the loop.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = TrimRight(text.substr(pos, end - pos));
        pos = end + 1;
        // Comment and title checks apply only at the start of a logical line. A continuation line
        // is only trimmed on the left, which removes the indent that AppendHexList writes.
        if (continuing) {
            line = TrimLeft(line);
        } else {
            if (line.empty() || line.front() == ';') continue;
            // The title text is not compared with anything; only its closing bracket is checked.
            if (line.front() == '[') {
                if (line.back() != ']') return std::nullopt;
                continue;
            }
        }
        // This test runs after TrimRight, so a backslash followed by trailing blanks still
        // continues the line.
        if (!line.empty() && line.back() == '\\') {
            line.remove_suffix(1);
            logical += line;
            continuing = true;
            continue;
        }
        logical += line;
        continuing = false;
        auto nv = ParseValueLine(logical);
        logical.clear();
        if (!nv) return std::nullopt;
        // Names are compared with NamesEqual, so "Path" and "PATH" in one file reject the whole
        // file.
        for (const NamedValue& seen : values) {
            if (NamesEqual(seen.name, nv->name)) return std::nullopt;
        }
        values.push_back(std::move(*nv));
    }
    // A file that ends while a line is still being continued is refused, and the partial line is
    // not parsed.
    if (continuing) return std::nullopt;
    return values;
}

}  // namespace tenrec::registry
