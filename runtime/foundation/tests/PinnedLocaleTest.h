#pragma once
// A known ANSI code page (1252) and user locale (en_US) for tests whose results depend on them;
// both go back to the system's afterwards.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <gtest/gtest.h>

class PinnedLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        rtl::SetSystemAnsiCodePage(1252);
        rtl::SetUserLocale("en_US.UTF-8");
        DefaultCodePage = 0;
    }
    void TearDown() override {
        DefaultCodePage = 0;
        rtl::SetSystemAnsiCodePage(0);
        rtl::SetUserLocale("");
    }
};
