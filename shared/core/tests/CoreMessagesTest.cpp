/*
 * Drives a message dispatcher with hooks that log their calls, answer, throw, unhook or start
 * threads in the middle of a walk, then compares the order of calls and the final HRESULT.
 * Dispatcher tests get a fresh dispatcher and log from the fixture, while the last test uses the
 * process-wide one and must remove its hook again. In the tests where workers send, the main
 * thread has to wait through WaitForSyncObject, which lets it serve their calls. The helper tests
 * between them cover how values are copied into and out of sized buffers.
 */
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// A hook that logs its calls and answers with a fixed result (E_NOTIMPL leaves it alone).
class TTestHook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TTestHook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    TTestHook(std::vector<int>* log, int name, HRESULT answer, bool raise = false)
        : log_(log), name_(name), answer_(answer), raise_(raise) {}
    void CoreMessage(Cardinal, Integer, void*, HRESULT& result) override {
        // Logged before the throw, so a raising hook still shows up in the order of calls.
        log_->push_back(name_);
        calledOn = GetCurrentThreadId();
        if (raise_) throw std::runtime_error("hook failed");
        if (answer_ != E_NOTIMPL) result = answer_;
    }
    DWORD calledOn = 0;

private:
    std::vector<int>* log_;
    int name_;
    HRESULT answer_;
    bool raise_;
};

// Records what is written to property 4124 without answering.
class TWriteSpy : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TWriteSpy, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    explicit TWriteSpy(Integer* w) : w_(w) {}
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT&) override {
        // A param1 of 1 marks a write, with param2 pointing to the new value. The result is left
        // alone, so the property still counts as unanswered.
        if (message == 4124 && param1 == 1) *w_ = *static_cast<Integer*>(param2);
    }
    Integer* w_;
};

struct DispatcherTest : ::testing::Test {
    ComPtr<TZOLVCoreMessageDispatcher> d = rtl::New<TZOLVCoreMessageDispatcher>();
    std::vector<int> log;
    // The hooks keep a raw pointer to the fixture's log, so they must not be called after the test
    // has ended.
    ComPtr<TTestHook> Add(int name, HRESULT answer, bool raise = false) {
        ComPtr<TTestHook> h = rtl::New<TTestHook>(&log, name, answer, raise);
        EXPECT_EQ(d->Hook(h.Get()), S_OK);
        return h;
    }
};
} // namespace
ZOLV_CLASS_IMPL(TTestHook)
ZOLV_CLASS_IMPL(TWriteSpy)

TEST_F(DispatcherTest, CommandsAndPropertiesStopAtTheFirstAnswerNewestFirst) {
    struct Case {
        Cardinal id;
        // "first" is the answer of hook 1, the older one, and "second" that of hook 2, which is
        // called before it.
        HRESULT first, second, expected;
        std::vector<int> called;
    };
    // Commands and properties end at the first answer and give E_NOTIMPL without one. Events go
    // through all hooks, and a later answer replaces an earlier one: for 8212 hook 2 sets S_FALSE,
    // then hook 1 makes it E_FAIL. An event without an answer gives S_OK.
    const std::vector<Case> cases = {
        {15, S_OK, S_FALSE, S_FALSE, {2}},                // the later hook answers
        {15, S_OK, E_NOTIMPL, S_OK, {2, 1}},              // an unanswered command goes on
        {4097, E_FAIL, E_NOTIMPL, E_FAIL, {2, 1}},        // a property like a command
        {70000, E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, {2, 1}}, // nobody answers a registered name
        {8212, E_FAIL, S_FALSE, E_FAIL, {2, 1}},          // events reach every hook
        {8212, E_NOTIMPL, E_NOTIMPL, S_OK, {2, 1}},
    };
    for (const Case& c : cases) {
        // Hooks of the previous case would otherwise still be called and add to the log.
        d = rtl::New<TZOLVCoreMessageDispatcher>();
        log.clear();
        auto h1 = Add(1, c.first);
        auto h2 = Add(2, c.second);
        EXPECT_EQ(d->Send(c.id, 0, nullptr), c.expected) << c.id;
        EXPECT_EQ(log, c.called) << c.id;
    }
}

TEST_F(DispatcherTest, ARaisingHookIsSkipped) {
    auto h1 = Add(1, E_NOTIMPL);
    auto h2 = Add(2, E_NOTIMPL, true);
    auto h3 = Add(3, E_NOTIMPL);
    // The exception neither leaves Send nor counts as an answer: hook 1 is still reached after
    // hook 2 has thrown, and the command below stays E_NOTIMPL although its newest hook throws.
    EXPECT_EQ(d->Send(8193, 0, nullptr), S_OK);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    log.clear();
    auto h4 = Add(4, E_NOTIMPL, true);
    EXPECT_EQ(d->Send(20, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(DispatcherTest, UnhookAndNames) {
    auto h1 = Add(1, S_OK);
    ComPtr<TTestHook> stranger = rtl::New<TTestHook>(&log, 9, S_OK);
    EXPECT_EQ(d->Unhook(stranger.Get()), E_INVALIDARG);
    EXPECT_EQ(d->Unhook(h1.Get()), S_OK);
    EXPECT_EQ(d->Send(15, 0, nullptr), E_NOTIMPL);

    // Registered names get ids from 65536 upwards. A name is compared without regard to case, so
    // the third call returns the first id instead of 65538.
    EXPECT_EQ(d->New(u"ZOLV.Lyrics.Show"), 65536u);
    EXPECT_EQ(d->New(u"Other"), 65537u);
    EXPECT_EQ(d->New(u"zolv.lyrics.SHOW"), 65536u);
}

// Runs a procedure from inside its message.
class TActingHook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TActingHook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    std::function<void(TActingHook*)> act;
    int calls = 0;
    void CoreMessage(Cardinal, Integer, void*, HRESULT&) override {
        ++calls;
        if (act) act(this);
    }
};
ZOLV_CLASS_IMPL(TActingHook)

TEST_F(DispatcherTest, AHookUnhooksItselfAndOthersFromItsCallback) {
    auto first = Add(1, E_NOTIMPL);
    ComPtr<TActingHook> self = rtl::New<TActingHook>();
    // This hook is newer than "first" and therefore runs before it, which is what allows it to
    // remove "first" while that one is still due in the same walk.
    self->act = [&](TActingHook* h) {
        EXPECT_EQ(d->Unhook(h), S_OK);
        EXPECT_EQ(d->Unhook(first.Get()), S_OK); // not yet called: skipped
        auto late = Add(3, E_NOTIMPL);           // hooked during the walk: waits for the next one
    };
    ASSERT_EQ(d->Hook(self.Get()), S_OK);
    EXPECT_EQ(d->Send(8193, 0, nullptr), S_OK);
    EXPECT_EQ(self->calls, 1);
    EXPECT_TRUE(log.empty());
    // Only hook 3 is left. Its local pointer ended with the callback, so the dispatcher must hold
    // a reference of its own.
    EXPECT_EQ(d->Send(8193, 0, nullptr), S_OK);
    EXPECT_EQ(self->calls, 1);
    EXPECT_EQ(log, std::vector<int>{3});
}

// No lock is held while a hook runs: a hook may wait for a thread that hooks and unhooks.
TEST_F(DispatcherTest, AHookWaitsForAThreadThatUnhooksIt) {
    ComPtr<TActingHook> hook = rtl::New<TActingHook>();
    std::atomic<HRESULT> unhooked{E_FAIL};
    TVUXEvent done;
    std::thread worker; // joined after the walk, so a held lock fails the test instead of hanging it
    hook->act = [&](TActingHook* h) {
        // Both Add and Unhook have to finish while the main thread is still inside the hook; if
        // Send kept its lock during the call, the wait below would run out after 30 seconds.
        worker = std::thread([&, h] {
            auto other = Add(2, E_NOTIMPL);
            unhooked = d->Unhook(h);
            done.Signal();
        });
        EXPECT_TRUE(done.WaitFor(30000));
    };
    ASSERT_EQ(d->Hook(hook.Get()), S_OK);
    EXPECT_EQ(d->Send(8193, 0, nullptr), S_OK);
    worker.join();
    EXPECT_EQ(unhooked.load(), S_OK);
    // Hook 2 was added during the walk and is first called by the next Send.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(d->Send(8193, 0, nullptr), S_OK);
    EXPECT_EQ(hook->calls, 1);
    EXPECT_EQ(log, std::vector<int>{2});
}

TEST_F(DispatcherTest, AWorkersSendIsServedOnTheMainThread) {
    ASSERT_EQ(GetCurrentThreadId(), MainThreadID);
    auto h = Add(1, S_FALSE);
    TVUXEvent done;
    std::atomic<HRESULT> result{E_FAIL};
    std::thread worker([&] {
        result = d->Send(15, 0, nullptr);
        done.Signal();
    });
    // The worker's Send needs the main thread to run the hook. Joining the worker right away would
    // block both threads, so the join comes after this serving wait.
    EXPECT_TRUE(WaitForSyncObject(done.Handle(), 30000));
    worker.join();
    EXPECT_EQ(result.load(), S_FALSE);
    EXPECT_EQ(h->calledOn, MainThreadID);
}

// A hook that a worker's message reaches may wait for another worker that sends too: no lock of
// the senders is held while the hooks run.
TEST_F(DispatcherTest, AHookMayWaitForAnotherSendingWorker) {
    ComPtr<TActingHook> hook = rtl::New<TActingHook>();
    std::atomic<HRESULT> second{E_FAIL};
    TVUXEvent secondDone, firstDone;
    std::thread other; // joined after the walk: a held lock fails the wait below instead of hanging
    hook->act = [&](TActingHook* h) {
        // The second worker's message reaches this same hook while its first call is still
        // waiting. Returning here ends the nesting; another assignment to the running thread
        // object would terminate the process.
        if (h->calls != 1) return;
        other = std::thread([&] {
            second = d->Send(8193, 0, nullptr);
            secondDone.Signal();
        });
        EXPECT_TRUE(WaitForSyncObject(secondDone.Handle(), 30000));
    };
    ASSERT_EQ(d->Hook(hook.Get()), S_OK);
    std::atomic<HRESULT> first{E_FAIL};
    std::thread worker([&] {
        first = d->Send(8193, 0, nullptr);
        firstDone.Signal();
    });
    // Longer than the 30 seconds inside the hook, so a blocked inner wait is reported before this
    // one gives up.
    EXPECT_TRUE(WaitForSyncObject(firstDone.Handle(), 60000));
    worker.join();
    other.join();
    EXPECT_EQ(first.load(), S_OK);
    EXPECT_EQ(second.load(), S_OK);
    EXPECT_EQ(hook->calls, 2);
}

// --- Buffer helpers -----------------------------------------------------------------------------

TEST(CoreHelpers, TextIntoABufferIsCutOrZeroFilled) {
    char16_t buf[6];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // Sizes are in bytes: 10 bytes hold five characters. The text is cut to "abcde" without a
    // closing zero, and the sixth element shows that nothing is written beyond the given size.
    EXPECT_EQ(SafeSetValue(buf, 10, UnicodeString(u"abcdefg")), S_OK);
    EXPECT_EQ(UnicodeString(buf, 6), UnicodeString(u"abcde#"));
    EXPECT_EQ(SafeSetValue(buf, 10, UnicodeString(u"ab")), S_OK);
    // Built from a list because a plain literal would end at the first zero.
    EXPECT_EQ(UnicodeString(buf, 6), (UnicodeString{u'a', u'b', 0, 0, 0, u'#'}));
    EXPECT_EQ(SafeSetValue(nullptr, 10, UnicodeString(u"ab")), E_INVALIDARG);

    UnicodeString text;
    HRESULT hr;
    const char16_t src[] = u"abc";
    // Four bytes are two characters, so only "ab" is taken from the source.
    EXPECT_TRUE(SafeGetValue(src, 4, text, hr));
    EXPECT_EQ(text, u"ab");
}

TEST(CoreHelpers, SizedValuesAcceptOnlyTheirSize) {
    Integer i = 7;
    std::int64_t big = 0;
    HRESULT hr;
    // The target has 4 bytes but 8 are announced; a size that does not match exactly is refused
    // and the value stays untouched.
    EXPECT_EQ(SafeSetValue(&i, 8, Integer(3)), E_INVALIDARG);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(SafeSetValue(&big, 4, std::int64_t(3)), E_INVALIDARG);
    // Bit 40 lies outside a 32-bit value, so a copy of only half the bytes would be noticed.
    EXPECT_EQ(SafeSetValue(&big, 8, std::int64_t(1) << 40), S_OK);
    EXPECT_EQ(big, std::int64_t(1) << 40);
    EXPECT_EQ(SafeGetDefValue(nullptr, hr, Integer(5)), 5);
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(CoreHelpers, PropertyQueryReadsAndWrites) {
    HRESULT hr = E_FAIL;
    Integer buf = 0;
    // A first argument of 0 reads the property into the buffer, 1 takes the new value from it. The
    // return value is what the property holds afterwards, so a write without a buffer returns the
    // old 42 and reports the error in hr.
    EXPECT_EQ(cmruProcessPropertyQuery(0, &buf, hr, Integer(42)), 42);
    EXPECT_EQ(buf, 42);
    EXPECT_EQ(hr, S_OK);
    buf = 9;
    EXPECT_EQ(cmruProcessPropertyQuery(1, &buf, hr, Integer(42)), 9);
    EXPECT_EQ(cmruProcessPropertyQuery(1, nullptr, hr, Integer(42)), 42);
    EXPECT_EQ(hr, E_INVALIDARG);
}

// --- Routines through the process-wide core -----------------------------------------------------

TEST(CoreMessageRoutines, ToggleOfAnUnansweredPropertyWritesTrueAndFails) {
    Integer written = 0;
    ComPtr<TWriteSpy> spy = rtl::New<TWriteSpy>(&written);
    ASSERT_EQ(Core()->MessageDispatcher()->Hook(spy.Get()), S_OK);
    EXPECT_FALSE(CorePropertyToggle(4124));
    // True is written as -1. Since no hook answers the write either, the toggle reports failure
    // although the spy has seen the value.
    EXPECT_EQ(written, -1);
    EXPECT_EQ(CorePropertyGetValue(4124, Integer(77)), 77);
    // The dispatcher outlives this test and the spy points to a local variable, so it has to be
    // removed here.
    EXPECT_EQ(Core()->MessageDispatcher()->Unhook(spy.Get()), S_OK);
}
