/*
 * Starts sound servers and a recorder as child processes and measures what was recorded. The
 * server constructors set environment variables, which the child, the probe and clients in this
 * process all inherit, and then poll a probe command until the server answers. Each child's pid is
 * kept until the child has been reaped, so stopping twice does no harm. A capture writes raw
 * samples to a file, which is read back as floats and compared with an expected sine block by
 * block.
 */
#include "testing/SoundServers.h"

#include "testing/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zolv::testing {

namespace {
// Starts argv with stdin from /dev/null and stdout (and stderr when asked) into a file; the child
// is ended with SIGTERM when the test process dies, so a crashed test leaves no server behind.
pid_t SpawnTied(const std::vector<std::string>& args, const std::string& out, bool errorsToo) {
    // Made before the fork: the child of a process with other threads may only call what takes
    // no lock (an allocation there can wait for ever on a lock another thread held).
    std::vector<char*> argv;
    // These point into the strings of args, which the child has as its own copy after the fork.
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would ever come. Linux
    // ties that signal to the thread that forked, so start servers from a thread that outlives
    // them.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An exit status of 127, here or after a failed execvp, shows up in Start as "exited at start
    // (status 127)".
    if (in < 0 || fd < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(fd, 1);
    // Left out for parec, whose messages would otherwise land among the raw samples.
    if (errorsToo) ::dup2(fd, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// The end of a server's log, for the reason a test prints when the server did not come up.
std::string LogTail(const std::string& log) {
    std::string text = ReadFileBytes(log);
    constexpr std::size_t kTail = 2000;
    // A log of 2500 bytes comes out as "..." and its last 2000.
    if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
    return text.empty() ? std::string(" (its log is empty)") : "; its log ends:\n" + text;
}

std::atomic<int> counter{0};
std::string UniqueName(const char* stem) {
    // The pid separates processes and the counter separates calls within one: pid 4242 gives
    // "zolvjack4242x0", then "zolvjack4242x1". The "x" keeps the two numbers from running
    // together.
    return std::string(stem) + std::to_string(::getpid()) + "x" + std::to_string(counter.fetch_add(1));
}
} // namespace

ServerProcess::~ServerProcess() {
    Stop();
}

// Sets ready_ only when the probe succeeds; the other ways out leave the reason in why_. Missing
// is kept apart from failing, so that ZOLV_REQUIRE_SERVER can treat a tool that is not installed
// differently.
void ServerProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& probe,
                          const std::string& log) {
    if (!HaveTool(args[0])) {
        missing_ = true;
        why_ = args[0] + " is not installed";
        return;
    }
    pid_ = SpawnTied(args, log, true);
    if (pid_ < 0) {
        pid_ = -1;
        why_ = args[0] + " could not be started";
        return;
    }
    // Generous for a loaded machine (a server answers within a second), yet seconds: one that ends is
    // seen at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped and its pid may be reused, so Stop must not signal it.
            pid_ = -1;
            why_ = args[0] + " exited at start (status " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")" +
                   LogTail(log);
            return;
        }
        std::string ignored;
        if (RunTool(probe, &ignored) == 0) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // pid_ stays set here, so the destructor still ends a server that runs but does not answer.
    why_ = args[0] + " did not answer within 20 s" + LogTail(log);
}

void ServerProcess::Stop() {
    // Also keeps -1 away from kill, which would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Polls rather than blocks, so a server that ignores SIGTERM is killed after 5 s. Either way
    // it is reaped, and no zombie remains.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

bool ServerProcess::Ready(std::string* why) const {
    if (why) *why = why_;
    return ready_;
}

// The variables are set for the whole process before the start and stay set afterwards; a second
// JackServer redirects clients that rely on the default name.
JackServer::JackServer(unsigned rate, unsigned period, unsigned playbackPorts)
    : name_(UniqueName("zolvjack")) {
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    Start({"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p",
           std::to_string(period), "-P", std::to_string(playbackPorts), "-C", "0"},
          {"jack_lsp", "-s", name_}, (TestRoot() / (name_ + ".log")).string());
}

PulseServer::PulseServer(const std::string& sink, const std::string& description, unsigned rate,
                         unsigned channels, const std::string& extraProperties)
    : dir_(MakeTempDir("pulse").string()) {
    const std::string socket = dir_ + "/native";
    ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    ::setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // The value sits in double quotes inside the single quotes of sink_properties, so a
    // description may hold spaces but neither kind of quote.
    std::string props = "device.description=\"" + description + "\"";
    if (!extraProperties.empty()) props += " " + extraProperties;
    // With -n no default script is loaded, so only the two modules given here are. Staying in the
    // foreground keeps the daemon our direct child, which waitpid can watch.
    Start({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--use-pid-file=false",
           "--exit-idle-time=-1", "--disallow-exit=false", "--log-target=stderr", "-L",
           "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
           "module-null-sink sink_name=" + sink + " rate=" + std::to_string(rate) +
               " channels=" + std::to_string(channels) + " sink_properties='" + props + "'"},
          {"pactl", "info"}, dir_ + "/pulseaudio.log");
}

// Does not wait for parec to begin recording; a caller can watch Size() grow. Running() only tells
// that a pid is held, not that parec is still alive.
MonitorCapture::MonitorCapture(const std::string& source, const std::string& file) : file_(file) {
    pid_ = SpawnTied({"parec", "-d", source, "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                      "--latency-msec=20"},
                     file, false);
}

MonitorCapture::~MonitorCapture() {
    Stop();
}

void MonitorCapture::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waits without a limit until parec has ended, so the file no longer grows after Stop.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::size_t MonitorCapture::Size() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file_, ec);
    // The file may not exist yet just after the fork; that counts as 0 bytes.
    return ec ? 0 : std::size_t(n);
}

std::vector<float> MonitorCapture::Samples() const {
    const std::string bytes = ReadFileBytes(file_);
    // Left and right samples alternate. A float only partly written at the end is dropped: 10
    // bytes give 2 samples.
    std::vector<float> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

SineBlocks CheckSine(const std::vector<float>& stereo, unsigned rate, double frequency, double amplitude) {
    SineBlocks result;
    // In frames, not samples: 2400 at 48 kHz. The rate has to be at least 20, or the loop would
    // not advance.
    const std::size_t block = rate / 20;
    // An incomplete last block is ignored: 10000 samples are 5000 frames, so two blocks are
    // checked and 200 frames left over.
    for (std::size_t at = 0; (at + block) * 2 <= stereo.size(); at += block) {
        bool loud = false, good = true;
        for (int c = 0; c < 2; ++c) {
            double sum = 0;
            int crossings = 0;
            for (std::size_t i = 0; i < block; ++i) {
                const float v = stereo[(at + i) * 2 + std::size_t(c)];
                sum += double(v) * v;
                // Compares within the block only, so one crossing at its edge can go uncounted.
                if (i > 0 && (stereo[(at + i - 1) * 2 + std::size_t(c)] < 0) != (v < 0)) ++crossings;
            }
            const double rms = std::sqrt(sum / double(block));
            // A sine crosses zero twice a period: 100 crossings in 0.05 s make 1000 Hz. One
            // crossing more or less shifts this by 10 Hz, so the tolerance allows about two.
            const double measured = crossings / 2.0 / (double(block) / rate);
            loud = loud || rms > 0.05;
            // A sine's RMS is its amplitude over the root of 2: for 0.5 that is 0.354, and about
            // 0.334 to 0.374 passes.
            good = good && std::fabs(rms - amplitude / std::sqrt(2.0)) <= 0.02 &&
                   std::fabs(measured - frequency) <= 20;
        }
        // One channel above 0.05 makes a block loud, but both must match to make it good; a sine
        // on one side only counts as loud and not good.
        if (loud) ++result.loud;
        if (loud && good) ++result.good;
    }
    return result;
}

} // namespace zolv::testing
