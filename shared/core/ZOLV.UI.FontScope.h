#pragma once
// A font selected into a DC for a scope, then put back (and deleted when it was made for the
// scope), for the core's own painters.
//
// Threading story: the DC's thread.

#include "platform/gdi/Gdi.h"

class TZOLVFontScope {
public:
    TZOLVFontScope(HDC dc, HFONT font, bool owned = true)
        : dc_(dc), font_(font), owned_(owned), old_(SelectObject(dc, font)) {}
    ~TZOLVFontScope() {
        SelectObject(dc_, old_);
        if (owned_) DeleteObject(font_);
    }
    TZOLVFontScope(const TZOLVFontScope&) = delete;
    TZOLVFontScope& operator=(const TZOLVFontScope&) = delete;

private:
    HDC dc_;
    HFONT font_;
    bool owned_;
    HGDIOBJ old_;
};
