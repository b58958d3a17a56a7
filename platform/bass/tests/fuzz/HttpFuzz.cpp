// Fuzzes the HTTP and ICY transport of net streams: the input is the whole answer of a server
// (status line, headers, a chunked or plain body with ICY metadata blocks), served on a loopback
// socket of this process to a net stream, which is then read, asked for its tags and freed.
// libcurl reads the headers and the chunks, our stream the ICY lines and metadata blocks. A
// crash, a hang or a sanitizer report is a finding.

#include "platform/bass/bass.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

int Listener(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return s;
}

// Answers connections with the bytes until the stream is done with them (a redirect or a range
// request may connect again).
void Serve(int listener, const std::string& answer, const bool& done) {
    while (!done) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        char request[4096];
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 1000) <= 0) break;
            const ssize_t got = ::recv(c, request, sizeof request, 0);
            if (got <= 0) break;
            head.append(request, std::size_t(got));
        }
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::close(c);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int port = 0;
    static const int listener = [] {
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
        const int s = Listener(port);
        // Every request goes to this server, also where an answer redirects to another host.
        static const std::string proxy = "127.0.0.1:" + std::to_string(port);
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy.c_str());
        return s;
    }();
    if (listener < 0 || size == 0) return 0;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    bool done = false;
    std::thread server(Serve, listener, std::cref(answer), std::cref(done));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/stream";
    const DWORD flags =
        BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | ((data[0] & 1) ? DWORD(BASS_STREAM_BLOCK) : 0u);
    if (HSTREAM h = BASS_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr)) {
        std::vector<char> buffer(1 << 15);
        for (int i = 0; i < 16; ++i)
            if (BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size())) == DWORD(-1)) break;
        for (DWORD tag : {DWORD(BASS_TAG_HTTP), DWORD(BASS_TAG_ICY), DWORD(BASS_TAG_META)})
            (void)BASS_ChannelGetTags(h, tag);
        BASS_StreamFree(h);
    }
    done = true;
    server.join();
    return 0;
}
