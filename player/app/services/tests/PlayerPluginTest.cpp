// A plug-in library built apart on the SDK, loaded by the plug-in manager from the program's
// Plugins folder, controls playback through the player service and hears the player's state,
// position and property broadcasts through its message hook.

#include "player/app/services/tests/ProbeTestSupport.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "plugins/PlayerProbe.h"

#include "platform/win/Clock.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Plugins.h"

#include <sstream>

using namespace playertest;

namespace {

// The fixture installs the test plug-in, has a real plug-in manager load it, and keeps the probe
// interface the plug-in registers with the core. Tests act on the player through the probe's
// numbered commands and read what its hook received as text lines from its journal.
class PlayerPluginTest : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so without
        // this check the set-up would go on with a half-built fixture.
        if (HasFatalFailure() || IsSkipped()) return;
        InstallPlugin("zolv_test_player");
        // The dispatcher is a service of the started core; this test's core is not started.
        Core()->RegisterService(Core()->MessageDispatcher());
        manager = std::make_unique<TZOLVPluginManager>(Core());
        TVUXIniFile ini;
        manager->ConfigLoad(&ini);
        ASSERT_EQ(manager->GetCount(), 1);
        ASSERT_EQ(Core()->QueryInterface(IZOLVTestPlayerProbe::IID, probe.ReleaseAndGetAddressOf()), S_OK);
    }
    void TearDown() override {
        // The probe is an object of the plug-in, so its reference goes before the manager that
        // loaded the plug-in. Both steps do nothing when the test has already done them.
        probe = nullptr;
        manager.reset();
        Core()->UnregisterService(Core()->MessageDispatcher());
        ProgramFolderFixture::TearDown();
    }
    HRESULT Command(int32_t code, const UnicodeString& file = {}, double value = 0) {
        return probe->Command(code, MakeStringAdapter(file).Get(), value);
    }
    std::vector<std::string> Journal() { return ProbeJournal(*probe); }
    bool Heard(const std::string& line) { return ProbeHeard(*probe, line); }
    std::string Query() {
        ComPtr<IZOLVString> text;
        EXPECT_EQ(probe->Query(text.Out()), S_OK);
        return S(SafeGetString(text->GetData(), text->GetLength()));
    }

    std::unique_ptr<TZOLVPluginManager> manager;
    ComPtr<IZOLVTestPlayerProbe> probe;
};

TEST_F(PlayerPluginTest, APlugInControlsPlaybackAndHearsTheBroadcasts) {
    win::FakeClock& clock = UseFakeClock();
    const auto a = MakeTone(dir, "a.wav", 4), b = MakeTone(dir, "b.wav", 4, 660);
    // The second entry gives command 5 a track to move on to.
    AddPlaylist("A", {a, b});

    ASSERT_EQ(Command(1, U(a)), S_OK);
    // Playback starts asynchronously, so the wait covers both the player and the broadcast. State
    // 2 is playing, 1 paused and 0 stopped; property 4112 carries the same number.
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav") && Heard("state 2"); }));
    EXPECT_TRUE(Heard("start " + a.string()));
    EXPECT_TRUE(Heard("prop 4112 2"));

    ASSERT_EQ(Command(7, {}, 0.5), S_OK);
    EXPECT_TRUE(Heard("prop 4097 0.500"));
    ASSERT_EQ(Command(6, {}, 2.0), S_OK);
    // The answer is one line of fields separated by spaces, so extracting the file relies on a
    // path without spaces.
    std::istringstream query(Query());
    int state = -1, mute = -1;
    double position = -1, duration = -1, volume = -1;
    std::string file;
    query >> state >> position >> duration >> volume >> mute >> file;
    EXPECT_EQ(state, 2);
    // Playback may run on after the seek to 2.0, hence the wider tolerance here than for the
    // duration.
    EXPECT_NEAR(position, 2.0, 0.2);
    EXPECT_NEAR(duration, 4.0, 0.01);
    EXPECT_EQ(volume, 0.5);
    EXPECT_EQ(mute, 0);
    EXPECT_EQ(file, a.string());

    // Timers follow the fake clock, so no tick is due until it moves; one second is the longest
    // wait for one.
    clock.Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return Heard("tick"); }));

    ASSERT_EQ(Command(2), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Heard("state 1"); }));
    ASSERT_EQ(Command(3), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPlay; }));
    ASSERT_EQ(Command(5), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav") && Heard("start " + b.string()); }));
    ASSERT_EQ(Command(8), S_OK);
    EXPECT_TRUE(Heard("prop 4124 -1"));
    ASSERT_EQ(Command(4), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && Heard("state 0"); }));
    EXPECT_TRUE(Heard("prop 4112 0"));
    EXPECT_EQ(Command(99), E_INVALIDARG);

    // Unloading the plug-in takes its hook and its service away.
    probe = nullptr;
    manager.reset();
    void* gone = nullptr;
    EXPECT_EQ(Core()->QueryInterface(IZOLVTestPlayerProbe::IID, &gone), E_NOINTERFACE);
    // A broadcast must still succeed with the hook gone; a hook left registered would be called
    // here after its plug-in was unloaded.
    EXPECT_EQ(CoreSend(evt::PositionChanged), S_OK);
}

} // namespace
