#pragma once
// The scripted steps of a menu's real run on a test's X server: each idle turn of the menu's
// loop puts the windows' paint on screen and runs the next step once the one before it is done;
// past the deadline the menu is closed, so a lost step fails the test instead of hanging it.

#include "runtime/controls/VUX.MenuBars.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WinUser.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct MenuXScript {
    std::vector<std::function<bool()>> steps;
    std::size_t next = 0;
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;

    // One idle turn of the loop of `menu` (none, or out of its loop: nothing to do).
    void Turn(TVUXMenuCustomPopupWindow* menu) {
        gdi::PresentThreadWindows();
        if (!menu || !menu->InMenuLoop()) return;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            menu->CloseMenu();
            return;
        }
        if (next < steps.size() && steps[next]()) ++next;
    }

    // Moves the pointer to (x, y), waits until the window core sees it there, then runs `open`
    // (the menu's loop) with these steps, and checks that they all ran in time.
    void Run(int x, int y, std::vector<std::function<bool()>> script, const std::function<void()>& open,
             const std::function<void()>& pump) {
        ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
        ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
            [&] {
                POINT p{};
                GetCursorPos(&p);
                return p.x == x && p.y == y;
            },
            15000, pump));
        steps = std::move(script);
        next = 0;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        open();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(next, steps.size());
    }
};
