#pragma once
// The plain main form the program makes while no main-form library is linked: a small framed
// window titled "ZOLV3" that does what the program needs of a main form — the hand-over window,
// the player's command-line commands, the configuration load and save, the deferred start-up and
// the ordered close.
//
// Threading: main thread only.

#include "platform/rtl/Interfaces.h"
#include "platform/vcl/Forms.h"

#include <memory>

class TVUXIniFile;
class TZOLVHandoverWindow;
class TZOLVPlaceholderPlaylistHandler;
struct IZOLVMessageHook;

class TZOLVPlaceholderForm : public TForm {
    ZOLV_CLASS(TZOLVPlaceholderForm, TForm)
public:
    explicit TZOLVPlaceholderForm(TComponent* owner);
    ~TZOLVPlaceholderForm() override;

    // Registrations and the configuration load.
    void SetUp();
    void ConfigLoad(TVUXIniFile* ini);
    // Every setting; a save while one runs does nothing.
    void ConfigSave(TVUXIniFile* ini);
    bool Started() const { return started_; }
    // "<file> - ZOLV3" while a file plays or pauses, else "ZOLV3".
    void UpdateCaption();

protected:
    void DoClose(TCloseAction& action) override;

private:
    bool AppWindowHook(TMessage& message);
    void DeferredStartup(bool startPaused);
    void RegisterCommands();

    std::unique_ptr<TZOLVHandoverWindow> handover_;
    std::unique_ptr<TZOLVPlaceholderPlaylistHandler> playlistHandler_;
    ComPtr<IZOLVMessageHook> playerHook_;
    bool started_ = false;
    bool hooked_ = false;
};
