#include "shared/skins/converters/RUK.Skins.Converters.h"

#include <gtest/gtest.h>

TEST(RukSkinConverters, Placeholder) {
    TRUKControlInfo info;
    EXPECT_TRUE(rukFindControlInfo(u"playbtn", info));
}
