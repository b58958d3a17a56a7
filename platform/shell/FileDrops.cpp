// File-drop blocks: the names of a drop, its point, and windows that accept files.

#include "platform/shell/ShellApi.h"

#include <cstring>

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    const auto names = win::DropFilePaths(drop);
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
