#pragma once
// Where a key-down goes before the focused control sees it as a key: the form's key preview
// (its OnKeyDown with KeyPreview), then the focused control and its parents (their popup
// menus), then the form (its OnShortCut, then every menu it owns), then the form's action lists.
// The first that takes the key ends the walk, so a shortcut runs once and never also reaches the
// control as WM_KEYDOWN or WM_CHAR.
//
// The controls run the chain from CN_KEYDOWN with what the forms unit says of the form
// (SetFormKeysQuery); the application may run it itself for another form.
//
// Threading: main thread only.

#include "platform/vcl/Controls.h"

#include <functional>

namespace vcl {

using TShortCutEvent = TDelegate<void(TMessage& Msg, bool& Handled)>;

// What the chain asks of a form.
struct FormKeys {
    TWinControl* form = nullptr;
    bool keyPreview = false;
    TShortCutEvent onShortCut;
};
// How the chain finds the form of a focused control and its key settings. The default takes
// the root control, without key preview.
using FormKeysQuery = std::function<FormKeys(TWinControl* focused)>;
void SetFormKeysQuery(FormKeysQuery query);
FormKeys QueryFormKeys(TWinControl* focused);

// Runs the chain for a WM_KEYDOWN/WM_SYSKEYDOWN record; true when something took the key
// (the form's key preview may also change the key it passes on, in msg.WParam).
bool IsShortCutChain(const FormKeys& keys, TWinControl* focused, TMessage& msg);
// Only the form's part: OnShortCut, its menus, its action lists.
bool IsFormShortCut(const FormKeys& keys, TMessage& msg);

// Access for the chain to a control's key handling.
struct KeyChainAccess {
    static bool DoKeyDown(TWinControl* control, TMessage& m);
};

} // namespace vcl
