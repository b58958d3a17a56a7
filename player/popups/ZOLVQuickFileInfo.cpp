/*
 * Shows one file's details in a small skinned window, for a given playlist entry or the playing
 * track. ShowQuickFileInfo validates the entry, fills the provider, works out a position and hands
 * it to ShowAt, which starts the poll timer; Poll hides the window again once the mouse has been
 * away too long. The skin's buttons run as services registered on the provider's binding: they
 * read the file from the provider, and the editor and folder actions go through the hooks. The
 * free functions at the end reach the popup through gPopup.
 */
#include "player/popups/ZOLVQuickFileInfo.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/win/WinInput.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/controls/VUX.TrayIcon.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

namespace {
// Not owned: the first popup constructed enters itself here and its destructor clears it.
TZOLVQuickFileInfo* gPopup = nullptr;
// The mouse within this many pixels of the client area counts as using the popup.
constexpr Integer kNearMargin = 4;
constexpr WPARAM kSkinNoticeHide = 4;
} // namespace

TZOLVQuickFileInfoHooks& ZOLVQuickFileInfoHooks() {
    // Returned by reference, so what a caller assigns stays in force for the process. Members
    // start empty, and the code here tests them before each call.
    static TZOLVQuickFileInfoHooks hooks;
    return hooks;
}

// ---- Provider ----

// Reloads the provider when the playing file's information or cover changes.
class TZOLVQuickFileInfoProvider::PlayingListener : public TInterfacedObject, public IRUKBindingClient {
    ZOLV_CLASS(PlayingListener, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IRUKBindingClient)
public:
    explicit PlayingListener(TZOLVQuickFileInfoProvider* owner) : owner_(owner) {}
    // The listener is reference-counted and may outlive the provider; with the owner cleared, a
    // late notification does nothing.
    void Unlink() { owner_ = nullptr; }
    void ProviderPinChanged(TObject*, const UnicodeString& pin) override {
        if (owner_ && (vuxCompareTokens(pin, u"FileInfo") || vuxCompareTokens(pin, u"CoverArt")))
            owner_->LoadFileInfoFromProvider(PlayingFileInfoProvider());
    }

private:
    TZOLVQuickFileInfoProvider* owner_;
};

TZOLVQuickFileInfoProvider::TZOLVQuickFileInfoProvider(TComponent* owner) : TRUKProviderFileInfo(owner) {
    // GetHint uses these pin names as language keys and NotifyFileInfoChanged repeats four of
    // them, so a rename has to reach those places too.
    Binding()->RegisterService(u"ActionClose", new TZOLVQuickFileInfoProviderServiceActionClose(this));
    Binding()->RegisterService(u"ActionCopyFile", new TZOLVQuickFileInfoProviderServiceActionCopyFile(this));
    Binding()->RegisterService(u"ActionCopyInfo", new TZOLVQuickFileInfoProviderServiceActionCopyInfo(this));
    Binding()->RegisterService(u"ActionEditInfo", new TZOLVQuickFileInfoProviderServiceActionEditInfo(this));
    Binding()->RegisterService(u"FileName", new TZOLVQuickFileInfoProviderServiceActionFileName(this));
}

TZOLVQuickFileInfoProvider::~TZOLVQuickFileInfoProvider() {
    // Takes the listener off the playing provider, which would otherwise go on notifying an owner
    // that is gone.
    SetFollowPlaying(false);
}

void TZOLVQuickFileInfoProvider::SetFollowPlaying(bool value) {
    // An unchanged value must not add a second listener. Showing the playing track again therefore
    // reloads nothing here and relies on the listener for fresh data.
    if (value == followPlaying_) return;
    followPlaying_ = value;
    TRUKProviderPlayingFileInfo* playing = PlayingFileInfoProvider();
    if (value) {
        listener_ = ComPtr<PlayingListener>(new PlayingListener(this));
        playing->ListenerAdd(listener_.Get());
        LoadFileInfoFromProvider(playing);
    } else {
        if (listener_) {
            playing->ListenerRemove(listener_.Get());
            listener_->Unlink();
            listener_ = nullptr;
        }
        // Leaving follow mode empties the provider, so a caller that wants an entry shown calls
        // SetFileInfo after this, as ShowQuickFileInfo does.
        LoadFileInfoFromTag(nullptr);
    }
}

void TZOLVQuickFileInfoProvider::SetFileInfo(TNUQCustomFileInfo* info) {
    if (followPlaying_) return;
    // A copy, so the shown record does not change under the popup when the entry is edited.
    TNUQFileInfo copy;
    if (info) copy.Assign(info);
    LoadFileInfoFromTag(info ? &copy : nullptr);
}

UnicodeString TZOLVQuickFileInfoProvider::SourceFileName() {
    return GetFileName();
}

bool TZOLVQuickFileInfoProvider::IsURL() {
    return IsUrlFileName(GetFileName());
}

void TZOLVQuickFileInfoProvider::HidePopup() {
    if (popup_) popup_->Hide();
}

void TZOLVQuickFileInfoProvider::NotifyAlbumArtChanged() {
    TRUKProviderFileInfo::NotifyAlbumArtChanged();
    UpdateCoverContainer();
}

void TZOLVQuickFileInfoProvider::NotifyFileInfoChanged() {
    TRUKProviderFileInfo::NotifyFileInfoChanged();
    // These pins depend on the shown file, for their text or for being enabled. ActionClose is
    // left out because it is accessible with or without a file.
    for (const char16_t* pin : {u"ActionCopyFile", u"ActionCopyInfo", u"ActionEditInfo", u"FileName"})
        Binding()->NotifyPinChanged(pin);
    UpdateCoverContainer();
}

void TZOLVQuickFileInfoProvider::UpdateCoverContainer() {
    if (!popup_) return;
    TRUKLayoutCustomItem* item = nullptr;
    // The container is found by name, so a skin without such an item is left as it is. Hiding it
    // when there is no cover keeps an empty frame from showing.
    if (popup_->Layout()->Find(u"qfiCoverContainer", item)) item->SetVisible(AlbumArt() != nullptr);
}

// ---- Services ----

bool TZOLVQuickFileInfoProviderServiceAction::IsAccessible() {
    return Provider()->GetFileInfoAssigned();
}

UnicodeString TZOLVQuickFileInfoProviderServiceAction::GetHint() {
    // The binding tells under which pin this object was registered, so one implementation gives
    // different buttons their own hints.
    const UnicodeString pin = Provider()->Binding()->PinByService(this);
    return LangGet(u"QFI", pin, pin);
}

bool TZOLVQuickFileInfoProviderServiceActionClose::Execute() {
    Provider()->HidePopup();
    return true;
}

bool TZOLVQuickFileInfoProviderServiceActionCopyFile::IsAccessible() {
    return TZOLVQuickFileInfoProviderServiceAction::IsAccessible() && !Provider()->IsURL();
}

bool TZOLVQuickFileInfoProviderServiceActionCopyFile::Execute() {
    // Checked here as well as by the skin, so a call on a disabled button returns false and leaves
    // the clipboard alone.
    if (!IsAccessible()) return false;
    Clipboard()->SetFiles({Provider()->SourceFileName()});
    return true;
}

bool TZOLVQuickFileInfoProviderServiceActionCopyInfo::Execute() {
    if (!IsAccessible()) return false;
    TNUQFileInfo info;
    Provider()->GetFileInfo(info);
    // An unset hook and a hook returning an empty template both lead to the formatter's own text.
    // The hook is tested before it is called because calling an empty std::function throws.
    const auto& templ = ZOLVQuickFileInfoHooks().CopyInfoTemplate;
    const UnicodeString text = templ && !templ().empty()
                                   ? FormatFileInfo(templ(), &info, Provider()->FileNumber())
                                   : FormatFileInfoForCopyToClipboard(&info);
    Clipboard()->SetAsText(text);
    return true;
}

bool TZOLVQuickFileInfoProviderServiceActionEditInfo::Execute() {
    if (!IsAccessible()) return false;
    TZOLVPlaylistItem* entry = Provider()->Entry();
    TZOLVPlaylistController* controller = PlaylistControllerIfExists();
    // The entry may have been removed from its playlist while the popup was open. The controller
    // has to confirm the pointer before it is passed on; otherwise the editor gets null and works
    // from the file name.
    if (entry && !(controller && controller->IsValid(entry))) entry = nullptr;
    const UnicodeString fileName = Provider()->GetFileName();
    if (const auto& edit = ZOLVQuickFileInfoHooks().EditTags) edit(entry, fileName);
    Provider()->HidePopup();
    return true;
}

bool TZOLVQuickFileInfoProviderServiceActionFileName::Execute() {
    // IsAccessible is inherited from the copy-file action, so an internet address, which has no
    // folder to open, is refused.
    if (!IsAccessible()) return false;
    const UnicodeString fileName = Provider()->SourceFileName();
    // The hook receives the full file name, the shell fallback just the folder: /music/a/b.flac
    // becomes /music/a.
    if (const auto& open = ZOLVQuickFileInfoHooks().OpenFolder)
        open(fileName);
    else
        ShellExecute(WideExtractFileDir(fileName));
    Provider()->HidePopup();
    return true;
}

UnicodeString TZOLVQuickFileInfoProviderServiceActionFileName::GetHint() {
    return Provider()->GetFileName();
}

UnicodeString TZOLVQuickFileInfoProviderServiceActionFileName::DataGetAsText() {
    if (Provider()->IsURL()) return Provider()->GetFileName();
    return WideExtractFileName(Provider()->SourceFileName());
}

// ---- Placement ----

TPoint ZOLVQuickFileInfoPlaceNearTaskbar(TTaskBarPosition edge, const TRect& taskbar, const TRect& monitor,
                                         Integer visibleRight, Integer visibleBottom) {
    // Example for the bottom edge: a 1920x1080 monitor at the origin, a taskbar 40 high and a
    // visible part of 300 by 200 give (1620, 840), so the visible part ends at 1040, where the
    // taskbar begins. The default branch also takes edges not listed.
    switch (edge) {
    case tbpLeft:
        return {taskbar.Right, monitor.Bottom - visibleBottom};
    case tbpTop:
        return {monitor.Right - visibleRight, taskbar.Bottom};
    case tbpRight:
        return {monitor.Right - taskbar.Width() - visibleRight, monitor.Bottom - visibleBottom};
    default:
        return {monitor.Right - visibleRight, monitor.Bottom - taskbar.Height() - visibleBottom};
    }
}

TPoint ZOLVFitPointIntoArea(const TPoint& point, const TSize& size, const TRect& area) {
    TPoint p = point;
    // The far edge is applied first and the near edge last, so a form larger than the area keeps
    // its top-left corner inside. In an area from 0 to 1920, a form 300 wide at 1800 moves to
    // 1620; one 2000 wide gets -80 and then 0.
    p.X = std::max(area.Left, std::min(p.X, area.Right - size.cx));
    p.Y = std::max(area.Top, std::min(p.Y, area.Bottom - size.cy));
    return p;
}

// ---- Popup ----

TZOLVQuickFileInfo::TZOLVQuickFileInfo(TComponent* owner) : TRUKScene(owner) {
    SetName(u"QFI");
    provider_ = std::make_unique<TZOLVQuickFileInfoProvider>(nullptr);
    provider_->SetName(u"prvQFI");
    provider_->SetPopup(this);
    pollTimer_ = std::make_unique<TVUXTimer>(nullptr);
    pollTimer_->SetInterval(100);
    pollTimer_->SetEnabled(false);
    pollTimer_->SetOnTimer(TNotifyEvent(this, &TZOLVQuickFileInfo::PollTimer));
    // A second popup does not replace the first.
    if (!gPopup) gPopup = this;
}

TZOLVQuickFileInfo::~TZOLVQuickFileInfo() {
    if (gPopup == this) gPopup = nullptr;
    pollTimer_->SetEnabled(false);
    // provider_ is destroyed after this body, and its destructor may empty the file information.
    // Without the popup pointer UpdateCoverContainer returns early instead of reaching into a
    // scene being torn down.
    provider_->SetPopup(nullptr);
}

void TZOLVQuickFileInfo::ShowQuickFileInfo(TZOLVPlaylistItem* entry, bool atCursor, Integer displayTimeMs,
                                           const TRect* trayIcon) {
    TZOLVPlaylistController* controller = PlaylistControllerIfExists();
    TZOLVPlaylistItem* shown = entry;
    if (!shown)
        if (TZOLVPlaybackController* playback = PlaybackControllerIfExists())
            shown = playback->CurrentTrackInfo().Item();
    // Returning here leaves a popup that is already open unchanged, with its old file and display
    // time.
    if (!shown || !controller || !controller->IsValid(shown)) return;
    displayTime_ = displayTimeMs;
    provider_->SetEntry(shown);
    // Follow mode has to be settled before SetFileInfo, which ignores its argument while
    // following.
    provider_->SetFollowPlaying(entry == nullptr);
    if (entry) provider_->SetFileInfo(entry);

    const TSize size{Width(), Height()};
    TPoint point;
    if (atCursor) {
        POINT cursor{};
        GetCursorPos(&cursor);
        point = ZOLVFitPointIntoArea({cursor.x, cursor.y}, size, MonitorGetWorkArea({cursor.x, cursor.y}));
    } else if (trayIcon && !trayIcon->IsEmpty()) {
        // At the icon: a tray at the top had it open at the bottom right corner.
        const TPoint middle{(trayIcon->Left + trayIcon->Right) / 2, (trayIcon->Top + trayIcon->Bottom) / 2};
        // The icon's middle picks the monitor, so the popup opens on the screen that holds the
        // icon.
        const TRect work = MonitorGetWorkArea(middle);
        lastTaskbar_ = *trayIcon;
        point = PopupPlaceInWorkArea(work, {trayIcon->Left, trayIcon->Bottom},
                                     {trayIcon->Right, trayIcon->Top}, size)
                    .TopLeft();
    } else {
        TRect taskbar;
        const TTaskBarPosition edge = MonitorGetTaskBarRect(taskbar);
        lastTaskbar_ = taskbar;
        // Distances are taken from the bounds' top-left corner, so the popup's present position
        // drops out. With bounds starting at 100 and the magnet rectangle ending at 390, the
        // visible right is 290, whatever margin the window has beyond it.
        const TRect magnet = GetMagnetRect();
        const TRect bounds = BoundsRect();
        point = ZOLVQuickFileInfoPlaceNearTaskbar(
            edge, taskbar,
            MonitorGetBounds(TPoint{(taskbar.Left + taskbar.Right) / 2, (taskbar.Top + taskbar.Bottom) / 2}),
            magnet.Right - bounds.Left, magnet.Bottom - bounds.Top);
    }
    ShowAt(point);
}

void TZOLVQuickFileInfo::ShowAt(const TPoint& point) {
    showing_ = true;
    // Restarts the idle clock, so a popup shown again gets its full display time.
    lastActivity_ = GetTickCount();
    pollTimer_->SetEnabled(true);
    // Placed before it becomes visible, so it does not flash at its previous position.
    SetBounds(point.X, point.Y, Width(), Height());
    SetVisible(true);
    if (HandleAllocated()) {
        // Raised above other windows without taking the keyboard focus; the zeros are ignored
        // because of the no-move and no-size flags.
        SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        UpdateWindow(Handle());
    }
}

void TZOLVQuickFileInfo::Hide() {
    showing_ = false;
    pollTimer_->SetEnabled(false);
    SetVisible(false);
}

bool TZOLVQuickFileInfo::MouseIsNear() {
    const auto& atIcon = ZOLVQuickFileInfoHooks().MouseAtTrayIcon;
    // A set hook replaces the default test. Resting on the tray icon counts as near even when the
    // popup has no window yet.
    if (atIcon ? atIcon() : acTrayIconGetIsMouseAtIcon()) return true;
    if (!HandleAllocated()) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    const TRect b = BoundsRect();
    const TRect r{b.Left - kNearMargin, b.Top - kNearMargin, b.Right + kNearMargin, b.Bottom + kNearMargin};
    return r.Contains(TPoint{cursor.x, cursor.y});
}

void TZOLVQuickFileInfo::Poll() {
    if (!showing_ || Dragging()) return;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFCE to 50 is
    // 100 ms. A negative display time is raised to 0, as the cast would otherwise turn it into a
    // wait of weeks.
    const DWORD now = GetTickCount();
    if (MouseIsNear())
        lastActivity_ = now;
    else if (now - lastActivity_ > DWORD(std::max<Integer>(displayTime_, 0)))
        Hide();
}

void TZOLVQuickFileInfo::PollTimer(TObject*) {
    Poll();
}

void TZOLVQuickFileInfo::Notify(WPARAM code, LPARAM param) {
    TRUKScene::Notify(code, param);
    if (code == kSkinNoticeHide) Hide();
}

void TZOLVQuickFileInfo::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_RBUTTONUP:
        Hide();
        message.Result = 0;
        return;
    case WM_KEYDOWN: {
        // Keys 0 to 5, on the main row or the numeric pad, set the file's mark. Without file
        // information, or for other keys, the message goes on to the scene.
        const WPARAM key = message.WParam;
        Integer mark = -1;
        if (key >= '0' && key <= '5') mark = Integer(key - '0');
        if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 5) mark = Integer(key - VK_NUMPAD0);
        if (mark >= 0 && provider_->GetFileInfoAssigned()) {
            provider_->SetFileMark(float(mark));
            message.Result = 0;
            return;
        }
        break;
    }
    default:
        break;
    }
    TRUKScene::WndProc(message);
}

TZOLVQuickFileInfo* ZOLVQuickFileInfo() {
    return gPopup;
}

void ShowQuickFileInfo(TZOLVPlaylistItem* entry, bool atCursor, Integer displayTimeMs,
                       const TRect* trayIcon) {
    if (gPopup) gPopup->ShowQuickFileInfo(entry, atCursor, displayTimeMs, trayIcon);
}

bool IsQuickFileInfoVisible() {
    // Asks the window itself rather than showing_, and checks for a handle first so that the
    // question does not depend on a window existing.
    return gPopup && gPopup->HandleAllocated() && IsWindowVisible(gPopup->Handle());
}

ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProvider::PlayingListener)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProvider)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceAction)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceActionClose)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceActionCopyFile)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceActionCopyInfo)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceActionEditInfo)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfoProviderServiceActionFileName)
ZOLV_CLASS_IMPL(TZOLVQuickFileInfo)
ZOLV_REGISTER_CLASS(TZOLVQuickFileInfoProvider)
