#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the HTTP code: it records every request as
// it arrived (the request line and header lines byte for byte, and the body of a Content-Length)
// and lets the test's handler write whatever response bytes it wants, one connection at a time;
// the connection closes when the handler returns. Tests use it as an origin server and as a
// plain HTTP proxy (the request target is then the absolute URL).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zolv::testing {

struct HttpTestRequest {
    std::string head; // request line and header lines, each ending in CR LF (without the blank line)
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (ignoring case); empty when none.
    std::string Header(const std::string& name) const;
};

class HttpTestConnection {
public:
    explicit HttpTestConnection(int fd) : fd_(fd) {}
    // Blocks until written; false when the peer went away.
    bool Send(const std::string& bytes);

private:
    int fd_;
};

// A complete response: status line, the headers given, Content-Length unless told not to
// (the body then ends with the connection), the body.
std::string HttpResponse(int status, const std::string& reason, const std::vector<std::string>& headers,
                         const std::string& body, bool contentLength = true);

class HttpTestServer {
public:
    using Handler = std::function<void(const HttpTestRequest& request, HttpTestConnection& connection)>;
    // On a free port, or on `port` (a server that comes back where an earlier one was).
    explicit HttpTestServer(Handler handler, int port = 0);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path = "/") const;
    std::vector<HttpTestRequest> Requests() const;

private:
    void Run();
    void Serve(int fd);

    Handler handler_;
    int listen_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<HttpTestRequest> requests_;
    std::thread thread_;
};

// A flag a handler waits on (with a time-out, so a test that fails cannot hang the server).
class TestLatch {
public:
    void Open();
    // True when opened within the time-out.
    bool Wait(int timeoutMs = 10000);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace zolv::testing
