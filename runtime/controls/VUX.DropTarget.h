#pragma once
// The clipboard and global-memory helpers of the control library's drag-and-drop unit: file
// lists as file-drop blocks, texts as UTF-16, and reading them back. The drop target component
// itself comes with drag and drop.
//
// Threading: main thread (the clipboard is opened for the length of each call).

#include "platform/win/WinClipboard.h"
#include "runtime/foundation/VUX.Classes.h"

// Moveable, zero-filled global memory holding a copy of the data; none for size 0.
HGLOBAL GlobalAllocFromData(const void* data, SIZE_T size);
// The registered name of a format (up to 65 characters).
UnicodeString WideClipboardFormatName(UINT format);
// Opens the clipboard (no owner), empties it, sets the data and closes it; the system's last
// error (the open's error when it cannot be opened). The clipboard takes the memory.
DWORD WideCopyToClipboard(UINT format, HGLOBAL data);
void WideCopyFilesToClipBoard(TVUXStringList* files);
// Only when the file exists.
void WideCopyFileToClipBoard(const UnicodeString& fileName);
void WideCopyStringToClipBoard(const UnicodeString& text);
// UTF-16 for CF_UNICODETEXT, else 8-bit text in the system code page; empty when the clipboard
// cannot be opened.
UnicodeString WideTextFromClipboard(UINT format);
// The file-drop block of the names (offset 20, wide flag set, each name and a zero, one more zero).
HGLOBAL WideMakeDropHandle(TVUXStringList* files);
// True when at least one name was read (UTF-16 or system code page by the block's flag).
bool WideFilesFromHGLOBAL(HGLOBAL data, TVUXStringList* files);
UnicodeString WideTextFromHGLOBAL(HGLOBAL data, bool wide);
