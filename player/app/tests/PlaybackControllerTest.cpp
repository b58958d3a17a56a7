// The playback controller headless on the paced device, with playlists of WAV files made by sox:
// the transport (play, pause, stop, next, previous, seek), the end of a track (play queue, then
// playlist, then the next playlist), files that cannot be played, the error report, the resume
// of the last state after a restart, the suspension for a locked file, and the order of the
// notices the player service sends for the controller. The device plays as the fixture's pump
// goes, so every wait is for a state, with a bound that fails instead of hanging.

#include "player/app/tests/PlayerTestSupport.h"

#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"

#include <cstring>
#include <thread>

using namespace playertest;

namespace {

class PlaybackControllerTest : public ControllerFixture {};

TEST_F(PlaybackControllerTest, EveryNotificationOfThePlayerIsHandled) {
    TJEBPlayer& p = Player();
    const bool attached[] = {
        bool(p.OnAsyncCheckTrackURI),
        bool(p.OnError),
        bool(p.OnGetNextFile),
        bool(p.OnFileLoaded),
        bool(p.OnFileLoading),
        bool(p.OnFileLoadingStatus),
        bool(p.OnFilterChanged),
        bool(p.OnMuteChanged),
        bool(p.OnPartRepeatStateChanged),
        bool(p.OnRipperStateChanged),
        bool(p.OnStopAfterTrack),
        bool(p.OnStateChanged),
        bool(p.OnStreamFinish),
        bool(p.OnStreamRestart),
        bool(p.OnStreamStart),
        bool(p.OnStreamTagsChanged),
        bool(p.OnStoreStationInfo),
        bool(p.OnRestoreStationInfo),
        bool(p.OnVolumeChanged),
        bool(p.OnWaitForReconnection),
    };
    ASSERT_EQ(std::size(attached), 20u);
    for (std::size_t i = 0; i < std::size(attached); ++i)
        EXPECT_TRUE(attached[i]) << "notification " << i;
}

TEST_F(PlaybackControllerTest, TransportPlayPauseNextPreviousSeekStop) {
    const auto a = MakeTone(dir, "a.wav", 3), b = MakeTone(dir, "b.wav", 3, 660),
               c = MakeTone(dir, "c.wav", 3, 880);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a, b, c});
    PlaylistController()->SetActiveStorage(list);

    ASSERT_EQ(CoreSend(cmd::Play), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); })) << Playing();
    EXPECT_EQ(list->GetPlayingItemIndex(), 0);

    ASSERT_EQ(CoreSend(cmd::PlayPause), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; }));
    // Navigating while paused keeps the pause.
    ASSERT_EQ(CoreSend(cmd::Next), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Playing() == "b.wav" && !Player().GetLoaderActive(); }));
    EXPECT_EQ(Player().GetState(), opsPause);
    EXPECT_EQ(list->GetPlayingItemIndex(), 1);

    ASSERT_EQ(CoreSend(cmd::Play), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    ASSERT_TRUE(SetCoreProperty(prop::Position, 1.5f));
    // A smooth seek reports the new place less its 100 ms fade.
    EXPECT_NEAR(Player().GetPosition(), 1.5, 0.2);
    EXPECT_NEAR(CoreProperty(prop::Duration, 0.0f), 3.0, 0.01);

    ASSERT_EQ(CoreSend(cmd::Prev), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    EXPECT_LT(Player().GetPosition(), 1.0);
    ASSERT_EQ(CoreSend(cmd::Stop), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));

    // Play/pause from stopped plays the active playlist's playing entry.
    ASSERT_EQ(CoreSend(cmd::PlayPause), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
}

// Stop, then play (or play/pause) before the stop's fade-out has ended, as a quick second click
// does: the entry plays again.
TEST_F(PlaybackControllerTest, APlayDuringTheStopsFadeOutPlaysTheEntryAgain) {
    const auto a = MakeTone(dir, "a.wav", 3);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a});
    PlaylistController()->SetActiveStorage(list);
    Player().Settings().SetFadingOnPlayPause(true);
    auto stopping = [&] {
        TJEBDevice* device = Player().Device();
        return device != nullptr && device->GetState().Contains(sodsStopping);
    };
    for (const Cardinal play : {cmd::Play, cmd::PlayPause}) {
        ASSERT_EQ(CoreSend(cmd::Play), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav") && Player().GetPosition() > 0.5; }));
        ASSERT_EQ(CoreSend(cmd::Stop), S_OK);
        ASSERT_TRUE(stopping());
        ASSERT_EQ(CoreSend(play), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return !stopping() && !Player().GetLoaderActive(); }));
        // Half a second later playback goes on, from the start.
        const Integer pulls = pacedtest::ThePace().pulls;
        ASSERT_TRUE(PumpUntil([&] { return pacedtest::ThePace().pulls >= pulls + 10 || Stopped(); }));
        EXPECT_TRUE(Plays("a.wav")) << "stopped, command " << play;
        EXPECT_LT(Player().GetPosition(), 1.0);
    }
}

TEST_F(PlaybackControllerTest, TheEndOfATrackTakesTheQueueThenThePlaylistThenTheNextPlaylist) {
    const auto a1 = MakeTone(dir, "a1.wav", 0.5), a2 = MakeTone(dir, "a2.wav", 0.5, 550),
               a3 = MakeTone(dir, "a3.wav", 0.5, 660), b1 = MakeTone(dir, "b1.wav", 0.5, 770);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a1, a2, a3});
    AddPlaylist("B", {b1});
    PlaylistController()->PlaybackMode = ppmJumpToNext;
    PlaylistController()->Queue()->Add(list->GetItem(2));

    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->started.size() >= 4; })) << recorder->started.size();
    controller->Player().Stop();
    // The queued a3 comes first and moves the playlist's cursor there, so a2 is not played; the
    // end of A goes on with B, and the end of B with A again.
    const std::vector<std::string> first(recorder->started.begin(), recorder->started.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"a1.wav", "a3.wav", "b1.wav", "a1.wav"}));
    EXPECT_EQ(PlaylistController()->Queue()->GetItemCount(), 0);
}

TEST_F(PlaybackControllerTest, StopOnEndStopsAfterTheLastEntryAndMarksTheFirst) {
    const auto a = MakeTone(dir, "a.wav", 0.4), b = MakeTone(dir, "b.wav", 0.4, 660);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, b});
    PlaylistController()->PlaybackMode = ppmStopOnEnd;
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->started.size() == 2 && Stopped(); }));
    EXPECT_EQ(recorder->started, (std::vector<std::string>{"a.wav", "b.wav"}));
    // The entry a user's next would play is marked, so that play goes on there.
    EXPECT_EQ(list->GetPlayingItemIndex(), 0);
}

TEST_F(PlaybackControllerTest, FilesThatCannotBePlayedAreSkippedInTheDirectionOfTravel) {
    const auto a = MakeTone(dir, "a.wav", 0.4), c = MakeTone(dir, "c.wav", 3, 880);
    zolv::testing::WriteFileBytes(dir / "bad.wav", "no decoder takes this");
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, dir / "bad.wav", dir / "missing.wav", c});
    PlaylistController()->PlaybackMode = ppmStopOnEnd;
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("c.wav"); })) << Playing();
    EXPECT_EQ(recorder->started, (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(list->GetPlayingItemIndex(), 3);
    // A missing file is marked missing; one that exists is not.
    EXPECT_TRUE(list->GetItem(2)->GetFlag(pifNotFound));
    EXPECT_FALSE(list->GetItem(1)->GetFlag(pifNotFound));
    // Backward over both to a.
    ASSERT_EQ(CoreSend(cmd::Prev), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); })) << Playing();
    EXPECT_TRUE(reports.empty());
}

// Missing and damaged files get one behaviour: skipped and marked in their playlist (a damaged
// one with its real size and the reason), and when playback stops because nothing after them
// plays, every one of them is reported, not only the last one tried.
TEST_F(PlaybackControllerTest, MissingAndDamagedFilesAreSkippedMarkedAndReportedAlike) {
    const auto a = MakeTone(dir, "a.wav", 0.4);
    // Noise as a damaged file is, once bare and once behind a WAV header.
    std::string noise(20000, '\0');
    std::uint32_t seed = 148;
    for (char& c : noise)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    zolv::testing::WriteFileBytes(dir / "bad.mp3", noise);
    zolv::testing::WriteFileBytes(dir / "bad.wav", "RIFF\x10\0\0\0WAVEfmt " + noise);
    PlaylistController()->PlaybackMode = ppmStopOnEnd;

    TZOLVPlaylistStorage* first = AddPlaylist("A", {dir / "bad.mp3", dir / "missing.wav", a});
    ASSERT_TRUE(controller->PlayStorage(first, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); })) << Playing();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    Pump();
    EXPECT_TRUE(reports.empty()) << "skipped on the way to a file that plays";
    EXPECT_TRUE(first->GetItem(0)->GetFlag(pifUnreadable));
    EXPECT_FALSE(first->GetItem(0)->GetFlag(pifNotFound));
    EXPECT_TRUE(first->GetItem(1)->GetFlag(pifNotFound));
    EXPECT_EQ(S(first->GetItem(0)->GetSecondaryLineText()),
              "MP3 :: cannot be read: the file is damaged or not in a known audio format, 19.53 KB");
    EXPECT_FALSE(first->GetItem(2)->GetFlag(pifUnreadable));

    recorder->started.clear();
    TZOLVPlaylistStorage* second =
        AddPlaylist("B", {a, dir / "bad.mp3", dir / "missing.wav", dir / "bad.wav"});
    ASSERT_TRUE(controller->PlayStorage(second, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->started.size() == 1 && Stopped(); }));
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 3; })) << reports.size();
    const char* expected[] = {"bad.mp3", "missing.wav", "bad.wav"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(reports[i].find(expected[i]), std::string::npos) << reports[i];
    EXPECT_NE(reports[1].find("was not found"), std::string::npos) << reports[1];
    EXPECT_TRUE(second->GetItem(3)->GetFlag(pifUnreadable));
}

TEST_F(PlaybackControllerTest, ErrorsReachTheReportExceptDuringTheAutomaticResume) {
    zolv::testing::WriteFileBytes(dir / "bad.wav", "no decoder takes this");
    TZOLVPlaylistStorage* list = AddPlaylist("A", {dir / "bad.wav"});
    PlaylistController()->PlaybackMode = ppmStopOnEnd;

    // The resume of the last state plays its entry with the resume's tag.
    ComPtr<TZOLVPlaybackQueueItem> item = controller->Queue().WrapItem(list->GetItem(0));
    item->SetTag(PlaybackResumeTag);
    ASSERT_TRUE(controller->PlayQueueItem(item.Get(), opsPlay, false, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return !Player().GetLoaderActive(); }));
    Pump();
    EXPECT_EQ(controller->ErrorDialog(), nullptr);

    ASSERT_TRUE(controller->PlayItem(list->GetItem(0), opsPlay, false, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return controller->ErrorDialog() != nullptr; }));
    const std::string first = S(controller->ErrorDialog()->GetReport());
    EXPECT_NE(first.find("bad.wav"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 4), "\r\n\r\n");
    // While it is open, a second error is added below the first; after it was closed a new
    // report starts.
    ASSERT_TRUE(controller->PlayItem(list->GetItem(0), opsPlay, false, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(S(controller->ErrorDialog()->GetReport()), first + first);
    controller->ErrorDialog()->Hide();
    ASSERT_TRUE(controller->PlayItem(list->GetItem(0), opsPlay, false, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(S(controller->ErrorDialog()->GetReport()), first);

    controller->ShowErrorDialog = false;
    controller->ErrorDialog()->Hide();
    ASSERT_TRUE(controller->PlayItem(list->GetItem(0), opsPlay, false, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return !Player().GetLoaderActive(); }));
    Pump();
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(PlaybackControllerTest, PlayItemRefusesAnEntryThatLeftItsPlaylist) {
    const auto a = MakeTone(dir, "a.wav", 1);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, a});
    TZOLVPlaylistItem* entry = list->GetItem(1);
    list->DeleteItem(entry);
    EXPECT_FALSE(controller->PlayItem(entry, opsPlay, false, 0, true));
    EXPECT_FALSE(controller->PlayItem(nullptr, opsPlay, false, 0, true));
    EXPECT_FALSE(Player().GetLoaderActive());
    EXPECT_EQ(recorder->Count(evt::CommandStateChanged), 0);
}

// Saves the state as the program does at its end, restarts the controllers from the saved
// configuration and resumes.
TEST_F(PlaybackControllerTest, TheLastStateIsResumedAfterARestart) {
    const auto a = MakeTone(dir, "a.wav", 3), b = MakeTone(dir, "b.wav", 3, 660);
    struct Case {
        Integer savedState;
        bool startPaused;
        TJEBPlaybackState expected;
    };
    for (const Case& k : {Case{2, false, opsPlay}, Case{1, false, opsPause}, Case{2, true, opsPause},
                          Case{0, false, opsStop}}) {
        SCOPED_TRACE(k.savedState);
        TZOLVPlaylistStorage* list = AddPlaylist("A", {a, b});
        ASSERT_TRUE(controller->PlayStorage(list, 1, 1500));
        ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));

        // The position is read once: the saves below write files, and the track plays on.
        const double saved = Player().GetPosition();
        TVUXIniFile ini;
        PlaylistController()->ConfigSave(&ini);
        ini.WriteInteger(u"Player", u"PlayerState", k.savedState);
        ini.WriteInteger(u"Player", u"TrackPosition", Integer(saved * 1000));
        controller->ConfigSave(&ini);
        Player().Stop();

        PlaybackControllerFree();
        RestartPlaylists();
        PlaylistController()->ConfigLoad(&ini);
        MakeController();
        controller->ConfigLoad(&ini);
        UsePacedDevice();
        LoadPlayerConfigs(&ini);
        recorder->Clear();
        controller->ResumeLastState(&ini, k.startPaused);
        if (k.expected == opsStop) {
            EXPECT_FALSE(Player().GetLoaderActive());
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Playing() == "b.wav" && !Player().GetLoaderActive(); }));
            EXPECT_EQ(Player().GetState(), k.expected);
            EXPECT_NEAR(Player().GetPosition(), saved, 0.5);
        }
        Player().Stop();
        PumpUntil([&] { return Stopped(); });
        RestartPlaylists();
        MakeController();
    }
}

// A save of an unchanged configuration leaves its file as it was: the sections stay where the
// file has them (here the custom equalizer preset first), and nothing moves on later saves.
TEST_F(PlaybackControllerTest, SavingAnUnchangedConfigurationLeavesTheFileAsItWas) {
    TVUXIniFile first;
    controller->ConfigLoad(&first);
    controller->ConfigSave(&first);
    PlaylistController()->ConfigSave(&first);
    ASSERT_TRUE(first.ExistsSection(TZOLVPlaybackControllerEqualizerInfo::CustomPresetName));
    TVUXIniFile reordered;
    reordered.SetSectionData(TZOLVPlaybackControllerEqualizerInfo::CustomPresetName,
                             first.GetSectionData(TZOLVPlaybackControllerEqualizerInfo::CustomPresetName));
    for (Integer i = 0; i < first.GetSectionCount(); ++i)
        if (first.GetSectionName(i) != TZOLVPlaybackControllerEqualizerInfo::CustomPresetName)
            reordered.SetSectionData(first.GetSectionName(i), first.GetSectionData(first.GetSectionName(i)));
    const fs::path file = dir / "unchanged.ini";
    ASSERT_TRUE(reordered.SaveToFile(U(file), stUTF8));
    const std::string before = zolv::testing::ReadFileBytes(file);
    for (int save = 0; save < 2; ++save) {
        TVUXIniFile ini(U(file));
        controller->ConfigLoad(&ini);
        controller->ConfigSave(&ini);
        PlaylistController()->ConfigSave(&ini);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(zolv::testing::ReadFileBytes(file), before) << "save " << save;
    }
}

TEST_F(PlaybackControllerTest, ALockedPlayingFileStopsPlaybackUntilItIsUnlocked) {
    const auto a = MakeTone(dir, "a.wav", 4), other = MakeTone(dir, "other.wav", 1);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a});
    ASSERT_TRUE(controller->PlayStorage(list, 0, 1000));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav") && Player().GetPosition() > 1.0; }));
    ASSERT_EQ(CoreSend(cmd::Pause), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; }));
    const double position = Player().GetPosition();

    FileChangeNotifier()->Lock(U(other));
    EXPECT_EQ(Player().GetState(), opsPause);
    FileChangeNotifier()->Lock(U(a));
    EXPECT_TRUE(controller->SuspendHelper().Suspended());
    EXPECT_EQ(Player().GetState(), opsStop);
    FileChangeNotifier()->Unlock(U(a));
    EXPECT_FALSE(controller->SuspendHelper().Suspended());
    ASSERT_TRUE(PumpUntil([&] { return Playing() == "a.wav" && !Player().GetLoaderActive(); }));
    EXPECT_EQ(Player().GetState(), opsPause);
    EXPECT_NEAR(Player().GetPosition(), position, 0.05);

    // The program that held it renamed the file meanwhile: the entry follows, and the new name
    // plays on.
    FileChangeNotifier()->Lock(U(a));
    ASSERT_TRUE(controller->SuspendHelper().Suspended());
    const fs::path moved = dir / "moved.wav";
    fs::rename(a, moved);
    FileChangeNotifier()->Renamed(U(a), U(moved));
    FileChangeNotifier()->Unlock(U(moved));
    ASSERT_TRUE(PumpUntil([&] { return Playing() == "moved.wav" && !Player().GetLoaderActive(); }));
    EXPECT_EQ(list->GetItem(0)->GetFileName(), U(moved));
    EXPECT_EQ(Player().GetState(), opsPause);

    // Stopped, the current entry's file saved by a tag editor (locked, then let go) starts
    // nothing: there was no playback to suspend.
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    ASSERT_EQ(controller->CurrentTrackInfo().GetFileName(), U(moved));
    FileChangeNotifier()->Lock(U(moved));
    EXPECT_FALSE(controller->SuspendHelper().Suspended());
    FileChangeNotifier()->Unlock(U(moved));
    Pump();
    EXPECT_FALSE(Player().GetLoaderActive());
    EXPECT_TRUE(Stopped()) << "playback began by itself";
}

TEST_F(PlaybackControllerTest, RepeatModeAndStopAfterTrack) {
    const auto a = MakeTone(dir, "a.wav", 0.4), b = MakeTone(dir, "b.wav", 0.4, 660);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a, b});
    controller->SetRepeatMode(true);
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->started.size() >= 3; }));
    controller->SetRepeatMode(false);
    EXPECT_EQ(std::vector<std::string>(recorder->started.begin(), recorder->started.begin() + 3),
              (std::vector<std::string>{"a.wav", "a.wav", "a.wav"}));
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    // A start notice of the repeat still queued must not count for the next part.
    Pump();

    recorder->Clear();
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    controller->SetStopAfterTrack(true);
    EXPECT_EQ(recorder->Trace({evt::PropertyChanged}).back(), "8199:4124=-1");
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && recorder->started.size() == 1; }))
        << ::testing::PrintToString(recorder->started);
    Pump();
    EXPECT_EQ(recorder->started, (std::vector<std::string>{"a.wav"}));
    EXPECT_FALSE(controller->GetStopAfterTrack());
    // The next entry is marked for the next play.
    EXPECT_EQ(list->GetPlayingItemIndex(), 1);
}

TEST_F(PlaybackControllerTest, NoticesOfATrackFromStartToEnd) {
    const auto a = MakeTone(dir, "a.wav", 0.5);
    TZOLVPlaylistStorage* list = AddPlaylist("A", {a});
    PlaylistController()->PlaybackMode = ppmStopOnEnd;
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->Count(evt::StreamFinished) == 1 && Stopped(); }));
    Pump();
    auto* service = static_cast<TZOLVPlaybackControllerService*>(controller->Listener());
    const Cardinal updateTags = service->UpdateTagsMessage();
    const auto trace = recorder->Trace({evt::CommandStateChanged, evt::StreamStarted, evt::PlayerStateChanged,
                                        evt::PropertyChanged, evt::StreamFinished, updateTags});
    std::string all;
    for (const auto& t : trace)
        all += t + " ";
    // The playable item first (command 32's state), the stream's tags and start, then the state;
    // at the end the state, the finish (the last of its playlist: flag 2) and the tags' end.
    const std::vector<std::string> expected = {
        "8193:32", std::to_string(updateTags), "8195", "8198:2", "8199:4112=2", "8198:0", "8199:4112=0",
        "8197:2",  std::to_string(updateTags)};
    auto at = trace.begin();
    for (const auto& e : expected) {
        at = std::find(at, trace.end(), e);
        ASSERT_NE(at, trace.end()) << e << " in " << all;
        ++at;
    }
    // Each state goes out once.
    EXPECT_EQ(recorder->Count(evt::PlayerStateChanged, opsPlay), 1) << all;
    EXPECT_EQ(recorder->Count(evt::PlayerStateChanged, opsStop), 1) << all;
    EXPECT_FALSE(service->PositionTimer().GetEnabled());
    // The running line showed the load and hid it again.
    EXPECT_GE(recorder->Count(cmd::RunningLine), 2);
    TZOLVVisualData data;
    std::memset(&data, 0x55, sizeof data);
    controller->GetVisualData(data);
    EXPECT_EQ(data.Peaks[0], 0.0f);
    EXPECT_EQ(data.Waveform[1][511], 0.0f);
}

TEST_F(PlaybackControllerTest, GoingBackToThePreviouslyPlayingPlaylist) {
    const auto a = MakeTone(dir, "a.wav", 3), b = MakeTone(dir, "b.wav", 3, 660);
    TZOLVPlaylistStorage* first = AddPlaylist("A", {a});
    TZOLVPlaylistStorage* second = AddPlaylist("B", {b});
    EXPECT_FALSE(CoreCommandGetState(cmd::PreviousPlaylist));
    ASSERT_TRUE(controller->PlayStorage(first, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    ASSERT_TRUE(controller->PlayStorage(second, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    EXPECT_EQ(controller->CurrentTrackInfo().LastPlaying(), first);
    EXPECT_TRUE(CoreCommandGetState(cmd::PreviousPlaylist));
    EXPECT_GE(recorder->Count(evt::CommandStateChanged, cmd::PreviousPlaylist), 1);

    ASSERT_EQ(CoreSend(cmd::PreviousPlaylist), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), first);
    // Closing the last playing playlist forgets it.
    PlaylistController()->CloseStorage(second, cmRemove);
    EXPECT_EQ(controller->CurrentTrackInfo().LastPlaying(), nullptr);
}

TEST_F(PlaybackControllerTest, PartRepeatTextAndSliderConversions) {
    EXPECT_EQ(controller->GetPartRepeatText(), u"");
    const auto a = MakeTone(dir, "a.wav", 90);
    ASSERT_TRUE(controller->PlayStorage(AddPlaylist("A", {a}), 0, 65000));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    ASSERT_EQ(CoreSend(cmd::Pause), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; }));
    // Whole seconds, as the time display shows them.
    Player().SetPosition(65.5);
    ASSERT_EQ(CoreSend(cmd::TogglePartRepeat), S_OK);
    EXPECT_EQ(controller->GetPartRepeatText(), u"[01:05]");
    Player().SetPosition(71.5);
    ASSERT_EQ(CoreSend(cmd::TogglePartRepeat), S_OK);
    EXPECT_EQ(controller->GetPartRepeatText(), u"[01:05 - 01:11]");
    EXPECT_EQ(CoreProperty(prop::PartRepeat, 0), Integer(prmRepeat));

    struct Conversion {
        float (*toValue)(float);
        float (*toPercent)(float);
        float at0, at50, at100;
    };
    const Conversion conversions[] = {
        {PercentToEnhancer, EnhancerToPercent, 1, 3, 5},     {PercentToBalance, BalanceToPercent, -1, 0, 1},
        {PercentToSpeed, SpeedToPercent, 0.5f, 1, 1.5f},     {PercentToTrueBass, TrueBassToPercent, 0, 1, 2},
        {PercentToTempo, TempoToPercent, 0.8f, 1.15f, 1.5f}, {PercentToPitch, PitchToPercent, -10, 0, 10},
    };
    for (const Conversion& k : conversions) {
        EXPECT_NEAR(k.toValue(0), k.at0, 1e-5);
        EXPECT_NEAR(k.toValue(50), k.at50, 1e-5);
        EXPECT_NEAR(k.toValue(100), k.at100, 1e-5);
        EXPECT_NEAR(k.toPercent(k.toValue(37)), 37, 1e-3);
    }
}

TEST_F(PlaybackControllerTest, TheAddressCheckALoaderCopiesOutlivesTheController) {
    // A load takes a copy of the player's address check, and a loader abandoned at shut-down
    // (stuck in a decoder or a connection) may call it on its own thread after the controller
    // is gone: the copy must not lead into the freed controller.
    TJEBPlayerAsyncCheckTrackURIEvent copy = controller->Player().OnAsyncCheckTrackURI;
    ASSERT_TRUE(bool(copy));
    PlaybackControllerFree();
    controller = nullptr;
    UnicodeString address = u"http://127.0.0.1:9/station";
    std::thread([&] { copy(nullptr, address); }).join();
    EXPECT_EQ(address, u"http://127.0.0.1:9/station") << "no extension is asked any more";
    copy = nullptr;
    MakeController();
}

} // namespace
