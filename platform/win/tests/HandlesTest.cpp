/*
 * Checks the counting of handles to one kernel object, with a flag that shows when the object
 * dies, and how closed or unknown handles are refused.
 */
#include "platform/win/Handles.h"

#include <gtest/gtest.h>

namespace {
// Reports its life through a flag that belongs to the test and must outlive it.
struct Probe : win::KernelObject {
    explicit Probe(bool* alive) : alive(alive) { *alive = true; }
    ~Probe() override { *alive = false; }
    bool* alive;
};
} // namespace

TEST(Handles, ObjectLivesUntilItsLastHandleIsClosed) {
    bool alive = false;
    // The test keeps no shared_ptr of its own, so the flag follows the handles alone.
    HANDLE a = win::AddHandle(std::make_shared<Probe>(&alive));
    HANDLE b = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, 0, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(alive);
    EXPECT_NE(win::LookupHandleAs<Probe>(b), nullptr);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(alive);
}

TEST(Handles, StaleAndForeignHandlesAreRefused) {
    bool alive = false;
    HANDLE a = win::AddHandle(std::make_shared<Probe>(&alive));
    ASSERT_TRUE(CloseHandle(a));
    // Cleared so the error checked below comes from the failing close.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(win::LookupHandle(reinterpret_cast<HANDLE>(std::uintptr_t(0x12345))), nullptr);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}
