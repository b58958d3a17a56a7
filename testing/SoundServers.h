#pragma once
// Private sound servers for tests, each with names and sockets of its own so that tests run in
// parallel: `jackd -d dummy` (its server name set as $JACK_DEFAULT_SERVER for this process) and a
// PulseAudio daemon with a null sink (its socket set as $PULSE_SERVER), no configuration of the
// system or the user. Both are stopped and waited for at destruction.

#include <string>
#include <sys/types.h>
#include <vector>

namespace zolv::testing {

class ServerProcess {
public:
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // False (with the reason and the end of the server's log) when the program is missing or did
    // not come up.
    bool Ready(std::string* why) const;
    bool Missing() const { return missing_; }

protected:
    ServerProcess() = default;
    // Starts argv with the log as stdout and stderr, then polls `probe` until it exits 0.
    void Start(const std::vector<std::string>& argv, const std::vector<std::string>& probe,
               const std::string& log);
    void Stop();

    pid_t pid_ = -1;
    bool ready_ = false;
    bool missing_ = false;
    std::string why_;
};

class JackServer : public ServerProcess {
public:
    JackServer(unsigned rate, unsigned period, unsigned playbackPorts);
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

class PulseServer : public ServerProcess {
public:
    // One null sink named `sink` with the description and the extra sink properties
    // ("key=value ..."), at the rate and channel count.
    PulseServer(const std::string& sink, const std::string& description, unsigned rate, unsigned channels,
                const std::string& extraProperties = "");
    // The runtime folder; the socket is its "native".
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

// parec on a PulseAudio source (a sink's monitor), raw float stereo at 48 kHz, into a file until
// stopped.
class MonitorCapture {
public:
    MonitorCapture(const std::string& source, const std::string& file);
    ~MonitorCapture();
    void Stop();
    bool Running() const { return pid_ > 0; }
    std::vector<float> Samples() const;
    // Bytes captured so far.
    std::size_t Size() const;

private:
    std::string file_;
    pid_t pid_ = -1;
};

// How much of captured stereo audio is the expected sine: the stream is cut into 50 ms blocks;
// a block that is not silent is good when both channels carry the sine's level (RMS within 0.02)
// and frequency (zero crossings within 20 Hz). A busy machine may drop a block now and then, so
// callers ask for a number of good blocks and a share of them among the loud ones.
struct SineBlocks {
    int loud = 0;
    int good = 0;
};
SineBlocks CheckSine(const std::vector<float>& stereo, unsigned rate, double frequency, double amplitude);

} // namespace zolv::testing

// Skips unless the server came up; under CI a server that is missing or does not start fails the
// test, with the reason and the end of the server's log.
#define ZOLV_REQUIRE_SERVER(server, tool)                                                                    \
    do {                                                                                                     \
        std::string why_;                                                                                    \
        if (!(server).Ready(&why_)) {                                                                        \
            if ((server).Missing()) ZOLV_REQUIRE_TOOL(tool);                                                 \
            if (::zolv::testing::UnderCI()) FAIL() << "sound server failed under CI: " << why_;              \
            GTEST_SKIP() << why_;                                                                            \
        }                                                                                                    \
    } while (0)
