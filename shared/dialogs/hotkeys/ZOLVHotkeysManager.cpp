/*
 * Runs a program's actions from local shortcuts, system-wide hotkeys, application commands and
 * media keys, and keeps the codes in step with the configuration. The manager owns the items,
 * which hold the codes and their own key registrations, and a helper, which owns the media-key
 * capture and the optional hook library. Input reaches the helper through the message window, the
 * main window hook or the capture callback, is matched to an item and ends in ExecuteAction. In
 * the other direction, a changed code travels from the item to the manager's HotkeysChanged, which
 * lets the helper recompute the media keys to take. Defaults must be loaded before the
 * configuration, because an absent entry reads as its default.
 */
#include "shared/dialogs/hotkeys/ZOLVHotkeysManager.h"

#include "platform/rtl/Ticks.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Modules.h"
#include "platform/win/WinMediaKeys.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cstdlib>

ZOLV_CLASS_IMPL(TZOLVHotkeyItem)
ZOLV_CLASS_IMPL(TZOLVHotkeyItems)
ZOLV_CLASS_IMPL(TZOLVHotkeysGroup)
ZOLV_CLASS_IMPL(TZOLVHotkeysGroups)
ZOLV_CLASS_IMPL(TZOLVGlobalHotkeysHelper)
ZOLV_CLASS_IMPL(TZOLVCustomHotkeysManager)

namespace {

// The user's configuration and the defaults resource share these two section names, so renaming
// one affects the reading of both.
constexpr const char16_t* kSectionGlobal = u"Global Hotkeys";
constexpr const char16_t* kSectionLocal = u"Hotkeys";
// Window in which a second event for the same action counts as a repeat; ExecuteAction measures it
// from the last event it accepted.
constexpr DWORD kRepeatGuardMs = 50;
constexpr UINT kSpiSetWorkArea = 47;

// One process-wide source, so the registrations of every manager's items never collide.
int NextRegistrationId() {
    // Numbers start at 1 and are not reused. Each item draws two, so the first item gets 1 and 2,
    // the next 3 and 4. The counter is a plain int and relies on the main-thread rule.
    static int counter = 0;
    return ++counter;
}

// Replaces the characters that would break an INI line, one for one: "a[1]=b" becomes "a_1__b".
// Different identifiers can therefore end up as the same key.
UnicodeString SafeKey(const UnicodeString& id) {
    UnicodeString r(id);
    for (auto& c : r)
        if (c == u'[' || c == u'=' || c == u']') c = u'_';
    return r;
}

// Folds only A to Z, whatever the locale: "Play" equals "PLAY", but accented letters must match
// exactly.
bool SameTextAscii(const UnicodeString& a, const UnicodeString& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto l = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
        if (l(a[i]) != l(b[i])) return false;
    }
    return true;
}

// Translates to the MOD_ flags that RegisterHotKey expects; FromSystemModifiers is the reverse.
UINT SystemModifiers(const TKeyModifiers& m) {
    UINT r = 0;
    if (m.count(TKeyModifier::kmWin)) r |= MOD_WIN;
    if (m.count(TKeyModifier::kmAlt)) r |= MOD_ALT;
    if (m.count(TKeyModifier::kmCtrl)) r |= MOD_CONTROL;
    if (m.count(TKeyModifier::kmShift)) r |= MOD_SHIFT;
    return r;
}

// Bits other than the four tested here are dropped, so an extra flag in a key event cannot alter
// the resulting hotkey code.
TKeyModifiers FromSystemModifiers(UINT mods) {
    TKeyModifiers r;
    if (mods & MOD_WIN) r.insert(TKeyModifier::kmWin);
    if (mods & MOD_ALT) r.insert(TKeyModifier::kmAlt);
    if (mods & MOD_CONTROL) r.insert(TKeyModifier::kmCtrl);
    if (mods & MOD_SHIFT) r.insert(TKeyModifier::kmShift);
    return r;
}

} // namespace

// --- TZOLVHotkeyItem ------------------------------------------------------------------------------

TZOLVHotkeyItem::TZOLVHotkeyItem(TZOLVHotkeyItems* owner, TAction* action)
    : owner_(owner), action_(action), global1Id_(NextRegistrationId()), global2Id_(NextRegistrationId()) {}

// Withdraws the grabs directly, without telling the manager, so items can be destroyed while the
// manager itself is being torn down.
TZOLVHotkeyItem::~TZOLVHotkeyItem() {
    Unregister(global1Id_);
    Unregister(global2Id_);
}

UnicodeString TZOLVHotkeyItem::ID() const {
    if (!customId_.empty()) return customId_;
    return action_ ? action_->Name() : UnicodeString();
}

void TZOLVHotkeyItem::SetID(const UnicodeString& id) {
    customId_ = SafeKey(id);
}

// The groups are built from the items' names, so a new name discards them and makes the listeners
// fill their lists again.
void TZOLVHotkeyItem::SetGroupName(const UnicodeString& name) {
    if (name == groupName_) return;
    groupName_ = name;
    if (owner_ && owner_->Manager()) owner_->Manager()->Regroup();
}

// The action's shortcut is the only store for the local hotkey. A shortcut changed elsewhere shows
// up here at once, and an item without an action reports 0, meaning none.
Cardinal TZOLVHotkeyItem::HotkeyLocal() const {
    return action_ ? Cardinal(action_->ShortCut()) : 0;
}

void TZOLVHotkeyItem::SetHotkeyLocal(Cardinal code) {
    // A shortcut has no Win modifier: a local hotkey never holds one.
    if (!action_ || Cardinal(action_->ShortCut()) == (code & 0xFFFF)) return;
    // Only the low 16 bits fit a shortcut. The comparison above uses the same mask, so a code that
    // differs only in higher bits counts as unchanged.
    action_->SetShortCut(TShortCut(code & 0xFFFF));
    Changed();
}

// Reports a changed code, not a changed list: listeners are not called, only the set of captured
// media keys is brought up to date.
void TZOLVHotkeyItem::Changed() {
    if (owner_ && owner_->Manager()) owner_->Manager()->HotkeysChanged();
}

bool TZOLVHotkeyItem::Suspended() const {
    return owner_ && owner_->Manager() && owner_->Manager()->GlobalHotkeysSuspended();
}

// Grabs one key under the given registration number, which also selects the flag to update.
// Nothing happens for code 0 or when the flag is already set, so a caller that changes the code
// must call Unregister first. A refused grab leaves the flag false; it is tried again when the
// code changes or when suspension ends.
void TZOLVHotkeyItem::Register(Cardinal code, int id) {
    bool& registered = id == global1Id_ ? registered1_ : registered2_;
    if (registered || code == 0) return;
    Cardinal key;
    TKeyModifiers modifiers;
    THotkeyHelper::Split(code, key, modifiers);
    // Media keys come from the hook library when it is there: a grab would keep them from the
    // other programs and run the action a second time.
    auto* manager = owner_ ? owner_->Manager() : nullptr;
    // Key codes in the media range are skipped only while the library's export is present; without
    // it they are registered like any other key.
    if (key >= win::kFirstMediaKey && key <= win::kLastMediaKey && manager &&
        manager->GlobalHotkeysHelper() && manager->GlobalHotkeysHelper()->LibraryLoaded())
        return;
    // Another program holding the key is no error: the item keeps its code.
    registered = RegisterHotKey(MessageWindow()->Handle(), id, SystemModifiers(modifiers), UINT(key)) != 0;
}

void TZOLVHotkeyItem::Unregister(int id) {
    bool& registered = id == global1Id_ ? registered1_ : registered2_;
    if (!registered) return;
    UnregisterHotKey(MessageWindow()->Handle(), id);
    registered = false;
}

// The old grab goes first, because Register does nothing while the flag is set. While suspended
// the code is only stored, and UpdateGlobalState registers it on resuming. Changed comes last so
// that the capture is computed from the new code.
void TZOLVHotkeyItem::SetHotkeyGlobal1(Cardinal code) {
    if (code == global1_) return;
    Unregister(global1Id_);
    global1_ = code;
    if (!Suspended()) Register(global1_, global1Id_);
    Changed();
}

void TZOLVHotkeyItem::SetHotkeyGlobal2(Cardinal code) {
    if (code == global2_) return;
    Unregister(global2Id_);
    global2_ = code;
    if (!Suspended()) Register(global2_, global2Id_);
    Changed();
}

// A hotkey still at its old default follows the new one, while a user's choice stays. With old
// default 100 and new default 120, a current 100 becomes 120, but 90 or 0 is kept. An old default
// of 0 moves nothing, since 0 cannot tell "untouched" from "cleared"; ConfigLoad or
// ResetToDefaults then applies the new default.
void TZOLVHotkeyItem::SetHotkeyLocalDefault(Cardinal code) {
    if (code == localDefault_) return;
    const Cardinal old = localDefault_;
    localDefault_ = code;
    if (old != 0 && HotkeyLocal() == old) SetHotkeyLocal(code);
}

void TZOLVHotkeyItem::SetHotkeyGlobal1Default(Cardinal code) {
    if (code == global1Default_) return;
    const Cardinal old = global1Default_;
    global1Default_ = code;
    if (old != 0 && global1_ == old) SetHotkeyGlobal1(code);
}

void TZOLVHotkeyItem::SetHotkeyGlobal2Default(Cardinal code) {
    if (code == global2Default_) return;
    const Cardinal old = global2Default_;
    global2Default_ = code;
    if (old != 0 && global2_ == old) SetHotkeyGlobal2(code);
}

// An absent entry yields the current default, so ConfigLoadDefaults has to run earlier. The second
// global code is stored under the identifier plus "2": item "Play" uses "Play" and "Play2" in the
// global section and "Play" in the local one. An item without an identifier is skipped.
void TZOLVHotkeyItem::ConfigLoad(TVUXIniFile* ini) {
    const UnicodeString id = ID();
    if (!ini || id.empty()) return;
    SetHotkeyGlobal1(Cardinal(ini->ReadInteger(kSectionGlobal, id, Integer(global1Default_))));
    SetHotkeyGlobal2(Cardinal(ini->ReadInteger(kSectionGlobal, id + u"2", Integer(global2Default_))));
    SetHotkeyLocal(Cardinal(ini->ReadInteger(kSectionLocal, id, Integer(localDefault_))));
}

void TZOLVHotkeyItem::ConfigSave(TVUXIniFile* ini) {
    const UnicodeString id = ID();
    if (!ini || id.empty()) return;
    // The default is passed with each value so that the file can leave out unchanged settings.
    // Such a setting later takes whatever default is loaded then.
    ini->WriteInteger(kSectionGlobal, id, Integer(global1_), Integer(global1Default_));
    ini->WriteInteger(kSectionGlobal, id + u"2", Integer(global2_), Integer(global2Default_));
    ini->WriteInteger(kSectionLocal, id, Integer(HotkeyLocal()), Integer(localDefault_));
}

// Reads the same key layout as ConfigLoad, with 0 for entries that are absent. Going through the
// setters lets hotkeys still at their former default move along.
void TZOLVHotkeyItem::ConfigLoadDefaults(TVUXIniFile* ini) {
    const UnicodeString id = ID();
    if (!ini || id.empty()) return;
    SetHotkeyGlobal1Default(Cardinal(ini->ReadInteger(kSectionGlobal, id, 0)));
    SetHotkeyGlobal2Default(Cardinal(ini->ReadInteger(kSectionGlobal, id + u"2", 0)));
    SetHotkeyLocalDefault(Cardinal(ini->ReadInteger(kSectionLocal, id, 0)));
}

void TZOLVHotkeyItem::ResetToDefaults() {
    SetHotkeyGlobal1(global1Default_);
    SetHotkeyGlobal2(global2Default_);
    SetHotkeyLocal(localDefault_);
}

// Leaves the codes alone, so resuming restores the same hotkeys. Register does not check for
// suspension itself; the caller decides through the argument.
void TZOLVHotkeyItem::UpdateGlobalState(bool suspended) {
    if (suspended) {
        Unregister(global1Id_);
        Unregister(global2Id_);
    } else {
        Register(global1_, global1Id_);
        Register(global2_, global2Id_);
    }
}

// --- TZOLVHotkeyItems -----------------------------------------------------------------------------

TZOLVHotkeyItems::~TZOLVHotkeyItems() {
    // Cleared first so that no notification can reach a manager that is going away.
    OnChange = nullptr;
    items_.clear();
}

void TZOLVHotkeyItems::Changed() {
    if (OnChange) OnChange(this);
}

TZOLVHotkeyItem* TZOLVHotkeyItems::Add(TAction* action) {
    // Items are held by pointer, so the address returned stays valid as the vector grows, until
    // the item is removed. The same action is not refused a second time; lookups then find the
    // earlier item.
    items_.push_back(std::make_unique<TZOLVHotkeyItem>(this, action));
    TZOLVHotkeyItem* item = items_.back().get();
    Changed();
    return item;
}

// Entries that are not a TAction are passed over, and one notification covers the whole list
// instead of one per action.
Integer TZOLVHotkeyItems::Add(TCustomActionList* list) {
    Integer added = 0;
    if (!list) return 0;
    for (Integer i = 0; i < list->ActionCount(); ++i)
        if (auto* a = dynamic_cast<TAction*>(list->Actions(i))) {
            items_.push_back(std::make_unique<TZOLVHotkeyItem>(this, a));
            ++added;
        }
    if (added) Changed();
    return added;
}

// Removes the first item for this action; pointers to that item are invalid afterwards, and its
// destructor gives back its key grabs. An unknown action causes no notification.
void TZOLVHotkeyItems::Remove(TAction* action) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i->Action() == action; });
    if (it == items_.end()) return;
    items_.erase(it);
    Changed();
}

TZOLVHotkeyItem* TZOLVHotkeyItems::FindByAction(TBasicAction* action) const {
    for (const auto& i : items_)
        if (i->Action() == action) return i.get();
    return nullptr;
}

// Registration numbers are unique across managers, so null here means that the hotkey message
// belongs to someone else.
TZOLVHotkeyItem* TZOLVHotkeyItems::FindByID(int registrationId) const {
    for (const auto& i : items_)
        if (i->Global1ID() == registrationId || i->Global2ID() == registrationId) return i.get();
    return nullptr;
}

TZOLVHotkeyItem* TZOLVHotkeyItems::FindByGlobalHotkey(Cardinal code) const {
    // Zero marks an empty slot; without this test it would match the first item that has a slot
    // unset. When two items share a code, the one added earlier wins.
    if (code == 0) return nullptr;
    for (const auto& i : items_)
        if (i->HotkeyGlobal1() == code || i->HotkeyGlobal2() == code) return i.get();
    return nullptr;
}

// Compares against the action's present shortcut, so a code with bits above the low 16, such as
// one with the Win modifier, finds nothing.
TZOLVHotkeyItem* TZOLVHotkeyItems::FindByLocalHotkey(Cardinal code) const {
    if (code == 0) return nullptr;
    for (const auto& i : items_)
        if (i->HotkeyLocal() == code) return i.get();
    return nullptr;
}

void TZOLVHotkeyItems::ConfigLoad(TVUXIniFile* ini) {
    for (const auto& i : items_)
        i->ConfigLoad(ini);
}

void TZOLVHotkeyItems::ConfigSave(TVUXIniFile* ini) {
    for (const auto& i : items_)
        i->ConfigSave(ini);
}

void TZOLVHotkeyItems::ResetToDefaults() {
    for (const auto& i : items_)
        i->ResetToDefaults();
}

void TZOLVHotkeyItems::UpdateGlobalState(bool suspended) {
    for (const auto& i : items_)
        i->UpdateGlobalState(suspended);
}

// --- Groups ---------------------------------------------------------------------------------------

bool TZOLVHotkeysGroup::Contains(TBasicAction* action) const {
    return std::find(Actions.begin(), Actions.end(), action) != Actions.end();
}

TZOLVHotkeysGroup* TZOLVHotkeysGroups::Add(const UnicodeString& name) {
    groups_.push_back(std::make_unique<TZOLVHotkeysGroup>(name));
    return groups_.back().get();
}

TZOLVHotkeysGroup* TZOLVHotkeysGroups::Find(const UnicodeString& name) const {
    for (const auto& g : groups_)
        if (SameTextAscii(g->Name, name)) return g.get();
    return nullptr;
}

// Names that differ only in case share one group, which keeps the spelling it was first added
// with.
TZOLVHotkeysGroup* TZOLVHotkeysGroups::FindOrAdd(const UnicodeString& name) {
    if (auto* g = Find(name)) return g;
    return Add(name);
}

bool TZOLVHotkeysGroups::Contains(TBasicAction* action) const {
    return std::any_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g->Contains(action); });
}

// --- TZOLVGlobalHotkeysHelper ---------------------------------------------------------------------

TZOLVGlobalHotkeysHelper::TZOLVGlobalHotkeysHelper(TZOLVCustomHotkeysManager* manager) : manager_(manager) {
    // The handler goes in before the hook is switched on, since both the hook library and the
    // retire message report through this window.
    MessageWindow()->HandlerAdd(TVUXMessageWindowHandler(this, &TZOLVGlobalHotkeysHelper::WindowMessage));
    retireMessage_ = MessageWindow()->RegisterMessage(u"ZOLV.Hotkeys.RetireMediaKeyCapture");
    if (Application) {
        Application->HookMainWindow(TWindowHook(this, &TZOLVGlobalHotkeysHelper::MainWindowHook));
        mainHooked_ = true;
    }
    // The platform's media-key capture is always there; the hook library joins it where the
    // desktop lets a hook observe the keys.
    hookLoaded_ = true;
    if (win::RawInputAvailable()) {
        // The library is optional. If it or its export is absent, hookExport_ stays null and the
        // platform's capture serves every media key in use.
        hookLibrary_ = LoadLibraryW((ConfigProgramPath() + u"System/zolv_mediakeys.so").c_str());
        if (hookLibrary_)
            hookExport_ =
                reinterpret_cast<decltype(hookExport_)>(GetProcAddress(hookLibrary_, "ZOLVKeyboardHook"));
    }
    // Comes last, because HookOn reads hookLoaded_ and hookExport_. It also reads the manager's
    // items, which must exist before the helper is made.
    HookOn();
}

TZOLVGlobalHotkeysHelper::~TZOLVGlobalHotkeysHelper() {
    // The hook is switched off before the library is freed, since hookExport_ points into it.
    HookOff();
    if (hookLibrary_) FreeLibrary(hookLibrary_);
    if (mainHooked_ && Application)
        Application->UnhookMainWindow(TWindowHook(this, &TZOLVGlobalHotkeysHelper::MainWindowHook));
    MessageWindow()->HandlerRemove(TVUXMessageWindowHandler(this, &TZOLVGlobalHotkeysHelper::WindowMessage));
}

// Does nothing when already on. The library fills in hookMessage_, the message number that
// WindowMessage then compares with. UpdateCapture follows because libraryHookOn_ decides which
// keys the capture still needs.
void TZOLVGlobalHotkeysHelper::HookOn() {
    if (!hookLoaded_ || hookEnabled_) return;
    hookEnabled_ = true;
    if (hookExport_ && !libraryHookOn_)
        libraryHookOn_ = hookExport_(1, MessageWindow()->Handle(), &hookMessage_) != 0;
    UpdateCapture();
}

// With hookEnabled_ false, UpdateCapture wants no keys and drops the capture without looking at
// the items, which may already be gone during destruction.
void TZOLVGlobalHotkeysHelper::HookOff() {
    if (libraryHookOn_) hookExport_(0, nullptr, nullptr);
    libraryHookOn_ = false;
    hookEnabled_ = false;
    UpdateCapture();
}

void TZOLVGlobalHotkeysHelper::SetMediaKeyHandler(const TZOLVMediaKeyHandler& handler) {
    mediaKeyHandler_ = handler;
    UpdateCapture();
}

std::vector<UINT> TZOLVGlobalHotkeysHelper::CapturedKeys() const {
    return capture_ ? capturedKeys_ : std::vector<UINT>();
}

// Works out the wanted media keys and replaces the capture only if that set changed or no capture
// exists for it. While off or suspended the set is empty. Otherwise a key is wanted when the
// media-key handler is set or when an item uses it as a global or local hotkey, with any
// modifiers: only the low byte of the code is compared.
void TZOLVGlobalHotkeysHelper::UpdateCapture() {
    std::vector<UINT> wanted;
    auto isMediaKey = [](Cardinal code) {
        const Cardinal vk = code & 0xFF;
        return code != 0 && vk >= win::kFirstMediaKey && vk <= win::kLastMediaKey;
    };
    if (hookEnabled_ && !manager_->GlobalHotkeysSuspended()) {
        for (UINT vk = win::kFirstMediaKey; vk <= win::kLastMediaKey; ++vk) {
            bool used = bool(mediaKeyHandler_);
            for (Integer i = 0; !used && manager_->Items() && i < manager_->Items()->Count(); ++i) {
                const TZOLVHotkeyItem* item = manager_->Items()->Items(i);
                for (Cardinal code : {item->HotkeyGlobal1(), item->HotkeyGlobal2(), item->HotkeyLocal()})
                    if (isMediaKey(code) && (code & 0xFF) == vk) used = true;
            }
            // With the hook library on, only the desktop service's keys are taken from it.
            if (libraryHookOn_ && !(win::DesktopServesMediaKey(vk) && win::DesktopMediaKeysInstalled()))
                used = false;
            if (used) wanted.push_back(vk);
        }
    }
    if (wanted == capturedKeys_ && (capture_ || wanted.empty())) return;
    // The callback of the present capture may be on the stack here, so destroying it would pull
    // the running code away. It is parked in retired_, and a posted message frees it after the
    // callback has returned.
    if (hookDepth_ > 0 && capture_) {
        retired_.push_back(std::move(capture_));
        MessageWindow()->PostMessage(retireMessage_, 0, 0);
    }
    capture_.reset();
    capturedKeys_ = wanted;
    if (wanted.empty()) return;
    capture_ = win::CaptureMediaKeys(wanted, [this](const win::MediaKeyEvent& e) {
        // The depth tells UpdateCapture that a handler is running, for instance when the action
        // itself changes a hotkey.
        ++hookDepth_;
        const bool taken =
            HookMessage(e.released, THotkeyHelper::Make(e.vk, FromSystemModifiers(e.modifiers)));
        --hookDepth_;
        return taken;
    });
}

// HookOff empties the captured set, so HookOn takes the keys afresh even though the wanted set is
// the same as before.
void TZOLVGlobalHotkeysHelper::RestartHook() {
    if (!hookLoaded_) return;
    HookOff();
    HookOn();
}

bool TZOLVGlobalHotkeysHelper::HookMessage(bool released, Cardinal code) {
    // keyUp_ holds only for this one call; HandleMediaKey and ExecuteAction read it. Events from
    // other routes find it false and count as presses.
    keyUp_ = released;
    const bool found = HandleMediaKey(code);
    keyUp_ = false;
    return found;
}

// Application commands 1 to 18 run parallel to the virtual keys 166 to 183: command 14,
// play/pause, gives 165 + 14 = 179, VK_MEDIA_PLAY_PAUSE. Anything outside that range has no such
// key and is refused.
bool TZOLVGlobalHotkeysHelper::AppCommand(Cardinal command) {
    if (command < 1 || command > 18) return false;
    return HandleMediaKey(165 + command);
}

// A press goes to the media-key handler first if one is set, and its answer is final. Releases
// bypass the handler. After that a global hotkey wins over a local one, and local ones count only
// while the program is active. With no item found, ExecuteAction receives null and returns false.
bool TZOLVGlobalHotkeysHelper::HandleMediaKey(Cardinal code) {
    if (manager_->GlobalHotkeysSuspended()) return false;
    if (!keyUp_ && mediaKeyHandler_) return mediaKeyHandler_(manager_, code);
    TZOLVHotkeyItem* item = manager_->Items()->FindByGlobalHotkey(code);
    if (!item && Application && Application->Active()) item = manager_->Items()->FindByLocalHotkey(code);
    return ExecuteAction(item ? item->Action() : nullptr);
}

bool TZOLVGlobalHotkeysHelper::ExecuteAction(TBasicAction* action) {
    // busy_ blocks re-entry: if an action runs its own message loop, as a modal dialog does,
    // further hotkeys are ignored until it returns.
    if (manager_->GlobalHotkeysSuspended() || busy_) return false;
    busy_ = true;
    // Clears busy_ on every way out, including an exception from the action; otherwise no hotkey
    // would run again.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{busy_};
    const DWORD now = GetTickCount();
    // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ms, within the guard. A dropped repeat does not move lastTick_, so presses at 0, 30 and 60
    // ms run, drop and run.
    if (action && action == lastAction_ && DWORD(std::abs(Integer(now - lastTick_))) < kRepeatGuardMs)
        return false;
    if (!action) return false;
    lastTick_ = now;
    // Kept for comparison only and not dereferenced, so the action may be freed meanwhile.
    lastAction_ = action;
    // A release belongs to a press already handled: swallowed, not run again.
    if (keyUp_) return true;
    return action->Execute();
}

void TZOLVGlobalHotkeysHelper::WindowMessage(TMessage& message, bool& handled) {
    if (libraryHookOn_ && hookMessage_ && message.Msg == hookMessage_) {
        // A key the desktop's service hands out comes from the service only.
        const Cardinal code = Cardinal(message.LParam);
        const bool desktops =
            code <= 0xFF && win::DesktopServesMediaKey(code) && win::DesktopMediaKeysInstalled();
        // Raised here too, because an action started by the library's message can replace the
        // capture just as one started by the capture can.
        ++hookDepth_;
        message.Result = !desktops && HookMessage(message.WParam == 1, code) ? 1 : 0;
        --hookDepth_;
        handled = true;
        return;
    }
    // The depth is tested because a nested message loop can deliver this message while a handler
    // is still running.
    if (message.Msg == retireMessage_ && hookDepth_ == 0) {
        retired_.clear();
        handled = true;
        return;
    }
    switch (message.Msg) {
    case WM_HOTKEY:
        // WParam is the registration number. A number that is not ours stays unhandled, which
        // leaves the message to another manager's helper.
        if (TZOLVHotkeyItem* item = manager_->Items()->FindByID(int(message.WParam))) {
            ExecuteAction(item->Action());
            handled = true;
        }
        break;
    default:
        break;
    }
}

bool TZOLVGlobalHotkeysHelper::MainWindowHook(TMessage& message) {
    switch (message.Msg) {
    case WM_APPCOMMAND:
        // The mask keeps the command and drops the device bits above it.
        if (AppCommand(Cardinal((message.LParam >> 16) & 0xFF))) message.Result = 1;
        break;
    case WM_SETTINGCHANGE:
        if (message.WParam == kSpiSetWorkArea) RestartHook();
        break;
    case WM_POWERBROADCAST:
        RestartHook();
        break;
    default:
        break;
    }
    return false;
}

// --- TZOLVCustomHotkeysManager --------------------------------------------------------------------

TZOLVCustomHotkeysManager::TZOLVCustomHotkeysManager(TCustomActionList* actionList)
    : actionList_(actionList) {
    // The items come first because the helper reads them while it is being constructed. OnChange
    // is attached after the initial Add, so filling the list notifies nobody, and the service is
    // registered once everything is in place.
    items_ = std::make_unique<TZOLVHotkeyItems>(this);
    items_->Add(actionList_);
    items_->OnChange = TNotifyEvent(this, &TZOLVCustomHotkeysManager::ItemsChanged);
    helper_ = std::make_unique<TZOLVGlobalHotkeysHelper>(this);
    Core()->RegisterService(static_cast<IZOLVHotkeysManager*>(this));
}

TZOLVCustomHotkeysManager::~TZOLVCustomHotkeysManager() {
    // Withdrawn first so that nobody can look up a manager that is half destroyed.
    Core()->UnregisterService(static_cast<IZOLVHotkeysManager*>(this));
    items_->OnChange = nullptr;
    items_.reset();
    helper_.reset();
    groups_.reset();
    TVUXLockGuard guard(listenersLock_);
    listeners_.clear();
}

// Built on first use and discarded by Regroup and CustomActionUnregister, so callers must not keep
// the pointer across those calls.
TZOLVHotkeysGroups* TZOLVCustomHotkeysManager::GetGroups() {
    if (!groups_) {
        groups_ = std::make_unique<TZOLVHotkeysGroups>();
        BuildHotkeysGroups(groups_.get());
    }
    return groups_.get();
}

void TZOLVCustomHotkeysManager::BuildHotkeysGroups(TZOLVHotkeysGroups* groups) {
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVHotkeyItem* item = items_->Items(i);
        // An action joins one group at most. The Contains test also lets an override place actions
        // itself and then call this method for the rest.
        if (!item->Action() || item->GroupName().empty() || groups->Contains(item->Action())) continue;
        groups->FindOrAdd(item->GroupName())->Actions.push_back(item->Action());
    }
}

void TZOLVCustomHotkeysManager::LoadHotkeysDefaults(HINSTANCE module, const UnicodeString& resourceName) {
    TVUXIniFile ini;
    ini.LoadFromResources(module, resourceName, u"DATA");
    LoadHotkeysDefaults(&ini);
}

// Run this before ConfigLoad, which falls back on these values.
void TZOLVCustomHotkeysManager::LoadHotkeysDefaults(TVUXIniFile* ini) {
    for (Integer i = 0; i < items_->Count(); ++i)
        items_->Items(i)->ConfigLoadDefaults(ini);
}

void TZOLVCustomHotkeysManager::ConfigLoad(TVUXIniFile* ini) {
    TBatch batch(*this);
    // Applied before the codes, so that a suspended program does not grab the keys for a moment
    // while loading. The batch puts off the media-key update until the end.
    SetGlobalHotkeysSuspended(ini->ReadBool(kSectionGlobal, u"Suspend", false));
    items_->ConfigLoad(ini);
}

void TZOLVCustomHotkeysManager::ConfigSave(TVUXIniFile* ini) {
    ini->WriteBool(kSectionGlobal, u"Suspend", suspended_);
    items_->ConfigSave(ini);
}

// The argument has no effect here. The batch turns the changes of all items into one capture
// update.
void TZOLVCustomHotkeysManager::ResetToDefaults(bool) {
    TBatch batch(*this);
    items_->ResetToDefaults();
}

void TZOLVCustomHotkeysManager::SetGlobalHotkeysSuspended(bool value) {
    if (value == suspended_) return;
    // Set before the items and the helper are updated, since UpdateCapture asks the manager for
    // it. Ordinary grabs are handled by the items, media keys by HotkeysChanged.
    suspended_ = value;
    items_->UpdateGlobalState(value);
    HotkeysChanged();
}

// The constructor reads the action list once, so an action created later needs this call to get an
// item.
TZOLVHotkeyItem* TZOLVCustomHotkeysManager::CustomActionRegister(TAction* action) {
    TZOLVHotkeyItem* item = items_->Add(action);
    if (actionList_ && action) action->SetActionList(actionList_);
    return item;
}

void TZOLVCustomHotkeysManager::CustomActionUnregister(TAction* action) {
    // An action that has since moved to another list is left there.
    if (actionList_ && action && action->ActionList() == actionList_) action->SetActionList(nullptr);
    // The groups point at the action, which is about to go: build them again on next use.
    groups_.reset();
    // Listeners are notified from within Remove and may ask for the groups, which by then are
    // built without this action.
    items_->Remove(action);
}

void TZOLVCustomHotkeysManager::Regroup() {
    groups_.reset();
    ItemsChanged(this);
}

void TZOLVCustomHotkeysManager::ItemsChanged(TObject*) {
    TVUXLockGuard guard(listenersLock_);
    // The copy holds its own references, so a listener that removes itself stays alive until the
    // round is over.
    const auto listeners = listeners_; // a listener may remove itself
    for (const auto& l : listeners)
        l->PopulateHotkeyList();
}

// Duplicates are not filtered: a listener added twice is called twice and must be removed twice.
void TZOLVCustomHotkeysManager::ListenerAdd(IZOLVHotkeysManagerListener* listener) {
    TVUXLockGuard guard(listenersLock_);
    if (listener) listeners_.emplace_back(listener);
}

void TZOLVCustomHotkeysManager::ListenerRemove(IZOLVHotkeysManagerListener* listener) {
    TVUXLockGuard guard(listenersLock_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const auto& l) { return l.Get() == listener; });
    if (it != listeners_.end()) listeners_.erase(it);
}

TZOLVCustomHotkeysManager* FindHotkeysManager() {
    void* obj = nullptr;
    if (FAILED(Core()->QueryInterface(IZOLVHotkeysManager::IID, &obj)) || !obj) return nullptr;
    auto* manager = static_cast<IZOLVHotkeysManager*>(obj);
    TZOLVCustomHotkeysManager* result = manager->GetManager();
    // Releases the reference that QueryInterface gave. The returned pointer is therefore borrowed:
    // it is valid only while the manager lives, and the caller must not release it.
    manager->Release();
    return result;
}

TZOLVCustomHotkeysManager* HotkeysManager() {
    TZOLVCustomHotkeysManager* manager = FindHotkeysManager();
    if (!manager) throw Exception(u"Hotkeys Manager not registered");
    return manager;
}
