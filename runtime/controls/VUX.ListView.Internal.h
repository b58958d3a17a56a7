#pragma once
// Drawing pieces the list view's view-info, header and painter sources share.

#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"

#include <algorithm>

namespace vux::listview {

// A font selected into a DC for a scope; owns the handle.
class FontScope {
public:
    FontScope(HDC dc, HFONT font) : dc_(dc), font_(font), old_(SelectObject(dc, font)) {}
    ~FontScope() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

inline bool Intersect(TRect& out, const TRect& a, const TRect& b) {
    out = TRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom));
    return out.Left < out.Right && out.Top < out.Bottom;
}

// The width of a text in a font; frees the font.
inline Integer TextWidth(HFONT font, const UnicodeString& text) {
    const Integer w = WideTextSize(font, text).cx;
    DeleteObject(font);
    return w;
}

} // namespace vux::listview
