#pragma once
// The main form's headless fixture: the playback controller on the paced device with the
// process's playlists (the player tests' fixture), a fake clock, the headless window back end,
// a tray that takes icons, and the main form made as the program makes it: the application's
// main form, set up, with the program's hooks replaced by recorders.

#include "player/mainform/ZOLVMain.h"
#include "player/mainform/ZOLVTraySettings.h"

#include "platform/vcl/Forms.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.TrayIcon.h"
#include "shared/core/ZOLV.Core.Config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mainformtest {

using playertest::S;
using playertest::U;

// A notification area that is always there and takes every icon.
class AlwaysTray : public win::TrayHost {
public:
    bool Available() override { return true; }
    bool Add(const win::TrayIconData&) override { return true; }
    bool Modify(const win::TrayIconData&) override { return true; }
    void Remove(HWND, UINT) override {}
};

class MainFormFixture : public playertest::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        previousBackend_ = win::SetWindowBackend(backend_);
        win::AddTrayHost(tray_, 0);
        ScreenHelper()->EnumerateMonitors();
        rukFormsHooks() = TRUKFormsHooks();
        rukFormsHooks().ScrollAnimationTime = 0;
        rukSceneHooks() = TRUKSceneHooks();
        ZOLVMainFormHooksReset();
        TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
        hooks.ProcessCommandLine = [this](const UnicodeString& text) {
            steps.push_back("commandline");
            commandLines.push_back(S(text));
        };
        hooks.HasQueuedFileCommands = [this] {
            steps.push_back("queued?");
            return queuedFiles;
        };
        hooks.RunQueuedCommands = [this] { steps.push_back("run queued"); };
        hooks.SkinLoad = [this](TVUXIniFile*, const UnicodeString& section, const UnicodeString& layout) {
            steps.push_back("skin load " + S(section) + " " +
                            std::filesystem::path(S(layout)).filename().string());
            // What the manager does with the main form: loads its skin face and shows it.
            if (ZOLVMainForm()) ZOLVMainForm()->SetVisible(true);
        };
        hooks.SkinSave = [this](TVUXIniFile*, const UnicodeString& section, const UnicodeString&) {
            steps.push_back("skin save " + S(section));
        };
        hooks.ShowDialog = [this](TZOLVMainFormDialog dialog, Integer param) {
            dialogs.push_back({dialog, param});
        };
        hooks.UpdateShellSettings = [this] { steps.push_back("shell settings"); };
        hooks.AltPressed = [this] { return alt; };
        hooks.ConfirmRemoval = [](TVUXStringList*) { return false; };
        hooks.ShowWarning = [this](const UnicodeString&) { steps.push_back("warning"); };
        TraySettings() = TZOLVTraySettings();
        TaskBarShowButton = true;
        TaskBarShowFileInfo = false;
        TaskBarScrollFileInfo = false;
        Closing = false;
        SavingSettings = false;
    }
    void TearDown() override {
        FreeForm();
        ZOLVMainFormHooksReset();
        TraySettings() = TZOLVTraySettings();
        rukFormsHooks() = TRUKFormsHooks();
        rukSceneHooks() = TRUKSceneHooks();
        PumpAll();
        win::RemoveTrayHost(tray_);
        win::SetWindowBackend(previousBackend_);
        Closing = false;
        ControllerFixture::TearDown();
    }

    // As the program's start-up makes it.
    TZOLVMainForm* MakeForm() {
        form = static_cast<TZOLVMainForm*>(ZOLVCreateMainForm());
        EXPECT_EQ(Application->MainForm(), form);
        EXPECT_TRUE(form->HandleAllocated());
        PumpAll();
        return form;
    }
    void FreeForm() {
        if (!form) return;
        Application->SetMainForm(nullptr);
        rtl::Free(form);
        form = nullptr;
        PumpAll();
    }
    // The deferred start-up as the program posts it.
    void Start() {
        PostMessageW(form->Handle(), WM_ZOLVDEFERREDSTARTUP, 0, 0);
        PumpAll();
    }
    void PumpAll() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Timers run on a fake clock from here on (before the form is made, for its timers).
    void UseFake() { clock_ = &UseFakeClock(); }
    void Advance(std::uint64_t ms) {
        clock_->Advance(ms);
        PumpAll();
    }
    TZOLVConfigFile* Ini() { return GlobalConfig(); }

    struct Dialog {
        TZOLVMainFormDialog dialog;
        Integer param;
    };
    TZOLVMainForm* form = nullptr;
    std::vector<std::string> steps;
    std::vector<std::string> commandLines;
    std::vector<Dialog> dialogs;
    bool queuedFiles = false;
    bool alt = false;
    win::FakeClock* clock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previousBackend_;
    std::shared_ptr<AlwaysTray> tray_ = std::make_shared<AlwaysTray>();
};

} // namespace mainformtest
