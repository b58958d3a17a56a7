/*
 * Starts a jackd process with the dummy driver, waits until it accepts clients, and stops it at
 * destruction. The constructor reports failure by leaving ready_ false with a reason in why_, and
 * Ready hands out both. pid_ tells the destructor whether there is a child to stop: it is -1 when
 * none was started or the child has already been reaped.
 */
#include "platform/asio/tests/JackServer.h"

#include "testing/TestSupport.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zolv::testing {

JackServer::JackServer(unsigned rate, unsigned period, unsigned playbackPorts) {
    if (!HaveTool("jackd")) {
        why_ = "jackd is not installed";
        return;
    }
    const std::string name = "zolvtest" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::vector<std::string> args = {"jackd", "--no-realtime", "-d", "dummy", "-r", std::to_string(rate),
                                     "-p", std::to_string(period), "-P", std::to_string(playbackPorts),
                                     "-C", "0"};
    // argv only points into the strings of args, so args must stay unchanged and alive until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (TestRoot() / ("jackd-" + name + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child carries out the actions in the order added, so descriptor 1 is already the log
    // when 2 becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        why_ = "jackd could not be started";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Notices and reaps a child that died at start, instead of waiting out the 8 seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "jackd exited at start (see " + log + ")";
            return;
        }
        jack_status_t st{};
        // A client that opens proves the server is up; the flag keeps the probe from launching a
        // server itself.
        if (jack_client_t* c = jack_client_open("probe", JackNoStartServer, &st)) {
            jack_client_close(c);
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "jackd did not come up";
}

JackServer::~JackServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // The child gets 5 seconds to end by itself before it is killed. Either way waitpid collects
    // it, so no zombie is left.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool JackServer::Ready(std::string* why) const {
    if (why) *why = why_;
    return ready_;
}

} // namespace zolv::testing
