#pragma once
// The plug-in object of the information bar: hooks the core's messages, decides which monitor the
// bar goes to and whether it may show there, and keeps the options in the main configuration.
// Runs inside the player only (it refuses a core without the playlist manager). Main thread.

#include "platform/rtl/Interfaces.h"
#include "plugins/infobar/ZOLV.InfoBar.h"
#include "zolv/api.h"

#include <memory>

class TZOLVInfoBarPluginOptionsFrame;

class TZOLVInfoBarPlugin : public TInterfacedObject, public IZOLVPlugin, public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVInfoBarPlugin, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlugin, IZOLVMessageHook)
public:
    TZOLVInfoBarPlugin();
    ~TZOLVInfoBarPlugin() override;

    const char16_t* InfoGet(int32_t index) override;
    int32_t GetCategories() override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    HRESULT Initialize(IZOLVCore* core) override;
    void Finalize() override;
    void SystemNotification(int32_t, IUnknown*) override {}
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    IZOLVCore* Core() const { return core_; }
    TZOLVInfoBarOptions& Options() { return *options_; }
    TZOLVInfoBar* Bar() const { return bar_.get(); }
    bool DelayedRefreshPending() const { return refreshPending_; }
    // The page registered with the options dialog (none before Initialize and after Finalize).
    TZOLVInfoBarPluginOptionsFrame* OptionsPage() const { return page_.Get(); }

    // The bar for these options (made anew when it shows others) on a monitor, its content from
    // the file information (none: the formatter's demonstration values, no cover), then shown.
    void ShowBar(const TZOLVInfoBarOptions& options, Integer monitor, IZOLVFileInfo* info);
    void FreeBar();
    // The monitor the bar goes to: the configured one, else that of the visible main window or
    // tray control window, else the default one.
    Integer TargetMonitor();
    // Command 2 of the core: the player's quick file-information window for `wait` ms.
    void ShowQuickFileInfo(Integer wait);
    void SaveOptions();
    UnicodeString Format(const UnicodeString& templ, IZOLVFileInfo* info);

protected:
    // With the playing file's information, new content; without, the bar fades away.
    virtual void Refresh();

private:
    void ShowForPlayingTrack(Integer monitor);
    void UpdateContent(IZOLVFileInfo* info);
    ComPtr<IZOLVFileInfo> PlayingInfo();
    HWND PlayerWindow(Integer kind);
    void DelayedRefresh(TObject*);

    IZOLVCore* core_ = nullptr;
    bool hooked_ = false;
    bool refreshPending_ = false;
    std::unique_ptr<TVUXTimer> refreshTimer_;
    std::unique_ptr<TZOLVInfoBar> bar_;
    std::unique_ptr<TZOLVInfoBarOptions> options_;
    ComPtr<TZOLVInfoBarPluginOptionsFrame> page_;
};
