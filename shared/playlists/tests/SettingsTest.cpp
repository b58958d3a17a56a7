/*
 * Checks how a playlist's settings follow the one global settings object, how changes reach
 * listeners, and how the global object is saved and loaded. A playlist's object passes on the
 * global object's notices as long as its follow bit for that area is set; otherwise its own values
 * count. Notices carry a mask of changed areas, which an update bracket collects into one. The
 * global object comes into being on first use, so the fixture frees it around each test.
 */
#include "shared/playlists/ZOLV.Playlists.Settings.h"

#include "runtime/foundation/VUX.INI.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

class SettingsListener : public TNoRefCountObject, public IZOLVPlaylistSettingsListener {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistSettingsListener)
public:
    std::vector<TZOLVPlaylistSettingsChanges> notices;
    bool fail = false;
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override {
        notices.push_back(changes);
        // The notice is recorded before the throw, so a failing listener still counts the call.
        if (fail) throw std::runtime_error("listener failed");
    }
};

class PlaylistSettingsTest : public ::testing::Test {
protected:
    // Freed both before and after, so a test starts from defaults whatever ran earlier in the same
    // process.
    void SetUp() override { PlaylistCommonSettingsFree(); }
    void TearDown() override { PlaylistCommonSettingsFree(); }
};

TEST_F(PlaylistSettingsTest, NewPlaylistFollowsTheGlobalSettings) {
    TZOLVPlaylistSettings own;
    TZOLVPlaylistCommonSettings* global = PlaylistCommonSettings();
    // 2047 has the eleven lowest bits set. psbMergeGroups reads false by default, so it lies above
    // them.
    EXPECT_EQ(own.GetSettingsData(), 2047u);
    EXPECT_FALSE(own.GetIsGlobal());
    EXPECT_TRUE(global->GetIsGlobal());
    EXPECT_TRUE(own.GetGroupSettings(psbGroupMode));
    EXPECT_FALSE(own.GetGroupSettings(psbMergeGroups));

    // Layout, grouping and formats are looked up in the global object at every use.
    global->SetSetting(psbShowNumbers, false);
    global->SetSetting(psbMergeGroups, true);
    global->SetFormatMainLine(u"%T");
    // GetLayoutSettings asks the global object while GetSetting reads the playlist's own bit, so
    // the same bit is false in one and true in the other.
    EXPECT_FALSE(own.GetLayoutSettings(psbShowNumbers));
    EXPECT_TRUE(own.GetSetting(psbShowNumbers));
    EXPECT_TRUE(own.GetGroupSettings(psbMergeGroups));
    EXPECT_EQ(own.GetFormatMainLine(), u"%T");
    EXPECT_EQ(own.GetOwnFormatMainLine(), u"%IF(%R,%R - %T,%T)");
}

TEST_F(PlaylistSettingsTest, OwnTemplatesStopFollowingTheGlobalOnes) {
    TZOLVPlaylistSettings own;
    SettingsListener listener;
    own.ListenerAdd(&listener);
    TZOLVPlaylistCommonSettings* global = PlaylistCommonSettings();

    // The listener is registered with the playlist only, so this notice has come from the global
    // object through the playlist's.
    global->SetFormatSecondLine(u"%F");
    ASSERT_EQ(listener.notices.size(), 1u);
    EXPECT_EQ(listener.notices[0], psFormating);

    own.SetSetting(psbFollowGlobalFormats, false);
    EXPECT_EQ(own.GetFormatSecondLine(), u"%E :: %H, %B, %S");
    // Turning the follow bit off is itself a psFormating change, so its notice is dropped before
    // the global template changes again.
    listener.notices.clear();
    global->SetFormatSecondLine(u"%G");
    EXPECT_TRUE(listener.notices.empty());

    // Grouping still follows: the global group template reaches the playlist.
    global->SetGroupFormatLine(u"%A");
    ASSERT_EQ(listener.notices.size(), 1u);
    EXPECT_EQ(listener.notices[0], psGrouping);
    EXPECT_EQ(own.GetGroupFormatLine(), u"%A");
    // The listener was declared after the settings and is destroyed first; it has to be removed
    // before that.
    own.ListenerRemove(&listener);
}

TEST_F(PlaylistSettingsTest, SettingBitsReportTheirArea) {
    TZOLVPlaylistSettings own;
    SettingsListener listener;
    own.ListenerAdd(&listener);
    const struct {
        Cardinal bit;
        TZOLVPlaylistSettingsChanges expected;
    } cases[] = {
        {psbAbsoluteNumeration, psLayout},     {psbGroupMode, psGrouping},   {psbShowMarks, psLayout},
        {psbFollowGlobalFormats, psFormating}, {psbMergeGroups, psGrouping}, {psbAutoName, 0},
    };
    for (const auto& c : cases) {
        listener.notices.clear();
        // Flipping the current value makes each case a real change, whatever the default of the
        // bit is.
        own.SetSetting(c.bit, !own.GetSetting(c.bit));
        if (c.expected == 0) {
            EXPECT_TRUE(listener.notices.empty()) << c.bit;
        } else {
            ASSERT_EQ(listener.notices.size(), 1u) << c.bit;
            EXPECT_EQ(listener.notices[0], c.expected) << c.bit;
        }
    }
    // Setting an unchanged bit says nothing.
    listener.notices.clear();
    // The bit is set by default and the cases above leave it alone, so this assignment changes
    // nothing.
    own.SetSetting(psbShowNumbers, true);
    EXPECT_TRUE(listener.notices.empty());
    own.ListenerRemove(&listener);
}

TEST_F(PlaylistSettingsTest, UpdateBracketSendsOneNoticeAndAFailingListenerLeavesNothingPending) {
    TZOLVPlaylistSettings own;
    SettingsListener listener;
    own.ListenerAdd(&listener);
    // Three setters in three areas give one notice at EndUpdate, with the three flags joined in a
    // single mask.
    own.BeginUpdate();
    own.SetSetting(psbShowNumbers, false);
    own.SetFormatMainLine(u"%T");
    own.SetGroupFormatLine(u"%A");
    EXPECT_TRUE(listener.notices.empty());
    own.EndUpdate();
    ASSERT_EQ(listener.notices.size(), 1u);
    EXPECT_EQ(listener.notices[0], psLayout | psFormating | psGrouping);

    listener.fail = true;
    // The listener's exception reaches the caller of the setter. The mask of pending changes must
    // be empty all the same, or the next change would report psLayout a second time.
    EXPECT_THROW(own.SetSetting(psbShowNumbers, true), std::runtime_error);
    EXPECT_EQ(own.GetChanges(), 0);
    own.ListenerRemove(&listener);
}

TEST_F(PlaylistSettingsTest, ZoomIsClamped) {
    TZOLVPlaylistViewerSettings viewer;
    const struct {
        float in, out;
    } cases[] = {{5.0f, 3.0f}, {0.5f, 0.8f}, {1.5f, 1.5f}, {3.0f, 3.0f}, {0.8f, 0.8f}};
    for (const auto& c : cases) {
        viewer.SetZoom(c.in);
        EXPECT_FLOAT_EQ(viewer.GetZoom(), c.out) << c.in;
    }
}

TEST_F(PlaylistSettingsTest, ConfigLoadOfAnEmptySectionGivesTheDefaultsWithAtMostOneNotice) {
    TZOLVPlaylistCommonSettings* global = PlaylistCommonSettings();
    SettingsListener listener;
    global->ListenerAdd(&listener);
    TVUXIniFile ini;
    global->ConfigLoad(&ini, u"Playlist.Manager");
    // The object already holds the defaults, so a load that changes nothing may stay silent; more
    // than one notice would mean the load isn't bracketed.
    EXPECT_LE(listener.notices.size(), 1u);
    EXPECT_EQ(global->GetSettingsData(), 2047u);
    EXPECT_TRUE(global->GetAutoScanPlaylists());
    EXPECT_FALSE(global->GetDeleteStorageOnClosing());
    EXPECT_TRUE(global->GetSaveAbsolutePaths());
    EXPECT_TRUE(global->GetSaveDefaultPlaylist());
    EXPECT_TRUE(global->GetSortDroppedList());
    EXPECT_EQ(global->GetFormatMainLine(), u"%IF(%R,%R - %T,%T)");
    EXPECT_EQ(global->GetFormatSecondLine(), u"%E :: %H, %B, %S");
    EXPECT_EQ(global->GetGroupFormatLine(), u"%D");
    EXPECT_FLOAT_EQ(global->ViewerSettings()->GetZoom(), 1.0f);
    EXPECT_EQ(global->ViewerSettings()->GetScrollSpeed(2), 4);
    // Saving defaults writes no key.
    global->ConfigSave(&ini, u"Playlist.Manager");
    // The zoom is written even at its default of 1, so it is the one key in the section.
    EXPECT_EQ(ini.GetSectionData(u"Playlist.Manager"), u"Zoom=1\r\n");
    global->ListenerRemove(&listener);
}

TEST_F(PlaylistSettingsTest, ConfigRoundTripAndOneNoticeForEverythingLoaded) {
    TVUXIniFile ini;
    {
        TZOLVPlaylistCommonSettings* global = PlaylistCommonSettings();
        global->SetSetting(psbGroupMode, false);
        global->SetSaveAbsolutePaths(false);
        global->SetFormatMainLine(u"%T");
        global->ViewerSettings()->SetZoom(2.5f);
        global->ViewerSettings()->SetScrollSpeed(1, 7);
        global->ConfigSave(&ini, u"Playlist.Manager");
        // Frees the changed object, so the values checked below can only come from the ini data
        // and not from memory.
        PlaylistCommonSettingsFree();
    }
    TZOLVPlaylistSettings own; // follows the new global object
    SettingsListener listener;
    own.ListenerAdd(&listener);
    TZOLVPlaylistCommonSettings* global = PlaylistCommonSettings();
    global->ConfigLoad(&ini, u"Playlist.Manager");
    EXPECT_FALSE(global->GetSetting(psbGroupMode));
    EXPECT_FALSE(global->GetSaveAbsolutePaths());
    EXPECT_EQ(global->GetFormatMainLine(), u"%T");
    EXPECT_FLOAT_EQ(global->ViewerSettings()->GetZoom(), 2.5f);
    EXPECT_EQ(global->ViewerSettings()->GetScrollSpeed(1), 7);
    // The playlist hears once of grouping (the data word), formats, content and common changes.
    ASSERT_EQ(listener.notices.size(), 1u);
    // In the data word only psbGroupMode differs, which gives psGrouping, and the new main
    // template gives psFormating.
    EXPECT_EQ(listener.notices[0], psGrouping | psFormating | psContent | psCommon);
    EXPECT_FALSE(own.GetGroupSettings(psbGroupMode));
    own.ListenerRemove(&listener);
}

TEST_F(PlaylistSettingsTest, PlaylistsOutliveTheGlobalObject) {
    TZOLVPlaylistSettings own;
    PlaylistCommonSettings()->SetFormatMainLine(u"%T");
    PlaylistCommonSettingsFree();
    // Once the global object is gone the playlist counts as global itself and answers from its own
    // template, so the global %T no longer shows.
    EXPECT_TRUE(own.GetIsGlobal());
    EXPECT_EQ(own.GetFormatMainLine(), u"%IF(%R,%R - %T,%T)");
}

} // namespace
