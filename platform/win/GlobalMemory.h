#pragma once
// Global memory handles: the blocks the clipboard, drag and drop and file drops hand around.
// A handle names a block with its size; locking gives its bytes. Handles that are not ours (or
// already freed) are refused rather than read.
//
// Threading: any thread; a block is used by one thread at a time, as its owner passes it on.

#include "platform/win/WinTypes.h"

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on failure (the handle keeps its old block).
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Null (ERROR_INVALID_HANDLE) for a handle that is not a live block.
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
// Null when freed, else the handle.
HGLOBAL GlobalFree(HGLOBAL mem);
