// File-drop blocks: the names of a drop, its point, and windows that accept files.

#include "platform/shell/ShellApi.h"

#include <cstring>
#include <vector>

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    // A window reads a drop one name at a time: the last block's names are kept, so a drop of
    // thousands is not parsed once per name. Matched by contents, as a freed handle may come again.
    static thread_local std::vector<std::uint8_t> lastBytes;
    static thread_local std::vector<UnicodeString> names;
    const std::size_t bytes = GlobalSize(drop);
    const auto* base = bytes ? static_cast<const std::uint8_t*>(GlobalLock(drop)) : nullptr;
    if (!base) return 0;
    const bool same = lastBytes.size() == bytes && std::memcmp(lastBytes.data(), base, bytes) == 0;
    if (!same) lastBytes.assign(base, base + bytes);
    GlobalUnlock(drop);
    if (!same) names = win::DropFilePaths(drop);
    if (index == 0xFFFFFFFFu) return UINT(names.size());
    if (index >= names.size()) return 0;
    const UnicodeString& n = names[index];
    if (!buffer) return UINT(n.size());
    if (size == 0) return 0;
    const UINT len = UINT(std::min<std::size_t>(n.size(), size - 1));
    std::memcpy(buffer, n.data(), len * sizeof(WideChar));
    buffer[len] = 0;
    return len;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    if (!point) return 0;
    *point = POINT{};
    if (GlobalSize(drop) < sizeof(DROPFILES)) return 0;
    DROPFILES df;
    std::memcpy(&df, GlobalLock(drop), sizeof df);
    GlobalUnlock(drop);
    *point = df.pt;
    return !df.fNC;
}

void DragFinish(HDROP drop) {
    GlobalFree(drop);
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    const DWORD ex = DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const DWORD want = accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES);
    if (want == ex) return;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, LONG_PTR(want));
    com::AcceptExternalDrops(hwnd, accept != 0);
}
