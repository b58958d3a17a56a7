#pragma once
// File names that come from playlist files and cue sheets, which are written on any system:
// back-slashes are folder delimiters, "file:" URIs are percent-decoded to plain paths, and a
// relative name belongs to the folder of the file that names it. Other URLs stay as they are.
// Nothing here touches the file system except the existence checks the callers ask for.
//
// Threading: stateless.

#include "platform/rtl/System.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <functional>
#include <vector>

class TStream;

namespace zolvpls {

// Keywords and keys of list files: equal when only the case of ASCII letters differs, whatever
// the user's locale.
bool SameAscii(UnicodeStringView a, UnicodeStringView b);
bool StartsWithAscii(UnicodeStringView text, UnicodeStringView prefix);

// A "file:" URI ("file:///a/b", "file://localhost/a/b", "file:/a/b") as a plain path, its
// percent escapes decoded as UTF-8 bytes; false (and no change) for anything else.
bool FileUriToPath(const UnicodeString& uri, UnicodeString& path);
// Percent escapes decoded as bytes of UTF-8; a malformed escape stays as it is.
UnicodeString PercentDecode(const UnicodeString& text);
// A path as a "file://" URI with the bytes outside the unreserved set and '/' escaped.
UnicodeString PathToFileUri(const UnicodeString& path);

// Back-slashes read as '/'; Windows drive names ("C:/x") are kept as they are.
UnicodeString NormalizeDelimiters(const UnicodeString& name);
// True for a name that does not begin at the root, is no URL and no Windows drive name.
bool IsRelativeName(const UnicodeString& name);
// A name from a list or sheet made absolute against the folder of baseFile (the list); "." and
// ".." parts removed. A name with no path in it ("", "file://") gives an empty name: it is no
// entry, never the list's folder.
UnicodeString ResolveListEntry(const UnicodeString& baseFile, const UnicodeString& name);
// How the text of a list file was read: 8-bit text (no byte order mark, not UTF-8) is read in
// one code page, and names that do not resolve in it are tried in the others it may be in.
struct TListTextCodePages {
    Cardinal Used = 0;            // 0: the text was UTF-8 or UTF-16
    std::vector<Cardinal> Others; // the other candidates, likeliest first
};
// The text from the stream's position (at most maxBytes, 0: all) as WideLoadString reads it,
// and the code pages it may be in.
UnicodeString LoadListText(TStream* stream, TStringEncoding defaultEncoding, Int64 maxBytes,
                           TListTextCodePages& pages);
// resolve(name) when that names an existing file (or a URL), or the text was not 8-bit; else
// the name's bytes read in each other candidate code page, then taken as the file name's own
// bytes, and the first of those whose resolution exists; else resolve(name).
UnicodeString ResolveInCodePages(const UnicodeString& name, const TListTextCodePages& pages,
                                 const std::function<UnicodeString(const UnicodeString&)>& resolve);

// The name relative to the folder (ending in '/') when it lies below it, else unchanged.
UnicodeString RelativeToFolder(const UnicodeString& name, const UnicodeString& folder);

// A name as one line of a list file (written: the name as the writer would put it): a path
// holding a line end becomes a "file:" URI of the full name, and a relative name that would read
// as a comment ("#...") gets "./" in front.
UnicodeString LineSafeName(const UnicodeString& fullName, const UnicodeString& written);
// Line ends and tabs as spaces.
UnicodeString OneLine(const UnicodeString& text);

} // namespace zolvpls
