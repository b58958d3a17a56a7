/*
 * Drives the HTTP client, its connection settings and the URL escaping helpers, with the network
 * parts running against servers on 127.0.0.1. A recorder object takes the client's callbacks and
 * keeps what they delivered, while the fixture forces direct connections and clears the proxy
 * variables before a test and puts both back after it. A typical test starts a scripted server,
 * runs requests to their end, then compares what the recorder or stream received with what the
 * server logged. Refusal of an unknown certificate needs a child openssl process, and the settings
 * tests work on INI objects alone.
 */
#include "runtime/foundation/VUX.WEB.h"

#include "platform/inet/WinInet.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace zolv::testing;

namespace {

// Server URLs are put together as UTF-8 strings, while the client takes UTF-16, so the tests
// convert at the call.
UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}

// Records what the client hands over; optionally consumes less, refuses, or cancels.
class WebRecorder : public TVUXUnknownObject,
                    public IVUXWebHttpClientHandler,
                    public IVUXWebHttpClientProgressHandler {
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXWebHttpClientHandler, IVUXWebHttpClientProgressHandler)
public:
    // The block is appended before the answer is chosen, so body holds all of it even when the
    // count returned is short. With consumeShort a block of 8192 bytes is answered with 8191,
    // which the client must treat as a failed write.
    Integer OnAsyncData(const void* data, Integer count) override {
        body.append(static_cast<const char*>(data), size_t(count));
        return consumeShort ? count - 1 : count;
    }
    void OnSyncAccept(const UnicodeString& type, Int64 size, BOOL& accept) override {
        ++accepts;
        contentType = type;
        contentSize = size;
        // Only a refusal overwrites the flag; otherwise the value the client passed in goes back
        // unchanged.
        accept = refuse ? 0 : accept;
    }
    // Completions are counted rather than flagged, so a test can prove that the call came exactly
    // once, also for a request that failed before it was sent.
    void OnSyncComplete(const TVUXWebErrorInfo& e, BOOL wasCanceled) override {
        ++completions;
        error = e;
        canceled = wasCanceled;
    }
    void OnProgress(Int64, Int64 position) override {
        lastPosition = position;
        // Without a handle there is nothing to cancel, so the flag has an effect only in a test
        // that stores the handle returned by an asynchronous Get.
        if (cancelOnProgress && handle) TVUXWebHttpClient::Cancel(handle, false);
    }

    std::string body;
    UnicodeString contentType;
    // Starting contentSize at -1 keeps a reply that was never offered apart from one offered with
    // size 0.
    Int64 contentSize = -1, lastPosition = 0;
    int accepts = 0, completions = 0;
    TVUXWebErrorInfo error;
    BOOL canceled = 0;
    bool consumeShort = false, refuse = false, cancelOnProgress = false;
    TVUXTaskHandle handle = 0;
};

// Keeps the process-wide settings and proxy variables as they were.
class WebTest : public ::testing::Test {
protected:
    // The settings object is shared by the whole process, so the old values are saved before
    // anything is changed. Direct mode is the common starting point; a test that wants a proxy
    // switches the mode itself.
    void SetUp() override {
        const TVUXWebSettings& s = *WebSettings();
        savedMode_ = s.ConnectionMode;
        savedProxy_ = s.Proxy;
        savedTimeOut_ = s.ConnectionTimeOut();
        WebSettings()->ConnectionMode = ncmDirect;
        // A variable that was set is remembered in env_, and the variable is then removed in
        // either case. A name missing from env_ therefore means that it was not set, which
        // TearDown relies on.
        for (const char* v : {"http_proxy", "https_proxy", "no_proxy", "all_proxy"}) {
            // The value is copied into env_ before the unsetenv below, because the pointer from
            // getenv need not stay valid once the environment changes.
            if (const char* s = std::getenv(v)) env_.emplace_back(v, s);
            ::unsetenv(v);
        }
    }
    void TearDown() override {
        TVUXWebSettings& s = *WebSettings();
        s.ConnectionMode = savedMode_;
        s.Proxy = savedProxy_;
        s.SetConnectionTimeOut(savedTimeOut_);
        // Clearing comes before restoring, since a test may have set a variable that did not exist
        // earlier. Putting back env_ alone would leave such a value to the next test.
        for (const char* v : {"http_proxy", "https_proxy", "no_proxy", "all_proxy"})
            ::unsetenv(v);
        for (const auto& [k, v] : env_)
            ::setenv(k.c_str(), v.c_str(), 1);
    }

private:
    // These initial values are replaced in SetUp before a test body runs.
    TVUXWebConnectionMode savedMode_ = ncmSystemDefaults;
    TVUXWebProxyInfo savedProxy_;
    Integer savedTimeOut_ = 5000;
    std::vector<std::pair<std::string, std::string>> env_;
};

// The header test compares whole request heads, so this line must match the client's agent text
// byte for byte, line break included.
constexpr const char* kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)\r\n";

TEST_F(WebTest, UrlsSplitIntoHostPortAndPath) {
    struct Case {
        const char16_t* url;
        const char16_t* host;
        Word port;
        const char16_t* path;
        bool https;
    };
    // Without a port the scheme decides: 443 for https in any letter case, otherwise 80, even for
    // ftp. A colon after the first slash belongs to the path, so "/x:y?t=1:2" does not disturb the
    // host. Brackets around an IPv6 address are taken off. The port 99999 does not fit a Word and
    // must become 0, not the wrapped value 99999 - 65536 = 34463.
    const Case cases[] = {
        {u"example.org", u"example.org", 80, u"", false},
        {u"http://example.org:8080/a?b=c", u"example.org", 8080, u"/a?b=c", false},
        {u"HTTPS://example.org/x:y?t=1:2", u"example.org", 443, u"/x:y?t=1:2", true},
        {u"ftp://example.org/f", u"example.org", 80, u"/f", false},
        {u"http://[::1]:81/v6", u"::1", 81, u"/v6", false},
        {u"http://h:99999/", u"h", 0, u"/", false},
    };
    WebRecorder r;
    for (const Case& c : cases) {
        // The parts are checked right after construction, so the splitting is the constructor's
        // work and no request has to run.
        TVUXWebHttpClientTask t(c.url, &r, atpNormal);
        EXPECT_EQ(t.Host, c.host) << rtl::Utf16ToUtf8(c.url);
        EXPECT_EQ(t.Port, c.port) << rtl::Utf16ToUtf8(c.url);
        EXPECT_EQ(t.Path, c.path) << rtl::Utf16ToUtf8(c.url);
        EXPECT_EQ(t.IsHTTPS, c.https) << rtl::Utf16ToUtf8(c.url);
    }
    EXPECT_EQ(TVUXWebHttpClientTask(u"http://h/", &r, atpHigh).GetPriority(), atpHigh);
}

TEST_F(WebTest, GetAndPostSendTheirHeadersInOrder) {
    // The handler puts "echo:" before the request body. A GET without a body thus gets exactly
    // five bytes, the contentSize expected below.
    HttpTestServer server([](const HttpTestRequest& rq, HttpTestConnection& c) {
        c.Send(HttpResponse(200, "OK", {"Content-Type: text/plain; charset=utf-8"}, "echo:" + rq.body));
    });
    // The port is known only once the server runs, so the expected Host line is built from it.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    WebRecorder get;
    // With false as the third argument the call returns after the request has ended, and the
    // handle is 0. That is why the recorder can be read on the next line without waiting.
    EXPECT_EQ(TVUXWebHttpClient::Get(U(server.Url("/a/b?c=d:e")), &get, false, atpNormal,
                                     u"X-Extra: 1\r\nX-Two: 2"),
              0u);
    EXPECT_EQ(get.completions, 1);
    EXPECT_EQ(get.error.ErrorCode, 0);
    EXPECT_EQ(get.body, "echo:");
    EXPECT_EQ(get.contentType, u"text/plain; charset=utf-8");
    EXPECT_EQ(get.contentSize, 5);

    TMemoryStream out;
    TVUXWebErrorInfo error;
    EXPECT_TRUE(TVUXWebHttpClient::PostNoThread(U(server.Url("/form")), "a=1&b=%20", &out, error));
    // The stream's memory has no closing zero, so the string is built from pointer and size.
    EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), "echo:a=1&b=%20");

    const auto rq = server.Requests();
    ASSERT_EQ(rq.size(), 2u);
    // Comparing the head as one string fixes the order as well as the text: request line, Host,
    // agent, the keep-alive pair, then the caller's headers. The extra headers were passed without
    // a final line break, and the client has to supply it.
    EXPECT_EQ(rq[0].head, "GET /a/b?c=d:e HTTP/1.1\r\n" + host + kAgent +
                              "Keep-Alive: 300\r\nConnection: keep-alive\r\nX-Extra: 1\r\nX-Two: 2\r\n");
    // The body goes out as given, with no second escaping: "a=1&b=%20" has nine characters, hence
    // Content-Length 9.
    EXPECT_EQ(rq[1].head, "POST /form HTTP/1.1\r\n" + host + kAgent +
                              "Keep-Alive: 300\r\nConnection: keep-alive\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n");
    EXPECT_EQ(rq[1].body, "a=1&b=%20");
}

TEST_F(WebTest, UrlsAndHeadersCannotAddRequestLines) {
    HttpTestServer server(
        [](const HttpTestRequest&, HttpTestConnection& c) { c.Send(HttpResponse(200, "OK", {}, "x")); });
    WebRecorder viaUrl, viaHeaders;
    // A line break in the URL would end the request line and let the rest pass as a header. The
    // client reports an invalid URL instead, completing once and never asking for acceptance.
    TVUXWebHttpClient::Get(U(server.Url("/a\r\nX-Evil: 1")), &viaUrl, false, atpNormal);
    EXPECT_EQ(viaUrl.error.ErrorCode, Integer(ERROR_INTERNET_INVALID_URL));
    EXPECT_EQ(viaUrl.completions, 1);
    EXPECT_EQ(viaUrl.accepts, 0);
    // A lone line feed is enough for a refusal, whereas the carriage return and line feed pair is
    // the normal separator between extra headers.
    TVUXWebHttpClient::Get(U(server.Url("/a")), &viaHeaders, false, atpNormal, u"X-A: 1\nX-Evil: 1");
    EXPECT_EQ(viaHeaders.error.ErrorCode, Integer(ERROR_HTTP_INVALID_HEADER));
    // The server logged nothing, so both requests were turned down on the client's side.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebTest, RangesStatusesRedirectsAndHandlers) {
    const std::string file = RandomBytes(300, 3);
    // The path selects the reply, so one server covers a proper range, two replies that do not
    // honour it, a redirect and an error page. The lambda refers to file, which is declared first
    // and so outlives the server.
    HttpTestServer server([&](const HttpTestRequest& rq, HttpTestConnection& c) {
        if (rq.target == "/file") {
            // "bytes=N-"; a request without a range (the redirected one) gets the whole file.
            const std::string range = rq.Header("Range");
            // "bytes=" has six characters, so for "bytes=100-" the number is read from "100-" and
            // atoi stops at the dash, giving 100.
            const size_t from = range.size() > 6 ? size_t(std::atoi(range.c_str() + 6)) : 0;
            // Content-Range counts from zero and includes its last byte: from 100 to 299 makes 200
            // bytes out of 300.
            c.Send(HttpResponse(206, "Partial Content",
                                {"Content-Range: bytes " + std::to_string(from) + "-299/300"},
                                file.substr(from)));
        } else if (rq.target == "/nolength") {
            // This reply claims to be partial but has no Content-Range, so its starting offset
            // cannot be checked.
            c.Send(HttpResponse(206, "Partial Content", {}, file.substr(100), false));
        } else if (rq.target == "/ignores-range") {
            // The whole file comes back although a range was asked for; taking it would put byte 0
            // where the caller expects byte 100.
            c.Send(HttpResponse(200, "OK", {}, file));
        } else if (rq.target == "/moved") {
            // The redirect has a body of its own, which must not reach the recorder; the check on
            // redirected.body would show it.
            c.Send(HttpResponse(302, "Found", {"Location: /file"}, "see elsewhere"));
        } else {
            c.Send(HttpResponse(404, "Not Found", {"Content-Type: text/html"}, "<p>missing</p>"));
        }
    });
    WebRecorder ranged;
    // The 100 is the offset of the first byte wanted. Size and position then count the 200 bytes
    // transferred, not places in the file.
    TVUXWebHttpClient::Get(U(server.Url("/file")), &ranged, 100, false, atpNormal);
    EXPECT_EQ(ranged.error.ErrorCode, 0);
    EXPECT_EQ(ranged.body, file.substr(100));
    EXPECT_EQ(ranged.contentSize, 200);
    EXPECT_EQ(ranged.lastPosition, 200);
    EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=100-");

    // In both cases nothing confirms that the data starts at byte 100. The client must fail before
    // it offers the reply, so that no wrong bytes are appended to data the caller already has.
    for (const char* path : {"/nolength", "/ignores-range"}) {
        WebRecorder r;
        TVUXWebHttpClient::Get(U(server.Url(path)), &r, 100, false, atpNormal);
        EXPECT_EQ(r.error.ErrorCode, -1) << path;
        EXPECT_EQ(r.error.ErrorMessage, u"Range is not supported by Server") << path;
        EXPECT_EQ(r.accepts, 0) << path;
        EXPECT_TRUE(r.body.empty()) << path;
    }

    WebRecorder missing;
    TVUXWebHttpClient::Get(U(server.Url("/missing")), &missing, false, atpNormal);
    // An error status is no broken transfer: the page is offered and delivered like any other
    // body, and the status and its text end up in the error record.
    EXPECT_EQ(missing.accepts, 1);
    EXPECT_EQ(missing.body, "<p>missing</p>");
    EXPECT_EQ(missing.error.ErrorCode, 404);
    EXPECT_EQ(missing.error.ErrorMessage, u"Not Found");
    EXPECT_EQ(missing.error.ToString(), u"Error: 404\r\nNot Found");

    // The original request had no range, so the handler starts at 0 and answers 206 with the full
    // file. The client takes that as success, with error code 0.
    WebRecorder redirected;
    TVUXWebHttpClient::Get(U(server.Url("/moved")), &redirected, false, atpNormal);
    EXPECT_EQ(redirected.error.ErrorCode, 0);
    EXPECT_EQ(redirected.body, file);

    // A refusal has its own code, -3, and leaves the body empty. A short write shares -1 with the
    // unsupported range, so there only the message tells the two apart.
    WebRecorder refusing, shortWriter;
    refusing.refuse = true;
    shortWriter.consumeShort = true;
    TVUXWebHttpClient::Get(U(server.Url("/moved")), &refusing, false, atpNormal);
    EXPECT_EQ(refusing.error.ErrorCode, -3);
    EXPECT_TRUE(refusing.body.empty());
    TVUXWebHttpClient::Get(U(server.Url("/moved")), &shortWriter, false, atpNormal);
    EXPECT_EQ(shortWriter.error.ErrorCode, -1);
    EXPECT_EQ(shortWriter.error.ErrorMessage, u"Cannot write data to the stream.");
}

TEST_F(WebTest, SizeLimitHoldsWithAndWithoutContentLength) {
    const std::string big = RandomBytes(20000, 5);
    HttpTestServer server([&](const HttpTestRequest& rq, HttpTestConnection& c) {
        // The last argument decides whether Content-Length is sent. Without it the client cannot
        // know the size beforehand and has to count while it reads.
        c.Send(HttpResponse(200, "OK", {}, big, rq.target == "/length"));
    });
    for (const char* path : {"/length", "/nolength"}) {
        TMemoryStream out;
        TVUXWebErrorInfo error;
        // The limit is half of the reply, so the call must fail on both paths. The stream may hold
        // what arrived before the limit was met, which is why the check allows up to 10000 bytes
        // instead of demanding none.
        EXPECT_FALSE(TVUXWebHttpClient::GetNoThread(U(server.Url(path)), &out, 0, 10000, error)) << path;
        EXPECT_NE(error.ErrorCode, 0) << path;
        EXPECT_LE(out.Size(), 10000) << path;
    }
    TMemoryStream out;
    TVUXWebErrorInfo error;
    // The limit is inclusive: 20000 bytes pass under a limit of 20000, even when the length was
    // not announced.
    EXPECT_TRUE(TVUXWebHttpClient::GetNoThread(U(server.Url("/nolength")), &out, 20000, error));
    EXPECT_EQ(out.Size(), 20000);
}

TEST_F(WebTest, CancelStopsBeforeTheNextBlock) {
    // Declared before the server, so it is destroyed after it; the server's handler waits on this
    // latch.
    TestLatch released;
    HttpTestServer server([&](const HttpTestRequest&, HttpTestConnection& c) {
        // The header promises 100000 bytes but only 8192 follow, so the transfer cannot finish by
        // itself and has to be ended by the cancel.
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(8192, 'a'));
        released.Wait(); // the rest never comes while the client runs
    });
    WebRecorder r;
    r.cancelOnProgress = true;
    // With true as the third argument Get returns while the transfer is running. The recorder
    // needs the returned handle for its call to Cancel.
    r.handle = TVUXWebHttpClient::Get(U(server.Url("/slow")), &r, true, atpNormal);
    ASSERT_NE(r.handle, 0u);
    TVUXWebHttpClient::WaitForComplete(r.handle);
    // The latch opens only after the client has ended, which proves that the end did not come from
    // the server. The handler would otherwise stay in its wait.
    released.Open();
    EXPECT_EQ(r.completions, 1);
    // Cancellation is reported as -1, not 1, so a comparison with 1 would fail.
    EXPECT_EQ(r.canceled, -1);
    EXPECT_EQ(r.error.ErrorCode, -2);
    EXPECT_EQ(r.error.ErrorMessage, u"The operation has been canceled by user.");
    // Only the first block was counted, although contentSize already holds the announced total.
    EXPECT_EQ(r.lastPosition, 8192);
    EXPECT_EQ(r.contentSize, 100000);
}

// Runs openssl s_server with a fresh self-signed certificate; the port is read from its output.
class TlsServer {
public:
    // A step that fails leaves port_ at 0, and the test checks Port() before it connects.
    TlsServer() {
        const std::string dir = MakeTempDir("tls").string();
        if (RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", dir + "/k.pem", "-out", dir + "/c.pem", "-days", "2", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in order: its standard output becomes the write end
        // of the pipe, the read end is closed, and error output is dropped.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The paths live in named strings because argv only holds pointers into them.
        const std::string cert = dir + "/c.pem", key = dir + "/k.pem";
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the number
        // must then be learnt from the output.
        const char* argv[] = {"openssl",   "s_server", "-cert",       cert.c_str(), "-key",
                              key.c_str(), "-accept",  "127.0.0.1:0", "-www",       nullptr};
        // After a failed spawn the content of pid_ is unspecified. Setting it to 0 keeps the
        // destructor from signalling a process that was never started.
        if (posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end. If it kept it, an early exit of openssl would not
        // show as end of file, and the loop would sit out its ten seconds.
        close(fds[1]);
        std::string out;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            char buf[256];
            // The ten seconds apply to each wait, not to the loop as a whole; a time-out or an
            // error ends the loop with the port still 0.
            if (poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            // A read may end in the middle of the line, so the output is gathered and searched
            // again each time. The line break after the port must have arrived, or 45123 could be
            // read as 451.
            const size_t at = out.find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                port_ = std::atoi(out.c_str() + at + 17);
                break;
            }
        }
        close(fds[0]);
    }
    ~TlsServer() {
        // A pid of 0 would make kill signal the whole process group of the test. Waiting after the
        // signal collects the child, so no zombie is left behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

TEST_F(WebTest, SelfSignedCertificateIsRefused) {
    ZOLV_REQUIRE_TOOL("openssl");
    TlsServer tls;
    ASSERT_GT(tls.Port(), 0);
    // The refusal comes at once; the long time-out only keeps a loaded machine from
    // turning the handshake into a time-out.
    WebSettings()->SetConnectionTimeOut(30000);
    TMemoryStream out;
    TVUXWebErrorInfo error;
    EXPECT_FALSE(TVUXWebHttpClient::GetNoThread(U("https://127.0.0.1:" + std::to_string(tls.Port()) + "/"),
                                                &out, error));
    EXPECT_EQ(error.ErrorCode, Integer(ERROR_INTERNET_INVALID_CA));
    EXPECT_NE(error.ErrorMessage.find(u"certificate"), UnicodeString::npos)
        << rtl::Utf16ToUtf8(error.ErrorMessage);
    // No byte of the reply may reach the caller when the certificate is refused.
    EXPECT_EQ(out.Size(), 0);
}

TEST_F(WebTest, ProxiesAndWhereCredentialsGo) {
    // The proxy forwards nothing and answers by itself. Names under .invalid do not resolve, so
    // the text "from proxy" proves that the client left the lookup to the proxy.
    HttpTestServer proxy([](const HttpTestRequest& rq, HttpTestConnection& c) {
        // Refusing the tunnel is enough here, since the test only looks at what the client sent to
        // open it.
        if (rq.method == "CONNECT")
            c.Send(HttpResponse(403, "Tunnel Refused", {}, ""));
        else
            c.Send(HttpResponse(200, "OK", {}, "from proxy"));
    });
    const std::string proxyPort = std::to_string(proxy.Port());
    TVUXWebSettings& s = *WebSettings();
    s.Proxy.Server = u"127.0.0.1";
    s.Proxy.ServerPort = U(proxyPort);
    s.Proxy.UserName = u"me";
    s.Proxy.UserPass = u"secret";

    // The user's proxy, for http and https, with its credentials.
    s.ConnectionMode = ncmUserDefined;
    WebRecorder plain, secure;
    TVUXWebHttpClient::Get(u"http://origin.invalid/p", &plain, false, atpNormal);
    EXPECT_EQ(plain.body, "from proxy");
    TVUXWebHttpClient::Get(u"https://origin.invalid/p", &secure, false, atpNormal);
    EXPECT_NE(secure.error.ErrorCode, 0);

    // The system's proxy from the environment: no credentials of ours go there; no_proxy holds.
    s.ConnectionMode = ncmSystemDefaults;
    ::setenv("http_proxy", ("http://127.0.0.1:" + proxyPort).c_str(), 1);
    WebRecorder system, bypassed;
    TVUXWebHttpClient::Get(u"http://origin.invalid/q", &system, false, atpNormal);
    EXPECT_EQ(system.body, "from proxy");
    ::setenv("no_proxy", "origin.invalid", 1);
    // The excluded host is contacted directly, and the failed name lookup is the proof that the
    // proxy was left out.
    TVUXWebHttpClient::Get(u"http://origin.invalid/r", &bypassed, false, atpNormal);
    EXPECT_EQ(bypassed.error.ErrorCode, Integer(ERROR_INTERNET_NAME_NOT_RESOLVED));

    // Direct ignores the environment.
    s.ConnectionMode = ncmDirect;
    ::unsetenv("no_proxy");
    WebRecorder direct;
    // http_proxy is still set and no_proxy is gone, so only the mode keeps this request away from
    // the proxy.
    TVUXWebHttpClient::Get(u"http://origin.invalid/s", &direct, false, atpNormal);
    EXPECT_EQ(direct.error.ErrorCode, Integer(ERROR_INTERNET_NAME_NOT_RESOLVED));

    const auto rq = proxy.Requests();
    // Five requests were made, but the bypassed and the direct one failed at the name lookup,
    // which leaves three in the log.
    ASSERT_EQ(rq.size(), 3u);
    // A plain request names the full URL to the proxy, while CONNECT names only host and port,
    // with 443 taken from the https scheme.
    EXPECT_EQ(rq[0].target, "http://origin.invalid/p");
    EXPECT_EQ(rq[0].Header("Proxy-Authorization"), "Basic bWU6c2VjcmV0"); // me:secret
    EXPECT_EQ(rq[1].method, "CONNECT");
    EXPECT_EQ(rq[1].target, "origin.invalid:443");
    EXPECT_EQ(rq[1].Header("Proxy-Authorization"), "Basic bWU6c2VjcmV0");
    EXPECT_EQ(rq[1].Header("User-Agent"), ""); // the request's own headers stay inside the tunnel
    EXPECT_EQ(rq[2].target, "http://origin.invalid/q");
    // The settings still hold the user name and password at this point, so an empty header means
    // they were withheld in this mode, not that there were none.
    EXPECT_EQ(rq[2].Header("Proxy-Authorization"), "");
}

// A "Proxy" record of the older forms: without the marker (texts as they are), or with it and
// the password under the text scramble.
UnicodeString OldRecord(bool marked, const std::vector<UnicodeString>& texts) {
    TMemoryStream m;
    // The length 4 includes the zero byte, which is part of the marker; in hex the record then
    // starts with 58525000.
    if (marked) m.WriteBuffer("XRP\0", 4);
    // Each text is taken by value because the scramble changes it in place.
    for (UnicodeString t : texts) {
        if (marked) WideCryptStringXOR(t, u"ZOLV3Proxy");
        StreamWriteStringWithLen(&m, t);
    }
    return TVUXHexcode::Encode(&m);
}

TEST_F(WebTest, ConnectionSettingsRoundTripThroughTheIniSection) {
    TVUXIniFile ini;
    TVUXWebSettings a;
    a.ConnectionMode = ncmUserDefined;
    a.SetConnectionTimeOut(12000);
    // The umlaut and the blank check that texts beyond plain ASCII words survive the record.
    a.Proxy = {u"proxy.lan", u"3128", u"Jürgen", u"pa ss"};
    a.ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Connection", u"Mode", -1), 2);
    const UnicodeString stored = ini.ReadString(u"Connection", u"Proxy", u"");
    EXPECT_TRUE(WideIsSubString(stored, u"58525000")); // "XRP\0"
    // This looks for the hex form of the raw UTF-16 text, two bytes per character, so "pa ss" is
    // searched as 10 bytes. Neither the password nor the server name may be readable by merely
    // decoding the hex.
    for (const char16_t* clear : {u"pa ss", u"proxy.lan"}) {
        EXPECT_EQ(
            stored.find(TVUXHexcode::Encode(clear, NativeInt(2 * std::char_traits<char16_t>::length(clear)))),
            UnicodeString::npos);
    }
    TVUXWebSettings b;
    b.ConfigLoad(&ini);
    EXPECT_EQ(b.ConnectionMode, ncmUserDefined);
    EXPECT_EQ(b.ConnectionTimeOut(), 12000);
    EXPECT_EQ(b.Proxy.Server, u"proxy.lan");
    EXPECT_EQ(b.Proxy.ServerPort, u"3128");
    EXPECT_EQ(b.Proxy.UserName, u"Jürgen");
    EXPECT_EQ(b.Proxy.UserPass, u"pa ss");
    // Saved again unchanged, the record keeps its bytes; a new password gets a new protection.
    TVUXIniFile again;
    again.WriteString(u"Connection", u"Proxy", stored);
    TVUXWebSettings same;
    same.ConfigLoad(&again);
    same.ConfigSave(&again);
    EXPECT_EQ(again.ReadString(u"Connection", u"Proxy", u""), stored);
    same.Proxy.UserPass = u"other";
    same.ConfigSave(&again);
    EXPECT_NE(again.ReadString(u"Connection", u"Proxy", u""), stored);
    // A separate object reads the section, so the new password must come from the record and not
    // from the memory of the one that saved it.
    TVUXWebSettings reread;
    reread.ConfigLoad(&again);
    EXPECT_EQ(reread.Proxy.UserPass, u"other");

    // Defaults are not written; values out of range are brought into it.
    TVUXWebSettings c;
    // The section still holds the values saved from the first object. Saving defaults has to
    // remove those keys, or the old mode and time-out would return at the next load.
    c.ConfigSave(&ini);
    EXPECT_FALSE(ini.ExistsKey(u"Connection", u"Mode"));
    EXPECT_FALSE(ini.ExistsKey(u"Connection", u"TimeOut"));
    ini.WriteInteger(u"Connection", u"Mode", 7);
    ini.WriteInteger(u"Connection", u"TimeOut", 60000);
    // A mode of 7 becomes ncmUserDefined, stored as 2, and 60000 is cut to 30000. The setter keeps
    // the lower bound as well, raising 500 to 1000.
    c.ConfigLoad(&ini);
    EXPECT_EQ(c.ConnectionMode, ncmUserDefined);
    EXPECT_EQ(c.ConnectionTimeOut(), 30000);
    c.SetConnectionTimeOut(500);
    EXPECT_EQ(c.ConnectionTimeOut(), 1000);

    // Older records read once, and are written back protected at once.
    for (bool marked : {false, true}) {
        TVUXIniFile old;
        old.WriteString(u"Connection", u"Proxy",
                        OldRecord(marked, {u"old.lan", u"8080", u"anna", u"hunter2"}));
        TVUXWebSettings d;
        // Loading itself writes the new form back: no save is called before the record is read
        // again below.
        d.ConfigLoad(&old);
        EXPECT_EQ(d.Proxy.Server, u"old.lan") << marked;
        EXPECT_EQ(d.Proxy.UserName, u"anna") << marked;
        EXPECT_EQ(d.Proxy.UserPass, u"hunter2") << marked;
        const UnicodeString rewritten = old.ReadString(u"Connection", u"Proxy", u"");
        // A marked old record starts with the same marker as the new form, so the marker alone
        // does not show that it was rewritten; the texts must differ too.
        EXPECT_NE(rewritten, OldRecord(marked, {u"old.lan", u"8080", u"anna", u"hunter2"}));
        EXPECT_TRUE(WideIsSubString(rewritten, u"58525000"));
        TVUXWebSettings e;
        e.ConfigLoad(&old);
        EXPECT_EQ(e.Proxy.UserPass, u"hunter2") << marked;
    }
    // No "Proxy" key: the record stays as it was.
    TVUXIniFile empty;
    b.ConfigLoad(&empty);
    EXPECT_EQ(b.Proxy.UserPass, u"pa ss");
}

TEST_F(WebTest, UrlEscapeAndDecode) {
    // The percent sign is escaped as well, so text that already holds "%20" becomes "%2520".
    // Escaping is therefore to be done once only.
    EXPECT_EQ(acURLEscape(u"a b%20"), u"a%20b%2520");
    EXPECT_EQ(acURLEscape(u"% <>#{}|\\^~[]`;/?:@=&$é"),
              u"%25%20%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60%3B%2F%3F%3A%40%3D%26%24é");
    EXPECT_EQ(acURLDecode(u"a%20b"), u"a b");
    EXPECT_EQ(acURLDecode(u"plain"), u"plain");
    // A sequence that is cut short or has no valid hex digits stays as written, and decoding
    // continues after it: "%zz%2f%2F" gives "%zz//", with hex letters accepted in either case.
    EXPECT_EQ(acURLDecode(u"end%4"), u"end%4");
    EXPECT_EQ(acURLDecode(u"%zz%2f%2F"), u"%zz//");
}

} // namespace
