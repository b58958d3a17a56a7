// The hook libraries as the player loads them, on the headless back end's raw input: what the
// target window is sent, what an answer passes on to older hooks, the fallback without raw input
// and the give-up of a send to a window that does not answer.

#include "platform/win/WinMediaKeys.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hooks_headless_test {

using HookExport = BOOL (*)(BOOL enable, HWND window, UINT* message);

// The handle is never closed, so the library and its static hook state stay loaded from one test
// to the next. Null means that the file or the symbol was not found.
HookExport Load(const char* file, const char* name) {
    void* lib = dlopen((std::string(ZOLV_DIST_DIR) + "/System/" + file).c_str(), RTLD_NOW);
    return lib ? reinterpret_cast<HookExport>(dlsym(lib, name)) : nullptr;
}

struct Received {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// The target window's record, on the test thread.
std::vector<Received> g_got;
// Zero until a library has handed out its message number; the target then treats every message as
// an ordinary one, WM_NULL included.
UINT g_message = 0;
LRESULT g_answer = 0;
std::vector<LRESULT> g_answers; // one per message, then g_answer

LRESULT Target(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_message && msg == g_message) {
        g_got.push_back({msg, w, l});
        if (!g_answers.empty())
            return std::exchange(g_answers.front(), 0), g_answers.erase(g_answers.begin()), 1;
        return g_answer;
    }
    return DefWindowProcW(h, msg, w, l);
}

// An older low-level hook: sees what the library passes on.
std::vector<std::pair<WPARAM, DWORD>> g_passed;
// Hooks run from the newest to the oldest, so this one sees an event when the library, installed
// after it, calls the next hook. It ends the chain itself.
LRESULT OlderKeys(int code, WPARAM w, LPARAM l) {
    g_passed.push_back({w, reinterpret_cast<KBDLLHOOKSTRUCT*>(l)->vkCode});
    return 0;
}
LRESULT OlderMouse(int code, WPARAM w, LPARAM l) {
    g_passed.push_back({w, reinterpret_cast<MSLLHOOKSTRUCT*>(l)->mouseData});
    return 0;
}

// The low-level hooks run on this thread while it retrieves messages, so an injected event has no
// effect on the records before this is called.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class HookLibraries : public ::testing::Test {
protected:
    // The records are globals and outlive a test, so they are emptied here. Registering the class
    // again in a later test fails harmlessly; the check on the window is what counts.
    void SetUp() override {
        keys_ = Load("zolv_mediakeys.so", "ZOLVKeyboardHook");
        mouse_ = Load("zolv_mousehook.so", "ZOLVMouseHook");
        ASSERT_TRUE(keys_ && mouse_) << dlerror();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Target;
        wc.lpszClassName = u"ZolvHookTarget";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"ZolvHookTarget", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_TRUE(hwnd_);
        backend_ = win::GetHeadlessBackend();
        ASSERT_TRUE(backend_);
        g_got.clear();
        g_passed.clear();
        g_answers.clear();
        g_answer = 0;
    }
    void TearDown() override {
        if (older_) UnhookWindowsHookEx(older_);
        if (hwnd_) DestroyWindow(hwnd_);
        // The back end is shared by the tests, so a test that turned raw input off must not leave
        // it so.
        backend_->SetRawInputAvailable(true);
        g_message = 0;
    }
    void Key(UINT vk, bool down) {
        backend_->InjectRawKey(vk, down);
        Pump();
    }
    HookExport keys_ = nullptr, mouse_ = nullptr;
    HWND hwnd_ = nullptr;
    HHOOK older_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> backend_;
};

TEST_F(HookLibraries, KeysCarryTheirReleaseFlagAndTheModifiersHeldAtTheEvent) {
    // The expected lParam is the key plus the modifier bits: Ctrl 0x4000 and Shift 0x2000 with key
    // 0xB3 make 0x60B3. The release carries them too, as the modifiers go up after it. Two Windows
    // keys set the one bit 0x10000. 0xB8 is 18 above 0xA6, just past the range.
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, bool>> keys;
        std::vector<std::pair<WPARAM, LPARAM>> sent;
    } cases[] = {
        {"ctrl+shift+play",
         {{0xA2, true}, {0xA0, true}, {0xB3, true}, {0xB3, false}, {0xA0, false}, {0xA2, false}},
         {{0, 0x60B3}, {1, 0x60B3}}},
        {"alt+volume up",
         {{0xA4, true}, {0xAF, true}, {0xAF, false}, {0xA4, false}},
         {{0, 0x80AF}, {1, 0x80AF}}},
        {"both windows keys",
         {{0x5B, true}, {0x5C, true}, {0xB0, true}, {0x5C, false}, {0x5B, false}},
         {{0, 0x100B0}}},
        {"the ends of the range", {{0xA6, true}, {0xB7, true}}, {{0, 0xA6}, {0, 0xB7}}},
        {"right alt and 0xB8 are no media keys",
         {{0xA5, true}, {0xA5, false}, {0xB8, true}, {0xB8, false}},
         {}},
    };
    UINT message = 0;
    ASSERT_EQ(keys_(1, hwnd_, &message), -1);
    ASSERT_NE(message, 0u);
    g_message = message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_got.clear();
        for (auto [vk, down] : c.keys)
            Key(vk, down);
        std::vector<std::pair<WPARAM, LPARAM>> sent;
        for (auto& r : g_got)
            sent.push_back({r.w, r.l});
        EXPECT_EQ(sent, c.sent);
    }
    // A non-zero result means that a hook was removed. The tests disable what they enabled because
    // the library's state outlives them.
    EXPECT_NE(keys_(0, nullptr, nullptr), 0);
}

TEST_F(HookLibraries, OnlyAnAnswerOfOneKeepsTheEventFromOlderHooks) {
    // Must come before the enable: a hook installed later would run ahead of the library's and see
    // every event.
    older_ = SetWindowsHookExW(WH_KEYBOARD_LL, &OlderKeys, nullptr, 0);
    ASSERT_TRUE(older_);
    ASSERT_EQ(keys_(1, hwnd_, &g_message), -1);
    // 2 and -1 are there to show that a non-zero answer is not enough; the library compares with
    // exactly 1.
    for (LRESULT answer : {LRESULT(1), LRESULT(2), LRESULT(-1), LRESULT(0)}) {
        SCOPED_TRACE(answer);
        g_passed.clear();
        g_answer = answer;
        Key(0xB3, true);
        EXPECT_EQ(g_passed.size(), answer == 1 ? 0u : 1u);
    }
    // Press and release are judged apart: taken press, passed release.
    g_passed.clear();
    // The press uses up this one entry, and the release then falls back to the answer 0.
    g_answers = {1};
    g_answer = 0;
    Key(0xB2, true);
    Key(0xB2, false);
    ASSERT_EQ(g_passed.size(), 1u);
    EXPECT_EQ(g_passed[0], (std::pair<WPARAM, DWORD>{WM_KEYUP, 0xB2}));
    // Keys outside the range reach the older hook without a message.
    g_got.clear();
    // 0x41 lies below the range; the library's unsigned subtraction of 0xA6 wraps to a huge
    // number, so its single comparison rejects it.
    Key(0x41, true);
    EXPECT_TRUE(g_got.empty());
    EXPECT_EQ(g_passed.back().second, 0x41u);
    EXPECT_NE(keys_(0, nullptr, nullptr), 0);
    // Off: nothing is sent any more, and a second disable removes nothing.
    g_got.clear();
    // The message number is still set here, so a wrongly sent message would be recorded.
    Key(0xB3, true);
    EXPECT_TRUE(g_got.empty());
    EXPECT_EQ(keys_(0, nullptr, nullptr), 0);
}

TEST_F(HookLibraries, TheWheelSendsItsMouseDataAndNothingElseIsSent) {
    older_ = SetWindowsHookExW(WH_MOUSE_LL, &OlderMouse, nullptr, 0);
    ASSERT_TRUE(older_);
    ASSERT_EQ(mouse_(1, hwnd_, &g_message), -1);
    // Six presses: wheel down, wheel up, the two sideways turns, then left and right. The target
    // answers 0, so all six go on to the older hook, while two are sent.
    for (int button : {5, 4, 6, 7, 1, 3})
        backend_->InjectRawButton(button), Pump();
    ASSERT_EQ(g_got.size(), 2u);
    // The high word 0xFF88 is -120 as a signed 16-bit number, and 0x0078 below is +120. The 32-bit
    // value is widened without its sign, so the upper half of wParam stays zero.
    EXPECT_EQ(g_got[0].w, WPARAM(0xFF880000u)); // one notch towards the user
    EXPECT_EQ(g_got[1].w, WPARAM(0x00780000u));
    EXPECT_EQ(g_got[0].l, 0);
    ASSERT_EQ(g_passed.size(), 6u);
    // Index 2 is the first sideways turn, after the two wheel turns; the library passes it on
    // without a message.
    EXPECT_EQ(g_passed[2], (std::pair<WPARAM, DWORD>{WM_MOUSEHWHEEL, 0xFF880000u}));
    EXPECT_EQ(g_passed[4].first, WPARAM(WM_LBUTTONDOWN));
    EXPECT_NE(mouse_(0, nullptr, nullptr), 0);
    EXPECT_EQ(mouse_(0, nullptr, nullptr), 0);
}

TEST_F(HookLibraries, WithoutRawInputTheKeysAreGrabbedAndTheWheelCannotBeHooked) {
    backend_->SetRawInputAvailable(false);
    UINT message = 0;
    EXPECT_EQ(mouse_(1, hwnd_, &message), 0);
    // The export writes the number after the hook is installed, so a failed enable leaves the
    // caller's variable alone.
    EXPECT_EQ(message, 0u);
    ASSERT_EQ(keys_(1, hwnd_, &g_message), -1);
    EXPECT_TRUE(backend_->HotkeyGrabbed(0, 0xB3));
    EXPECT_TRUE(backend_->HotkeyGrabbed(0, 0xA6));
    backend_->InjectHotkey(0, 0xB3);
    // The last argument marks a release, which arrives as wParam 1 like one from raw input.
    backend_->InjectHotkey(0, 0xB3, true);
    Pump();
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].w, 0u);
    EXPECT_EQ(g_got[0].l, 0xB3);
    EXPECT_EQ(g_got[1].w, 1u);
    EXPECT_NE(keys_(0, nullptr, nullptr), 0);
    EXPECT_FALSE(backend_->HotkeyGrabbed(0, 0xB3));
}

// A target on another thread that holds each message until the test lets it go: the hook's send
// gives up first, however slow the machine, and only the lower bound of its wait is checked.
struct SlowTarget {
    std::mutex m;
    std::condition_variable cv;
    // One permit lets one held message return; this count and the list below are guarded by the
    // mutex.
    int permits = 0;
    std::vector<std::uintptr_t> seen; // wParam ^ lParam of each message handled
    UINT keyMsg = 0, wheelMsg = 0;
};
SlowTarget* g_slow = nullptr;

LRESULT Slow(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The test for zero keeps WM_NULL from matching a message number that is not set yet.
    if (g_slow && msg && (msg == g_slow->keyMsg || msg == g_slow->wheelMsg)) {
        std::unique_lock<std::mutex> g(g_slow->m);
        // A key press has wParam 0 and a wheel turn lParam 0, so the combination is simply the
        // part that matters: 0xB0 for the key, 0x00780000 for the wheel.
        g_slow->seen.push_back(std::uintptr_t(w) ^ std::uintptr_t(l));
        g_slow->cv.wait(g, [] { return g_slow->permits > 0; });
        --g_slow->permits;
        return 1;
    }
    return DefWindowProcW(h, msg, w, l);
}

TEST_F(HookLibraries, ASendToAWindowThatDoesNotAnswerGivesUpAndTheNextEventIsDelivered) {
    SlowTarget slow;
    g_slow = &slow;
    std::atomic<HWND> target{nullptr};
    std::atomic<bool> stop{false};
    // The window is created on this thread so that the hook's send has to cross threads and can
    // time out; on the test thread the procedure would be called directly.
    std::thread owner([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Slow;
        wc.lpszClassName = u"ZolvSlowTarget";
        RegisterClassW(&wc);
        target = CreateWindowExW(0, u"ZolvSlowTarget", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        while (!stop) {
            MsgWaitForMultipleObjects(0, nullptr, 0, 20, QS_ALLINPUT);
            Pump();
        }
        DestroyWindow(target);
    });
    while (!target)
        std::this_thread::yield();
    // The lower bounds are the time-outs the libraries pass to their sends, 1000 ms for a key and
    // 100 ms for the wheel.
    struct Case {
        const char* name;
        int kind;
        std::function<void(bool first)> event;
        std::uintptr_t second; // what the window sees of the second event
        long minMs;
    } cases[] = {
        {"key", WH_KEYBOARD_LL, [&](bool first) { Key(first ? 0xB3 : 0xB0, true); }, 0xB0, 1000},
        {"wheel", WH_MOUSE_LL, [&](bool first) { backend_->InjectRawButton(first ? 5 : 4), Pump(); },
         0x00780000, 100},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        older_ = SetWindowsHookExW(c.kind, c.kind == WH_KEYBOARD_LL ? &OlderKeys : &OlderMouse, nullptr, 0);
        HookExport lib = c.kind == WH_KEYBOARD_LL ? keys_ : mouse_;
        ASSERT_EQ(lib(1, target, c.kind == WH_KEYBOARD_LL ? &slow.keyMsg : &slow.wheelMsg), -1);
        g_passed.clear();
        const auto t0 = std::chrono::steady_clock::now();
        // The hook runs inside this call, on the test thread, so it returns after the send has
        // given up.
        c.event(true);
        const long waited =
            long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                     .count());
        EXPECT_GE(waited, c.minMs);
        EXPECT_EQ(g_passed.size(), 1u); // given up: the event went on
        {
            std::lock_guard<std::mutex> g(slow.m);
            // Both permits are given before the second event; with one, the held message would use
            // it and the next would wait in turn.
            slow.permits += 2; // the held message, and the next one at once
        }
        slow.cv.notify_all();
        c.event(false);
        bool delivered = false;
        // Polls for up to 5 s, as the list is filled on the owner thread; the test then doesn't
        // depend on the second send being answered within its time-out.
        for (int i = 0; i < 500 && !delivered; ++i) {
            {
                std::lock_guard<std::mutex> g(slow.m);
                delivered = std::find(slow.seen.begin(), slow.seen.end(), c.second) != slow.seen.end();
            }
            if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(delivered);
        EXPECT_NE(lib(0, nullptr, nullptr), 0);
        // Leaves no hook of this kind for the next case, and null in the member keeps TearDown
        // from removing it twice.
        UnhookWindowsHookEx(std::exchange(older_, nullptr));
    }
    stop = true;
    // The owner's window procedure reads the global and the local record behind it, so the thread
    // must end before either goes away.
    owner.join();
    g_slow = nullptr;
}

} // namespace hooks_headless_test
