#pragma once
// Helpers of the player program's tests: sound files made by sox, the process's decoders and
// file manager, a message pump with a bound that fails instead of hanging, a recorder of the
// core's messages and a fixture with the playback controller on the paced device and playlists.

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/services/ZOLV.Services.Player.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/tests/PacedDeviceTestSupport.h"
#include "shared/sound/tests/PumpTestSupport.h"
#include "testing/TestSupport.h"
#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace playertest {

namespace fs = std::filesystem;

inline UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
inline std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

using pumptest::Pump;
// ThreadSanitizer runs the player several times slower (loads, decoding, the device thread), so
// a bound that is generous for the other builds stretches with it; it still fails, never hangs.
#if defined(__SANITIZE_THREAD__)
constexpr DWORD kBoundScale = 4;
#else
constexpr DWORD kBoundScale = 1;
#endif
// Longer than the sound tests' bound: these tests load, play and stop several tracks.
template <class F> bool PumpUntil(F&& done, DWORD timeoutMs = 15000) {
    return pumptest::PumpUntil(std::forward<F>(done), timeoutMs * kBoundScale);
}

// A stereo 16-bit sine of 44.1 kHz made by sox (extension .wav or .flac).
inline fs::path MakeTone(const fs::path& dir, const std::string& name, double seconds, int hz = 440) {
    const fs::path p = dir / name;
    EXPECT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth",
                                      std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.5"}),
              0);
    return p;
}

// The file manager goes when the tests are done, before the process's statics (its timers live
// in the message window, and it leaves the core as it goes).
struct FileManagerEnvironment : ::testing::Environment {
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
};

// The process's file manager with the decoding library's decoders (FLAC through its add-on),
// once per process.
inline void EnsureDecoders() {
    static bool done = false;
    if (done) return;
    done = true;
    ::testing::AddGlobalTestEnvironment(new FileManagerEnvironment);
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (manager == nullptr) manager = TZOLVFileManager::CreateInstance(Core());
    TZOLVAPIWrappers::Initialize(Core());
    ASSERT_TRUE(BASS_CheckInitialize());
    const auto flac = fs::path(ZOLV_DIST_DIR) / "Plugins" / "bass_flac" / "bass_flac.so";
    ASSERT_NE(BASS_PluginLoad(flac.c_str(), 0), 0u) << BASS_ErrorGetCode();
    TJEBBASSLibrary::Instance().Register();
    manager->KnownFormats()->Add(u"Test audio", u"*.wav;*.flac;", ffcAudio);
}

// Every core message while it is hooked, in order (most recent hook, so it hears commands and
// properties first and lets them go on unanswered).
class MessageRecorder : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    struct Message {
        Cardinal id;
        Integer param1;
        // The value of a property notice (8199), the state of 8198.
        double value = 0;
    };
    std::vector<Message> messages;
    // The file of each stream start (8195), without its folder.
    std::vector<std::string> started;

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) override {
        Message m{message, param1};
        if (message == evt::PropertyChanged && param2 != nullptr) {
            // Floats and integers travel as 32-bit values; the properties say which.
            static const Cardinal floats[] = {prop::Volume,   prop::Balance, prop::Chorus,   prop::Echo,
                                              prop::Enhancer, prop::Flanger, prop::Reverb,   prop::Pitch,
                                              prop::Speed,    prop::Tempo,   prop::TrueBass, prop::Preamp,
                                              prop::Position};
            if (std::find(std::begin(floats), std::end(floats), Cardinal(param1)) != std::end(floats))
                m.value = *static_cast<float*>(param2);
            else
                m.value = *static_cast<Integer*>(param2);
        }
        if (message == evt::StreamStarted && param2 != nullptr)
            started.push_back(
                fs::path(rtl::Utf16ToUtf8(static_cast<TNUQCustomFileInfo*>(param2)->GetFileName()))
                    .filename()
                    .string());
        messages.push_back(m);
    }
    void Clear() {
        messages.clear();
        started.clear();
    }
    // "8198:2", "8199:4112=2", "8193:32", "8195" ... of the messages with these identifiers.
    std::vector<std::string> Trace(const std::vector<Cardinal>& ids) const {
        std::vector<std::string> out;
        for (const auto& m : messages) {
            if (std::find(ids.begin(), ids.end(), m.id) == ids.end()) continue;
            std::string s = std::to_string(m.id);
            if (m.id == evt::PropertyChanged)
                s += ":" + std::to_string(m.param1) + "=" + std::to_string(Integer(m.value));
            else if (m.id == evt::PlayerStateChanged || m.id == evt::CommandStateChanged ||
                     m.id == evt::StreamFinished)
                s += ":" + std::to_string(m.param1);
            out.push_back(s);
        }
        return out;
    }
    Integer Count(Cardinal id, Integer param1 = -1) const {
        return Integer(std::count_if(messages.begin(), messages.end(), [&](const Message& m) {
            return m.id == id && (param1 == -1 || m.param1 == param1);
        }));
    }
};

// The playback controller of the process on the paced device, with plain cuts between tracks
// (so the tests hear whole tracks), and the process's playlist controller. The device plays only
// while the fixture's PumpUntil runs, a block a round and none while a track loads, so no track
// runs out while a test looks at it or before the next one is loaded, whatever the machine's
// speed.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("sox");
        EnsureDecoders();
        dir = zolv::testing::MakeTempDir("player");
        ConfigInitialize(U(dir / "profile") + u"/");
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        RestartPlaylists();
        recorder = rtl::New<MessageRecorder>();
        MakeController();
        reports.clear();
        TZOLVErrorDialog::SetDisplayProc(
            [this](const UnicodeString&, const UnicodeString& report) { reports.push_back(S(report)); });
    }
    void TearDown() override {
        Core()->MessageDispatcher()->Unhook(recorder.Get());
        PlaybackControllerFree();
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        Pump();
        TZOLVErrorDialog::SetDisplayProc(nullptr);
        ConfigFinalize();
        win::SetClock(nullptr);
        fakeClock.reset();
    }
    // Timers run on it from here on, until the test is over.
    win::FakeClock& UseFakeClock() {
        fakeClock = std::make_unique<win::FakeClock>();
        win::SetClock(fakeClock.get());
        return *fakeClock;
    }
    // A new playlist controller over the profile's playlist folder.
    void RestartPlaylists() {
        PlaylistControllerFree();
        PlaylistController()->SetStoragePath(U(dir / "profile" / "playlists") + u"/");
    }
    // A new controller (the recorder hooks after its service, so it hears every message).
    void MakeController() {
        Core()->MessageDispatcher()->Unhook(recorder.Get());
        PlaybackControllerFree();
        controller = PlaybackController();
        UsePacedDevice();
        Core()->MessageDispatcher()->Hook(recorder.Get());
    }
    void UsePacedDevice() {
        TJEBPlayer& player = controller->Player();
        pacedtest::UsePacedDevice(player);
        for (auto reason : {sarAutomatic, sarManual}) {
            TJEBStreamFadingOptions none;
            none.SetEnabled(false);
            player.Settings().SetFading(reason, none);
        }
        player.Settings().SetFadingOnPlayPause(false);
    }
    TZOLVPlaylistStorage* AddPlaylist(const std::string& name, const std::vector<fs::path>& files) {
        TZOLVPlaylistStorage* playlist = PlaylistController()->AddStorage(U(name), false);
        TVUXStringList list;
        for (const auto& f : files)
            list.Add(U(f));
        playlist->AddNoExpand(&list, 0, -1);
        return playlist;
    }
    TJEBPlayer& Player() { return controller->Player(); }
    // The pump of the tests: the paced device plays on meanwhile.
    template <class F> bool PumpUntil(F&& done, DWORD timeoutMs = 15000) {
        return playertest::PumpUntil(
            [&] {
                if (done()) return true;
                if (controller != nullptr) pacedtest::Step(Player());
                return false;
            },
            timeoutMs);
    }
    // The name of the file the player's current stream plays ("" without one).
    std::string Playing() {
        if (!Player().GetHasAudioStream()) return {};
        return fs::path(S(Player().StreamInfo().CurrentAddress())).filename().string();
    }
    // Stopped, no load running, and the stop heard by the controller: the player reads stopped at
    // once but announces the stop (the stream's end, the state) through posted messages, and a
    // test that acted before them would see them clear what it just set.
    bool Stopped() {
        auto* service = static_cast<TZOLVPlaybackControllerService*>(controller->Listener());
        return Player().GetState() == opsStop && !Player().GetLoaderActive() && !service->HasTrack() &&
               !service->PositionTimer().GetEnabled();
    }
    bool Plays(const std::string& file) { return Playing() == file && Player().GetState() == opsPlay; }

    fs::path dir;
    TZOLVPlaybackController* controller = nullptr;
    ComPtr<MessageRecorder> recorder;
    std::vector<std::string> reports;
    std::unique_ptr<win::FakeClock> fakeClock;
};

// Runs `open` (what a click on a menu's button or list does) and tells whether `menu` came up as
// a menu window; the window closes again at its loop's first idle turn.
inline bool MenuComesUp(TPopupMenu* menu, const std::function<void()>& open) {
    struct Watch {
        TPopupMenu* menu;
        bool shown = false;
        void Idle(TObject*, bool& done) {
            done = true;
            auto* vux = dynamic_cast<TVUXPopup*>(menu);
            TVUXMenuPopupWindow* w = vux ? vux->PopupWindow() : nullptr;
            if (!w || !w->InMenuLoop()) return;
            shown = true;
            w->CloseMenu();
            if (w->HandleAllocated()) PostMessageW(w->Handle(), WM_NULL, 0, 0);
        }
    } watch{menu};
    const TIdleEvent previous = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&watch, &Watch::Idle);
    open();
    Application->OnIdle = previous;
    return watch.shown;
}

} // namespace playertest
