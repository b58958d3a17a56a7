#include "platform/rtl/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

// A failing clean-up reaches the caller on a normal way out; while the scope unwinds, the
// exception that ends it is the one that arrives.
TEST(ScopeExit, AFailingCleanUpNeverHidesTheExceptionThatEndsTheScope) {
    EXPECT_THROW({ rtl::ScopeExit done([] { throw std::logic_error("clean-up"); }); }, std::logic_error);
    try {
        rtl::ScopeExit done([] { throw std::logic_error("clean-up"); });
        throw std::runtime_error("work");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "work");
    } catch (...) {
        ADD_FAILURE() << "the clean-up's exception replaced the work's";
    }
}
