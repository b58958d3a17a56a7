#pragma once
// A host that records what the layout asks of its scene, and a control that counts what it is
// told, for the scene tests and the scene benchmark.

#include "platform/rtl/TextCompare.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <vector>

// A skinned control of a fixed skin size that counts clicks and hover changes.
class TRUKTestControl : public TRUKControl {
    ZOLV_CLASS(TRUKTestControl, TRUKControl)
public:
    explicit TRUKTestControl(TComponent* owner = nullptr, Integer width = 20, Integer height = 10)
        : TRUKControl(owner) {
        Skin()->InitializeBitmap(width, height);
    }
    void Click() override {
        ++Clicks;
        TRUKControl::Click();
    }
    void MouseEnter() override { ++Enters; }
    void MouseLeave() override { ++Leaves; }
    void MakeFocusable() { SetStyles(Styles() + csCanFocus); }
    void MakeSingleton() { SetStyles(Styles() + csSingleton); }

    int Clicks = 0;
    int Enters = 0;
    int Leaves = 0;
};

namespace scenetest {

class TestHost : public TRUKLayoutHost {
public:
    bool LayoutInvalidate(const TRect& r, bool immediately) override {
        (void)immediately;
        Invalidated.push_back(r);
        return true;
    }
    bool LayoutCanSizeStoreRestore() override { return CanStore; }
    Integer LayoutSkinVersion() override { return 350; }
    UnicodeString LayoutDocumentName() override { return DocumentName; }
    TRUKControl* LayoutFindControlSingleton(const UnicodeString& name) override {
        for (TRUKControl* c : Singletons)
            if (rtl::SameText(c->Name(), name)) return c;
        return nullptr;
    }
    // Whether some invalidated rectangle covers r.
    bool WasInvalidated(const TRect& r) const {
        for (const TRect& i : Invalidated)
            if (i.Left <= r.Left && i.Top <= r.Top && i.Right >= r.Right && i.Bottom >= r.Bottom) return true;
        return false;
    }

    std::vector<TRect> Invalidated;
    std::vector<TRUKControl*> Singletons;
    UnicodeString DocumentName = u"Main";
    bool CanStore = true;
};

// The scene's answer to a changed layout: lay it out again in its client rectangle.
class Relayout : public TObject {
public:
    Relayout(TRUKLayout* layout, const TRect& client) : Layout(layout), Client(client) {
        layout->OnChanged = TNotifyEvent(this, &Relayout::Changed);
    }
    void Changed(TObject*) {
        ++Count;
        Layout->Resize(Client);
    }
    TRUKLayout* Layout;
    TRect Client;
    int Count = 0;
};

} // namespace scenetest
