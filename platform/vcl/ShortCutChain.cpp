// The shortcut chain of a key-down.

#include "platform/vcl/ShortCutChain.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"

namespace {

// Empty until the forms unit installs its query; a function static is ready whenever that happens.
vcl::FormKeysQuery& Query() {
    static vcl::FormKeysQuery query;
    return query;
}

// The components a form owns, with those of the components it owns (frames), depth first.
template <class T, class F> bool AnyOwned(TComponent* owner, F f) {
    for (Integer i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        // The component itself is tried before what it owns, and the first taker stops the whole
        // walk.
        if (auto* t = dynamic_cast<T*>(c); t && f(t)) return true;
        if (c->ComponentCount() > 0 && AnyOwned<T>(c, f)) return true;
    }
    return false;
}

} // namespace

void vcl::SetFormKeysQuery(FormKeysQuery query) {
    Query() = std::move(query);
}

vcl::FormKeys vcl::QueryFormKeys(TWinControl* focused) {
    if (Query()) return Query()(focused);
    FormKeys keys;
    // With nothing focused the form is null, which ends the form's part of the chain after
    // onShortCut.
    keys.form = focused ? focused->RootControl() : nullptr;
    return keys;
}

bool vcl::KeyChainAccess::DoKeyDown(TWinControl* control, TMessage& m) {
    return control->DoKeyDown(m);
}

bool vcl::IsFormShortCut(const FormKeys& keys, TMessage& msg) {
    if (keys.onShortCut) {
        bool handled = false;
        keys.onShortCut(msg, handled);
        if (handled) return true;
    }
    if (!keys.form) return false;
    const TShortCut sc = ShortCut(Word(msg.WParam), KeyDataToShiftState(msg.LParam));
    if (sc == scNone) return false;
    // All menus of the form are asked before any action list, so a menu wins a shortcut that both
    // claim.
    if (AnyOwned<TMenu>(keys.form, [&](TMenu* m) { return m->IsShortCut(sc); })) return true;
    return AnyOwned<TCustomActionList>(keys.form, [&](TCustomActionList* l) { return l->IsShortCut(sc); });
}

bool vcl::IsShortCutChain(const FormKeys& keys, TWinControl* focused, TMessage& msg) {
    if (msg.Msg != WM_KEYDOWN && msg.Msg != WM_SYSKEYDOWN && msg.Msg != CN_KEYDOWN &&
        msg.Msg != CN_SYSKEYDOWN)
        return false;
    // Skipped when the form itself has the focus: it then gets the key as the focused control and
    // would otherwise handle it twice.
    if (keys.form && keys.keyPreview && keys.form != focused && KeyChainAccess::DoKeyDown(keys.form, msg))
        return true;
    // Read only after the preview, which may have changed the key in WParam.
    const TShortCut sc = ShortCut(Word(msg.WParam), KeyDataToShiftState(msg.LParam));
    if (sc == scNone) return false;
    // From the focused control outwards, so the innermost popup menu wins.
    for (TControl* c = focused; c; c = c->Parent())
        if (TPopupMenu* menu = c->PopupMenu(); menu && menu->IsShortCut(sc)) return true;
    return IsFormShortCut(keys, msg);
}
