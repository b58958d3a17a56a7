// Net streams against a loopback radio server (icy_server.py) started by the test.

#include "platform/bass/tests/BassTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace basstest;

namespace {

// The server process; killed when the test ends.
class Radio {
public:
    // Starts the server as a child and blocks until it has printed one line, which is taken as its
    // port number. Once the constructor returns, Url() can be used at once. When the pipe, the
    // fork or the start of Python fails, the port stays 0, and this is why each test checks port()
    // before going on.
    explicit Radio(const std::filesystem::path& audio, const std::filesystem::path& other = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        // Made before the fork: the child may call nothing that locks (no allocation).
        const std::string script = std::string(ZOLV_TEST_SOURCE_DIR) + "/icy_server.py";
        // In the child, standard output becomes the pipe's write end before Python takes over. The
        // _exit below is reached only when that start failed; unlike exit, it does not flush stdio
        // buffers or run exit handlers copied from the test process.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            if (other.empty())
                ::execl("/usr/bin/python3", "python3", script.c_str(), audio.c_str(),
                        static_cast<char*>(nullptr));
            else
                ::execl("/usr/bin/python3", "python3", script.c_str(), audio.c_str(), other.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end, so a child that dies early gives end of file
        // here instead of a read that blocks for good. The line is then empty and atoi turns it
        // into 0.
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = ::read(out[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line += c;
        }
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~Radio() {
        // The guard matters: with pid_ still at -1, kill would signal every process this user may
        // signal. Waiting afterwards reaps the child, so none is left as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Five seconds of MP3: long enough that the server's pause comes after the stream opened.
std::filesystem::path RadioMp3(const std::filesystem::path& dir) {
    // Interleaved stereo: 2 * 5 * 44100 = 441000 values, frame i at 2i and 2i + 1. The two
    // channels differ in pitch and level, so swapped channels would not compare equal.
    std::vector<int16_t> pcm(2 * 5 * 44100);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        pcm[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * double(i) / 44100));
        pcm[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 550 * double(i) / 44100));
    }
    auto wav = dir / "src.wav";
    zt::WriteFileBytes(wav, WavBytes(pcm, 2, 44100));
    auto mp3 = dir / "radio.mp3";
    // The first test relies on this bit rate for the size of the net buffer: 128000 / 8 is 16000
    // bytes a second, so a buffer of 5000 ms would come to 80000 bytes.
    Make({"lame", "--quiet", "-b", "128", wav.string(), mp3.string()});
    return mp3;
}

// Gathers what the library's callbacks report during a test. The callbacks write under the lock,
// and the test takes it too before it looks at the results.
struct Listener {
    std::mutex lock;
    std::string raw;
    std::vector<std::string> headers;
    bool ended = false;
    std::vector<std::string> titles;
};

// Reads `n` bytes, waiting while the stream is starved; fewer only at the end.
std::string ReadSome(HSTREAM h, size_t n) {
    std::string out;
    std::vector<char> buf(4096);
    // The bound keeps a stalled server from hanging the test: 20000 empty reads at 1 ms each give
    // up after some 20 seconds.
    for (int spins = 0; out.size() < n && spins < 20000; ++spins) {
        // Capped at what is still wanted, so the result never exceeds n and the stream position
        // ends right after it.
        const DWORD got =
            BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(std::min(buf.size(), n - out.size())));
        if (got == static_cast<DWORD>(-1)) break;
        if (got == 0) ::usleep(1000);
        out.append(buf.data(), got);
    }
    return out;
}

// Splits a run of null-terminated strings that closes with an empty one: "a\0bc\0\0" gives "a" and
// "bc". A null pointer gives an empty list, so missing tags fail an expectation rather than crash.
std::vector<std::string> List(const char* t) {
    std::vector<std::string> out;
    for (; t && *t; t += std::strlen(t) + 1)
        out.emplace_back(t);
    return out;
}

} // namespace

TEST(BassNet, RadioStreamDeliversAudioTitlesAndRawBytes) {
    ZOLV_REQUIRE_TOOL("lame");
    EnsureInit();
    auto dir = zt::MakeTempDir("net");
    auto mp3 = RadioMp3(dir);
    const std::string served = zt::ReadFileBytes(mp3);
    Radio radio(mp3);
    ASSERT_GT(radio.port(), 0);

    // What the same file decodes to locally.
    HSTREAM local = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(local, 0u);
    // Decoded with the same float flag as the net stream below, so that the two results can be
    // compared byte for byte.
    const std::string want = DecodeAll(local);
    BASS_StreamFree(local);

    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "BASS/2.4");
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    Listener l;
    // One callback serves three kinds of call: a null buffer marks the end, a buffer with length 0
    // holds the server's header lines, and the rest are raw bytes as received. Null is tested
    // first so that the end is not taken for headers, whatever length comes with it.
    auto download = [](const void* buf, DWORD len, void* u) {
        auto* k = static_cast<Listener*>(u);
        std::lock_guard<std::mutex> g(k->lock);
        if (!buf)
            k->ended = true;
        else if (len == 0)
            k->headers = List(static_cast<const char*>(buf));
        else
            k->raw.append(static_cast<const char*>(buf), len);
    };
    const std::string url = radio.Url("/list.pls"); // the playlist names the stream
    // The callbacks get the address of l, so it has to outlive the stream.
    HSTREAM h = BASS_StreamCreateURL(
        url.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT, download, &l);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode() << " " << url;
    ASSERT_NE(BASS_ChannelSetSync(
                  h, BASS_SYNC_META, 0,
                  [](HSYNC, DWORD ch, DWORD, void* u) {
                      // The lambda captures nothing, since it must convert to a plain function
                      // pointer; its state comes through u. The sync only signals a change, and
                      // the text is fetched from the channel's tags.
                      const char* meta = BASS_ChannelGetTags(ch, BASS_TAG_META);
                      auto* k = static_cast<Listener*>(u);
                      std::lock_guard<std::mutex> g(k->lock);
                      k->titles.emplace_back(meta ? meta : "");
                  },
                  &l),
              0u);
    // The title sent before the listener was there is in the tags.
    const char* first = BASS_ChannelGetTags(h, BASS_TAG_META);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "StreamTitle='Artist - One';StreamUrl='';");
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MP3);
    EXPECT_TRUE(info.flags & BASS_STREAM_STATUS);
    auto icy = List(BASS_ChannelGetTags(h, BASS_TAG_ICY));
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name: Test Radio"), icy.end());
    // A live stream: the buffer's worth of bytes at 128 kbit/s.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END),
              128000 / 8 * BASS_GetConfig(BASS_CONFIG_NET_BUFFER) / 1000);

    std::string pcm;
    std::vector<char> buf(8192);
    for (int spins = 0; spins < 20000; ++spins) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
        // Reads tell two cases apart: -1 must come with the ended error, while 0 with no error
        // means that data is still on its way and the read is to be repeated.
        if (n == static_cast<DWORD>(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            break;
        }
        if (n == 0) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK); // waiting for data
            ::usleep(2000);
        }
        pcm.append(buf.data(), n);
    }
    // Exact equality: a title left among the audio bytes, or a byte lost while waiting, would show
    // up here or in the raw bytes below.
    EXPECT_TRUE(pcm == want) << pcm.size() << " vs " << want.size();
    {
        std::lock_guard<std::mutex> g(l.lock);
        EXPECT_TRUE(l.raw == served) << l.raw.size() << " vs " << served.size();
        EXPECT_TRUE(l.ended);
        EXPECT_NE(std::find(l.headers.begin(), l.headers.end(), "icy-genre: Testing"), l.headers.end());
        // Only the second title counts, as the first had arrived before the sync was set.
        ASSERT_EQ(l.titles.size(), 1u);
        EXPECT_EQ(l.titles[0], "StreamTitle='Artist - Two';StreamUrl='';");
    }
    BASS_StreamFree(h);
}

TEST(BassNet, StarvedStreamsWaitAndBadAddressesFail) {
    ZOLV_REQUIRE_TOOL("lame");
    EnsureInit();
    auto dir = zt::MakeTempDir("net2");
    auto mp3 = RadioMp3(dir);
    Radio radio(mp3);
    ASSERT_GT(radio.port(), 0);

    // The server pauses mid-stream: reads give 0 with no error, then the rest comes.
    const std::string slow = radio.Url("/slow");
    HSTREAM h =
        BASS_StreamCreateURL(slow.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_NE(List(BASS_ChannelGetTags(h, BASS_TAG_HTTP)).size(), 0u);
    bool starved = false;
    size_t got = 0;
    std::vector<char> buf(4096);
    for (int spins = 0; spins < 20000; ++spins) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == static_cast<DWORD>(-1)) break;
        if (n == 0) {
            // Stays true once seen. The error code is read right after the empty read, before
            // another library call can replace it.
            starved = starved || BASS_ErrorGetCode() == BASS_OK;
            ::usleep(2000);
        }
        got += n;
    }
    EXPECT_TRUE(starved);
    // 16-bit stereo takes 4 bytes a frame, so 4.9 s is 864360 bytes out of 882000 for the full
    // five seconds.
    EXPECT_GT(got, size_t(4.9 * 44100 * 4));
    // Still the code of the last read. It also shows that the loop ended with the stream and did
    // not just run out of spins.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(h);

    const std::string missing = radio.Url("/nothing");
    EXPECT_EQ(BASS_StreamCreateURL(missing.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // A local path given as a URL is refused with the same code as a missing page.
    EXPECT_EQ(BASS_StreamCreateURL("file:///etc/passwd", 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // Nothing listens on a port just given back.
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one and getsockname tells which. The
    // socket never listens, so a connection to it is refused, and that gives a different error
    // from a server that answers without the file.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(sock);
    const std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/stream";
    EXPECT_EQ(BASS_StreamCreateURL(dead.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NONET);
}

// A file of known length seeks (anew from the wanted byte when the buffer does not hold it); a
// live stream says it is read in blocks and refuses.
TEST(BassNet, FilesOfKnownLengthSeekAndLiveStreamsDoNot) {
    ZOLV_REQUIRE_TOOL("lame");
    EnsureInit();
    auto dir = zt::MakeTempDir("net3");
    auto mp3 = RadioMp3(dir);
    // Ten seconds of WAV: more than the buffer holds.
    std::vector<int16_t> samples(2 * 10 * 44100);
    // i * 7 alone repeats after 65536 values; i >> 9 has grown by 128 by then, so data read one
    // period off does not match.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7 + (i >> 9));
    const std::string wavBytes = WavBytes(samples, 2, 44100);
    // WavBytes writes a 44-byte header, and what follows is the PCM that a decode should return.
    const std::string pcm = wavBytes.substr(44);
    auto wav = dir / "long.wav";
    zt::WriteFileBytes(wav, wavBytes);
    Radio radio(mp3, wav);
    ASSERT_GT(radio.port(), 0);

    // The second server ignores ranges: the file comes from its start and is skipped up to there.
    for (const char* path : {"/other", "/plain"}) {
        SCOPED_TRACE(path);
        const std::string url = radio.Url(path);
        HSTREAM h =
            BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS, nullptr, nullptr);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_FALSE(info.flags & BASS_STREAM_BLOCK);
        // The length counts decoded bytes, while the file position below counts the whole file,
        // header included: 44 more.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), pcm.size());
        EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), int64_t(wavBytes.size()));
        // Back from 8 s to the start lies beyond the bytes kept: that one fetches anew for sure.
        for (QWORD frame :
             {QWORD{8 * 44100 + 5}, QWORD{1000}, QWORD{5 * 44100}, QWORD{1003}, QWORD{10 * 44100 - 100}}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE)) << BASS_ErrorGetCode();
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * 4);
            // The last position leaves 100 frames, so both sides hold only 400 bytes there:
            // ReadSome stops at the end and substr cuts short in the same way.
            EXPECT_TRUE(ReadSome(h, 4000) == pcm.substr(frame * 4, 4000));
        }
        BASS_StreamFree(h);
    }

    // An MP3 file: the decoder's steps back are served from the bytes kept.
    HSTREAM local = BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(local, 0u);
    const std::string want = DecodeAll(local);
    BASS_StreamFree(local);
    const std::string file = radio.Url("/file");
    HSTREAM h =
        BASS_StreamCreateURL(file.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    for (QWORD frame : {QWORD{3 * 44100}, QWORD{20000}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE)) << BASS_ErrorGetCode();
        const std::string got = ReadSome(h, 4000);
        ASSERT_EQ(got.size(), 4000u);
        int worst = 0;
        // 4000 bytes are 2000 samples. They are copied out because a string's bytes need not be
        // aligned for int16_t, and a - b is worked out as int, so it cannot overflow.
        for (size_t i = 0; i < 2000; ++i) {
            int16_t a, b;
            std::memcpy(&a, got.data() + 2 * i, 2);
            std::memcpy(&b, want.data() + frame * 4 + 2 * i, 2);
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 4); // a seek's decode settles within the decoder's tolerance
    }
    BASS_StreamFree(h);

    // A live stream: read in blocks, no seeking.
    const std::string live = radio.Url("/http");
    h = BASS_StreamCreateURL(live.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_TRUE(info.flags & BASS_STREAM_BLOCK);
    // One second in, a place that a stream of known length could reach.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 44100 * 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    BASS_StreamFree(h);
}
