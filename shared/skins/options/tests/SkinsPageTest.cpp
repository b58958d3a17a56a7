#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include <gtest/gtest.h>

TEST(ZolvSkinsPage, MaskMatching) {
    EXPECT_TRUE(ZOLVSkinMaskMatches(u"", u"x"));
}
