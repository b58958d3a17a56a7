// Fuzzes the conversions of what other programs offer by drag and drop and on the clipboard
// (XDND and selection data): the first byte picks the form, the rest is the data as it came.
// 0: a text/uri-list; 1: the clipboard's HTML block; 2: a file-drop block; else all three.
// A list of names, a text or nothing comes back (and goes out again as other programs get it); a
// crash, a hang or a sanitizer report is a finding.

#include "platform/win/WinClipboard.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int form = data[0] % 4;
    if (form == 0 || form == 3) {
        (void)win::UriListFromDropFiles(win::PathsFromUriList(bytes));
    }
    if (form == 1 || form == 3) {
        const std::string html = win::HtmlFromClipboardHtml(bytes);
        (void)win::HtmlFromClipboardHtml(win::ClipboardHtmlFromHtml(html));
    }
    if (form == 2 || form == 3) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (!block) return 0;
        if (void* p = GlobalLock(block)) {
            if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
            GlobalUnlock(block);
        }
        const auto names = win::DropFilePaths(block);
        GlobalFree(block);
        if (HGLOBAL again = win::DropFilesBlock(names)) GlobalFree(again);
    }
    return 0;
}
