/*
 * Ties the information bar to the player: core messages come in through CoreMessage, which decides
 * whether to show the bar, show the quick file information or only refresh what is displayed.
 * Showing runs from TargetMonitor through ShowBar to UpdateContent, which formats the templates
 * and hands text and cover to the bar before its controller is asked to show it. Initialize must
 * succeed first, because the services are reached through core_; Finalize saves the options and
 * undoes the registrations while core_ is still set.
 */
#include "plugins/infobar/ZOLV.InfoBar.Plugin.h"

#include "platform/win/WinUser.h"
#include "plugins/infobar/ZOLV.InfoBar.OptionsPage.h"

#include <algorithm>

#include <cstdint>

namespace {

// Core messages the bar follows.
constexpr Cardinal kDelayedRefreshMs = 2000;

} // namespace

ZOLV_CLASS_IMPL(TZOLVInfoBarPlugin)

TZOLVInfoBarPlugin::TZOLVInfoBarPlugin() : options_(std::make_unique<TZOLVInfoBarOptions>()) {}
// Defined here because the header only forward-declares the options page that page_ refers to.
TZOLVInfoBarPlugin::~TZOLVInfoBarPlugin() = default;

const char16_t* TZOLVInfoBarPlugin::InfoGet(int32_t index) {
    switch (index) {
    case ZOLV_PLUGIN_INFO_NAME:
        return u"Information Bar";
    case ZOLV_PLUGIN_INFO_AUTHOR:
        return u"ZOLV3 developers";
    case ZOLV_PLUGIN_INFO_DESCRIPTION:
        return u"Information Bar for ZOLV v3.60";
    default:
        return nullptr;
    }
}

HRESULT TZOLVInfoBarPlugin::Initialize(IZOLVCore* core) {
    if (!core) return E_POINTER;
    // Queried only as a test of the host; the reference is dropped on return.
    ComPtr<IUnknown> playlists;
    if (core->QueryInterface(IID_IZOLVServicePlaylistManager, reinterpret_cast<void**>(playlists.Out())) !=
            S_OK ||
        !playlists)
        return E_NOTIMPL;
    // Set before the service lookups below, which go through core_. The options then return to
    // their defaults, so keys missing from the configuration do not keep values from an earlier
    // run.
    core_ = core;
    *options_ = TZOLVInfoBarOptions();
    if (ComPtr<IZOLVServiceMessageDispatcher> d = InfoBarService<IZOLVServiceMessageDispatcher>(core_))
        hooked_ = d->Hook(this) == S_OK;
    if (ComPtr<IZOLVServiceConfig> config = InfoBarService<IZOLVServiceConfig>(core_))
        options_->Load(core_, config.Get());
    page_ = rtl::New<TZOLVInfoBarPluginOptionsFrame>(this);
    // Without the options dialog the page is dropped, yet the plug-in still starts and the bar
    // works.
    if (FAILED(core_->RegisterExtension(IID_IZOLVServiceOptionsDialog,
                                        static_cast<IZOLVOptionsDialogFrame*>(page_.Get()))))
        page_.Reset();
    return S_OK;
}

void TZOLVInfoBarPlugin::Finalize() {
    // Null before a successful Initialize and after a first Finalize, so an extra call does
    // nothing.
    if (!core_) return;
    SaveOptions();
    if (hooked_)
        if (ComPtr<IZOLVServiceMessageDispatcher> d = InfoBarService<IZOLVServiceMessageDispatcher>(core_))
            d->Unhook(this);
    hooked_ = false;
    // Moved out first, so OptionsPage() already returns null while the page is being unregistered
    // and its frame destroyed; the local reference keeps the object alive until both are done.
    if (ComPtr<TZOLVInfoBarPluginOptionsFrame> page = std::move(page_)) {
        core_->UnregisterExtension(static_cast<IZOLVOptionsDialogFrame*>(page.Get()));
        page->DestroyFrame();
    }
    bar_.reset();
    refreshTimer_.reset();
    refreshPending_ = false;
    core_ = nullptr;
}

void TZOLVInfoBarPlugin::SaveOptions() {
    if (!options_) return;
    if (ComPtr<IZOLVServiceConfig> config = InfoBarService<IZOLVServiceConfig>(core_))
        options_->Save(core_, config.Get());
}

void TZOLVInfoBarPlugin::CoreMessage(Cardinal message, Integer, void*, HRESULT&) {
    switch (message) {
    case evt::StreamStarted:
    case evt::StreamTagsChanged: {
        if (!options_->ShowInfoBar) return;
        Integer monitor = TargetMonitor();
        if (options_->ShowAsQFI) {
            if (InfoBarMayShowOnMonitor(*options_, monitor)) ShowQuickFileInfo(options_->WaitTime);
        } else if (options_->ShowAlways || InfoBarMayShowOnMonitor(*options_, monitor)) {
            ShowForPlayingTrack(monitor);
        }
        return;
    }
    case evt::StreamFinished:
        // Radio titles come in bursts: one refresh for all that arrive within the delay.
        if (!refreshPending_) {
            if (!refreshTimer_)
                refreshTimer_ = std::make_unique<TVUXTimer>(
                    TNotifyEvent(this, &TZOLVInfoBarPlugin::DelayedRefresh), kDelayedRefreshMs, false);
            // The running timer is not restarted by further messages, so the refresh comes two
            // seconds after the first one: messages at 0, 500 and 1900 ms give a single refresh at
            // 2000 ms.
            refreshPending_ = true;
            refreshTimer_->SetEnabled(true);
        }
        return;
    case evt::PlayingFileInfoChanged:
        Refresh();
        return;
    default:
        return;
    }
}

void TZOLVInfoBarPlugin::DelayedRefresh(TObject*) {
    // One shot; the timer stays for the next burst (freeing it inside its own event is unsafe).
    refreshTimer_->SetEnabled(false);
    // Cleared before the refresh, so that the next message can start a new delay.
    refreshPending_ = false;
    Refresh();
}

void TZOLVInfoBarPlugin::Refresh() {
    // A refresh updates an existing bar but does not create or show one.
    if (!bar_) return;
    if (ComPtr<IZOLVFileInfo> info = PlayingInfo()) {
        UpdateContent(info.Get());
    } else {
        bar_->Controller().Hide(false);
    }
}

ComPtr<IZOLVFileInfo> TZOLVInfoBarPlugin::PlayingInfo() {
    ComPtr<IZOLVFileInfo> info;
    if (ComPtr<IZOLVServicePlayer> player = InfoBarService<IZOLVServicePlayer>(core_))
        if (player->GetInfo(info.Out()) != S_OK) info.Reset();
    return info;
}

void TZOLVInfoBarPlugin::ShowForPlayingTrack(Integer monitor) {
    ComPtr<IZOLVFileInfo> info = PlayingInfo();
    if (!info) return;
    ShowBar(*options_, monitor, info.Get());
}

void TZOLVInfoBarPlugin::ShowBar(const TZOLVInfoBarOptions& options, Integer monitor, IZOLVFileInfo* info) {
    // Options are compared by address, not by value: edits inside the same object keep the bar,
    // another object replaces it. The old bar is freed before the new one is built, so two never
    // exist together.
    if (!bar_ || &bar_->Options() != &options) {
        bar_.reset();
        bar_ = std::make_unique<TZOLVInfoBar>(options);
    }
    // The order matters: the layout needs the monitor, and Show() places the window and tests the
    // mouse position with the bounds that UpdateContent has calculated.
    bar_->SetMonitorIndex(monitor);
    UpdateContent(info);
    bar_->Controller().Show();
}

void TZOLVInfoBarPlugin::FreeBar() {
    bar_.reset();
}

UnicodeString TZOLVInfoBarPlugin::Format(const UnicodeString& templ, IZOLVFileInfo* info) {
    ComPtr<IZOLVServiceFileInfoFormatter> formatter = InfoBarService<IZOLVServiceFileInfoFormatter>(core_);
    ComPtr<IZOLVString> t = InfoBarString(core_, templ), result;
    // A failure at any step gives an empty text, which the template code then treats like a macro
    // without a value.
    if (!formatter || !t || formatter->Format(t.Get(), info, 0, nullptr, result.Out()) != S_OK || !result)
        return UnicodeString();
    return UnicodeString(result->GetData(), std::size_t(std::max<int32_t>(result->GetLength(), 0)));
}

// Requires bar_; both callers make sure of it. Each piece of a template goes through Format
// separately, so one line can mean several formatter calls.
void TZOLVInfoBarPlugin::UpdateContent(IZOLVFileInfo* info) {
    const TZOLVInfoBarOptions& o = bar_->Options();
    const auto format = [&](const UnicodeString& text) { return Format(text, info); };
    UnicodeString line2 = InfoBarFormatTemplate(o.Template2, format);
    UnicodeString line1 = InfoBarFormatTemplate(o.Template1, format);
    ComPtr<IZOLVImage> cover;
    if (info && info->GetValueAsObject(ZOLV_FILEINFO_ALBUMART, IZOLVImage::IID,
                                       reinterpret_cast<void**>(cover.Out())) != S_OK)
        cover.Reset();
    // The content goes in before the layout, which reserves the second line only when its text is
    // not empty.
    bar_->SetContent(line1, line2, cover.Get());
    bar_->UpdateLayout();
}

HWND TZOLVInfoBarPlugin::PlayerWindow(Integer kind) {
    ComPtr<IZOLVServiceMessageDispatcher> d = InfoBarService<IZOLVServiceMessageDispatcher>(core_);
    // The property is 32 bits wide: the window's number in this process.
    uint32_t value = 0;
    if (!d || d->Send(prop::MainWindowHandle, kind, &value) != S_OK || value == 0) return nullptr;
    return reinterpret_cast<HWND>(std::uintptr_t(value));
}

Integer TZOLVInfoBarPlugin::TargetMonitor() {
    // A configured index is returned without checking that such a monitor exists.
    if (options_->TargetScreenIndex >= 0) return options_->TargetScreenIndex;
    for (Integer kind : {0, 2}) {
        HWND wnd = PlayerWindow(kind);
        if (wnd && IsWindowVisible(wnd)) {
            Integer index = InfoBarMonitorIndexOfWindow(wnd);
            if (index >= 0) return index;
        }
    }
    return InfoBarDefaultMonitorIndex();
}

void TZOLVInfoBarPlugin::ShowQuickFileInfo(Integer wait) {
    if (ComPtr<IZOLVServiceMessageDispatcher> d = InfoBarService<IZOLVServiceMessageDispatcher>(core_))
        d->Send(cmd::QuickFileInfo, wait, nullptr);
}
