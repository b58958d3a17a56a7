#pragma once
// The fixture of the main form's real runs on a test's X server: the player's X server fixture,
// and the skin and main form hooks fresh at the start and again at the end, as a program's start
// leaves them.

#include "player/mainform/ZOLVMain.h"

#include "player/app/tests/PlayerXServerSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace mainformtest {

class MainFormOnXServerFixture : public playertest::PlayerOnXServerFixture {
protected:
    void SetUp() override {
        PlayerOnXServerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rukFormsHooks() = TRUKFormsHooks();
        rukSceneHooks() = TRUKSceneHooks();
        ZOLVMainFormHooksReset();
    }
    // Also after a test that stopped early, so no later test meets its hooks.
    void TearDown() override {
        ZOLVMainFormHooksReset();
        rukSceneHooks() = TRUKSceneHooks();
        rukFormsHooks() = TRUKFormsHooks();
        PlayerOnXServerFixture::TearDown();
    }
};

} // namespace mainformtest
