#pragma once
// What the layout checks of dialogs share: every visible control of a form lies inside the
// form's client area, and the controls of one parent do not cover each other.

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

namespace dialoglayout {

inline TRect RectIn(TControl* c, TCustomForm* form) {
    const TPoint tl = form->ScreenToClient(c->ClientToScreen(TPoint(0, 0)));
    return TRect(tl.X, tl.Y, tl.X + c->Width(), tl.Y + c->Height());
}

// Every visible control, at any depth, inside the form's client rectangle.
inline void ExpectInside(TWinControl* parent, TCustomForm* form) {
    const TRect client = form->ClientRect();
    for (Integer i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible()) continue;
        const TRect r = RectIn(c, form);
        EXPECT_TRUE(r.Left >= client.Left && r.Top >= client.Top && r.Right <= client.Right &&
                    r.Bottom <= client.Bottom)
            << rtl::Utf16ToUtf8(form->Name()) << "." << rtl::Utf16ToUtf8(c->Name()) << " at " << r.Left << ","
            << r.Top << "-" << r.Right << "," << r.Bottom << " outside " << client.Right << "x"
            << client.Bottom;
        if (auto* w = dynamic_cast<TWinControl*>(c)) ExpectInside(w, form);
    }
}

// No two visible controls of the parent overlap (the given ones are left out: layers meant to
// lie over others).
inline void ExpectNoOverlap(TWinControl* parent, TCustomForm* form,
                            std::initializer_list<TControl*> skip = {}) {
    auto skipped = [&](TControl* c) { return std::find(skip.begin(), skip.end(), c) != skip.end(); };
    for (Integer i = 0; i < parent->ControlCount(); ++i) {
        TControl* a = parent->Controls(i);
        if (!a->Visible() || skipped(a)) continue;
        for (Integer j = i + 1; j < parent->ControlCount(); ++j) {
            TControl* b = parent->Controls(j);
            if (!b->Visible() || skipped(b)) continue;
            const TRect ra = RectIn(a, form), rb = RectIn(b, form);
            const bool overlap =
                ra.Left < rb.Right && rb.Left < ra.Right && ra.Top < rb.Bottom && rb.Top < ra.Bottom;
            EXPECT_FALSE(overlap) << rtl::Utf16ToUtf8(a->Name()) << " and " << rtl::Utf16ToUtf8(b->Name());
        }
    }
}

} // namespace dialoglayout
