#pragma once
// The player's hotkeys manager: the shared manager over the main form's action list, with the
// player's groups for the hotkeys page and its default global hotkeys.

#include "shared/dialogs/hotkeys/ZOLVHotkeysManager.h"

class TZOLVHotKeysHelper : public TZOLVCustomHotkeysManager {
    ZOLV_CLASS(TZOLVHotKeysHelper, TZOLVCustomHotkeysManager)
public:
    // Loads the defaults from the program's "DEFAULT-LOCAL-HOTKEYS" resource and resets to
    // them with media keys; the user's hotkeys come with the form's settings afterwards.
    explicit TZOLVHotKeysHelper(TCustomActionList* actionList);

    // The first global hotkey of next, previous, play/pause and stop: media keys, or F2, F1,
    // Scroll Lock and none; then every item takes its defaults.
    void ResetToDefaults(bool useMediaKeys) override;

protected:
    void BuildHotkeysGroups(TZOLVHotkeysGroups* groups) override;
};

// The player's groups in order, each with its actions' names in order (the group names are
// also the keys of their captions in the language file).
struct TZOLVHotkeysGroupDef {
    const char16_t* Name;
    std::vector<const char16_t*> Actions;
};
const std::vector<TZOLVHotkeysGroupDef>& ZOLVPlayerHotkeysGroups();

struct TZOLVMainFormHooks;
// The main form's hotkey hooks and its hotkeys settings part, bound to the helper while it exists.
void ZOLVHotkeysHelperDefaultHooks(TZOLVMainFormHooks& hooks);
// The start-up and shut-down of the player's hotkeys: the action manager service and the helper
// over the form's action list.
void ZOLVHotkeysHelperCreate(TCustomActionList* actionList);
void ZOLVHotkeysHelperFree();
TZOLVHotKeysHelper* ZOLVHotkeysHelper();
