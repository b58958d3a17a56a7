#include "platform/rtl/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ScopeExit, RunsOnceOnEveryWayOutUnlessReleased) {
    int runs = 0;
    {
        rtl::ScopeExit done([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(
        {
            rtl::ScopeExit done([&] { ++runs; });
            throw std::runtime_error("out");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);
    {
        rtl::ScopeExit done([&] { ++runs; });
        done.Release();
    }
    EXPECT_EQ(runs, 2);
}
