#pragma once
// The taskbar entry of the player's window: three thumbnail buttons (previous, play/pause, next),
// the playback progress and state on the entry, and a state overlay. Linux taskbars have no
// thumbnail toolbars, overlays or live previews: the control library keeps the buttons'
// bookkeeping and sends the progress to the desktop's launcher entry; the buttons' work is done
// by the MPRIS interface. The overlay's image index is kept for what shows it.
//
// Threading: main thread only; core messages reach it on the main thread.

#include "runtime/controls/VUX.AeroPeek.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <memory>

class TVUXIniFile;

class TZOLVAeroPeekHelper : public TVUXUnknownObject, public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVAeroPeekHelper, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVMessageHook)
public:
    // Button images: 0 previous, 1 pause, 2 play, 4 next (1 and 2 also the overlays).
    static constexpr Integer kImagePrevious = 0, kImagePause = 1, kImagePlay = 2, kImageNext = 4;

    explicit TZOLVAeroPeekHelper(HWND applicationWindow);
    ~TZOLVAeroPeekHelper() override;

    TVUXAeroPeek* Preview() const { return preview_.get(); }
    bool ShowStatusAtIcon() const { return showStatusAtIcon_; }
    void SetShowStatusAtIcon(bool value);
    // The overlay's image, -1 for none.
    Integer OverlayImage() const { return overlay_; }

    // Section "win7taskbar".
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    void LangApply();
    void UpdateProgress();
    void UpdateState();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

private:
    void ButtonClick(TObject* sender, Integer index);

    std::unique_ptr<TVUXAeroPeek> preview_;
    bool showStatusAtIcon_ = true;
    Integer overlay_ = -1;
    TRUKProviderCoreHook hook_{this};
};
