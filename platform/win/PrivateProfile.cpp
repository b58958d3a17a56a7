/*
 * Reads and edits INI files through a cache of parsed files keyed by native path. A lookup takes
 * the lock, lets Load parse the file again if it changed on disk, and classifies the decoded lines
 * with ParseLine as it scans. Writers go through ForWriting, edit the line list and end in Store,
 * which replaces the whole file or, while a batch is open for the path, only marks it dirty. What
 * Load returns and the views ParseLine gives point into the cache, so they hold only under the
 * lock and until the lines change.
 */
#include "platform/win/PrivateProfile.h"

// Threading: `Profiles()` (parsed files, batches, exact-section files) is guarded by its mutex;
// file reads and replacements happen under it, so this process's writes and reads of one file
// never interleave. Other processes see whole files only (atomic replacement).

#include "platform/rtl/CodePages.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;
constexpr DWORD kErrorFileTooLarge = 223;

enum class Encoding { Ansi, Utf8Mark, Utf16 };

// Lookups read `text` while Store writes `body` and `end`, so an edit must change `body` and
// `text` together.
struct Line {
    std::string body;   // the line's bytes without its end, as in the file
    std::string end;    // its end's bytes (empty for a last line without one)
    UnicodeString text; // the body decoded
};

// Fingerprint that tells whether the file on disk is still the one that was parsed. The default
// size of -1 matches no real file.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The mark followed by each line's body and end gives back the file's bytes, which is how
// untouched lines survive a rewrite unchanged, even where decoding them lost something.
struct Profile {
    bool exists = false;
    bool tooLarge = false;
    Encoding encoding = Encoding::Ansi;
    Cardinal codePage = 65001;       // of Ansi files
    std::string mark;                // the byte order mark the file starts with
    UnicodeString lineEnd = u"\r\n"; // the file's first line end
    std::vector<Line> lines;
    Identity identity;
};

struct State {
    std::mutex lock;
    std::map<std::string, Profile> files; // by native path
    std::map<std::string, int> batches;   // open batches by path
    std::set<std::string> dirty;          // batched paths with writes not yet in the file
    std::set<std::string> exact;
};
State& Profiles() {
    static auto* s = new State; // used by other statics' destructors
    return *s;
}

bool IsBlank(WideChar c) {
    return c == u' ' || c == u'\t';
}
UnicodeStringView Trim(UnicodeStringView s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}
WideChar Fold(WideChar c) {
    return c < 0x80 ? WideChar(c >= u'a' && c <= u'z' ? c - 32 : c) : rtl::UpperChar(c);
}
// Compares one UTF-16 unit at a time after trimming, so names of different length never match,
// whatever their case mapping.
bool SameName(UnicodeStringView a, UnicodeStringView b, bool exact) {
    a = Trim(a);
    b = Trim(b);
    if (exact) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// What a line is, from its decoded text.
struct Parsed {
    // Only blank lines end up as Other: a line that starts with neither ';' nor '[' counts as a
    // key, with or without '='.
    enum Kind { Other, Section, Key, Comment } kind = Other;
    UnicodeStringView name;  // section or key name (trimmed)
    UnicodeStringView value; // key value (trimmed, unquoted)
};
// The views in the result point into `text`, which must outlive them. The line ` Name = "a b" `
// gives the name `Name` and the value `a b`.
Parsed ParseLine(UnicodeStringView text) {
    Parsed p;
    UnicodeStringView t = Trim(text);
    if (t.empty()) return p;
    if (t.front() == u';') {
        p.kind = Parsed::Comment;
        return p;
    }
    if (t.front() == u'[') {
        p.kind = Parsed::Section;
        UnicodeStringView rest = t.substr(1);
        // Without a ']' the search gives npos and the rest of the line becomes the name, so `[abc`
        // names `abc`. Text after the first ']' is ignored.
        p.name = Trim(rest.substr(0, rest.find(u']')));
        return p;
    }
    p.kind = Parsed::Key;
    const auto eq = t.find(u'=');
    p.name = Trim(t.substr(0, eq));
    if (eq != UnicodeStringView::npos) {
        UnicodeStringView v = Trim(t.substr(eq + 1));
        // The length test keeps a value that is one lone quote from matching itself as both ends
        // of a pair.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        p.value = v;
    }
    return p;
}

bool ValidUtf8(std::string_view b) {
    bool ok = false;
    rtl::DecodeCodePage(b, 65001, MB_ERR_INVALID_CHARS, &ok);
    // Empty input counts as valid whatever the decoder reports for it.
    return ok || b.empty();
}

UnicodeString DecodeLine(const Profile& p, std::string_view raw) {
    if (p.encoding == Encoding::Utf16) {
        UnicodeString s(raw.size() / 2, u'\0');
        // Low byte first: the bytes 41 00 give U+0041. Going through uint8_t keeps a byte of 0x80
        // or more from being sign-extended into the other half.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = WideChar(std::uint8_t(raw[2 * i]) | std::uint8_t(raw[2 * i + 1]) << 8);
        return s;
    }
    return rtl::DecodeCodePage(raw, p.encoding == Encoding::Utf8Mark ? 65001 : p.codePage);
}

std::string EncodeText(const Profile& p, UnicodeStringView text) {
    if (p.encoding == Encoding::Utf16) {
        std::string out;
        out.reserve(text.size() * 2);
        for (WideChar c : text) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        return out;
    }
    return rtl::EncodeCodePage(text, p.encoding == Encoding::Utf8Mark ? 65001 : p.codePage);
}

// Splits the file into lines (each with its own end) and decodes them.
void ParseFile(Profile& p, const std::string& bytes) {
    std::size_t start = 0;
    if (bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xFE) {
        p.encoding = Encoding::Utf16;
        p.mark = bytes.substr(0, 2);
        start = 2;
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        p.encoding = Encoding::Utf8Mark;
        p.mark = bytes.substr(0, 3);
        start = 3;
    } else {
        p.encoding = Encoding::Ansi;
        const Cardinal acp = GetACP();
        // A code page other than UTF-8 is taken without looking at the content. Under UTF-8 the
        // whole file is checked at once, not line by line, so that its lines share one code page
        // and a later write encodes with it too.
        if (acp != 65001) {
            p.codePage = acp;
        } else if (!ValidUtf8(bytes)) {
            const auto detected = rtl::DetectCodePages(bytes);
            // 1252 is the fallback when detection has no candidate.
            p.codePage = detected.empty() ? 1252 : detected.front();
        } else {
            p.codePage = 65001;
        }
    }
    // UTF-16 is scanned in steps of two, and a line feed must have a zero high byte. U+0A41 (bytes
    // 41 0A) and U+010A (bytes 0A 01) therefore do not split a line, as a search for the byte 0A
    // would.
    const std::size_t unit = p.encoding == Encoding::Utf16 ? 2 : 1;
    bool endKnown = false;
    for (std::size_t i = start; i < bytes.size();) {
        std::size_t j = i;
        while (j + unit <= bytes.size() && !(bytes[j] == '\n' && (unit == 1 || bytes[j + 1] == 0)))
            j += unit;
        const std::size_t end = std::min(bytes.size(), j + unit); // past the LF, or the end
        Line line;
        std::size_t textEnd = j;
        if (j < bytes.size()) {
            // CR LF or LF: new lines follow the file's first line end.
            const bool cr = textEnd >= i + unit && bytes[textEnd - unit] == '\r' &&
                            (unit == 1 || bytes[textEnd - 1] == 0);
            if (cr) textEnd -= unit;
            // Only the first line end found sets the style for added lines; a file without any
            // keeps the CR LF default.
            if (!endKnown) p.lineEnd = cr ? u"\r\n" : u"\n";
            endKnown = true;
        }
        line.body = bytes.substr(i, textEnd - i);
        line.end = bytes.substr(textEnd, end - textEnd);
        line.text = DecodeLine(p, line.body);
        p.lines.push_back(std::move(line));
        i = end;
    }
}

Identity IdentityOf(const struct stat& st) {
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The parsed file, read again when it changed on disk (lock held).
Profile& Load(const std::string& path) {
    State& s = Profiles();
    auto& p = s.files[path];
    // This must come before the comparison with the disk, or reading the file again would throw
    // away the batch's changes.
    if (s.dirty.count(path)) return p; // the batch's writes are newer than the file
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        p = Profile{};
        return p;
    }
    // An entry with `exists` false never passes, so a file that was absent, too large or could not
    // be opened is looked at again on each call.
    if (p.exists && p.identity == IdentityOf(st)) return p;
    p = Profile{};
    p.identity = IdentityOf(st);
    if (std::size_t(st.st_size) > kMaxProfileBytes) {
        // The line list stays empty, so reads find nothing, while ForWriting uses the flag to
        // refuse the change.
        p.tooLarge = true;
        return p;
    }
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return p;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes.size() + std::size_t(n) > kMaxProfileBytes) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    p.exists = true;
    ParseFile(p, bytes);
    return p;
}

std::string PathOf(LPCWSTR fileName) {
    // A null or empty name gives an empty path: the readers take it as a file with nothing in it,
    // and ForWriting rejects it.
    return fileName && *fileName ? win::NativePath(fileName) : std::string();
}

bool Exact(const std::string& path) {
    return Profiles().exact.count(path) != 0;
}

// Index of the first line of the section's header, or -1.
long FindSection(const Profile& p, UnicodeStringView name, bool exact) {
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        Parsed l = ParseLine(p.lines[i].text);
        if (l.kind == Parsed::Section && SameName(l.name, name, exact)) return long(i);
    }
    return -1;
}
// The end (exclusive) of the section whose header is at `header`.
std::size_t SectionEnd(const Profile& p, std::size_t header) {
    // Stops at the next header of any name, or at lines.size() for the last section. Comments and
    // blank lines before the next header belong to this section.
    std::size_t i = header + 1;
    while (i < p.lines.size() && ParseLine(p.lines[i].text).kind != Parsed::Section)
        ++i;
    return i;
}

// Copies a value (cut to size - 1) with its terminator; returns the count copied.
DWORD CopyValue(UnicodeStringView v, LPWSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    // With size 4, "hello" is copied as "hel" plus the terminator and 3 is returned.
    const DWORD n = DWORD(std::min<std::size_t>(v.size(), size - 1));
    std::copy_n(v.data(), n, out);
    out[n] = 0;
    return n;
}
// Copies a list of terminated strings and its final terminator; size - 2 when cut.
DWORD CopyList(const std::vector<UnicodeString>& items, LPWSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    std::size_t at = 0;
    for (const UnicodeString& item : items) {
        // The last slot is reserved for the final terminator. With size 8 and the items "abc" and
        // "defg", the first takes 4 slots; the second would need 5 of the 3 left before the
        // reserved one, so room is 8 - 2 - 4 = 2. The buffer holds "abc", "de" and two
        // terminators, and 6 is returned. Room is always below the item's length here, so the copy
        // stays inside the item.
        if (at + item.size() + 1 > std::size_t(size) - 1) {
            // The last string is cut to what fits (maybe nothing, when the one before filled the
            // buffer); the list still ends with two terminators.
            const std::size_t room = at < std::size_t(size) - 2 ? std::size_t(size) - 2 - at : 0;
            std::copy_n(item.data(), room, out + at);
            out[size - 2] = 0;
            out[size - 1] = 0;
            return size - 2;
        }
        std::copy(item.begin(), item.end(), out + at);
        at += item.size();
        out[at++] = 0;
    }
    // An empty list arrives here with `at` 0: one terminator is written and 0 returned.
    out[at] = 0;
    return DWORD(at);
}

UnicodeString DefaultOf(LPCWSTR def) {
    UnicodeStringView d = def ? UnicodeStringView(def) : UnicodeStringView();
    // Leading blanks stay; only the end is trimmed.
    while (!d.empty() && IsBlank(d.back()))
        d.remove_suffix(1);
    return UnicodeString(d);
}

Line MakeLine(const Profile& p, const UnicodeString& text) {
    return Line{EncodeText(p, text), EncodeText(p, p.lineEnd), text};
}

// A last line without an end gets one before a line is added after it.
void EndLine(const Profile& p, Line& l) {
    if (l.end.empty()) l.end = EncodeText(p, p.lineEnd);
}

// Writes the file (or keeps the change for the batch); lock held.
BOOL Store(const std::string& path, Profile& p) {
    State& s = Profiles();
    // Success here means only that the change is kept in memory; an error from the replacement
    // shows up in the Flush that ends the last batch.
    if (s.batches.count(path)) {
        s.dirty.insert(path);
        return 1;
    }
    std::string bytes = p.mark;
    for (const Line& l : p.lines)
        bytes += l.body + l.end;
    if (!win::AtomicReplaceFile(rtl::Utf8ToUtf16(path), bytes)) {
        // `p` is the entry erased here, so callers must return without touching it again.
        s.files.erase(path); // read again: the change did not happen
        return 0;
    }
    struct stat st {};
    // Taking the identity of the new file lets the next Load keep the cached lines instead of
    // parsing what was just written.
    if (::stat(path.c_str(), &st) == 0) p.identity = IdentityOf(st);
    p.exists = true;
    s.dirty.erase(path);
    return 1;
}

// The file, ready for a change; null with the last error when it may not be written.
Profile* ForWriting(const std::string& path) {
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Profile& p = Load(path);
    if (p.tooLarge) {
        SetLastError(kErrorFileTooLarge);
        return nullptr;
    }
    // Load does not look at the disk for a dirty path, so the mode is read here for each write. A
    // file that does not exist passes and can be created.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED); // the read-only attribute
        return nullptr;
    }
    // A file about to be created takes the current ANSI code page. An existing empty file keeps
    // what ParseFile chose, and a new file that already has batched lines keeps the encoding those
    // lines were made with.
    if (!p.exists && p.lines.empty()) {
        p.encoding = Encoding::Ansi;
        p.codePage = GetACP();
    }
    return &p;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                               LPCWSTR fileName) {
    const std::string path = PathOf(fileName);
    // Held until the return, because the line views are copied into the caller's buffer straight
    // from the cache.
    std::lock_guard<std::mutex> g(Profiles().lock);
    const Profile* p = path.empty() ? nullptr : &Load(path);
    const bool exact = Exact(path);
    // A null section lists the section names and a null key the section's keys, both in file order
    // with duplicates kept. An unknown section or file gives an empty list, and only a failed key
    // lookup sets the last error.
    if (!section) {
        std::vector<UnicodeString> names;
        if (p)
            for (const Line& l : p->lines)
                if (Parsed x = ParseLine(l.text); x.kind == Parsed::Section) names.emplace_back(x.name);
        return CopyList(names, out, size);
    }
    const long header = p ? FindSection(*p, section, exact) : -1;
    if (!key) {
        std::vector<UnicodeString> keys;
        if (header >= 0)
            for (std::size_t i = std::size_t(header) + 1, end = SectionEnd(*p, std::size_t(header)); i < end;
                 ++i)
                if (Parsed x = ParseLine(p->lines[i].text); x.kind == Parsed::Key) keys.emplace_back(x.name);
        return CopyList(keys, out, size);
    }
    if (header >= 0)
        for (std::size_t i = std::size_t(header) + 1, end = SectionEnd(*p, std::size_t(header)); i < end; ++i)
            if (Parsed x = ParseLine(p->lines[i].text); x.kind == Parsed::Key && SameName(x.name, key, false))
                return CopyValue(x.value, out, size);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(DefaultOf(def), out, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int def, LPCWSTR fileName) {
    if (!section || !key) return UINT(def);
    // A value always fits: the probe default tells a missing key from an empty value.
    static const WideChar kMissing[] = u"\x1F\x1F";
    WideChar buf[64];
    GetPrivateProfileStringW(section, key, kMissing, buf, 64, fileName);
    UnicodeStringView v(buf);
    // Compared before trimming. The probe has no blanks at its end, so DefaultOf passes it through
    // unchanged.
    if (v == UnicodeStringView(kMissing)) return UINT(def);
    v = Trim(v);
    bool negative = false;
    if (!v.empty() && (v.front() == u'-' || v.front() == u'+')) {
        negative = v.front() == u'-';
        v.remove_prefix(1);
    }
    std::uint32_t n = 0;
    for (WideChar c : v) {
        // Reading stops at the first character that is not a digit: "12abc" gives 12, and "abc" or
        // an empty value gives 0, not the default.
        if (c < u'0' || c > u'9') break;
        n = n * 10 + std::uint32_t(c - u'0');
    }
    // Arithmetic is modulo 2^32, so "-5" comes back as 4294967291, which a caller casting to int
    // sees as -5.
    return negative ? UINT(0u - n) : UINT(n);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR fileName) {
    const std::string path = PathOf(fileName);
    std::lock_guard<std::mutex> g(Profiles().lock);
    std::vector<UnicodeString> lines;
    if (section && !path.empty()) {
        const Profile& p = Load(path);
        const long header = FindSection(p, section, Exact(path));
        if (header >= 0)
            for (std::size_t i = std::size_t(header) + 1, end = SectionEnd(p, std::size_t(header)); i < end;
                 ++i) {
                Parsed x = ParseLine(p.lines[i].text);
                // The line goes out as written apart from its outer blanks, so quotes around a
                // value stay, unlike in GetPrivateProfileStringW.
                if (x.kind == Parsed::Key) lines.emplace_back(Trim(p.lines[i].text));
            }
    }
    return CopyList(lines, out, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR fileName) {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, out, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string path = PathOf(fileName);
    std::lock_guard<std::mutex> g(Profiles().lock);
    Profile* p = ForWriting(path);
    if (!p) return 0;
    const long header = FindSection(*p, section, Exact(path));
    if (!key) {
        // Deleting something that is not there succeeds without rewriting the file; the same holds
        // for a key below.
        if (header < 0) return 1;
        // The range runs from the header to the next one, so the section's comments and blank
        // lines go with it.
        p->lines.erase(p->lines.begin() + header,
                       p->lines.begin() + long(SectionEnd(*p, std::size_t(header))));
        return Store(path, *p);
    }
    const UnicodeString line =
        UnicodeString(Trim(key)) + u"=" + (value ? UnicodeString(value) : UnicodeString());
    if (header < 0) {
        if (!value) return 1;
        // Without this, a file ending in "a=1" with no line end would get the new header glued on
        // as "a=1[name]".
        if (!p->lines.empty()) EndLine(*p, p->lines.back());
        p->lines.push_back(MakeLine(*p, u"[" + UnicodeString(section) + u"]"));
        p->lines.push_back(MakeLine(*p, line));
        return Store(path, *p);
    }
    const std::size_t end = SectionEnd(*p, std::size_t(header));
    // Starting at the header makes the first key of an empty section land directly below it.
    std::size_t lastKey = std::size_t(header);
    for (std::size_t i = std::size_t(header) + 1; i < end; ++i) {
        Parsed x = ParseLine(p->lines[i].text);
        if (x.kind != Parsed::Key) continue;
        if (SameName(x.name, key, false)) {
            if (!value) {
                p->lines.erase(p->lines.begin() + long(i));
            } else {
                // The line keeps its own end.
                p->lines[i].body = EncodeText(*p, line);
                p->lines[i].text = line;
            }
            // Only the first match is handled; later lines with the same key stay.
            return Store(path, *p);
        }
        lastKey = i;
    }
    if (!value) return 1;
    EndLine(*p, p->lines[lastKey]);
    // With the header at 0, a key at 1 and a comment at 2, lastKey is 1 and the new line goes in
    // at 2, ahead of the comment.
    p->lines.insert(p->lines.begin() + long(lastKey) + 1, MakeLine(*p, line));
    return Store(path, *p);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR fileName) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Handed over before the lock is taken: the other function locks the same mutex, which is not
    // recursive.
    if (!lines) return WritePrivateProfileStringW(section, nullptr, nullptr, fileName);
    const std::string path = PathOf(fileName);
    std::lock_guard<std::mutex> g(Profiles().lock);
    Profile* p = ForWriting(path);
    if (!p) return 0;
    std::vector<Line> fresh;
    // Steps over each string and its terminator until an empty string, so "a=1", "b=2" and the
    // closing terminator give two lines, while an immediate terminator gives none and just clears
    // the keys.
    for (const WideChar* s = lines; *s; s += std::char_traits<WideChar>::length(s) + 1)
        fresh.push_back(MakeLine(*p, s));
    long header = FindSection(*p, section, Exact(path));
    if (header < 0) {
        if (!p->lines.empty()) EndLine(*p, p->lines.back());
        p->lines.push_back(MakeLine(*p, u"[" + UnicodeString(section) + u"]"));
        header = long(p->lines.size()) - 1;
    }
    // Comments and odd lines of the section stay; its keys are replaced.
    std::size_t end = SectionEnd(*p, std::size_t(header));
    // Runs backwards so that an erase does not shift lines still to be checked. With the header at
    // 2 and the end at 5 it visits 4, then 3, and never the header.
    for (std::size_t i = end; i-- > std::size_t(header) + 1;)
        if (ParseLine(p->lines[i].text).kind == Parsed::Key) p->lines.erase(p->lines.begin() + long(i));
    // The erases moved the section's end, so it is found again. It is at least header + 1, which
    // keeps `end - 1` valid below.
    end = SectionEnd(*p, std::size_t(header));
    EndLine(*p, p->lines[end - 1]);
    p->lines.insert(p->lines.begin() + long(end), fresh.begin(), fresh.end());
    return Store(path, *p);
}

UINT GetProfileIntW(LPCWSTR, LPCWSTR, int def) {
    return UINT(def);
}

DWORD GetProfileStringW(LPCWSTR, LPCWSTR, LPCWSTR def, LPWSTR out, DWORD size) {
    return CopyValue(DefaultOf(def), out, size);
}

namespace win {

// Batches are counted by path, so batches opened under names that give the same native path share
// one count.
ProfileWriteBatch::ProfileWriteBatch(LPCWSTR fileName) : path_(PathOf(fileName)) {
    std::lock_guard<std::mutex> g(Profiles().lock);
    ++Profiles().batches[path_];
}

ProfileWriteBatch::~ProfileWriteBatch() {
    // The result is dropped here; a caller that needs to know whether the file was written calls
    // Flush itself first.
    Flush();
}

bool ProfileWriteBatch::Flush() {
    // A second Flush, or the destructor after an explicit one, must not lower the count again.
    if (!open_) return true;
    open_ = false;
    State& s = Profiles();
    std::lock_guard<std::mutex> g(s.lock);
    // While another batch of the file is open this one only steps back, and true says nothing yet
    // about the file.
    if (--s.batches[path_] > 0) return true;
    // The entry must go before Store is called, or Store would still see a batch and only mark the
    // path dirty again.
    s.batches.erase(path_);
    if (!s.dirty.count(path_)) return true;
    return Store(path_, s.files[path_]) != 0;
}

// Takes effect at the next lookup without parsing again, since names are compared on each call.
// Key names keep ignoring case.
void ProfileExactSections(LPCWSTR fileName, bool exact) {
    const std::string path = PathOf(fileName);
    std::lock_guard<std::mutex> g(Profiles().lock);
    if (exact)
        Profiles().exact.insert(path);
    else
        Profiles().exact.erase(path);
}

} // namespace win
