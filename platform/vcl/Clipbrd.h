#pragma once
// TClipboard: the clipboard as an object (Clipboard()), over the clipboard calls of
// platform/win (WinClipboard.h). Open/Close nest; every other call opens it for its own time
// when it is not open.
//
// Threading: main thread only.

#include "platform/rtl/Persistent.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/WinClipboard.h"

class EClipboardException : public Exception {
public:
    using Exception::Exception;
};

class TClipboard : public TPersistent {
    ZOLV_CLASS(TClipboard, TPersistent)
public:
    // Raise EClipboardException "Cannot open clipboard" when another thread has it open.
    void Open();
    void Close();
    void Clear();
    bool HasFormat(UINT format);
    Integer FormatCount();
    UINT Formats(Integer index);
    UnicodeString AsText();
    void SetAsText(const UnicodeString& text);
    // The clipboard takes `data` (a GlobalAlloc block).
    void SetAsHandle(UINT format, HANDLE data);
    HANDLE GetAsHandle(UINT format);
    // File names as CF_HDROP (with text for programs that read only text).
    void SetFiles(const std::vector<UnicodeString>& paths);

private:
    Integer openCount_ = 0;
    bool emptied_ = false;
};

TClipboard* Clipboard();
// Replaces the global clipboard object; returns the old one (the caller owns it).
TClipboard* SetClipboard(TClipboard* clipboard);
