#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include <gtest/gtest.h>
TEST(PlaylistSettings, Placeholder) { TZOLVPlaylistSettings s; EXPECT_FALSE(s.GetIsGlobal()); }
