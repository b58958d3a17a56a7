#pragma once
// What the lower floors of the skin engine (the binding providers, the scene's controls, the skin
// hint) need of the runtime manager, which sits above them. The manager's unit registers an
// accessor that gives the manager (made on first use, as RUKManager() does); with none
// registered the answers are the defaults of a player without a skin.
//
// Threading: main thread only; the accessor is registered while the library loads.

class TVUXPopup;
class TVUXStyleHint;

class TRUKRuntime {
public:
    // The loaded skin's hint style (nil: the hint window's own).
    virtual TVUXStyleHint* RuntimeHintStyle() = 0;
    // Gives a popup menu the skin's menu images and menu style.
    virtual void RuntimeStylePopup(TVUXPopup* menu) = 0;

protected:
    ~TRUKRuntime() = default;
};

using TRUKRuntimeAccessor = TRUKRuntime* (*)();
// The last registration wins; nil removes it.
void rukRegisterRuntime(TRUKRuntimeAccessor accessor);
// Nil without a registered accessor, or when it has no runtime (after the manager was finalized).
TRUKRuntime* rukRuntime();
