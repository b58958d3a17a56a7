/*
 * Checks that rtl::UpdateScope calls BeginUpdate when created and EndUpdate once when left, by
 * return or by exception. A recording target keeps the calls in order, so a missing or doubled one
 * shows. The later tests settle which exception the caller sees when EndUpdate itself raises.
 */
#include "platform/rtl/UpdateScope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the calls made on it; EndUpdate raises when told to.
struct TRecordingTarget {
    std::vector<std::string> calls;
    bool endRaises = false;

    void BeginUpdate() { calls.push_back("begin"); }
    void EndUpdate() {
        // Recorded before raising, so the list shows the call even when it fails.
        calls.push_back("end");
        if (endRaises) throw std::runtime_error("from EndUpdate");
    }
};

} // namespace

TEST(UpdateScope, EveryWayOutOfTheScopeEndsTheUpdateOnce) {
    TRecordingTarget target;
    auto returnsEarly = [&](bool early) {
        rtl::UpdateScope scope(target);
        if (early) return 1;
        return 2;
    };
    EXPECT_EQ(returnsEarly(true), 1);
    EXPECT_EQ(returnsEarly(false), 2);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"begin", "end", "begin", "end"}));

    target.calls.clear();
    // The scope is given a pointer here and a reference elsewhere, and both forms must behave
    // alike.
    EXPECT_THROW(
        {
            rtl::UpdateScope scope(&target);
            throw std::logic_error("from the body");
        },
        std::logic_error);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"begin", "end"}));
}

TEST(UpdateScope, AnEndUpdateThatRaisesReachesTheCallerUnlessAnotherExceptionIsLeaving) {
    TRecordingTarget target;
    target.endRaises = true;
    // The body is otherwise empty, so the exception can only come from leaving the scope. A
    // destructor that did not permit exceptions would end the program instead.
    EXPECT_THROW({ rtl::UpdateScope scope(target); }, std::runtime_error);

    // The body's exception is the one seen; the one from EndUpdate is dropped.
    target.calls.clear();
    std::string seen;
    try {
        rtl::UpdateScope scope(target);
        // The scope is left while this exception is unwinding the stack. A second one escaping
        // from the destructor then would call std::terminate.
        throw std::logic_error("from the body");
    } catch (const std::logic_error& e) {
        seen = e.what();
    } catch (const std::runtime_error& e) {
        seen = e.what();
    }
    EXPECT_EQ(seen, "from the body");
    EXPECT_EQ(target.calls, (std::vector<std::string>{"begin", "end"}));
}

TEST(UpdateScope, AScopeInsideAHandlerForAnotherExceptionStillPassesItsOwnOn) {
    // Already inside a catch block no exception is in flight: EndUpdate's own is passed on.
    TRecordingTarget target;
    target.endRaises = true;
    std::string seen;
    try {
        // Once caught, this exception is still the current one but no longer counts as uncaught,
        // so a scope that merely asked for a current exception would drop its own.
        throw std::logic_error("handled");
    } catch (const std::logic_error&) {
        try {
            rtl::UpdateScope scope(target);
        } catch (const std::runtime_error& e) {
            seen = e.what();
        }
    }
    EXPECT_EQ(seen, "from EndUpdate");
}
