#pragma once
// What the headless runs of the sound engine's windows share: the fake clock and the headless
// window back end with one monitor, the pump, scripted keys and clicks, and a script that runs
// once a modal window of some class is up.

#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace soundoptionstest {

// The rig itself, for fixtures that have a base of their own.
class WindowsRig {
public:
    // Timers on the fake clock unless the test plays in real time.
    void StartWindows(bool fakeClock = true) {
        fakeClock_ = fakeClock;
        if (fakeClock_) previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        headless_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    void StopWindows() {
        vcl::SetModalResponder(nullptr);
        Pump();
        win::SetWindowBackend(previous_);
        if (fakeClock_) win::SetClock(previousClock_);
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    static void Pump() { Application->ProcessMessages(); }
    void Key(UINT vk) {
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        Pump();
    }
    // A left click at a point of the control's client area.
    void Click(TControl* control, Integer x, Integer y) {
        const TPoint p = control->ClientToScreen(TPoint{x, y});
        headless_->InjectMouseMove(POINT{p.X, p.Y});
        headless_->InjectButton(win::MouseButton::Left, true);
        headless_->InjectButton(win::MouseButton::Left, false);
        Pump();
    }
    void ClickMiddle(TControl* control) { Click(control, control->Width() / 2, control->Height() / 2); }
    // Runs `script` once the modal form of class T is up, then lets the loop go on; `shown` counts
    // the windows it ran for.
    template <class T> void WhenShown(std::function<void(T*)> script) {
        shown = 0;
        vcl::SetModalResponder([this, script](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<T*>(r.form);
            if (!form) return std::nullopt;
            Pump();
            ++shown;
            script(form);
            Pump();
            // A script that did not close the window fails the test instead of hanging.
            if (!form->ModalResult()) {
                ADD_FAILURE() << "the script left the window open";
                form->SetModalResult(mrAbort);
            }
            return std::nullopt;
        });
    }

    Integer shown = 0;
    bool fakeClock_ = true;
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
};

class HeadlessWindows : public ::testing::Test, public WindowsRig {
protected:
    void SetUp() override { StartWindows(); }
    void TearDown() override { StopWindows(); }
};

// A section of settings as text, to compare before and after.
inline UnicodeString SectionText(const std::function<void(TVUXIniFile&)>& save,
                                 const UnicodeString& section) {
    TVUXIniFile ini;
    save(ini);
    return ini.GetSectionData(section);
}

// The test's player as the core offers it to the pages; the test owns both, so nothing counts.
class TTestPlayerAccess final : public IJEBPlayerAccessibility {
public:
    explicit TTestPlayerAccess(TJEBPlayer* player) : player_(player) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (iid != IJEBPlayerAccessibility::IID) return E_NOINTERFACE;
        *obj = static_cast<IJEBPlayerAccessibility*>(this);
        return S_OK;
    }
    Integer AddRef() noexcept override { return 1; }
    Integer Release() noexcept override { return 1; }
    TJEBPlayer* GetPlayer() override { return player_; }

private:
    TJEBPlayer* player_;
};

// A program folder with a profile and the main configuration, a player the core offers and the
// options dialog's registry; the test adds the pages.
class PlayerPagesRig {
public:
    explicit PlayerPagesRig(const std::string& name) : program(zolv::testing::MakeTempDir(name)) {
        ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string()) + u"/");
        std::filesystem::create_directories(program / "profile");
        ConfigInitialize(rtl::Utf8ToUtf16((program / "profile").string()) + u"/", {});
        player = std::make_unique<TJEBPlayer>();
        access = std::make_unique<TTestPlayerAccess>(player.get());
        Core()->RegisterService(access.get());
        OptionsDialogInitialize(Core());
    }
    ~PlayerPagesRig() {
        // No page outlives the player.
        OptionsDialogFinalize();
        Application->ProcessMessages();
        Core()->UnregisterService(access.get());
        player.reset();
        Application->ProcessMessages();
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
        std::filesystem::remove_all(program);
    }
    PlayerPagesRig(const PlayerPagesRig&) = delete;
    PlayerPagesRig& operator=(const PlayerPagesRig&) = delete;

    // Opens the dialog on the page of class T and gives its window (null when it has none).
    template <class T> T* OpenPage(const std::function<void()>& pump) {
        if (!ExecuteOptions(T::ClassFrameID(T::ClassId()))) return nullptr;
        pump();
        for (Integer i = 0; i < OptionsFrames()->GetCount(); ++i)
            if (auto* frame =
                    dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(i)->Frame()))
                if (auto* page = dynamic_cast<T*>(frame->FrameWindow())) return page;
        return nullptr;
    }
    UnicodeString PlayerSettings() {
        TVUXIniFile ini;
        player->ConfigSave(ini);
        return ini.GetSectionData(u"ZOLVSoundOut");
    }

    std::filesystem::path program;
    std::unique_ptr<TJEBPlayer> player;
    std::unique_ptr<TTestPlayerAccess> access;
};

} // namespace soundoptionstest
