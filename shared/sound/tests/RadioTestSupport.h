#pragma once
// The radio tests' loopback station: a shoutcast-style server on 127.0.0.1 (port 0) serving an
// MP3 made by ffmpeg with icy-* headers and ICY metadata blocks, title changes at chosen blocks,
// pauses the test releases, a dropped connection at the end, a PLS playlist that points at the
// stream, and the same audio as a plain file of known length. A player stand-in gets what the
// radio stream hands to its player. A station held back by the test is silent for as long as
// the test takes; streams opened while a PatientNetwork lives do not take that for a lost
// connection.

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Player.Radio.h"
#include "shared/sound/tests/TrackTestSupport.h"
#include "testing/HttpTestServer.h"
#include "testing/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace radiotest {

namespace zt = zolv::testing;

constexpr std::size_t kMetaInt = 8192;

// Five seconds of stereo MP3 at 128 kbit/s (ffmpeg's sine source) without a Xing header, as
// stations send it; "adts" gives AAC. Empty without ffmpeg.
inline std::string MakeAudio(const std::filesystem::path& dir, const std::string& format = "mp3") {
    const auto out = dir / ("radio." + format);
    std::vector<std::string> args = {
        "ffmpeg", "-v", "error", "-y",    "-f",   "lavfi", "-i", "sine=frequency=440:duration=5",
        "-ac",    "2",  "-ar",   "44100", "-b:a", "128k"};
    if (format == "mp3")
        args.insert(args.end(), {"-c:a", "libmp3lame", "-write_xing", "0"});
    else
        args.insert(args.end(), {"-c:a", "aac"});
    args.insert(args.end(), {"-f", format, out.string()});
    if (zt::RunTool(args) != 0) return {};
    return zt::ReadFileBytes(out);
}

// AAC decodes through the decoding library's add-on.
inline void LoadAacAddOn() {
    BASS_CheckInitialize();
    const auto path = std::filesystem::path(ZOLV_DIST_DIR) / "Plugins" / "bass_aac" / "bass_aac.so";
    BASS_PluginLoad(path.c_str(), 0); // a second load only reports that it is loaded
}

// The longest network time-out there is for the streams opened meanwhile: a live stream that
// sends nothing for the time-out counts as lost, and by default that is 5 s, which a loaded
// machine can spend between two steps of a test.
class PatientNetwork {
public:
    PatientNetwork() : saved_(WebSettings()->ConnectionTimeOut()) {
        WebSettings()->SetConnectionTimeOut(30000);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, DWORD(WebSettings()->ConnectionTimeOut()));
    }
    ~PatientNetwork() {
        WebSettings()->SetConnectionTimeOut(saved_);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, DWORD(saved_));
    }
    PatientNetwork(const PatientNetwork&) = delete;
    PatientNetwork& operator=(const PatientNetwork&) = delete;

private:
    Integer saved_;
};

struct StationScript {
    std::string audio;
    std::string contentType = "audio/mpeg";
    // Metadata text sent after the audio block of that index (block 0 is the first).
    std::map<std::size_t, std::string> titles{};
    // The server waits for the test's latch before sending the block of that index (the latches
    // outlive the station, which opens them as it goes).
    std::map<std::size_t, zt::TestLatch*> holds{};
    // A Content-Length for the stream (some stations send a made-up one); 0: none.
    std::size_t contentLength = 0;
};

class Station {
public:
    // On a free port, or on `port` (a station that comes back where it was).
    explicit Station(StationScript script, int port = 0)
        : script_(std::move(script)),
          server_([this](const zt::HttpTestRequest& r, zt::HttpTestConnection& c) { Serve(r, c); }, port) {}
    // A test that ends early lets a held connection go on, so that the server can stop.
    ~Station() {
        for (auto& [block, latch] : script_.holds)
            latch->Open();
    }

    std::string Url(const std::string& path) const { return server_.Url(path); }
    int Port() const { return server_.Port(); }
    int Connections() const { return connections_.load(); }
    // What went out as audio on the last /stream connection (no metadata).
    std::string SentAudio() {
        std::lock_guard<std::mutex> g(lock_);
        return sent_;
    }

private:
    static std::string MetaBlock(const std::string& text) {
        std::string body = text;
        body.resize((body.size() + 15) / 16 * 16, '\0');
        return std::string(1, char(body.size() / 16)) + body;
    }

    void Serve(const zt::HttpTestRequest& r, zt::HttpTestConnection& c) {
        if (r.target == "/list.pls") {
            c.Send(zt::HttpResponse(200, "OK", {"Content-Type: audio/x-scpls"},
                                    "[playlist]\nNumberOfEntries=1\nFile1=" + Url("/stream") + "\n"));
            return;
        }
        if (r.target == "/file") {
            c.Send(zt::HttpResponse(200, "OK", {"Content-Type: audio/mpeg"}, script_.audio));
            return;
        }
        if (r.target != "/stream") {
            c.Send(zt::HttpResponse(404, "Not Found", {}, "no"));
            return;
        }
        ++connections_;
        {
            std::lock_guard<std::mutex> g(lock_);
            sent_.clear();
        }
        const bool meta = r.Header("Icy-MetaData") == "1";
        std::string head =
            "HTTP/1.0 200 OK\r\nicy-name: Test Radio\r\nicy-genre: Testing\r\nicy-br: 128\r\n"
            "icy-url: http://example.org/radio\r\nicy-description: Night Show\r\ncontent-type: " +
            script_.contentType + "\r\n";
        if (meta) head += "icy-metaint: " + std::to_string(kMetaInt) + "\r\n";
        if (script_.contentLength)
            head += "content-length: " + std::to_string(script_.contentLength) + "\r\n";
        if (!c.Send(head + "\r\n")) return;
        for (std::size_t block = 0, pos = 0; pos < script_.audio.size(); ++block) {
            if (auto h = script_.holds.find(block); h != script_.holds.end()) h->second->Wait(60000);
            const std::string piece = script_.audio.substr(pos, kMetaInt);
            pos += piece.size();
            std::string out = piece;
            if (meta && piece.size() == kMetaInt) {
                auto t = script_.titles.find(block);
                out += t == script_.titles.end() ? std::string(1, '\0') : MetaBlock(t->second);
            }
            if (!c.Send(out)) return;
            std::lock_guard<std::mutex> g(lock_);
            sent_ += piece;
        }
        // Then the connection drops, as a lost station's does.
    }

    StationScript script_;
    std::mutex lock_;
    std::string sent_;
    std::atomic<int> connections_{0};
    zt::HttpTestServer server_;
};

// The player as the radio stream sees it: its capture, its window, its reconnect countdown.
class PlayerStandIn : public TJEBRemoteStreamPlayer {
public:
    TJEBRadioCapture* GetRadioCapture() override { return &capture; }
    HWND GetWindow() override { return messages.hwnd(); }
    void StartReconnection() override {
        std::lock_guard<std::mutex> g(lock_);
        ++reconnects_;
        changed_.notify_all();
    }
    int Reconnects() {
        std::lock_guard<std::mutex> g(lock_);
        return reconnects_;
    }

    TJEBRadioCapture capture;
    tracktest::TMessageLog messages;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int reconnects_ = 0;
};

class LoaderStandIn : public TInterfacedObject, public IJEBPlayerFileLoader {
    ZOLV_INTERFACES(TInterfacedObject, IJEBPlayerFileLoader)
public:
    void NotifyLoadingStatus(TJEBPlayerLoadingStatus status) override {
        if (status == plsBuffering) ++headers;
    }
    std::atomic<int> headers{0};
};

// Polls cond until it holds (true) or a minute passes (false).
template <class F> bool WaitFor(F&& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace radiotest
