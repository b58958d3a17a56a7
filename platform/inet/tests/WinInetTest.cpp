/*
 * Drives the WinInet calls over loopback against HTTP servers that run inside the test process.
 * Most tests open a Call, send through it, read the reply, and then compare the server's recorded
 * requests with the exact text expected, so both ends of an exchange are checked. The cancellation
 * test handles its own handles because it closes them while a second thread is still inside a
 * call. The connected-state test needs no server: it swaps a probe function that outlives the test
 * body and puts it back afterwards.
 */
#include "platform/inet/WinInet.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zolv::testing;

namespace {

// A session, connection and request, closed in reverse order.
struct Call {
    // All three start null, so a step that fails or is skipped leaves a null that the destructor
    // passes over and a test can check.
    HINTERNET internet = nullptr, connect = nullptr, request = nullptr;
    // Each step runs only when the one before gave a handle, so the first null member shows which
    // call refused. Nothing is called after a failure, which keeps GetLastError usable once the
    // constructor returns.
    Call(DWORD access, const char16_t* proxy, const char16_t* bypass, const std::u16string& host,
         INTERNET_PORT port, const char16_t* verb, const char16_t* object,
         DWORD flags = INTERNET_FLAG_RELOAD) {
        internet = InternetOpenW(nullptr, access, proxy, bypass, 0);
        if (internet)
            connect =
                InternetConnectW(internet, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        if (connect) request = HttpOpenRequestW(connect, verb, object, nullptr, nullptr, nullptr, flags, 0);
    }
    ~Call() {
        // Children go before parents, so no handle is closed while one opened from it is still
        // open.
        for (HINTERNET h : {request, connect, internet})
            if (h) InternetCloseHandle(h);
    }
    // Reads until a call fails or succeeds with zero bytes, and returns what came before. A
    // failure looks the same as the end here, so tests that care about the difference call
    // InternetReadFile themselves.
    std::string Body() {
        std::string body;
        char buf[8192];
        DWORD n = 0;
        while (InternetReadFile(request, buf, sizeof buf, &n) && n > 0)
            body.append(buf, n);
        return body;
    }
    std::u16string Text(DWORD level) {
        WideChar buf[512];
        DWORD len = sizeof buf;
        return HttpQueryInfoW(request, level, buf, &len, nullptr) ? std::u16string(buf, len / 2) : u"<none>";
    }
};

TEST(WinInet, RequestsCarryExactlyTheHeadersGiven) {
    // The announced length does two jobs: 5000000000 does not fit in 32 bits (the limit is
    // 4294967295), and only 3 bytes of it are ever sent.
    HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(
            "HTTP/1.1 203 Partly Fine\r\nContent-Type: text/x-test\r\nContent-Length: 5000000000\r\n\r\nabc");
    });
    const INTERNET_PORT port = INTERNET_PORT(server.Port());
    {
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"GET", u"/p q?x=ä");
        ASSERT_NE(call.request, nullptr);
        // The caller's Host must take the place of the generated one and still come first, and a
        // header with an empty value must be sent, not dropped.
        const char16_t* headers = u"X-First: 1\r\nHost: example.test:81\r\nX-Empty:\r\n";
        // A length of DWORD(-1) means the header text runs to its terminator.
        ASSERT_TRUE(HttpSendRequestW(call.request, headers, DWORD(-1), nullptr, 0));
        EXPECT_EQ(call.Text(HTTP_QUERY_STATUS_CODE), u"203");
        EXPECT_EQ(call.Text(HTTP_QUERY_STATUS_TEXT), u"Partly Fine");
        EXPECT_EQ(call.Text(HTTP_QUERY_CONTENT_TYPE), u"text/x-test");
        EXPECT_EQ(call.Text(HTTP_QUERY_LOCATION), u"<none>");
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        std::uint64_t length = 0;
        DWORD size = sizeof length;
        // NUMBER64 asks for a binary value, so the buffer is an eight-byte integer instead of
        // text.
        ASSERT_TRUE(HttpQueryInfoW(call.request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64,
                                   &length, &size, nullptr));
        EXPECT_EQ(length, 5000000000u);
        DWORD available = 0;
        EXPECT_TRUE(InternetQueryDataAvailable(call.request, &available, 0, 0));
        EXPECT_EQ(available, 3u);
        char buf[16];
        DWORD n = 0;
        // The 3 bytes on hand are a success although 16 were asked for. The shortfall is reported
        // by the next read, so no received data is lost.
        EXPECT_TRUE(InternetReadFile(call.request, buf, sizeof buf, &n));
        EXPECT_EQ(std::string(buf, n), "abc");
        EXPECT_FALSE(InternetReadFile(call.request, buf, sizeof buf, &n)); // the body ended early
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
    }
    {
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"POST", u"/form");
        EXPECT_TRUE(HttpSendRequestW(call.request, u"", 0, "a=1&b=2", 7));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole head is compared, so a header the client added by itself would fail the test. In
    // the target, the space becomes %20 and ä becomes its two UTF-8 bytes, %C3%A4.
    EXPECT_EQ(requests[0].head,
              "GET /p%20q?x=%C3%A4 HTTP/1.1\r\nHost: example.test:81\r\nX-First: 1\r\nX-Empty:\r\n");
    // With no Host from the caller, the connection's host and port are used, and the 7 body bytes
    // give the Content-Length.
    EXPECT_EQ(requests[1].head,
              "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 7\r\n");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
}

// Covers three ways for text to reach the request head: the target, the host name and the header
// block. Each must be refused locally, before the server sees a request.
TEST(WinInet, LinesThatWouldAddHeadersAreRefused) {
    HttpTestServer server(
        [](const HttpTestRequest&, HttpTestConnection& c) { c.Send(HttpResponse(200, "OK", {}, "x")); });
    const INTERNET_PORT port = INTERNET_PORT(server.Port());
    {
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"GET",
                  u"/a\r\nX-Evil: 1");
        EXPECT_EQ(call.request, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
    }
    {
        // The host is refused at the connection step, so the constructor never tries to open a
        // request.
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"evil.test@127.0.0.1", port, u"GET", u"/");
        EXPECT_EQ(call.connect, nullptr);
    }
    // A bare line feed, a line without a colon and a control character. In the last two the first
    // line is valid, so one bad line must reject the whole block. Every case gets a new request
    // handle, so none depends on the one before.
    for (const char16_t* headers : {u"X-A: 1\nX-Evil: 2", u"X-A: 1\r\nno colon", u"X-A: 1\r\nX-B: \x01"}) {
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"GET", u"/");
        ASSERT_NE(call.request, nullptr);
        EXPECT_FALSE(HttpSendRequestW(call.request, headers, DWORD(-1), nullptr, 0));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WinInet, NamedProxyPerSchemeWithBypassList) {
    HttpTestServer proxy([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {}, "via proxy"));
    });
    // The https entry names a different port, so picking the wrong entry for an http request would
    // not reach this server.
    const std::u16string list =
        u"https=127.0.0.1:1 http=127.0.0.1:" + rtl::Utf8ToUtf16(std::to_string(proxy.Port()));
    {
        // Names under .invalid never resolve, so this succeeds only if the name is handed to the
        // proxy unresolved. Port 0 selects the scheme's default, which is why the target below
        // shows no port.
        Call call(INTERNET_OPEN_TYPE_PROXY, list.c_str(), u"", u"origin.invalid", 0, u"GET", u"/x");
        // The credentials go on the connection after the request was opened from it, so the
        // request has to pick them up when it is sent.
        ASSERT_TRUE(InternetSetOptionW(call.connect, INTERNET_OPTION_PROXY_USERNAME, u"user", 0));
        ASSERT_TRUE(InternetSetOptionW(call.connect, INTERNET_OPTION_PROXY_PASSWORD, u"pa:ss", 0));
        ASSERT_TRUE(HttpSendRequestW(call.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(call.Body(), "via proxy");
    }
    // "<local>" sends loopback addresses past the proxy.
    HttpTestServer origin(
        [](const HttpTestRequest&, HttpTestConnection& c) { c.Send(HttpResponse(200, "OK", {}, "direct")); });
    {
        Call call(INTERNET_OPEN_TYPE_PROXY, list.c_str(), u"<local>", u"127.0.0.1",
                  INTERNET_PORT(origin.Port()), u"GET", u"/y");
        ASSERT_TRUE(HttpSendRequestW(call.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(call.Body(), "direct");
    }
    const auto viaProxy = proxy.Requests();
    ASSERT_EQ(viaProxy.size(), 1u);
    // A proxy gets the absolute URL as target, while the origin server below gets just the path.
    EXPECT_EQ(viaProxy[0].target, "http://origin.invalid/x");
    // Basic credentials split at the first colon, so the colon inside the password is harmless.
    EXPECT_EQ(viaProxy[0].Header("Proxy-Authorization"), "Basic dXNlcjpwYTpzcw=="); // user:pa:ss
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].target, "/y");
}

TEST(WinInet, LongBodiesReadInBlocks) {
    const std::string body = RandomBytes(700 * 1024, 7);
    // The handler holds a reference to the body, so the body is declared first and outlives the
    // server.
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {}, body, false)); // no length: the body ends with the connection
    });
    Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", INTERNET_PORT(server.Port()), u"GET",
              u"/");
    ASSERT_TRUE(HttpSendRequestW(call.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(call.Text(HTTP_QUERY_CONTENT_LENGTH), u"<none>");
    // 716800 bytes through an 8192-byte buffer take at least 88 successful reads, and the blocks
    // must join without loss or repetition.
    EXPECT_EQ(call.Body(), body);
}

} // namespace

// Applies a series of additions to one request handle. The head compared at the end shows their
// combined effect, including that refused lines left no trace.
TEST(WinInet, AddedHeadersGoFirstByTheirRules) {
    HttpTestServer server(
        [](const HttpTestRequest&, HttpTestConnection& c) { c.Send(HttpResponse(200, "OK", {}, "x")); });
    const INTERNET_PORT port = INTERNET_PORT(server.Port());
    Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"GET", u"/");
    ASSERT_NE(call.request, nullptr);
    EXPECT_TRUE(
        HttpAddRequestHeadersW(call.request, u"X-A: 1\r\nX-B: 2\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    // Names match without regard to case, so x-a finds X-A and the value stays 1 until it is
    // removed below.
    EXPECT_FALSE(HttpAddRequestHeadersW(call.request, u"x-a: 3", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
    EXPECT_TRUE(HttpAddRequestHeadersW(call.request, u"X-B: 9", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    // REPLACE alone needs an existing header. Combined with ADD, as in the call after next, it
    // adds the missing one.
    EXPECT_FALSE(HttpAddRequestHeadersW(call.request, u"X-C: 1", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    EXPECT_TRUE(HttpAddRequestHeadersW(call.request, u"X-C: 1", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD));
    EXPECT_TRUE(
        HttpAddRequestHeadersW(call.request, u"X-A:", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE)); // removed
    // The 12 characters end at the semicolon, so the tab and the rest are never looked at. The
    // double space inside the value is kept as given.
    EXPECT_TRUE(
        HttpAddRequestHeadersW(call.request, u"X-D: a b  c;\tq=1ignored", 12, 0)); // its length counts
    for (const char16_t* bad : {u"X-E: 1\nX-Evil: 2", u"X-E: \x7F", u"no colon"}) {
        EXPECT_FALSE(HttpAddRequestHeadersW(call.request, bad, DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
    }
    // Headers passed to the send follow the ones added earlier, so X-Own comes last.
    ASSERT_TRUE(HttpSendRequestW(call.request, u"X-Own: z", DWORD(-1), nullptr, 0));
    EXPECT_FALSE(HttpAddRequestHeadersW(call.request, u"X-Late: 1", DWORD(-1), 0)); // once sent
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nX-B: 9\r\nX-C: 1\r\nX-D: a b  c;\r\nX-Own: z\r\n");
}

TEST(WinInet, ClosingARequestFromAnotherThreadEndsTheCallThatWaitsOnIt) {
    // The server takes one connection at a time: each stall ends when the test has its answer.
    TestLatch releaseStall, releaseBody;
    // The handler uses both latches by reference, so they are declared before the server and
    // destroyed after it. For /body it sends 5 of 100 promised bytes and then holds the connection
    // open.
    HttpTestServer server([&](const HttpTestRequest& r, HttpTestConnection& c) {
        if (r.target == "/body") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
            releaseBody.Wait(60000);
        } else {
            releaseStall.Wait(60000);
        }
    });
    const INTERNET_PORT port = INTERNET_PORT(server.Port());
    // Polls every 10 ms for up to 6000 rounds, about a minute, and tells whether the count was
    // reached.
    auto waitForRequests = [&](std::size_t n) {
        for (int i = 0; i < 6000 && server.Requests().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server.Requests().size() >= n;
    };
    HINTERNET internet = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connect =
        InternetConnectW(internet, u"127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // A send that waits for headers that never come.
    HINTERNET sending = HttpOpenRequestW(connect, u"GET", u"/stall", nullptr, nullptr, nullptr, 0, 0);
    // Starts as success, so the later check passes only if the call really returned failure.
    BOOL sent = 1;
    DWORD sendError = 0;
    std::chrono::steady_clock::duration took{};
    // The last error belongs to the thread that made the call, so it is copied here and not read
    // after the join.
    std::thread sender([&] {
        sent = HttpSendRequestW(sending, nullptr, 0, nullptr, 0);
        sendError = GetLastError();
    });
    // A recorded request means the sender has connected and written its head, so the close below
    // meets it waiting for the answer.
    ASSERT_TRUE(waitForRequests(1));
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(InternetCloseHandle(sending));
    // The join must come before the results are read, since they are plain variables written by
    // the other thread.
    sender.join();
    took = std::chrono::steady_clock::now() - closed;
    EXPECT_FALSE(sent);
    EXPECT_EQ(sendError, ERROR_INTERNET_OPERATION_CANCELLED);
    // Well before any time-out of the request (30 s): the close ended it, not the clock.
    EXPECT_LT(took, std::chrono::seconds(10));
    std::printf("a closed send returned %lld ms after the close\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    releaseStall.Open();

    // A read that waits for the rest of a body.
    HINTERNET reading = HttpOpenRequestW(connect, u"GET", u"/body", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestW(reading, nullptr, 0, nullptr, 0));
    char buf[200];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(reading, buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "first");
    BOOL read = 1;
    DWORD readError = 0;
    // Atomic because the loop below reads it while the thread starts. Zero means the thread has
    // not stored its id yet.
    std::atomic<pid_t> readerTid{0};
    std::thread reader([&] {
        readerTid = ::gettid();
        read = InternetReadFile(reading, buf, sizeof buf, &n);
        readError = GetLastError();
    });
    // Closed once the reader waits in poll for the rest of the body (its system call says so).
    bool waiting = false;
    for (int i = 0; i < 60000 && !waiting; ++i) {
        const pid_t tid = readerTid.load();
        // The kernel starts this file with the number of the system call the thread is blocked in.
        const std::string call =
            tid ? ReadFileBytes("/proc/self/task/" + std::to_string(tid) + "/syscall") : std::string();
        // On x86-64, poll is 7 and ppoll is 271. The trailing space keeps 7 from matching numbers
        // such as 72.
        waiting = call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0; // poll, ppoll
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(InternetCloseHandle(reading));
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(readError, ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_FALSE(InternetCloseHandle(reading)); // gone
    // Lets the handler return, so the server is not held in its wait when it is destroyed.
    releaseBody.Open();
    InternetCloseHandle(connect);
    InternetCloseHandle(internet);
}

TEST(WinInet, ConnectedStateFollowsTheInterfacesOrTheProbe) {
    // Starts with bits set, so the zero expected below proves that the call wrote the value.
    DWORD flags = 0xFFFF;
    inet::SetConnectedStateProbe([] { return false; });
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, 0u);
    inet::SetConnectedStateProbe([] { return true; });
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
    WideChar name[64];
    EXPECT_TRUE(InternetGetConnectedStateExW(&flags, name, 64, 0));
    EXPECT_EQ(std::u16string(name), u"LAN Connection");
    // Removes the probe, so later callers see the real interfaces again.
    inet::SetConnectedStateProbe(nullptr);
    (void)InternetGetConnectedState(&flags, 0); // the real interfaces: whatever this machine has

    RASCONNW conn{};
    conn.dwSize = sizeof conn;
    // The count starts at 7 so that a zero afterwards must have come from the call.
    DWORD bytes = sizeof conn, count = 7;
    EXPECT_EQ(RasEnumConnectionsW(&conn, &bytes, &count), 0u);
    EXPECT_EQ(count, 0u);
}
