// The built-in services as a started core offers them: configuration, localization, threading,
// version, and the HTTP client against a real HTTP server on loopback.
#include "shared/core/ZOLV.Core.Services.Http.h"
#include "shared/core/ZOLV.Core.Services.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {
namespace fs = std::filesystem;
using zolv::testing::HttpResponse;
using zolv::testing::HttpTestConnection;
using zolv::testing::HttpTestRequest;
using zolv::testing::HttpTestServer;

UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}

// Starts a core on a program folder of the test's own. Its files and the program path have to be
// in place before Initialize, since the tests expect the started core to know them.
struct ServicesTest : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();

    void SetUp() override {
        MessageWindow(); // made in the main thread, before any worker needs it
        ConfigSetProgramPath(U(program.string()) + u"/");
        fs::create_directories(program / "Langs");
        zolv::testing::WriteFileBytes(program / "Langs/English.lng",
                                      "[File]\r\nName=English\r\n[MSG]\r\n5=a|b|c\r\n");
        zolv::testing::WriteFileBytes(program / "ZOLV3.ini", "[System]\r\nUserMode=0\r\n");
        core->Initialize();
    }
    // Finalize comes before the core is destroyed, and the process-wide program path is cleared
    // last. A test may have finalized the core already, so a second call has to do no harm.
    void TearDown() override {
        core->Finalize();
        core.reset();
        ConfigSetProgramPath(UnicodeString());
    }
    // A failed query is only recorded and yields an empty pointer; callers assert on it before
    // they use the service.
    template <class I> ComPtr<I> Service() {
        ComPtr<I> s;
        EXPECT_EQ(core->QueryInterface(I::IID, s.ReleaseAndGetAddressOf()), S_OK);
        return s;
    }
};

// Remembers the hooks' view of the events.
class TEventHook : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TEventHook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Notes the message id and leaves the result alone, so the hook does not change the outcome of
    // what it watches.
    void CoreMessage(Cardinal message, Integer, void*, HRESULT&) override { messages.push_back(message); }
    std::vector<Cardinal> messages;
};
} // namespace
ZOLV_CLASS_IMPL(TEventHook)

TEST_F(ServicesTest, TheConfigurationServiceWorksOnTheMainConfigurationInTheMainThreadOnly) {
    ComPtr<IZOLVServiceConfig> config = Service<IZOLVServiceConfig>();
    ASSERT_TRUE(config);
    // The text before the backslash is the section, the text after it the key.
    ComPtr<IZOLVString> path = MakeStringAdapter(u"Plugin\\Volume");
    ASSERT_EQ(config->SetValueAsInt32(path.Get(), 42), S_OK);
    // Read through the global object before anything is flushed, so the service must work on that
    // object and not on a copy of its own.
    EXPECT_EQ(GlobalConfig()->ReadInteger(u"Plugin", u"Volume", 0), 42);
    Integer read = 0;
    EXPECT_EQ(config->GetValueAsInt32(path.Get(), &read), S_OK);
    EXPECT_EQ(read, 42);

    // Both start as success, so the refusals below must come from the calls. The thread is joined
    // in the same statement, which keeps the captured locals alive for it.
    HRESULT fromWorker = S_OK, flushFromWorker = S_OK;
    std::thread([&] {
        Integer value = 0;
        fromWorker = config->GetValueAsInt32(path.Get(), &value);
        flushFromWorker = config->FlushCache();
    }).join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);
    EXPECT_EQ(flushFromWorker, E_ACCESSDENIED);

    ASSERT_EQ(config->FlushCache(), S_OK);
    // A separate object reads the file again, so the value must have reached the disk and not just
    // the cache.
    TVUXIniFile saved(GlobalConfig()->FileName());
    EXPECT_EQ(saved.ReadInteger(u"Plugin", u"Volume", 0), 42);
}

TEST_F(ServicesTest, TheLocalizationServiceCutsPartsAndTellsOfLanguageChanges) {
    ComPtr<IZOLVServiceMUI> mui = Service<IZOLVServiceMUI>();
    ASSERT_TRUE(mui);
    ComPtr<IZOLVString> name;
    ASSERT_EQ(mui->GetName(name.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(name.Get()), u"English");

    struct Case {
        const char16_t* path;
        int32_t part;
        HRESULT result;
        const char16_t* text;
    };
    // Parts count from 0, so part 1 of "a|b|c" is "b", and -1 asks for the whole text. A part or
    // key that does not exist is no error and gives an empty text; a part below -1, or a path
    // without a section or without a key, is refused.
    for (const Case& c :
         {Case{u"MSG\\5", 1, S_OK, u"b"}, Case{u"MSG\\5", -1, S_OK, u"a|b|c"}, Case{u"MSG\\5", 7, S_OK, u""},
          Case{u"MSG\\9", -1, S_OK, u""}, Case{u"MSG\\5", -2, E_INVALIDARG, u""},
          Case{u"MSG", 0, E_INVALIDARG, u""}, Case{u"\\5", 0, E_INVALIDARG, u""}}) {
        ComPtr<IZOLVString> value;
        EXPECT_EQ(mui->GetValuePart(MakeStringAdapter(c.path).Get(), c.part, value.Out()), c.result)
            << rtl::Utf16ToUtf8(c.path);
        EXPECT_EQ(TZOLVStringHelper::GetData(value.Get()), c.text) << rtl::Utf16ToUtf8(c.path);
    }
    // Preset to success, so the worker's refusal has to be written by the call itself.
    HRESULT fromWorker = S_OK;
    std::thread([&] {
        ComPtr<IZOLVString> value;
        fromWorker = mui->GetValue(MakeStringAdapter(u"MSG\\5").Get(), value.Out());
    }).join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);

    ComPtr<TEventHook> hook = rtl::New<TEventHook>();
    core->MessageDispatcher()->Hook(hook.Get());
    zolv::testing::WriteFileBytes(program / "Langs/Czech.lng", "[File]\r\nName=Czech\r\n");
    LangFile()->LoadFromFile(u"Czech.lng");
    // Exactly one event per loaded language: a second listener or a repeated announcement would
    // raise the count.
    EXPECT_EQ(std::count(hook->messages.begin(), hook->messages.end(), evt::LanguageChanged), 1);
    core->MessageDispatcher()->Unhook(hook.Get());

    // A finished core's service no longer listens.
    mui = nullptr;
    // TearDown finalizes once more after this. The language file outlives the core, so loading
    // another one now would reach the service if it were still listening.
    core->Finalize();
    LangFile()->LoadFromFile(u"English.lng");
}

namespace {
// A task that reports its thread and what its owner says; it can wait to be cancelled, or call
// something else first.
class TProbeTask : public TInterfacedObject, public IZOLVTask, public IZOLVTaskPriority {
    ZOLV_CLASS(TProbeTask, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVTask, IZOLVTaskPriority)
public:
    explicit TProbeTask(bool waitForCancel = false) : waitForCancel_(waitForCancel) {}
    // The thread id is stored before "started" is signalled and the cancel state before "done", so
    // whoever has waited for an event may read what was stored ahead of it.
    void Execute(IZOLVTaskOwner* owner) override {
        thread = GetCurrentThreadId();
        started.Signal();
        if (first) first();
        // A task made with waitForCancel ends only once its owner has been cancelled; polling with
        // a short sleep keeps it from using up a processor.
        while (waitForCancel_ && !owner->IsCanceled())
            Sleep(1);
        canceled = owner->IsCanceled() != 0;
        done.Signal();
    }
    int32_t GetPriority() override { return ZOLV_TASK_PRIORITY_HIGH; }
    std::function<void()> first;
    std::atomic<DWORD> thread{0};
    std::atomic<bool> canceled{false};
    TVUXEvent started, done;

private:
    bool waitForCancel_;
};
} // namespace
ZOLV_CLASS_IMPL(TProbeTask)

TEST_F(ServicesTest, TheThreadingServiceRunsTasksOnThePoolAndOnTheMainThread) {
    ComPtr<IZOLVServiceThreadPool> pool = Service<IZOLVServiceThreadPool>();
    ComPtr<IZOLVServiceSynchronizer> sync = Service<IZOLVServiceSynchronizer>();
    ASSERT_TRUE(pool && sync);
    // Starts non-zero to show that a refused Execute resets the handle to 0.
    uint32_t handle = 7;
    EXPECT_EQ(pool->Execute(nullptr, &handle), E_INVALIDARG);
    EXPECT_EQ(handle, 0u);

    // The task waits for a call in the main thread, which WaitFor keeps serving: so the task is
    // still there when WaitFor looks for it.
    ComPtr<TProbeTask> inMain = rtl::New<TProbeTask>();
    ComPtr<TProbeTask> task = rtl::New<TProbeTask>();
    HRESULT fromPool = E_FAIL;
    // Asks to wait, so the pool thread stays here until inMain has run on the main thread.
    task->first = [&] { fromPool = sync->ExecuteInMainThread(inMain.Get(), ZOLV_TRUE); };
    ASSERT_EQ(pool->Execute(task.Get(), &handle), S_OK);
    EXPECT_NE(handle, 0u);
    // The main thread waits here and has to serve the queued call at the same time; a plain wait
    // would leave both threads waiting for each other.
    EXPECT_EQ(pool->WaitFor(handle), S_OK);
    // "done" is signalled after the task's first step, so fromPool has its final value once this
    // wait succeeds.
    EXPECT_TRUE(task->done.WaitFor(10000));
    EXPECT_NE(task->thread.load(), MainThreadID);
    EXPECT_FALSE(task->canceled);
    EXPECT_EQ(fromPool, S_OK);
    EXPECT_EQ(inMain->thread.load(), MainThreadID);

    ComPtr<TProbeTask> cancelled = rtl::New<TProbeTask>(true);
    ASSERT_EQ(pool->Execute(cancelled.Get(), &handle), S_OK);
    // Makes sure that the task is already running, so that Cancel meets a working task and not a
    // queued one.
    ASSERT_TRUE(cancelled->started.WaitFor(10000));
    // With the wait flag Cancel returns only after the task has ended, which is why its flag can
    // be read without waiting for "done".
    EXPECT_EQ(pool->Cancel(handle, ZOLV_TASK_CANCEL_WAIT), S_OK);
    EXPECT_TRUE(cancelled->canceled);
    // The handle of an ended task is no longer known, so cancelling it and waiting for it are both
    // refused.
    EXPECT_EQ(pool->Cancel(handle, 0), E_INVALIDARG);
    EXPECT_EQ(pool->WaitFor(handle), E_INVALIDARG);
    EXPECT_EQ(sync->ExecuteInMainThread(nullptr, ZOLV_TRUE), E_INVALIDARG);
}

TEST_F(ServicesTest, TheVersionServiceDescribesThisBuild) {
    ComPtr<IZOLVServiceVersionInfo> version = Service<IZOLVServiceVersionInfo>();
    ASSERT_TRUE(version);
    // The date is packed as year * 65536 + month * 256 + day: 2026 * 65536 = 132775936, plus 12 *
    // 256 = 3072, plus 15.
    EXPECT_EQ(version->GetBuildDate(), 132779023); // 2026-12-15
    EXPECT_EQ(version->GetBuildState(), 0);
    EXPECT_EQ(version->GetBuildNumber(), 1000);
    EXPECT_EQ(version->GetVersionID(), 3601);
    ComPtr<IZOLVString> text;
    ASSERT_EQ(version->FormatInfo(text.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(text.Get()), u"v3.60, build 1000");
    // The state comes from words inside the prefix: digits around them do not matter, "rc" is
    // found in either case, and it wins over "Beta" when both occur. An empty prefix gives 0.
    for (auto [prefix, state] : {std::pair{u"rc2", 1}, std::pair{u"Beta", 2}, std::pair{u"alpha 3", 3},
                                 std::pair{u"Beta RC", 1}, std::pair{u"", 0}})
        EXPECT_EQ(TZOLVCoreServiceVersion::BuildStateOf(prefix), state);
}

// --- HTTP client ------------------------------------------------------------------------------

namespace {
class TEvents : public TInterfacedObject, public IZOLVHTTPClientEvents {
    ZOLV_CLASS(TEvents, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVHTTPClientEvents)
public:
    void AcceptContent(IZOLVString* contentType, int64_t size, ZOLV_BOOL* allow) override {
        // Starts true and can only turn false: one call from another thread is enough and later
        // calls cannot hide it.
        onMainThread = onMainThread && GetCurrentThreadId() == MainThreadID;
        type = rtl::Utf16ToUtf8(TZOLVStringHelper::GetData(contentType));
        announced = size;
        *allow = accept ? ZOLV_TRUE : ZOLV_FALSE;
    }
    void RequestComplete(IZOLVErrorInfo* info, ZOLV_BOOL wasCanceled) override {
        onMainThread = onMainThread && GetCurrentThreadId() == MainThreadID;
        canceled = wasCanceled != 0;
        // Without error information the code stays 0 and the text empty, which the tests for
        // successful requests rely on.
        if (info) {
            ComPtr<IZOLVString> message, details;
            info->GetInfo(&code, message.Out(), details.Out());
            ComPtr<IZOLVString> formatted;
            info->GetInfoFormatted(formatted.Out());
            error = rtl::Utf16ToUtf8(TZOLVStringHelper::GetData(formatted.Get()));
        }
        // Signalled last, after the fields above are filled in, because the tests read them as
        // soon as their wait ends.
        completed.Signal();
    }
    void RequestProgress(int64_t downloaded, int64_t total) override {
        progress.push_back(std::to_string(downloaded) + "/" + std::to_string(total));
    }
    bool accept = true;
    bool onMainThread = true;
    bool canceled = false;
    int32_t code = 0;
    std::string type, error;
    // Stays -1 as long as AcceptContent has not been called.
    int64_t announced = -1;
    std::vector<std::string> progress;
    TVUXEvent completed;
};

// Adds the HTTP client, one set of events and a memory stream for the answer. "completed" is
// signalled by the first request and the fields keep its results, so a second request in the same
// test brings its own events object.
struct HttpServiceTest : ServicesTest {
    ComPtr<IZOLVServiceHTTPClient> http;
    ComPtr<TEvents> events = rtl::New<TEvents>();
    ComPtr<TZOLVMemoryStreamAdapter> answerObj = rtl::New<TZOLVMemoryStreamAdapter>();
    // A borrowed pointer into answerObj, which therefore has to be declared before it and must
    // live as long as requests write to it.
    IZOLVStream* answer = static_cast<IZOLVMemoryStream*>(answerObj.Get());
    void SetUp() override {
        ServicesTest::SetUp();
        http = Service<IZOLVServiceHTTPClient>();
        ASSERT_TRUE(http);
    }
    void TearDown() override {
        // The service is given back before the base class finalizes and destroys the core it came
        // from.
        http = nullptr;
        ServicesTest::TearDown();
    }
    // Events arrive as calls on the main thread, so the wait has to serve them; waiting on the
    // event alone would hold back the very call that signals it.
    bool Completed() { return WaitForSyncObject(events->completed.Handle(), 15000); }
    std::string Answer() {
        TMemoryStream* m = answerObj->Memory();
        // Built with an explicit length, so zero bytes in a body do not cut the answer short.
        return std::string(static_cast<const char*>(m->Memory()), static_cast<std::size_t>(m->Size()));
    }
};
} // namespace
ZOLV_CLASS_IMPL(TEvents)

TEST_F(HttpServiceTest, GetWritesTheBodyAndCallsTheEventsOnTheMainThread) {
    HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {"Content-Type: text/plain"}, "hello world"));
    });
    uint32_t task = 0;
    // Without the wait flag Get returns at once with a task id, and the results may be read only
    // after Completed.
    ASSERT_EQ(
        http->Get(MakeStringAdapter(U(server.Url("/a"))).Get(), 0, answer, events.Get(), nullptr, &task),
        S_OK);
    EXPECT_NE(task, 0u);
    ASSERT_TRUE(Completed());
    EXPECT_EQ(Answer(), "hello world");
    EXPECT_EQ(events->type, "text/plain");
    // The announced size is that of the body: "hello world" has 11 bytes.
    EXPECT_EQ(events->announced, 11);
    // Only the last report is compared, since the number of earlier ones depends on how the body
    // arrives in pieces.
    EXPECT_EQ(events->progress.back(), "11/11");
    EXPECT_TRUE(events->onMainThread);
    EXPECT_EQ(events->code, 0);
    EXPECT_EQ(events->error, "");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/a");
}

TEST_F(HttpServiceTest, AnOffsetInTheParametersAsksForARange) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        // The part is sent only for exactly this range. If the offset were ignored, the answer
        // would be all ten digits instead of "456789".
        if (r.Header("Range") == "bytes=4-")
            c.Send(HttpResponse(206, "Partial Content", {"Content-Range: bytes 4-9/10"}, "456789"));
        else
            c.Send(HttpResponse(200, "OK", {}, "0123456789"));
    });
    ComPtr<TZOLVConfigAdapter> params = rtl::New<TZOLVConfigAdapter>();
    // Parameters travel as an ini object: the key Offset in the section File becomes the start of
    // the range.
    params->Ini()->WriteString(u"File", u"Offset", u"4");
    // Starts at 1, so the 0 below must have been written by Get.
    uint32_t task = 1;
    ASSERT_EQ(http->Get(MakeStringAdapter(U(server.Url())).Get(), ZOLV_HTTP_WAIT, answer, events.Get(),
                        params.Get(), &task),
              S_OK);
    // Waiting: done before Get returned, and no task left.
    EXPECT_EQ(task, 0u);
    // A timeout of 0 only looks and serves nothing: the completion event must already have been
    // delivered when Get returned.
    EXPECT_TRUE(events->completed.WaitFor(0));
    EXPECT_EQ(Answer(), "456789");
    EXPECT_EQ(events->code, 0);
}

TEST_F(HttpServiceTest, PostSendsTheWholeStreamFromItsStart) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {}, "got " + r.body));
    });
    ComPtr<TZOLVMemoryStreamAdapter> bodyObj = rtl::New<TZOLVMemoryStreamAdapter>();
    IZOLVStream* body = static_cast<IZOLVMemoryStream*>(bodyObj.Get());
    Int64 written = 0;
    // Writing leaves the position at the end of the seven bytes. Post has to go back to the start,
    // or the server would answer "got " with nothing after it.
    body->Write("a=1&b=2", 7, &written);
    uint32_t task = 0;
    ASSERT_EQ(http->Post(MakeStringAdapter(U(server.Url("/form"))).Get(), ZOLV_HTTP_PRIORITY_HIGH, answer,
                         body, events.Get(), nullptr, &task),
              S_OK);
    ASSERT_TRUE(Completed());
    EXPECT_EQ(Answer(), "got a=1&b=2");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    // No parameters were passed, so this is the content type that Post uses on its own.
    EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpServiceTest, AnErrorStatusARefusedContentAndBadArgumentsReachTheCaller) {
    HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.target == "/missing")
            c.Send(HttpResponse(404, "Not Found", {}, "nothing here"));
        else
            c.Send(HttpResponse(200, "OK", {"Content-Type: video/x-unwanted"}, "xx"));
    });
    uint32_t task = 0;
    ASSERT_EQ(http->Get(MakeStringAdapter(U(server.Url("/missing"))).Get(), 0, answer, events.Get(), nullptr,
                        &task),
              S_OK);
    ASSERT_TRUE(Completed());
    // An error status arrives as the code itself, with the status line's text in the formatted
    // message, and it does not count as cancelled.
    EXPECT_EQ(events->code, 404);
    EXPECT_EQ(events->error, "Error: 404\r\nNot Found");
    EXPECT_FALSE(events->canceled);

    ComPtr<TEvents> refusing = rtl::New<TEvents>();
    // The answer is refused from the event once its content type is known; the request then
    // completes with code -3.
    refusing->accept = false;
    ASSERT_EQ(http->Get(MakeStringAdapter(U(server.Url("/b"))).Get(), ZOLV_HTTP_WAIT, answer, refusing.Get(),
                        nullptr, &task),
              S_OK);
    EXPECT_EQ(refusing->code, -3);

    const ComPtr<IZOLVString> url = MakeStringAdapter(U(server.Url()));
    // The answer stream and the events are both required: without either of them Get refuses
    // before a request is made.
    EXPECT_EQ(http->Get(url.Get(), 0, nullptr, events.Get(), nullptr, &task), E_INVALIDARG);
    EXPECT_EQ(http->Get(url.Get(), 0, answer, nullptr, nullptr, &task), E_INVALIDARG);
    // A live stream object is passed where the address is expected. Get has to notice that it is
    // no string and refuse it, not use it as one.
    EXPECT_EQ(http->Get(reinterpret_cast<IZOLVString*>(answer), 0, answer, events.Get(), nullptr, &task),
              E_INVALIDARG);
}

TEST_F(HttpServiceTest, CancelEndsARequestInFlight) {
    // Declared before the server: its handler refers to both latches, and locals are destroyed in
    // reverse order, so the server ends first.
    zolv::testing::TestLatch received, release;
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        // Opening "received" tells the test that the request has arrived. The handler then holds
        // back its answer, which keeps the request in flight while Cancel is called.
        received.Open();
        release.Wait();
        c.Send(HttpResponse(200, "OK", {}, "late"));
    });
    uint32_t task = 0;
    ASSERT_EQ(http->Get(MakeStringAdapter(U(server.Url())).Get(), 0, answer, events.Get(), nullptr, &task),
              S_OK);
    ASSERT_TRUE(received.Wait());
    // Called without the wait flag, so the end of the request is learned from the completion event
    // below.
    EXPECT_EQ(http->Cancel(task, 0), S_OK);
    release.Open();
    ASSERT_TRUE(Completed());
    EXPECT_TRUE(events->canceled);
    // Cancelling shows in both ways, the flag and the code -2, and the late body does not reach
    // the answer stream.
    EXPECT_EQ(events->code, -2);
    EXPECT_EQ(Answer(), "");
}

namespace {
// The process-wide settings, put back as they were.
struct ConnectionSettingsTest : HttpServiceTest {
    // Only the mode, the proxy, the user agent and the timeout are kept. A test that changes
    // another setting has to add it here and in TearDown, or the change lasts for the rest of the
    // process.
    TVUXWebSettings saved;
    ComPtr<IZOLVServiceConnectionSettings> settings;
    void SetUp() override {
        HttpServiceTest::SetUp();
        saved.ConnectionMode = WebSettings()->ConnectionMode;
        saved.Proxy = WebSettings()->Proxy;
        saved.UserAgent = WebSettings()->UserAgent;
        saved.SetConnectionTimeOut(WebSettings()->ConnectionTimeOut());
        settings = Service<IZOLVServiceConnectionSettings>();
        ASSERT_TRUE(settings);
    }
    void TearDown() override {
        // Released before the base class takes down the core, like the HTTP client.
        settings = nullptr;
        WebSettings()->ConnectionMode = saved.ConnectionMode;
        WebSettings()->Proxy = saved.Proxy;
        WebSettings()->UserAgent = saved.UserAgent;
        WebSettings()->SetConnectionTimeOut(saved.ConnectionTimeOut());
        HttpServiceTest::TearDown();
    }
    // Reads a setting back through the service as a string object; a failed query is recorded as a
    // test failure.
    UnicodeString Text(Integer id) {
        ComPtr<IZOLVString> s;
        EXPECT_EQ(settings->GetValueAsObject(id, IZOLVString::IID, s.ReleaseAndGetAddressOf()), S_OK);
        return TZOLVStringHelper::GetData(s.Get());
    }
};
} // namespace

TEST_F(ConnectionSettingsTest, ModesTranslateTheTimeOutIsClampedAndOnlyTextsAreTaken) {
    // The numbers of the interface are translated, so each mode is checked twice: as the stored
    // constant after writing, and as the interface's number after reading it back.
    for (auto [api, stored] :
         {std::pair{0, ncmDirect}, std::pair{1, ncmUserDefined}, std::pair{2, ncmSystemDefaults}}) {
        ASSERT_EQ(settings->SetValueAsInt32(ZOLV_CONNECTION_MODE, api), S_OK);
        EXPECT_EQ(WebSettings()->ConnectionMode, stored);
        Integer read = -1;
        ASSERT_EQ(settings->GetValueAsInt32(ZOLV_CONNECTION_MODE, &read), S_OK);
        EXPECT_EQ(read, api);
    }
    // The values just outside 0 to 2 on both sides are refused.
    EXPECT_EQ(settings->SetValueAsInt32(ZOLV_CONNECTION_MODE, 3), E_INVALIDARG);
    EXPECT_EQ(settings->SetValueAsInt32(ZOLV_CONNECTION_MODE, -1), E_INVALIDARG);
    // A timeout that is too small is accepted but raised: 100 is stored as 1000.
    ASSERT_EQ(settings->SetValueAsInt32(ZOLV_CONNECTION_TIMEOUT, 100), S_OK);
    Integer timeout = 0;
    settings->GetValueAsInt32(ZOLV_CONNECTION_TIMEOUT, &timeout);
    EXPECT_EQ(timeout, 1000);
    // Each property takes one kind of value: the proxy server is a text and refuses a number,
    // while the timeout below is a number and refuses a text object.
    EXPECT_EQ(settings->SetValueAsInt32(ZOLV_CONNECTION_PROXY_SERVER, 1), E_INVALIDARG);

    ASSERT_EQ(settings->SetValueAsObject(ZOLV_CONNECTION_PROXY_PASSWORD, MakeStringAdapter(u"s3cret").Get()),
              S_OK);
    EXPECT_EQ(WebSettings()->Proxy.UserPass, u"s3cret");
    EXPECT_EQ(Text(ZOLV_CONNECTION_PROXY_PASSWORD), u"s3cret");
    // A live object that is not a string is refused, even for a property that takes texts.
    EXPECT_EQ(settings->SetValueAsObject(ZOLV_CONNECTION_USER_AGENT,
                                         static_cast<IZOLVHTTPClientEvents*>(events.Get())),
              E_INVALIDARG);
    EXPECT_EQ(settings->SetValueAsObject(ZOLV_CONNECTION_TIMEOUT, MakeStringAdapter(u"x").Get()),
              E_INVALIDARG);
    ComPtr<IZOLVString> none;
    EXPECT_EQ(settings->GetValueAsObject(8, IZOLVString::IID, none.ReleaseAndGetAddressOf()), E_INVALIDARG);
    // Property 0 is still the caller's own.
    ASSERT_EQ(settings->SetValueAsObject(0, MakeStringAdapter(u"mine").Get()), S_OK);
    EXPECT_EQ(Text(0), u"mine");
}

TEST_F(ConnectionSettingsTest, ChangesActOnTheNextRequest) {
    // The loopback server stands as the proxy: it sees the absolute address and the agent.
    HttpTestServer proxy([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {}, "via proxy"));
    });
    // Mode 1 is the user-defined one; the proxy address and port set below are meant for it.
    settings->SetValueAsInt32(ZOLV_CONNECTION_MODE, 1);
    settings->SetValueAsObject(ZOLV_CONNECTION_PROXY_SERVER, MakeStringAdapter(u"127.0.0.1").Get());
    // The port is set as text too, so the number the server was given has to be converted first.
    settings->SetValueAsObject(ZOLV_CONNECTION_PROXY_PORT,
                               MakeStringAdapter(U(std::to_string(proxy.Port()))).Get());
    settings->SetValueAsObject(ZOLV_CONNECTION_USER_AGENT, MakeStringAdapter(u"ZOLV3 test").Get());
    uint32_t task = 0;
    // Names under .invalid are reserved and never resolve, so an answer can only have come through
    // the proxy.
    ASSERT_EQ(http->Get(MakeStringAdapter(u"http://example.invalid/page").Get(), ZOLV_HTTP_WAIT, answer,
                        events.Get(), nullptr, &task),
              S_OK);
    EXPECT_EQ(Answer(), "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // A proxy receives the full address in the request line, where a server asked directly would
    // see just "/page".
    EXPECT_EQ(proxy.Requests()[0].target, "http://example.invalid/page");
    EXPECT_EQ(proxy.Requests()[0].Header("User-Agent"), "ZOLV3 test");
}
