#include "platform/inet/WinInet.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace zolv::testing;

namespace {

// A session, connection and request, closed in reverse order.
struct Call {
    HINTERNET internet = nullptr, connect = nullptr, request = nullptr;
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
        for (HINTERNET h : {request, connect, internet})
            if (h) InternetCloseHandle(h);
    }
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
    HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(
            "HTTP/1.1 203 Partly Fine\r\nContent-Type: text/x-test\r\nContent-Length: 5000000000\r\n\r\nabc");
    });
    const INTERNET_PORT port = INTERNET_PORT(server.Port());
    {
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", port, u"GET", u"/p q?x=ä");
        ASSERT_NE(call.request, nullptr);
        const char16_t* headers = u"X-First: 1\r\nHost: example.test:81\r\nX-Empty:\r\n";
        ASSERT_TRUE(HttpSendRequestW(call.request, headers, DWORD(-1), nullptr, 0));
        EXPECT_EQ(call.Text(HTTP_QUERY_STATUS_CODE), u"203");
        EXPECT_EQ(call.Text(HTTP_QUERY_STATUS_TEXT), u"Partly Fine");
        EXPECT_EQ(call.Text(HTTP_QUERY_CONTENT_TYPE), u"text/x-test");
        EXPECT_EQ(call.Text(HTTP_QUERY_LOCATION), u"<none>");
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        std::uint64_t length = 0;
        DWORD size = sizeof length;
        ASSERT_TRUE(HttpQueryInfoW(call.request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64,
                                   &length, &size, nullptr));
        EXPECT_EQ(length, 5000000000u);
        DWORD available = 0;
        EXPECT_TRUE(InternetQueryDataAvailable(call.request, &available, 0, 0));
        EXPECT_EQ(available, 3u);
        char buf[16];
        DWORD n = 0;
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
    EXPECT_EQ(requests[0].head,
              "GET /p%20q?x=%C3%A4 HTTP/1.1\r\nHost: example.test:81\r\nX-First: 1\r\nX-Empty:\r\n");
    EXPECT_EQ(requests[1].head,
              "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 7\r\n");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
}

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
        Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"evil.test@127.0.0.1", port, u"GET", u"/");
        EXPECT_EQ(call.connect, nullptr);
    }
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
    const std::u16string list =
        u"https=127.0.0.1:1 http=127.0.0.1:" + rtl::Utf8ToUtf16(std::to_string(proxy.Port()));
    {
        Call call(INTERNET_OPEN_TYPE_PROXY, list.c_str(), u"", u"origin.invalid", 0, u"GET", u"/x");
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
    EXPECT_EQ(viaProxy[0].target, "http://origin.invalid/x");
    EXPECT_EQ(viaProxy[0].Header("Proxy-Authorization"), "Basic dXNlcjpwYTpzcw=="); // user:pa:ss
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].target, "/y");
}

TEST(WinInet, LongBodiesReadInBlocks) {
    const std::string body = RandomBytes(700 * 1024, 7);
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {}, body, false)); // no length: the body ends with the connection
    });
    Call call(INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, u"127.0.0.1", INTERNET_PORT(server.Port()), u"GET",
              u"/");
    ASSERT_TRUE(HttpSendRequestW(call.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(call.Text(HTTP_QUERY_CONTENT_LENGTH), u"<none>");
    EXPECT_EQ(call.Body(), body);
}

} // namespace
