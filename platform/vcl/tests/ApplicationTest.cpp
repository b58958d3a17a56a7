/*
 * Runs the application object's message loop on real queued messages and checks where exceptions
 * raised during dispatch end up. Captured swaps the exception display for a recorder, so it has to
 * be constructed before anything throws and must outlive the calls under test. Window messages
 * posted to a LambdaWindow trigger the throws, a change of handler and the termination, while a
 * second thread tests waking from the idle wait.
 */
#include "platform/vcl/Forms.h"

#include "platform/win/tests/WinTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/Threads.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vcl_application_test {

namespace {

// The installed lambda holds this, so the object must stay where it was constructed until its
// destructor puts the previous display back.
struct Captured {
    std::vector<std::string> shown;
    vcl::ExceptionDisplay old;
    Captured() {
        old = vcl::SetExceptionDisplay([this](const std::exception& e) {
            shown.push_back(vcl::ExceptionClassName(e) + ": " + e.what());
        });
    }
    ~Captured() { vcl::SetExceptionDisplay(old); }
};

TEST(Application, ShowExceptionGoesToTheDisplayAndEAbortIsSilent) {
    Captured cap;
    Application->ShowException(EConvertError(u"'x' is not a valid integer value"));
    Application->ShowException(EAbort());
    try {
        throw std::runtime_error("plain");
    } catch (...) {
        // No exception is passed in, so HandleException has to find the one in flight and must be
        // called inside the catch block.
        Application->HandleException(nullptr);
    }
    try {
        throw EAbort();
    } catch (...) {
        Application->HandleException(nullptr);
    }
    std::vector<std::string> want = {"EConvertError: 'x' is not a valid integer value",
                                     "runtime_error: plain"};
    EXPECT_EQ(cap.shown, want);
}

struct Handler : TObject {
    std::vector<std::string> seen;
    void OnEx(TObject*, const std::exception& e) { seen.push_back(e.what()); }
};

TEST(Application, RunHandlesMessagesShowsTheirExceptionsAndEndsOnTerminate) {
    Captured cap;
    TApplication app;
    Handler h;
    int idles = 0;
    // Manual-reset (second argument 1): the signal stays set even if the loop goes idle before the
    // thread starts waiting.
    HANDLE idled = CreateEventW(nullptr, 1, 0, nullptr);
    struct IdleCounter : TObject {
        int* n;
        HANDLE idled;
        void Idle(TObject*, bool& done) {
            ++*n;
            SetEvent(idled);
            done = true;
        }
    } counter;
    counter.n = &idles;
    counter.idled = idled;
    app.OnIdle = TIdleEvent(&counter, &IdleCounter::Idle);
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_USER + 1) throw EConvertError(u"bad");
        if (m.Msg == WM_USER + 2) {
            // Installed halfway through, so "bad" has already gone to the display while "second"
            // goes to the handler instead.
            app.OnException = TExceptionEvent(&h, &Handler::OnEx);
            throw std::runtime_error("second");
        }
        if (m.Msg == WM_USER + 3) app.Terminate();
        return false;
    });
    PostMessageW(w.hwnd(), WM_USER + 1, 0, 0);
    PostMessageW(w.hwnd(), WM_USER + 2, 0, 0);
    // From another thread once the loop has gone idle: the post must wake its wait.
    std::thread t([&] {
        WaitForSingleObject(idled, 30000);
        PostMessageW(w.hwnd(), WM_USER + 3, 0, 0);
    });
    app.Run();
    // The thread uses w and idled by reference, so it must finish before the handle is closed.
    t.join();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(cap.shown, std::vector<std::string>{"EConvertError: bad"});
    EXPECT_EQ(h.seen, std::vector<std::string>{"second"});
    EXPECT_GE(idles, 1);
    CloseHandle(idled);
    wintest::DrainQueue();
}

TEST(Application, ProcessMessagesHandlesWhatWaitsAndReturns) {
    int n = 0;
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_USER) ++n;
        return false;
    });
    for (int i = 0; i < 3; ++i)
        PostMessageW(w.hwnd(), WM_USER, 0, 0);
    // Must return once the three posted messages are handled, since nothing here terminates the
    // loop.
    Application->ProcessMessages();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Application->MainThreadID(), MainThreadID);
}

} // namespace

} // namespace vcl_application_test
