// The player's default local hotkeys, read from its resource: every action gets its code, and
// each code reads as the key names of the player's documentation, both ways.

#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

namespace {

struct DefaultHotkey {
    const char16_t* action;
    Cardinal code;
    const char16_t* keys;
};

const DefaultHotkey kDefaults[] = {
    {u"acMainAddFiles", 45, u"Ins"},
    {u"acMainAddFolder", 16429, u"Ctrl+Ins"},
    {u"acMainAddURL", 16469, u"Ctrl+U"},
    {u"acPlaylistClose", 16499, u"Ctrl+F4"},
    {u"acPlayerJumpToTime", 16458, u"Ctrl+J"},
    {u"acPlayerSeekBackward", 16421, u"Ctrl+Left"},
    {u"acPlayerNextTrack", 113, u"F2"},
    {u"acPlayerPrevTrack", 112, u"F1"},
    {u"acPlayerRepeat", 82, u"R"},
    {u"acPlayerSeekForward", 16423, u"Ctrl+Right"},
    {u"acPlayerShuffle", 83, u"S"},
    {u"acPlaylistDeleteAll", 16430, u"Ctrl+Del"},
    {u"acPlaylistDeleteNonExists", 8261, u"Shift+E"},
    {u"acPlayableFileDeletePhysically", 32814, u"Alt+Del"},
    {u"acPlaylistDeleteSwitchedOff", 8271, u"Shift+O"},
    {u"acPlaylistDeleteDuplicates", 8274, u"Shift+R"},
    {u"acPlaylistDeleteSelectedPhysically", 8238, u"Shift+Del"},
    {u"acPlaylistDeleteSelected", 46, u"Del"},
    {u"acPlaylistOpenFolderWithSelectedFile", 32847, u"Alt+O"},
    {u"acPlaylistFocusedItemShowQTE", 115, u"F4"},
    {u"acSearchAdvanced", 16454, u"Ctrl+F"},
    {u"acSearchQuick", 114, u"F3"},
    {u"acPlaylistNew", 16462, u"Ctrl+N"},
    {u"acMainOpenPlaylist", 16460, u"Ctrl+L"},
    {u"acOptions", 16464, u"Ctrl+P"},
    {u"acPlaylistPlayFocusedItem", 13, u"Enter"},
    {u"acPlayerPlayPause", 32, u"Space"},
    {u"acMainStayOnTop", 32855, u"Alt+W"},
    {u"acQueueManager", 16465, u"Ctrl+Q"},
    {u"acPlaylistAddSelectedToQueue", 81, u"Q"},
    {u"acPlaylistRemoveSelectedFromQueue", 32849, u"Alt+Q"},
    {u"acPlaylistRename", 32850, u"Alt+R"},
    {u"acPlaylistSave", 16467, u"Ctrl+S"},
    {u"acPlaylistSelectAll", 16449, u"Ctrl+A"},
    {u"acPlaylistSortByArtist", 8243, u"Shift+3"},
    {u"acPlaylistSortByDuration", 8242, u"Shift+2"},
    {u"acPlaylistSortByFileName", 8241, u"Shift+1"},
    {u"acPlaylistSortByTitle", 8240, u"Shift+0"},
    {u"acPlaylistReverse", 8265, u"Shift+I"},
    {u"acPlaylistSortRandomize", 8277, u"Shift+U"},
    {u"acUtilsAudioConverter", 16459, u"Ctrl+K"},
    {u"acUtilsAudioLibrary", 16461, u"Ctrl+M"},
    {u"acUtilsTagEditor", 16468, u"Ctrl+T"},
    {u"acVisualFullScreen", 32781, u"Alt+Enter"},
    {u"acPlayerVolumeDown", 16424, u"Ctrl+Down"},
    {u"acPlayerVolumeMute", 86, u"V"},
    {u"acPlayerVolumeUp", 16422, u"Ctrl+Up"},
    {u"acPlaylistFileSetMark0", 16432, u"Ctrl+0"},
    {u"acPlaylistFileSetMark1", 16433, u"Ctrl+1"},
    {u"acPlaylistFileSetMark2", 16434, u"Ctrl+2"},
    {u"acPlaylistFileSetMark3", 16435, u"Ctrl+3"},
    {u"acPlaylistFileSetMark4", 16436, u"Ctrl+4"},
    {u"acPlaylistFileSetMark5", 16437, u"Ctrl+5"},
};

TEST(PlayerDefaultHotkeys, ComeFromTheResourceAndReadAsTheirKeyNames) {
    auto backend = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(backend);
    {
        hotkeystest::Program program({});
        for (const auto& d : kDefaults)
            program.AddAction(d.action);
        TZOLVCustomHotkeysManager manager(program.List());
        manager.LoadHotkeysDefaults(rtl::MainInstance(), u"DEFAULT-LOCAL-HOTKEYS");
        manager.ResetToDefaults(true);
        for (const auto& d : kDefaults) {
            const std::string name(d.action, d.action + std::char_traits<char16_t>::length(d.action));
            TZOLVHotkeyItem* item = manager.Items()->FindByAction(program[d.action]);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_EQ(item->HotkeyLocal(), d.code) << name;
            EXPECT_EQ(item->HotkeyLocalDefault(), d.code) << name;
            EXPECT_EQ(item->HotkeyGlobal1(), 0u) << name;
            EXPECT_EQ(THotkeyHelper::ToText(d.code), d.keys) << name;
            EXPECT_EQ(THotkeyHelper::Make(d.keys), d.code) << name;
        }
        // Nothing differs from the defaults: the sections stay empty.
        TVUXIniFile ini;
        manager.ConfigSave(&ini);
        TVUXStringList keys;
        ini.ReadKeys(u"Hotkeys", &keys);
        EXPECT_EQ(keys.Count(), 0);
        EXPECT_THROW(manager.LoadHotkeysDefaults(rtl::MainInstance(), u"NO-SUCH-RESOURCE"), std::exception);
    }
    win::SetWindowBackend(previous);
}

} // namespace
