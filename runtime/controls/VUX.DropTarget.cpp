#include "runtime/controls/VUX.DropTarget.h"

#include "platform/rtl/CodePages.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <cstring>

HGLOBAL GlobalAllocFromData(const void* data, SIZE_T size) {
    if (size == 0) return nullptr;
    HGLOBAL h = GlobalAlloc(GHND, size);
    if (!h) return nullptr;
    std::memcpy(GlobalLock(h), data, size);
    GlobalUnlock(h);
    return h;
}

UnicodeString WideClipboardFormatName(UINT format) {
    WideChar buf[66];
    int n = GetClipboardFormatNameW(format, buf, 66);
    return UnicodeString(buf, std::size_t(std::max(0, n)));
}

DWORD WideCopyToClipboard(UINT format, HGLOBAL data) {
    if (!OpenClipboard(nullptr)) {
        DWORD e = GetLastError();
        GlobalFree(data);
        return e;
    }
    SetLastError(ERROR_SUCCESS);
    EmptyClipboard();
    if (!SetClipboardData(format, data)) GlobalFree(data);
    DWORD e = GetLastError();
    CloseClipboard();
    return e;
}

HGLOBAL WideMakeDropHandle(TVUXStringList* files) {
    std::vector<std::uint8_t> b(20, 0);
    b[0] = 20;
    std::fill(b.begin() + 16, b.begin() + 20, 0xFF); // the wide flag, all bits set
    for (Integer i = 0; files && i < files->Count(); ++i) {
        UnicodeString n = files->GetString(i);
        auto at = b.size();
        b.resize(at + (n.size() + 1) * 2);
        std::memcpy(b.data() + at, n.c_str(), (n.size() + 1) * 2);
    }
    b.resize(b.size() + 2);
    return GlobalAllocFromData(b.data(), b.size());
}

void WideCopyFilesToClipBoard(TVUXStringList* files) {
    if (HGLOBAL h = WideMakeDropHandle(files)) WideCopyToClipboard(CF_HDROP, h);
}

void WideCopyFileToClipBoard(const UnicodeString& fileName) {
    if (!WideFileExists(fileName)) return;
    TVUXStringList one;
    one.Add(fileName);
    WideCopyFilesToClipBoard(&one);
}

void WideCopyStringToClipBoard(const UnicodeString& text) {
    if (HGLOBAL h = GlobalAllocFromData(text.c_str(), (text.size() + 1) * 2))
        WideCopyToClipboard(CF_UNICODETEXT, h);
}

UnicodeString WideTextFromHGLOBAL(HGLOBAL data, bool wide) {
    const SIZE_T size = GlobalSize(data);
    auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
    if (!p) return {};
    UnicodeString out;
    if (wide) {
        auto* w = reinterpret_cast<const WideChar*>(p);
        out.assign(w, std::find(w, w + size / 2, u'\0'));
    } else {
        auto* c = reinterpret_cast<const char*>(p);
        out = rtl::DecodeCodePage(std::string(c, std::find(c, c + size, '\0')), CP_ACP);
    }
    GlobalUnlock(data);
    return out;
}

UnicodeString WideTextFromClipboard(UINT format) {
    if (!OpenClipboard(nullptr)) return {};
    UnicodeString out;
    if (HGLOBAL h = GetClipboardData(format)) out = WideTextFromHGLOBAL(h, format == CF_UNICODETEXT);
    CloseClipboard();
    return out;
}

bool WideFilesFromHGLOBAL(HGLOBAL data, TVUXStringList* files) {
    const SIZE_T size = GlobalSize(data);
    auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
    if (!p || size < 20) {
        if (p) GlobalUnlock(data);
        return false;
    }
    DWORD offset = 0, wide = 0;
    std::memcpy(&offset, p, 4);
    std::memcpy(&wide, p + 16, 4);
    bool any = false;
    // Names are read until an empty one or the end of the block, never past it.
    for (SIZE_T at = offset; offset >= 20 && at < size;) {
        UnicodeString name;
        if (wide) {
            SIZE_T e = at;
            while (e + 1 < size && (p[e] | p[e + 1]))
                e += 2;
            name.resize((e - at) / 2);
            if (!name.empty()) std::memcpy(name.data(), p + at, name.size() * 2);
            at = e + 2;
        } else {
            SIZE_T e = at;
            while (e < size && p[e])
                ++e;
            name = rtl::DecodeCodePage(std::string(reinterpret_cast<const char*>(p + at), e - at), CP_ACP);
            at = e + 1;
        }
        if (name.empty()) break;
        files->Add(name);
        any = true;
    }
    GlobalUnlock(data);
    return any;
}
