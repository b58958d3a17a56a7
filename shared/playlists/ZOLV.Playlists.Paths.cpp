/*
 * Turns names read from list files into local paths, and paths back into text that fits on one
 * line of a list. LoadListText decodes the list and notes the code pages its bytes may be in;
 * ResolveInCodePages takes those notes and the caller's resolver, and asks the disk which reading
 * names a real file. ResolveListEntry handles a single name: URI decoding or delimiter change, the
 * list's folder in front, then dot parts removed by text alone. RelativeToFolder, LineSafeName and
 * PathToFileUri serve the writing side. No state is kept between calls, so the code pages travel
 * in the caller's TListTextCodePages.
 */
#include "shared/playlists/ZOLV.Playlists.Paths.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>

#include <vector>

namespace zolvpls {

namespace {

bool IsAsciiLetter(WideChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int HexValue(WideChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The colon counts only at the end or before a delimiter: "C:" and "C:\x" are drive names, while
// "a:b.mp3" is an ordinary file name.
bool IsDriveName(const UnicodeString& name) {
    return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == u':' &&
           (name.size() == 2 || name[2] == u'/' || name[2] == u'\\');
}

// Removes "." and ".." parts and repeated delimiters without looking at the disk; ".." at the
// root stays at the root.
bool NeedsNormalizing(const UnicodeString& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != u'/') continue;
        // rest counts the characters after this slash. Each test checks it before it looks ahead,
        // so no index runs past the end. The dots must fill the whole part: "/a/./b" matches,
        // "/a/.b" does not.
        const std::size_t rest = path.size() - i - 1;
        if (rest >= 1 && path[i + 1] == u'/') return true;
        if (rest >= 1 && path[i + 1] == u'.' && (rest == 1 || path[i + 2] == u'/')) return true;
        if (rest >= 2 && path[i + 1] == u'.' && path[i + 2] == u'.' && (rest == 2 || path[i + 3] == u'/'))
            return true;
    }
    // A dot part at the very start has no slash before it, so the loop cannot see it.
    return path.rfind(u"./", 0) == 0 || path.rfind(u"../", 0) == 0 || path == u"." || path == u"..";
}

// Collects the parts on a stack and joins them again: "/a/./b/..//c" leaves a and c, which gives
// "/a/c". A relative path can shrink to nothing, as "a/.." does.
UnicodeString Normalize(const UnicodeString& path) {
    if (!NeedsNormalizing(path)) return path;
    const bool absolute = !path.empty() && path[0] == u'/';
    const bool trailing = path.size() > 1 && path.back() == u'/';
    std::vector<UnicodeString> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find(u'/', i);
        if (j == UnicodeString::npos) j = path.size();
        UnicodeString part = path.substr(i, j - i);
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            // A ".." takes back the part before it, but not another "..", which already points
            // outside the path. With nothing to take back it is dropped under the root and kept in
            // a relative path: "/../a" gives "/a", "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    UnicodeString r = absolute ? u"/" : u"";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) r += u'/';
        r += parts[k];
    }
    // With no parts left the root slash is already in place, so "/a/../" gives "/" and not "//".
    if (trailing && !parts.empty()) r += u'/';
    return r;
}

WideChar FoldAscii(WideChar c) {
    return c >= u'A' && c <= u'Z' ? WideChar(c + 32) : c;
}

} // namespace

bool StartsWithAscii(UnicodeStringView text, UnicodeStringView prefix) {
    return text.size() >= prefix.size() && SameAscii(text.substr(0, prefix.size()), prefix);
}

bool SameAscii(UnicodeStringView a, UnicodeStringView b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

UnicodeString PercentDecode(const UnicodeString& text) {
    if (text.find(u'%') == UnicodeString::npos) return text;
    // The escapes stand for bytes; the bytes of the whole text are read as UTF-8 afterwards, so
    // a character spread over several escapes comes back whole.
    const std::string utf8 = rtl::Utf16ToUtf8(text);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // "100%" and "%zz" fail one of the two tests and are copied unchanged. "%C3%A9" adds the
        // bytes C3 and A9, which the final conversion reads as one é.
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            const int hi = HexValue(WideChar(Byte(utf8[i + 1])));
            const int lo = HexValue(WideChar(Byte(utf8[i + 2])));
            if (hi >= 0 && lo >= 0) {
                bytes += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += utf8[i];
    }
    return rtl::Utf8ToUtf16(bytes);
}

bool FileUriToPath(const UnicodeString& uri, UnicodeString& path) {
    if (!StartsWithAscii(uri, u"file:")) return false;
    UnicodeString rest = uri.substr(5);
    if (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') {
        // An authority: empty or "localhost" is this machine; other hosts keep their name as
        // the first folder, which then names no local file.
        rest = rest.substr(2);
        // Nine characters go, not ten: the slash after the host name stays as the root of the
        // path.
        if (StartsWithAscii(rest, u"localhost/")) rest = rest.substr(9);
    }
    // Decoding comes before the delimiter change, so an escaped back-slash (%5C) becomes a folder
    // delimiter too.
    rest = NormalizeDelimiters(PercentDecode(rest));
    // "file:///C:/x" is a Windows drive name: the drive stays at the front.
    if (rest.size() >= 3 && rest[0] == u'/' && IsDriveName(rest.substr(1))) rest = rest.substr(1);
    path = rest;
    return true;
}

UnicodeString PathToFileUri(const UnicodeString& path) {
    static const char* hex = "0123456789ABCDEF";
    const std::string bytes = rtl::Utf16ToUtf8(path);
    std::string r = "file://";
    // The unsigned type keeps c >> 4 within the table for bytes above 127. The percent sign is
    // escaped like any other reserved byte, so PercentDecode gives the same path back.
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            r += char(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return rtl::Utf8ToUtf16(r);
}

UnicodeString NormalizeDelimiters(const UnicodeString& name) {
    UnicodeString r = name;
    for (WideChar& c : r)
        if (c == u'\\') c = u'/';
    return r;
}

bool IsRelativeName(const UnicodeString& name) {
    if (name.empty()) return true;
    if (name[0] == u'/' || name[0] == u'\\') return false;
    if (IsDriveName(name) || IsUrlFileName(name)) return false;
    return !StartsWithAscii(name, u"file:");
}

UnicodeString ResolveListEntry(const UnicodeString& baseFile, const UnicodeString& name) {
    // A "file:" name goes on to be decoded even if it counts as a URL.
    if (IsUrlFileName(name) && !StartsWithAscii(name, u"file:")) return name;
    UnicodeString path;
    if (!FileUriToPath(name, path)) path = NormalizeDelimiters(name);
    if (std::all_of(path.begin(), path.end(), [](WideChar c) { return c == u' ' || c == u'\t'; })) return {};
    // A drive name cannot be placed below the list's folder; it is returned with its dot parts
    // still in it.
    if (IsDriveName(path)) return path;
    if (path.empty() || path[0] != u'/') {
        const UnicodeString folder = WideExtractFilePath(baseFile);
        // For the list "/m/lists/a.m3u" and the name "..\rock\1.mp3" this makes
        // "/m/lists/../rock/1.mp3", which Normalize turns into "/m/rock/1.mp3".
        path = folder + path;
    }
    return Normalize(path);
}

UnicodeString LoadListText(TStream* stream, TStringEncoding defaultEncoding, Int64 maxBytes,
                           TListTextCodePages& pages) {
    pages = {};
    // Noted before decoding moves the stream, because 8-bit text is read a second time from here.
    const Int64 start = stream->Position();
    TStringEncoding detected;
    UnicodeString text;
    WideLoadString(stream, defaultEncoding, detected, text, maxBytes, pages.Used);
    if (pages.Used == 0) return text;
    // The bytes once more, for the code pages they may also be in.
    Int64 count = stream->Size() - start;
    if (maxBytes > 0) count = std::min(count, maxBytes);
    RawByteString bytes(std::size_t(std::max<Int64>(0, count)), '\0');
    stream->SetPosition(start);
    // Cut to what was really read, so that a short or failed read leaves no zero bytes to disturb
    // the choice of code pages.
    bytes.resize(std::size_t(std::max<Int64>(0, stream->Read(bytes.data(), Int64(bytes.size())))));
    for (Cardinal cp : AnsiCandidateCodePages(bytes))
        if (cp != pages.Used) pages.Others.push_back(cp);
    return text;
}

UnicodeString ResolveInCodePages(const UnicodeString& name, const TListTextCodePages& pages,
                                 const std::function<UnicodeString(const UnicodeString&)>& resolve) {
    const UnicodeString first = resolve(name);
    if (pages.Used == 0 || IsUrlFileName(first) || WideFileExists(first)) return first;
    bool ok = false;
    // Undoes the first decoding to get back the bytes that stood in the list. When the name cannot
    // be encoded in that page there is nothing to read again, and the first result stands.
    const std::string bytes = rtl::EncodeCodePage(name, pages.Used, 0, nullptr, nullptr, &ok);
    if (!ok) return first;
    for (Cardinal cp : pages.Others) {
        bool decoded = false;
        const UnicodeString other = rtl::DecodeCodePage(bytes, cp, 0, &decoded);
        // Byte E9 is é in code page 1252 but й in 1251, so another page can give another name to
        // look up. A reading equal to name was already tried as first, and skipping it spares a
        // disk check.
        if (!decoded || other == name) continue;
        const UnicodeString path = resolve(other);
        if (WideFileExists(path)) return path;
    }
    // A name written on a system whose file names are in that code page, copied here as bytes.
    const UnicodeString raw = rtl::Utf8ToUtf16(bytes);
    if (raw != name) {
        const UnicodeString path = resolve(raw);
        if (WideFileExists(path)) return path;
    }
    // The entry survives although no file was found, under the name as first read.
    return first;
}

UnicodeString RelativeToFolder(const UnicodeString& name, const UnicodeString& folder) {
    // The slash at the folder's end makes the match stop at a whole folder name: "/mu/" does not
    // match "/music/a.mp3". A name equal to the folder is returned whole, as cutting it would
    // leave nothing.
    if (folder.empty() || folder.back() != u'/' || name.size() <= folder.size()) return name;
    if (name.compare(0, folder.size(), folder) != 0) return name;
    return name.substr(folder.size());
}

UnicodeString LineSafeName(const UnicodeString& fullName, const UnicodeString& written) {
    // A line end inside a name would break the entry into two lines. The URI form carries it as an
    // escape such as %0A, and is used only for a full name that starts at the root.
    if (written.find_first_of(u"\r\n") != UnicodeString::npos && !fullName.empty() && fullName[0] == u'/')
        return PathToFileUri(fullName);
    // "./#1.mp3" still names the same file, and Normalize takes the "./" off again when the list
    // is read.
    if (!written.empty() && written[0] == u'#') return u"./" + written;
    return written;
}

UnicodeString OneLine(const UnicodeString& text) {
    UnicodeString r = text;
    for (WideChar& c : r)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    return r;
}

} // namespace zolvpls
