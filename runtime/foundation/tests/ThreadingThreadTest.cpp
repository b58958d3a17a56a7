// The thread classes: ending on destruction, exceptions shown in the main thread, pausing.

#include "runtime/foundation/VUX.Threading.h"
#include "runtime/foundation/tests/ThreadingTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolv::testing::ShownExceptions;
constexpr DWORD kThreadWaitMs = zolv::testing::kThreadingTimeoutMs;

// Thread objects are freed with rtl::Free, so that they end before their members go.
struct FreeObject {
    void operator()(TObject* obj) const { rtl::Free(obj); }
};
// The arguments go on to the constructor of T through rtl::New. The returned pointer owns the
// thread, so a test that frees it early has to call release() first.
template <class T, class... A> std::unique_ptr<T, FreeObject> Started(A&&... args) {
    return std::unique_ptr<T, FreeObject>(rtl::New<T>(std::forward<A>(args)...));
}

// Runs `body` on its own thread; fails (and leaves the thread behind) when it does not end.
template <class F> void EndsWithin(DWORD ms, F body) {
    // The event is shared and the body copied into the thread, because after a time-out the
    // detached thread goes on running when this function has already returned.
    auto done = std::make_shared<TVUXEvent>();
    std::thread t([body, done] {
        body();
        done->Signal();
    });
    if (WaitForSyncObject(done->Handle(), ms)) {
        t.join();
    } else {
        t.detach();
        ADD_FAILURE() << "did not end within " << ms << " ms";
    }
}

class FnThread : public TVUXThread {
public:
    explicit FnThread(std::function<void(FnThread&)> body, bool suspended = false)
        : TVUXThread(suspended), body_(std::move(body)) {}
    std::atomic<int> executed{0};
    using TVUXThread::HandleException;

protected:
    void Execute() override {
        ++executed;
        body_(*this);
    }

private:
    std::function<void(FnThread&)> body_;
};

} // namespace

TEST(VUXThread, FreeingASuspendedThreadEndsItWithoutRunningTheBody) {
    auto* t = rtl::New<FnThread>([](FnThread&) {}, true);
    // The counter lives inside the thread object, so this pointer is good only until rtl::Free.
    std::atomic<int>* executed = &t->executed;
    EXPECT_EQ(executed->load(), 0);
    rtl::Free(t); // Terminate resumes it; it sees the request and ends
}

TEST(VUXThread, DestructionAsksTheBodyToEnd) {
    std::atomic<bool> sawTerminated{false};
    TVUXEvent running;
    auto t = Started<FnThread>([&](FnThread& self) {
        running.Signal();
        // Only a termination request ends this loop, so the zero wait below finds the thread still
        // running.
        while (!self.Terminated())
            Sleep(1);
        sawTerminated = true;
    });
    ASSERT_TRUE(running.WaitFor(kThreadWaitMs));
    EXPECT_FALSE(t->WaitFor(0));
    // rtl::Free returns only after the body has ended, which is why the flag can be checked on the
    // next line. Without release() the smart pointer would free the object a second time.
    rtl::Free(t.release());
    EXPECT_TRUE(sawTerminated.load());
}

TEST(VUXThread, ExceptionsAreShownOnceInTheMainThreadAndAbortNever) {
    ShownExceptions shown;
    auto raising = Started<FnThread>([](FnThread&) { throw EConvertError(u"bad number"); });
    EXPECT_TRUE(raising->WaitFor(kThreadWaitMs)); // serves the display request meanwhile
    // Abort raises the silent exception: it ends the body but adds no entry to the list.
    auto aborting = Started<FnThread>([](FnThread&) { Abort(); });
    EXPECT_TRUE(aborting->WaitFor(kThreadWaitMs));
    auto handled = Started<FnThread>([](FnThread& self) {
        try {
            throw std::runtime_error("caught by the body");
        } catch (...) {
            // An exception the body catches itself takes the same way to the display when handed
            // over inside the catch block.
            self.HandleException();
        }
    });
    EXPECT_TRUE(handled->WaitFor(kThreadWaitMs));

    auto list = shown.Shown();
    // Three threads raised, but the aborted one left nothing, so "caught by the body" is entry 1.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].className, "EConvertError");
    EXPECT_EQ(list[0].message, "bad number");
    EXPECT_EQ(list[0].thread, MainThreadID);
    EXPECT_EQ(list[1].message, "caught by the body");
    EXPECT_EQ(list[1].thread, MainThreadID);
}

TEST(VUXThread, IsAnUncountedInterface) {
    auto t = Started<FnThread>([](FnThread&) {});
    IUnknown* unk = nullptr;
    ASSERT_EQ(t->QueryInterface(IUnknown::IID, reinterpret_cast<void**>(&unk)), S_OK);
    // The count of -1 means that references keep nothing alive; the smart pointer stays the only
    // owner.
    EXPECT_EQ(unk->AddRef(), -1);
    EXPECT_EQ(unk->Release(), -1);
}

namespace {

class Stepper : public TVUXPauseableThread {
public:
    explicit Stepper(bool suspended = false) : TVUXPauseableThread(suspended) {}
    std::atomic<int> steps{0};
    // Auto-reset and initially unset: each successful wait uses up one signal, so every round of a
    // test waits for a new step.
    TVUXEvent stepped{false, false};
    std::atomic<bool> unpauseWhenTerminated{true};
    TVUXEvent paused{false, false};

    void SetPaused(bool value) override {
        // The pause is set before the signal. The other way round, a test could wake and unpause
        // first, and its unpause would then be overwritten.
        TVUXPauseableThread::SetPaused(value);
        if (value) paused.Signal();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            if (!CheckForPause(INFINITE)) break;
            ++steps;
            stepped.Signal();
        }
        // Starts as true, so a false seen by the test proves that this line ran and that an ended
        // thread reports no unpause.
        unpauseWhenTerminated = WaitForUnpause(0);
    }
};

} // namespace

TEST(PauseableThread, CreatedAndFreedAtOnceEndsPromptly) {
    EndsWithin(kThreadWaitMs, [] { rtl::Free(rtl::New<Stepper>()); });
    EndsWithin(kThreadWaitMs, [] { delete rtl::New<Stepper>(true); }); // a plain delete of one never started
    EndsWithin(kThreadWaitMs, [] { rtl::Free(rtl::New<Stepper>(true)); });
}

TEST(PauseableThread, SleepsUntilUnpaused) {
    auto t = Started<Stepper>();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(t->paused.WaitFor(kThreadWaitMs)); // it has paused itself and sleeps
        // Each unpause allows one step: in round 1 the count is 0, in round 3 it is 2.
        EXPECT_EQ(t->steps.load(), i - 1);
        t->SetPaused(false);
        ASSERT_TRUE(t->stepped.WaitFor(kThreadWaitMs));
    }
    ASSERT_TRUE(t->paused.WaitFor(kThreadWaitMs));
    EXPECT_TRUE(t->TerminateForce());
    EXPECT_FALSE(t->unpauseWhenTerminated.load());
    // The wake-up for termination may let a sleeper that was already waiting finish one step.
    EXPECT_GE(t->steps.load(), 3);
    EXPECT_LE(t->steps.load(), 4);
}

TEST(PauseableThread, TerminateForceWakesASleeperAndItsEndIsNotifiedOnce) {
    auto t = Started<Stepper>();
    std::atomic<int> notified{0};
    struct Counter : TObject {
        std::atomic<int>* n;
        void OnTerminate(TObject*) { ++*n; }
    } counter;
    counter.n = &notified;
    // Setting the handler after the start misses nothing, since the thread sleeps in its pause and
    // cannot end before TerminateForce.
    t->OnTerminate = TNotifyEvent(&counter, &Counter::OnTerminate);
    EXPECT_TRUE(t->TerminateForce());
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(notified.load(), 1);
    // Freed here while the handler's target still exists; freeing a finished thread must not
    // notify again.
    rtl::Free(t.release());
    EXPECT_EQ(notified.load(), 1);
}
