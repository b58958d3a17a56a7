#pragma once
// The quick file-information popup: a skin scene named "QFI" whose face comes from the skin, fed
// by the provider "prvQFI" (one file's tags, cover and mark, and the pins of the skin's buttons).
// It shows near the taskbar or at the cursor and hides once the mouse has stayed away from it
// and from the tray icon for the display time.
//
// What the buttons do outside the popup (the clipboard, the tag editor, the file manager) goes
// through ZOLVQuickFileInfoHooks(), so tests and the main form can supply it.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/forms/RUK.Scene.h"

#include <functional>
#include <memory>

class TVUXTimer;
class TZOLVPlaylistItem;
class TZOLVQuickFileInfo;

struct TZOLVQuickFileInfoHooks {
    // The quick tag editor for a playlist entry that is still valid, else for the file name.
    std::function<void(TZOLVPlaylistItem* entry, const UnicodeString& fileName)> EditTags;
    // The file manager opened at the file; default: its folder through the shell.
    std::function<void(const UnicodeString& fileName)> OpenFolder;
    // Whether the mouse is over the tray icon; default: any tray icon of the process.
    std::function<bool()> MouseAtTrayIcon;
    // The clipboard template of the copied information ([Player] FmtCopyInfoStr); empty: the
    // formatter's own.
    std::function<UnicodeString()> CopyInfoTemplate;
};
TZOLVQuickFileInfoHooks& ZOLVQuickFileInfoHooks();

class TZOLVQuickFileInfoProvider : public TRUKProviderFileInfo {
    ZOLV_CLASS(TZOLVQuickFileInfoProvider, TRUKProviderFileInfo)
public:
    explicit TZOLVQuickFileInfoProvider(TComponent* owner);
    ~TZOLVQuickFileInfoProvider() override;

    bool FollowPlaying() const { return followPlaying_; }
    void SetFollowPlaying(bool value);
    // Kept; shown unless the provider follows the playing file.
    void SetFileInfo(TNUQCustomFileInfo* info);
    TZOLVPlaylistItem* Entry() const { return entry_; }
    void SetEntry(TZOLVPlaylistItem* entry) { entry_ = entry; }
    // The popup the buttons hide (nil: nothing to hide).
    TZOLVQuickFileInfo* Popup() const { return popup_; }
    void SetPopup(TZOLVQuickFileInfo* popup) { popup_ = popup; }

    // The audio source of the shown file (empty without one).
    UnicodeString SourceFileName();
    bool IsURL();
    void HidePopup();

protected:
    void NotifyAlbumArtChanged() override;
    void NotifyFileInfoChanged() override;

private:
    class PlayingListener;
    void UpdateCoverContainer();

    bool followPlaying_ = false;
    ComPtr<PlayingListener> listener_;
    TZOLVPlaylistItem* entry_ = nullptr;
    TZOLVQuickFileInfo* popup_ = nullptr;
};

// The buttons' services: the hint is the language item of section "QFI" named after the pin;
// enabled while the provider has file information.
class TZOLVQuickFileInfoProviderServiceAction : public TRUKBindingProviderCustomService,
                                                public IRUKBindingServiceAction,
                                                public IRUKBindingServiceActionAccessibility,
                                                public IRUKBindingServiceHint {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceAction, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceAction,
                    IRUKBindingServiceActionAccessibility, IRUKBindingServiceHint)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    bool IsAccessible() override;
    UnicodeString GetHint() override;

protected:
    TZOLVQuickFileInfoProvider* Provider() const { return static_cast<TZOLVQuickFileInfoProvider*>(Owner()); }
};

class TZOLVQuickFileInfoProviderServiceActionClose : public TZOLVQuickFileInfoProviderServiceAction {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceActionClose, TZOLVQuickFileInfoProviderServiceAction)
public:
    using TZOLVQuickFileInfoProviderServiceAction::TZOLVQuickFileInfoProviderServiceAction;
    bool Execute() override;
    bool IsAccessible() override { return true; }
};

// The audio source to the clipboard as a file; not for internet addresses.
class TZOLVQuickFileInfoProviderServiceActionCopyFile : public TZOLVQuickFileInfoProviderServiceAction {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceActionCopyFile, TZOLVQuickFileInfoProviderServiceAction)
public:
    using TZOLVQuickFileInfoProviderServiceAction::TZOLVQuickFileInfoProviderServiceAction;
    bool Execute() override;
    bool IsAccessible() override;
};

class TZOLVQuickFileInfoProviderServiceActionCopyInfo : public TZOLVQuickFileInfoProviderServiceAction {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceActionCopyInfo, TZOLVQuickFileInfoProviderServiceAction)
public:
    using TZOLVQuickFileInfoProviderServiceAction::TZOLVQuickFileInfoProviderServiceAction;
    bool Execute() override;
};

class TZOLVQuickFileInfoProviderServiceActionEditInfo : public TZOLVQuickFileInfoProviderServiceAction {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceActionEditInfo, TZOLVQuickFileInfoProviderServiceAction)
public:
    using TZOLVQuickFileInfoProviderServiceAction::TZOLVQuickFileInfoProviderServiceAction;
    bool Execute() override;
};

// The file name without folder (or the address); the action opens the file's folder.
class TZOLVQuickFileInfoProviderServiceActionFileName
    : public TZOLVQuickFileInfoProviderServiceActionCopyFile,
      public IRUKBindingServiceDataText {
    ZOLV_CLASS(TZOLVQuickFileInfoProviderServiceActionFileName,
               TZOLVQuickFileInfoProviderServiceActionCopyFile)
    ZOLV_INTERFACES(TZOLVQuickFileInfoProviderServiceActionCopyFile, IRUKBindingServiceDataText)
public:
    using TZOLVQuickFileInfoProviderServiceActionCopyFile::TZOLVQuickFileInfoProviderServiceActionCopyFile;
    bool Execute() override;
    UnicodeString GetHint() override;
    UnicodeString DataGetAsText() override;
};

// Where the popup goes near the taskbar: the taskbar's edge and rectangle, the monitor that holds
// the taskbar's centre, and the right and bottom of the form's visible part measured from its
// top-left corner.
TPoint ZOLVQuickFileInfoPlaceNearTaskbar(TTaskBarPosition edge, const TRect& taskbar, const TRect& monitor,
                                         Integer visibleRight, Integer visibleBottom);
// The point moved so that a form of that size fits the work area.
TPoint ZOLVFitPointIntoArea(const TPoint& point, const TSize& size, const TRect& area);

class TZOLVQuickFileInfo : public TRUKScene {
    ZOLV_CLASS(TZOLVQuickFileInfo, TRUKScene)
public:
    explicit TZOLVQuickFileInfo(TComponent* owner);
    ~TZOLVQuickFileInfo() override;

    TZOLVQuickFileInfoProvider* Provider() const { return provider_.get(); }
    Integer DisplayTime() const { return displayTime_; }
    // Not the inherited Showing(): the window's own state stays the base class's.
    bool PopupShown() const { return showing_; }
    TVUXTimer* PollTimer() const { return pollTimer_.get(); }

    // No entry: the current track's entry. Nothing unless the entry is valid in the playlist
    // controller. Not at the cursor: beside the tray icon when `trayIcon` says where it is
    // (below it, else above; from its left edge, else ending at its right; inside the work
    // area), else at the taskbar's corner.
    void ShowQuickFileInfo(TZOLVPlaylistItem* entry, bool atCursor, Integer displayTimeMs,
                           const TRect* trayIcon = nullptr);
    void ShowAt(const TPoint& point);
    void Hide();
    // One round of the poll timer.
    void Poll();

    void WndProc(TMessage& message) override;

protected:
    void Notify(WPARAM code, LPARAM param) override;

private:
    void PollTimer(TObject* sender);
    bool MouseIsNear();

    std::unique_ptr<TZOLVQuickFileInfoProvider> provider_;
    std::unique_ptr<TVUXTimer> pollTimer_;
    Integer displayTime_ = 2000;
    bool showing_ = false;
    DWORD lastActivity_ = 0;
    TRect lastTaskbar_{};
};

// The popup of the process while it lives (the main form makes it).
TZOLVQuickFileInfo* ZOLVQuickFileInfo();
void ShowQuickFileInfo(TZOLVPlaylistItem* entry, bool atCursor, Integer displayTimeMs,
                       const TRect* trayIcon = nullptr);
bool IsQuickFileInfoVisible();
