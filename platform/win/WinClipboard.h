#pragma once
// Global memory blocks and the clipboard.
//
// The clipboard is one store per process: formats and their bytes, in the order they were set.
// While this process owns the desktop's clipboard the store answers every read; other programs
// read it through the back end's selections (CLIPBOARD under X11), each format offered under the
// names other programs know (UTF8_STRING, text/uri-list, text/html …). When another program
// takes the clipboard, reads ask it through the back end and wait for its answer (at most
// ten seconds without progress). Headless there is no other program: the store is everything.
// PRIMARY (the X selection of the last selected text) is kept the same way, for text only.
//
// Threading: any thread. One lock guards the store and the global-memory table and is never
// held while a message is sent or the back end is called. Requests of other programs are
// answered on the main thread (where the core runs selection events), so the main thread must
// run its message loop while the program owns the clipboard; a read of another program's data
// serves sent messages and back-end tasks while it waits, so it works on the main thread too.

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A GMEM_FIXED block's handle is its address; a moveable one's is not. Sizes beyond 1 GiB fail.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
// Null on success, the handle when it names no block.
HGLOBAL GlobalFree(HGLOBAL mem);

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_LOCALE = 16;

// The file list of CF_HDROP: this record, then the zero-terminated names and one more zero.
struct DROPFILES {
    DWORD pFiles = sizeof(DROPFILES); // offset of the names
    POINT pt{};
    BOOL fNC = 0;
    BOOL fWide = 1;
};

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes the block (freed by the next EmptyClipboard); null data is refused.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block the clipboard keeps (do not free it); CF_TEXT and CF_UNICODETEXT give each other.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
// Registered formats count from 0xC000; "HTML Format" is one of them. Names ignore case.
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
DWORD GetClipboardSequenceNumber();

namespace win {
// PRIMARY: the text last selected (set by edits on selection), read for a middle-click paste.
void SetPrimarySelectionText(const UnicodeString& text);
UnicodeString PrimarySelectionText();

// At the program's end: hands what the program put on the clipboard to the desktop's clipboard
// manager (under X11, SAVE_TARGETS on CLIPBOARD_MANAGER), so it is still there after the exit.
// Waits a few seconds at most; false when nothing was handed over.
bool HandClipboardToManager();

// The conversions the clipboard uses between its formats and other programs' names (tests).
std::vector<UnicodeString> OfferedNames(const std::vector<UINT>& formats);
std::string HtmlFromClipboardHtml(const std::string& cfHtml);
std::string ClipboardHtmlFromHtml(const std::string& html);
std::string UriListFromDropFiles(const std::vector<UnicodeString>& paths);
// The file-drop block of the names (UTF-16), and the names of one, read within its size (none
// for a short or foreign block).
HGLOBAL DropFilesBlock(const std::vector<UnicodeString>& paths);
std::vector<UnicodeString> DropFilePaths(HGLOBAL block);
std::vector<UnicodeString> PathsFromUriList(const std::string& list);
} // namespace win
