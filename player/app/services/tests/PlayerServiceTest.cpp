// The player service as plug-ins and the skin see it: the player interface's answers without
// and with a track, playing by file name, the properties and commands of the message hook, the
// state broadcasts, the position tick and the time shown across a change of track on a fake
// clock, the two kinds of extensions, and calls from another thread.

#include "player/app/tests/PlayerTestSupport.h"

#include "platform/win/Clock.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "zolv/apiPlayer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace playertest;

namespace {

class PlayerServiceTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(Core()->QueryInterface(IZOLVServicePlayer::IID, player.ReleaseAndGetAddressOf()), S_OK);
        service = static_cast<TZOLVPlaybackControllerService*>(controller->Listener());
    }
    void TearDown() override {
        player = nullptr;
        ControllerFixture::TearDown();
    }
    HRESULT Play4(const fs::path& file, uint32_t flags) {
        return player->Play4(MakeStringAdapter(U(file)).Get(), flags);
    }

    ComPtr<IZOLVServicePlayer> player;
    TZOLVPlaybackControllerService* service = nullptr;
};

TEST_F(PlayerServiceTest, WithoutATrackTheTrackQueriesFail) {
    double value = 0;
    ComPtr<IZOLVFileInfo> info;
    ComPtr<IZOLVPlaylistItem> item;
    EXPECT_EQ(player->GetDuration(&value), E_FAIL);
    EXPECT_EQ(player->GetPosition(&value), E_FAIL);
    EXPECT_EQ(player->SetPosition(1), E_FAIL);
    EXPECT_EQ(player->GetInfo(info.Out()), E_FAIL);
    EXPECT_EQ(player->GetPlaylistItem(item.Out()), E_FAIL);
    EXPECT_EQ(player->Resume(), E_FAIL);
    EXPECT_EQ(player->StopAfterTrack(), E_FAIL);
    EXPECT_EQ(player->GetState(), ZOLV_PLAYER_STATE_STOPPED);
    // These need no track.
    ZOLV_BOOL mute = 1;
    EXPECT_EQ(player->GetMute(&mute), S_OK);
    EXPECT_EQ(mute, 0);
    EXPECT_EQ(player->SetVolume(1.0f), S_OK);
    EXPECT_EQ(player->SetVolume(0.0f), S_OK);
    EXPECT_EQ(player->SetVolume(1.01f), E_INVALIDARG);
    EXPECT_EQ(player->SetVolume(-0.01f), E_INVALIDARG);
    EXPECT_EQ(player->SetVolume(std::nanf("")), E_INVALIDARG);
    float volume = -1;
    EXPECT_EQ(player->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(player->GetDuration(nullptr), E_INVALIDARG);
    // Wrong kinds of objects.
    EXPECT_EQ(player->Play(nullptr), E_INVALIDARG);
    EXPECT_EQ(player->Play2(nullptr), E_INVALIDARG);
    ComPtr<IZOLVString> foreign = MakeStringAdapter(u"x");
    EXPECT_EQ(player->Play2(reinterpret_cast<IZOLVPlaylistItem*>(foreign.Get())), E_INVALIDARG);
    EXPECT_EQ(player->Play3(reinterpret_cast<IZOLVPlaylist*>(foreign.Get())), E_INVALIDARG);
}

TEST_F(PlayerServiceTest, PlayingAFileByName) {
    const auto a = MakeTone(dir, "a.wav", 3), b = MakeTone(dir, "b.wav", 3, 660),
               loose = MakeTone(dir, "loose.wav", 3, 880);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, b});
    EXPECT_EQ(player->Play4(MakeStringAdapter(u"").Get(), 5), E_INVALIDARG);
    EXPECT_EQ(player->Play4(nullptr, 5), E_INVALIDARG);
    EXPECT_EQ(Play4(b, 0), E_FAIL);
    EXPECT_FALSE(Player().GetLoaderActive());

    // An entry of a loaded playlist plays as that entry.
    ASSERT_EQ(Play4(b, 5), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    EXPECT_EQ(list->GetPlayingItemIndex(), 1);
    ComPtr<IZOLVPlaylistItem> item;
    ASSERT_EQ(player->GetPlaylistItem(item.Out()), S_OK);
    int32_t index = -1;
    EXPECT_EQ(item->GetValueAsInt32(ZOLV_PLITEM_INDEX, &index), S_OK);
    EXPECT_EQ(index, 1);

    // A file in no playlist is opened directly, outside any playlist.
    ASSERT_EQ(Play4(loose, 5), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("loose.wav"); }));
    EXPECT_EQ(player->GetPlaylistItem(item.Out()), E_HANDLE);
    ComPtr<IZOLVFileInfo> info;
    ASSERT_EQ(player->GetInfo(info.Out()), S_OK);
    EXPECT_EQ(FileInfoGetString(info.Get(), ZOLV_FILEINFO_FILENAME), U(loose));
    // The information is read only.
    EXPECT_EQ(info->SetValueAsFloat(ZOLV_FILEINFO_DURATION, 1), E_NOTIMPL);
    double duration = 0;
    EXPECT_EQ(player->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration, 3, 0.01);

    // Not a known format and not an address: only adding to a playlist would take it.
    EXPECT_EQ(Play4(dir / "notes.txt", 4), E_FAIL);
}

TEST_F(PlayerServiceTest, AddingAFileToThePlaylistOfOpenedFiles) {
    const auto a = MakeTone(dir, "a.wav", 1);
    PlaylistTools().ActionOnFilesOpen = ptkDefaultPlaylist;
    ASSERT_EQ(Play4(a, ZOLV_PLAYER_PLAY_ADD_TO_PLAYLIST | ZOLV_PLAYER_PLAY_NO_THREADING), S_OK);
    TZOLVPlaylistStorage* target = PlaylistController()->GetActiveStorage();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->GetIsDefault());
    ASSERT_EQ(target->GetItemsCount(), 1);
    EXPECT_EQ(target->GetItem(0)->GetFileName(), U(a));
    PlaylistTools() = TZOLVPlaylistToolsSettings();
}

TEST_F(PlayerServiceTest, PropertiesOfTheMessageHook) {
    TJEBCustomEqualizer* eq = controller->GetEqualizer();
    eq->SetEqBand(5, 4.5f);
    float band = 0;
    ASSERT_EQ(CoreSend(prop::EqualizerBand, (5 << 16) | 0, &band), S_OK);
    EXPECT_EQ(band, 4.5f);
    EXPECT_EQ(CoreSend(prop::EqualizerBand, 2, &band), E_INVALIDARG);
    EXPECT_EQ(CoreSend(prop::EqualizerBand, 18 << 16, &band), E_INVALIDARG);
    EXPECT_TRUE(CorePropertyEqualizerSetBandValue(17, -6));
    EXPECT_EQ(eq->GetEqBand(17), -6);
    EXPECT_EQ(CoreSend(prop::EqualizerBand, 17 << 16, nullptr), E_INVALIDARG);

    // Reads and writes of the effects; the sound engine clamps.
    struct Case {
        Cardinal property;
        float written, read;
    };
    const Case cases[] = {
        {prop::Volume, 0.25f, 0.25f}, {prop::Balance, -0.5f, -0.5f}, {prop::Enhancer, 3, 3},
        {prop::TrueBass, 1.5f, 1.5f}, {prop::Preamp, 40, 15},        {prop::Speed, 1.25f, 1.25f},
        {prop::Tempo, 9, 1.5f},       {prop::Pitch, -2, -2},         {prop::Reverb, 0.5f, 0.5f},
        {prop::Chorus, 0.5f, 0.5f},   {prop::Echo, 0.5f, 0.5f},      {prop::Flanger, 0.5f, 0.5f},
    };
    for (const Case& k : cases) {
        EXPECT_TRUE(CorePropertySetValue(k.property, k.written)) << k.property;
        EXPECT_NEAR(CorePropertyGetValue(k.property, -100.0f), k.read, 1e-5) << k.property;
    }
    float nan = std::nanf("");
    EXPECT_EQ(CoreSend(prop::Volume, 1, &nan), E_INVALIDARG);
    EXPECT_EQ(CoreSend(prop::Volume, 7, &nan), E_INVALIDARG);

    // Switches: -1 read, any non-zero written.
    for (Cardinal property : {prop::Mute, prop::Repeat, prop::Shuffle, prop::EqualizerActive}) {
        EXPECT_TRUE(CorePropertySetValue(property, Integer(5))) << property;
        EXPECT_EQ(CorePropertyGetValue(property, 0), -1) << property;
        EXPECT_TRUE(CorePropertySetValue(property, Integer(0))) << property;
        EXPECT_EQ(CorePropertyGetValue(property, 7), 0) << property;
    }
    // The notices that went out for them.
    const auto trace = recorder->Trace({evt::PropertyChanged});
    for (const char* notice : {"8199:4098=-1", "8199:4116=-1", "8199:4117=-1", "8199:4110=-1", "8199:4098=0"})
        EXPECT_NE(std::find(trace.begin(), trace.end(), notice), trace.end()) << notice;
    // Read-only properties ignore writes; radio capture needs a radio stream.
    Integer state = 2;
    EXPECT_EQ(CoreSend(prop::PlayerState, 1, &state), E_NOTIMPL);
    EXPECT_FALSE(SetCoreProperty(prop::RadioCapture, Integer(-1)));
    EXPECT_EQ(CoreProperty(prop::RadioCapture, 7), 0);
    // Command states without a stream.
    EXPECT_FALSE(CoreCommandGetState(cmd::TogglePartRepeat));
    EXPECT_FALSE(CoreCommandGetState(cmd::DeletePlayingFile));
    EXPECT_TRUE(CoreCommandGetState(cmd::Play));
    EXPECT_TRUE(CoreCommandGetState(cmd::Next));
}

TEST_F(PlayerServiceTest, StateBroadcastsAndThePositionTick) {
    win::FakeClock& clock = UseFakeClock();
    const auto a = MakeTone(dir, "a.wav", 4);
    ASSERT_TRUE(controller->PlayStorage(AddPlaylist("A", {a}), 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    EXPECT_TRUE(service->PositionTimer().GetEnabled());
    recorder->Clear();
    ASSERT_EQ(player->Pause(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return service->PublishedState() == opsPause; }));
    EXPECT_EQ(recorder->Trace({evt::PlayerStateChanged, evt::PropertyChanged}),
              (std::vector<std::string>{"8198:1", "8199:4112=1"}));
    // A second report of the same state sends nothing.
    service->PublishState();
    service->StateChanged();
    EXPECT_EQ(recorder->Count(evt::PlayerStateChanged), 1);
    EXPECT_EQ(player->GetState(), ZOLV_PLAYER_STATE_PAUSED);
    // The tick runs while paused.
    const Integer ticks = recorder->Count(evt::PositionChanged);
    clock.Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return recorder->Count(evt::PositionChanged) == ticks + 1; }));
    // A seek through the property sends the new position and a tick.
    float to = 2;
    ASSERT_EQ(CoreSend(prop::Position, 1, &to), S_OK);
    EXPECT_EQ(recorder->Count(evt::PositionChanged), ticks + 2);
    EXPECT_EQ(CoreSend(prop::Position, 2, &to), E_INVALIDARG);
    ASSERT_EQ(player->Resume(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return service->PublishedState() == opsPlay; }));
    // While it plays, each tick comes just after a whole second of the track (30 ms late): a tick
    // of its own phase read one second twice now and then and left the time display standing.
    for (float at : {1.25f, 2.9f, 0.02f}) {
        ASSERT_EQ(CoreSend(prop::Position, 1, &at), S_OK);
        const double position = Player().GetPosition();
        // A tick is never more than a second away (a position just past a whole second waits a
        // second and lands just after the next one).
        const double wanted = std::min((std::floor(position) + 1 - position) * 1000 + 30, 1000.0);
        EXPECT_NEAR(service->PositionTimer().GetInterval(), wanted, 10) << at << " " << position;
        EXPECT_TRUE(service->PositionTimer().GetEnabled());
    }
    // Resuming while playing changes nothing; the scheduler's suspend message pauses.
    const double before = Player().GetPosition();
    ASSERT_EQ(player->Resume(), S_OK);
    EXPECT_GE(Player().GetPosition(), before);
    CoreSend(service->SuspendMessage());
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; }));
    ASSERT_EQ(player->Resume(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return service->PublishedState() == opsPlay; }));
    EXPECT_EQ(player->StopAfterTrack(), S_OK);
    EXPECT_TRUE(controller->GetStopAfterTrack());
    ASSERT_EQ(player->Stop(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && service->PublishedState() == opsStop; }));
    EXPECT_FALSE(service->PositionTimer().GetEnabled());
}

TEST_F(PlayerServiceTest, ThePositionTickFollowsWhatIsHeard) {
    UseFakeClock();
    // The output holds half a second, as a sound server does: the next track starts while the
    // end of the one before is still to be heard, and the time shown is 0 until its start is.
    pacedtest::ThePace().depth = 10;
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 3, 660);
    recorder->Clear();
    ASSERT_TRUE(controller->PlayStorage(AddPlaylist("A", {a, b}), 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->Count(evt::StreamStarted) == 2; }));
    ASSERT_TRUE(Plays("b.wav"));
    const double heard = Player().GetHeardPosition();
    EXPECT_LT(heard, 0);
    EXPECT_EQ(Player().GetPosition(), 0);
    // Shown meanwhile: the end of the track before, as it is heard.
    EXPECT_NEAR(CoreProperty(prop::Position, -1.0f), 1 + heard, 0.06);
    EXPECT_NEAR(CoreProperty(prop::Duration, -1.0f), 1, 0.01);
    // The first tick of the new track comes just after its start is heard: one a second from
    // the shown 0 read 0 a second time and left the display standing one and a half seconds.
    // (What the output holds is about half a second; a slow run may hold a block more.)
    EXPECT_LE(service->PositionTimer().GetInterval(), -heard * 1000 + 30 + 5);
    EXPECT_GE(service->PositionTimer().GetInterval(), -heard * 1000 + 30 - 5);
    EXPECT_TRUE(service->PositionTimer().GetEnabled());
    // Once its start is heard, the new track is shown; a seek back to its start shows it at once.
    ASSERT_TRUE(PumpUntil([&] { return Player().GetHeardPosition() >= 0; }));
    EXPECT_NEAR(CoreProperty(prop::Duration, -1.0f), 3, 0.01);
    EXPECT_LT(CoreProperty(prop::Position, -1.0f), 0.2);
    float start = 0;
    ASSERT_EQ(CoreSend(prop::Position, 1, &start), S_OK);
    EXPECT_NEAR(CoreProperty(prop::Duration, -1.0f), 3, 0.01);
}

// Tracks that end in the middle of a second, played through: their last second is shown until
// the next track is heard. The fake clock moves on with each 50 ms block the output plays (none
// while a track loads), so the ticks fall where they would in real time; the output holds half a
// second. Returns the longest time in ms the whole seconds shown stood still.
class TimeShownTest : public PlayerServiceTest {
protected:
    std::uint64_t LongestStill(Integer crossMixMs, double first) {
        auto& clock = UseFakeClock();
        auto& pace = pacedtest::ThePace();
        TJEBStreamFadingOptions fading;
        fading.SetEnabled(crossMixMs > 0);
        fading.SetCrossMixing(crossMixMs > 0);
        fading.SetCrossMixingTime(crossMixMs);
        fading.SetFadeIn(false);
        fading.SetFadeOut(false);
        Player().Settings().SetFading(sarAutomatic, fading);
        const auto a = MakeTone(dir, "a.wav", first), b = MakeTone(dir, "b.wav", 1.5, 660),
                   c = MakeTone(dir, "c.wav", 2, 880);
        pace.depth = 10;
        if (!controller->PlayStorage(AddPlaylist("A", {a, b, c}), 0, 0) ||
            !PumpUntil([&] { return Plays("a.wav"); }))
            return ~0ull;
        // (fake time in ms, whole seconds shown) at each change the display would show.
        std::vector<std::pair<std::uint64_t, Integer>> shown;
        std::uint64_t elapsed = 0;
        Integer ticks = -1;
        const std::uint64_t bound = win::MonotonicMs() + 30000 * kBoundScale;
        while (!Stopped() && win::MonotonicMs() < bound) {
            if (recorder->Count(evt::PositionChanged) != ticks) {
                ticks = recorder->Count(evt::PositionChanged);
                const Integer now = Integer(std::trunc(CoreProperty(prop::Position, -1.0f)));
                if (shown.empty() || shown.back().second != now) shown.emplace_back(elapsed, now);
            }
            if (Player().GetLoaderActive() || Player().GetState() != opsPlay) {
                Pump();
                continue;
            }
            pace.credits = 1;
            pumptest::PumpUntil([&] { return pace.credits.load() == 0 || Stopped(); }, 15000);
            clock.Advance(50);
            elapsed += 50;
            Pump();
        }
        for (const auto& [at, second] : shown)
            seen += " " + std::to_string(at) + ":" + std::to_string(second);
        // 0 1 of a, 0 1 of b, 0 1 of c.
        if (!Stopped() || shown.size() < 6) return ~0ull;
        std::uint64_t longest = 0;
        for (std::size_t i = 1; i < shown.size(); ++i)
            longest = std::max(longest, shown[i].first - shown[i - 1].first);
        return longest;
    }
    std::string seen; // the changes, for the failure's message
};

// A second, the tick's 30 ms and the rounding of 50 ms blocks (the clock's steps, what the output
// holds, the stream's position). With the new track shown as soon as it was decoded, its 0 came
// before the output's half second of the track before, whose last second went unseen: the 0s of
// both stood for over two seconds.
constexpr std::uint64_t kStillMs = 1000 + 30 + 150;

TEST_F(TimeShownTest, AfterAPlainCut) {
    EXPECT_LE(LongestStill(0, 1.3), kStillMs) << seen;
}

TEST_F(TimeShownTest, WhileTheNextTrackIsMixedIntoTheEnd) {
    EXPECT_LE(LongestStill(500, 1.7), kStillMs) << seen;
}

// A plug-in's extensions, as the host's own objects here.
class Extension : public TInterfacedObject,
                  public IZOLVExtensionPlayerHook,
                  public IZOLVExtensionPlaybackQueue {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionPlayerHook, IZOLVExtensionPlaybackQueue)
public:
    UnicodeString from, to;
    ComPtr<IZOLVPlaylistItem> choice;
    std::vector<int32_t> asked;
    std::vector<Integer> selected;

    HRESULT ResolveFileName(IZOLVString* name, ZOLV_BOOL& handled) noexcept override {
        if (SafeGetString(name->GetData(), name->GetLength()) != from) return S_OK;
        name->SetData(to.c_str(), Integer(to.size()));
        handled = ZOLV_TRUE;
        return S_OK;
    }
    ZOLV_BOOL GetNextItem(IUnknown*, int32_t flags, IZOLVPlaybackQueueItem* item) noexcept override {
        asked.push_back(flags);
        if (!choice) return 0;
        item->SetValueAsObject(ZOLV_QUEUEITEM_ENTRY, choice.Get());
        return ZOLV_TRUE;
    }
    ZOLV_BOOL GetPrevItem(IUnknown*, int32_t flags, IZOLVPlaybackQueueItem*) noexcept override {
        asked.push_back(-flags);
        return 0;
    }
    void ItemSelected(IZOLVPlaylistItem* entry, IZOLVPlaybackQueueItem*) noexcept override {
        int32_t index = -1;
        entry->GetValueAsInt32(ZOLV_PLITEM_INDEX, &index);
        selected.push_back(index);
    }
};

TEST_F(PlayerServiceTest, PlayerHooksAndPlaybackQueueExtensions) {
    const auto a = MakeTone(dir, "a.wav", 3), b = MakeTone(dir, "b.wav", 3, 660),
               c = MakeTone(dir, "c.wav", 3, 880);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, b, c});
    ComPtr<Extension> extension(rtl::New<Extension>());
    // Registered twice, it counts once.
    ASSERT_EQ(Core()->RegisterExtension(IZOLVServicePlayer::IID,
                                        static_cast<IZOLVExtensionPlayerHook*>(extension.Get())),
              S_OK);
    ASSERT_EQ(Core()->RegisterExtension(IZOLVServicePlayer::IID,
                                        static_cast<IZOLVExtensionPlaybackQueue*>(extension.Get())),
              S_OK);

    // The extension chooses c as the entry after a.
    extension->choice = TZOLVPlaylistAdapters::Get(list->GetItem(2)).Get();
    ComPtr<IZOLVServicePlaybackQueue> queue;
    ASSERT_EQ(Core()->QueryInterface(IZOLVServicePlaybackQueue::IID, queue.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IZOLVPlaybackQueueItem> next;
    ASSERT_EQ(queue->GetNextTrack(next.Out()), S_OK);
    ComPtr<IZOLVPlaylistItem> entry;
    ASSERT_EQ(
        next->GetValueAsObject(ZOLV_QUEUEITEM_ENTRY, IZOLVPlaylistItem::IID, entry.ReleaseAndGetAddressOf()),
        S_OK);
    EXPECT_EQ(entry.Get(), extension->choice.Get());
    // Asked from the playlist's position, then from the chosen entry (is it the last one?).
    EXPECT_EQ(extension->asked,
              (std::vector<int32_t>{ZOLV_PLAYBACKQUEUE_FROM_PLAYLIST, ZOLV_PLAYBACKQUEUE_FROM_ITEM}));
    // Before the first entry there is nothing, automatically; the extension was asked.
    ComPtr<IZOLVPlaybackQueueItem> prev;
    EXPECT_EQ(queue->GetPrevTrack(prev.Out()), E_FAIL);
    EXPECT_EQ(extension->asked.back(), -ZOLV_PLAYBACKQUEUE_FROM_PLAYLIST);

    // Playing through the service: the choice is announced to the extension.
    ASSERT_EQ(player->Play(next.Get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("c.wav"); }));
    ASSERT_FALSE(extension->selected.empty());
    EXPECT_EQ(extension->selected.back(), 2);

    // The hook may turn an address into another before a load connects to it (the player asks
    // on its loader thread); other names stay.
    extension->from = u"zolv://station";
    extension->to = u"http://127.0.0.1/stream";
    UnicodeString address = u"zolv://station";
    std::thread([&] { Player().OnAsyncCheckTrackURI(nullptr, address); }).join();
    EXPECT_EQ(address, u"http://127.0.0.1/stream");
    UnicodeString other = u"http://elsewhere/";
    service->HookFileName(other);
    EXPECT_EQ(other, u"http://elsewhere/");

    ASSERT_EQ(Core()->UnregisterExtension(static_cast<IZOLVExtensionPlaybackQueue*>(extension.Get())), S_OK);
    extension->asked.clear();
    EXPECT_EQ(queue->GetNextTrack(next.Out()), E_FAIL);
    EXPECT_TRUE(extension->asked.empty());
    EXPECT_EQ(extension->RefCount(), 1);
}

TEST_F(PlayerServiceTest, CallsFromAnotherThreadRunInTheMainThread) {
    const auto a = MakeTone(dir, "a.wav", 3);
    ASSERT_TRUE(controller->PlayStorage(AddPlaylist("A", {a}), 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    std::atomic<bool> done{false};
    HRESULT volume = E_FAIL, position = E_FAIL;
    double at = -1;
    std::thread worker([&] {
        volume = player->SetVolume(0.5f);
        position = player->GetPosition(&at);
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(volume, S_OK);
    EXPECT_EQ(position, S_OK);
    EXPECT_GE(at, 0);
    EXPECT_EQ(Player().VolumeSettings().Level(), 0.5f);
}

TEST_F(PlayerServiceTest, TheServiceOutlivesItsControllerWithoutReachingIt) {
    ComPtr<IJEBPlayerAccessibility> access;
    ASSERT_EQ(Core()->QueryInterface(IJEBPlayerAccessibility::IID, access.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(access->GetPlayer(), &Player());
    EXPECT_EQ(SoundOutGetCurrentPlayer(), &Player());
    PlaybackControllerFree();
    controller = nullptr;
    EXPECT_EQ(access->GetPlayer(), nullptr);
    EXPECT_EQ(player->SetVolume(0.5f), E_HANDLE);
    EXPECT_EQ(player->GetState(), ZOLV_PLAYER_STATE_STOPPED);
    void* none = nullptr;
    EXPECT_EQ(Core()->QueryInterface(IZOLVServicePlayer::IID, &none), E_NOINTERFACE);
    EXPECT_THROW(SoundOutGetCurrentPlayer(), Exception);
}

} // namespace
