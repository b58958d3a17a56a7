#pragma once
// A private JACK server for a test: `jackd -d dummy` under a server name of its own (set as
// $JACK_DEFAULT_SERVER for this process), stopped and waited for at destruction.

#include <string>
#include <sys/types.h>

namespace zolv::testing {

class JackServer {
public:
    JackServer(unsigned rate, unsigned period, unsigned playbackPorts);
    ~JackServer();
    // False (with the reason) when jackd is missing or did not come up in time.
    bool Ready(std::string* why) const;

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string why_;
};

} // namespace zolv::testing
