/*
 * Runs a loopback HTTP server on one background thread, which waits on the listening socket and on
 * a pipe that tells it to stop. Each accepted connection is read into a request, stored under a
 * lock, then passed to the handler, and the next one is accepted only when that handler returns. A
 * handler that waits on a latch therefore holds up later connections, and the destructor too.
 */
#include "testing/HttpTestServer.h"

#include <cstdint>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zolv::testing {

namespace {

// Changes ASCII letters only, whatever the locale: 'A' (65) + 32 gives 'a' (97).
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

} // namespace

std::string HttpTestRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (Lower(k) == Lower(name)) return v;
    return {};
}

bool HttpTestConnection::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string HttpResponse(int status, const std::string& reason, const std::vector<std::string>& headers,
                         const std::string& body, bool contentLength) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& h : headers)
        r += h + "\r\n";
    if (contentLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Announces what Serve does anyway: one request per connection. Without a Content-Length this
    // close is what marks the end of the body.
    r += "Connection: close\r\n\r\n";
    return r + body;
}

HttpTestServer::HttpTestServer(Handler handler, int port) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    socklen_t len = sizeof a;
    const int reuse = 1; // the connections of the server before may linger in TIME_WAIT
    if (listen_ >= 0) ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("test server: cannot listen");
    // With port 0 the kernel picks the port, so the real number is known only from getsockname.
    port_ = ntohs(a.sin_port);
    // Started last, because Run uses the sockets and the pipe at once.
    thread_ = std::thread([this] { Run(); });
}

// The byte in the pipe wakes the poll in Run. The descriptors are closed only after the join, as
// the thread uses them until it ends.
HttpTestServer::~HttpTestServer() {
    (void)!::write(stopPipe_[1], "x", 1);
    thread_.join();
    ::close(listen_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy, so a test can look at it while the server goes on recording.
std::vector<HttpTestRequest> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

void HttpTestServer::Run() {
    for (;;) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before accepting, so waiting connections cannot delay the stop.
        if (fds[1].revents) return;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
    }
}

void HttpTestServer::Serve(int fd) {
    // The head up to the blank line, then a body of Content-Length bytes; 5 s at most.
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto readMore = [&] {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline is shared by all reads of a request: a client that trickles bytes gets no
        // extra time.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, size_t(n));
        // Stops further reading once 8 MiB are held; the chunk that reached the limit stays in
        // data.
        return data.size() < (8u << 20);
    };
    size_t end;
    // A head that never completes is dropped: nothing is recorded and the handler does not run.
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) return;
    HttpTestRequest r;
    // Keeps the last header's CR LF, so the loop below finds an end for each line. With "GET /
    // HTTP/1.1" and "Host: a", end is 23 and the head has 25 bytes.
    r.head = data.substr(0, end + 2);
    size_t pos = r.head.find("\r\n");
    const std::string requestLine = r.head.substr(0, pos);
    // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3 and 6,
    // which gives "/a".
    const size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    r.method = requestLine.substr(0, sp1);
    r.target =
        sp1 == std::string::npos || sp2 <= sp1 ? std::string() : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    for (pos += 2; pos < r.head.size();) {
        const size_t e = r.head.find("\r\n", pos);
        const std::string line = r.head.substr(pos, e - pos);
        pos = e + 2;
        const size_t colon = line.find(':');
        std::string v = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        v.erase(0, v.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), v);
    }
    // Without the header this is atoll of an empty text, so 0 and an empty body.
    const size_t bodyLength = size_t(std::atoll(r.Header("Content-Length").c_str()));
    // A body cut short by the time-out or the peer is still recorded, with the bytes that came.
    while (data.size() < end + 4 + bodyLength)
        if (!readMore()) break;
    r.body = data.substr(end + 4, bodyLength);
    {
        // Recorded before the handler answers, so a client that has its response finds its request
        // in Requests(). The lock is released first, so the handler may call Requests() itself.
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(r);
    }
    HttpTestConnection c(fd);
    handler_(r, c);
    ::shutdown(fd, SHUT_WR);
}

void TestLatch::Open() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = true;
    changed_.notify_all();
}

// The flag stays set, so a Wait that begins after Open returns true at once; testing it also
// guards against spurious wake-ups.
bool TestLatch::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return open_; });
}

} // namespace zolv::testing
