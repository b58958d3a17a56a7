/*
 * Turns a tree of keys and values into the registry's text form and back, and provides the lookups
 * and edits on that tree. Serialize walks the tree depth first and escapes names on the way out;
 * Parse reads line by line, undoes the escapes and rebuilds the tree through the same AddSubkey
 * and SetValue that live edits use. Sub-keys stay sorted ignoring case because both lookup and
 * insertion search by halves, while values stay in a plain list in the order they were added.
 */
#include "platform/win/RegistryFormat.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CaseFold.h"

#include <algorithm>

namespace win::reg {

namespace {

constexpr std::string_view kHeader = "ZOLV3 REGISTRY 1";
const char kHex[] = "0123456789abcdef";

bool NeedsEscape(char16_t c) {
    return c < 0x20 || c == u'%' || c == u'"' || c == 0x7F;
}

// Ordinary characters collect in run and are converted to UTF-8 together; an escape first flushes
// the run so the output keeps its order. For example, a%b becomes a%0025b.
std::string EscapeName(UnicodeStringView name) {
    std::string out;
    UnicodeString run;
    auto flush = [&] {
        out += rtl::Utf16ToUtf8(run);
        run.clear();
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        // A valid surrogate pair must reach the converter whole, since its two halves make one
        // UTF-8 character: D83D DE00 stays in the run, while D83D alone is written %D83D.
        bool pair = high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
        if (pair) {
            run += c;
            run += name[++i];
        } else if (NeedsEscape(c) || high || low) {
            flush();
            out += '%';
            for (int s = 12; s >= 0; s -= 4)
                out += kHex[(c >> s) & 15];
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses EscapeName. On false, out may hold the part decoded so far, so callers must not use it.
bool UnescapeName(std::string_view text, UnicodeString& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('%', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view run = text.substr(i, j - i);
        // The writer escapes quotes and control characters, so a raw one here means the text is
        // malformed.
        for (char c : run)
            if (c == '"' || (unsigned char)c < 0x20) return false;
        out += rtl::Utf8ToUtf16(run);
        if (j == text.size()) break;
        // An escape takes five characters, '%' and four digits; with '%' at index 0, a text of
        // length 5 just fits.
        if (j + 5 > text.size()) return false;
        unsigned v = 0;
        for (std::size_t k = j + 1; k < j + 5; ++k) {
            int d = HexDigit(text[k]);
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
        }
        out += char16_t(v);
        i = j + 5;
    }
    return true;
}

// Writes a key before its sub-keys, so a parent's line precedes those of its children. An empty
// path marks the root, which gets no key line; its sub-keys start their paths with their own
// names.
void Write(const Key& key, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (auto& v : key.values) {
            out += '"';
            out += EscapeName(v.name);
            out += "\"=";
            out += std::to_string(v.type);
            out += ':';
            for (BYTE b : v.data) {
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            out += '\n';
        }
    }
    for (auto& sub : key.subkeys) {
        std::string name = EscapeName(sub->name);
        Write(*sub, path.empty() ? name : path + "\\" + name, out);
    }
}

} // namespace

// The search finds the first name not less than n, which may be a different key or the end, so
// equality is checked separately. It relies on subkeys being sorted by the same comparison.
Key* Key::FindSubkey(UnicodeStringView n) const {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const std::unique_ptr<Key>& k, UnicodeStringView x) {
                                   return CompareIgnoringCase(k->name, x) < 0;
                               });
    return it != subkeys.end() && CompareIgnoringCase((*it)->name, n) == 0 ? it->get() : nullptr;
}

Key* Key::AddSubkey(UnicodeStringView n, bool* created) {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const std::unique_ptr<Key>& k, UnicodeStringView x) {
                                   return CompareIgnoringCase(k->name, x) < 0;
                               });
    if (it != subkeys.end() && CompareIgnoringCase((*it)->name, n) == 0) {
        if (created) *created = false;
        return it->get();
    }
    // Inserting at the position the search returned keeps the list sorted without another pass.
    auto key = std::make_unique<Key>();
    key->name = UnicodeString(n);
    // The pointer is taken before the move empties key. The Key itself stays at its address when
    // the vector grows or shifts, because the vector holds only owning pointers.
    Key* raw = key.get();
    subkeys.insert(it, std::move(key));
    if (created) *created = true;
    return raw;
}

// Erasing the owning pointer destroys the whole subtree, so pointers to the key or anything below
// it become invalid.
bool Key::RemoveSubkey(UnicodeStringView n) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
        if (EqualIgnoringCase((*it)->name, n)) {
            subkeys.erase(it);
            return true;
        }
    }
    return false;
}

// The result points into the values vector: adding or removing a value can leave it dangling.
Value* Key::FindValue(UnicodeStringView n) {
    for (auto& v : values)
        if (EqualIgnoringCase(v.name, n)) return &v;
    return nullptr;
}

// An existing value is replaced in place and so keeps its position in the enumeration; a new one
// goes to the end.
void Key::SetValue(UnicodeStringView n, DWORD type, std::vector<BYTE> data) {
    if (Value* v = FindValue(n)) {
        v->type = type; // the name keeps the case it was first written with
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{UnicodeString(n), type, std::move(data)});
}

bool Key::RemoveValue(UnicodeStringView n) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (EqualIgnoringCase(it->name, n)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

std::string Serialize(const Key& root) {
    std::string out(kHeader);
    out += '\n';
    Write(root, {}, out);
    return out;
}

// Clears root first and fills it as lines are read, so after a failure it may hold part of the
// file. Callers should parse into a temporary tree and keep it only on success.
bool Parse(std::string_view text, Key& root) {
    root = Key{};
    if (text.size() > kMaxFileBytes) return false;
    std::size_t pos = 0;
    // Returns false both at the end of the text and at a last line without LF; in the second case
    // pos stays before the end, which the final check detects.
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) return false; // every line, the last too, ends with LF
        line = text.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kHeader) return false;
    Key* current = nullptr;
    UnicodeString name;
    while (nextLine(line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string_view path = line.substr(1, line.size() - 2);
            if (path.empty()) return false;
            Key* k = &root;
            std::size_t i = 0, depth = 0;
            while (i <= path.size()) {
                if (++depth > kMaxDepth) return false;
                std::size_t j = path.find('\\', i);
                if (j == std::string_view::npos) j = path.size();
                if (!UnescapeName(path.substr(i, j - i), name) || name.empty() || name.size() > kMaxKeyName)
                    return false;
                // Parents already in the tree are found again, so each path is walked from the
                // root without duplicating them.
                k = k->AddSubkey(name);
                i = j + 1;
            }
            current = k;
            continue;
        }
        if (!current || line.empty() || line.front() != '"') return false;
        // The next quote must be the closing one, because a quote inside a name is written %0022.
        std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=')
            return false;
        if (!UnescapeName(line.substr(1, close - 1), name) || name.size() > kMaxValueName) return false;
        std::string_view rest = line.substr(close + 2);
        std::size_t colon = rest.find(':');
        // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; the check after
        // the loop refuses larger results such as 4294967296.
        if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
        unsigned long long type = 0;
        for (char c : rest.substr(0, colon)) {
            if (c < '0' || c > '9') return false;
            type = type * 10 + unsigned(c - '0');
        }
        if (type > 0xFFFFFFFFull) return false;
        std::string_view hex = rest.substr(colon + 1);
        if (hex.size() % 2) return false;
        // Nothing after the colon is valid and gives a value with zero bytes of data.
        std::vector<BYTE> data(hex.size() / 2);
        for (std::size_t k = 0; k < data.size(); ++k) {
            int hi = HexDigit(hex[2 * k]), lo = HexDigit(hex[2 * k + 1]);
            if (hi < 0 || lo < 0) return false;
            data[k] = BYTE(hi * 16 + lo);
        }
        current->SetValue(name, DWORD(type), std::move(data));
    }
    // True only if the loop stopped because the text was used up, not at an unterminated last
    // line.
    return pos == text.size();
}

} // namespace win::reg
