#pragma once
// The connection to the PulseAudio server behind the endpoints: sink listings, the default sink,
// suspending a sink, and the subscription's events, handed to listeners on a dispatch thread.
//
// Threading: the server's threaded main loop runs the callbacks (with its lock held); every
// public call takes that lock itself, so none may be made from a loop callback. Listeners run on
// the dispatch thread without the loop's lock or the listener list's; RemoveListener waits for a
// running dispatch (unless called from one), so it must not be called with a lock held that a
// listener takes. Lock order: dispatch lock, then the listener list's.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mmdev {

struct SinkInfo {
    std::string name;
    std::string description;
    std::string alsaDevice; // empty when the sink is not on an ALSA device
    std::uint32_t index = 0;
    unsigned rate = 0;
    unsigned channels = 0;
};

enum class SinkEvent { Added, Removed, DefaultChanged };

class PulseServer {
public:
    using Listener = std::function<void(SinkEvent, const std::string& sinkName)>;

    // The process's connection; a new one when there is none or it broke. Null when no server
    // answers within a few seconds.
    static std::shared_ptr<PulseServer> Get();
    ~PulseServer();

    bool Sinks(std::vector<SinkInfo>& out);
    bool Sink(const std::string& name, SinkInfo& out);
    bool DefaultSink(std::string& name);
    bool Suspend(const std::string& name, bool suspend);
    bool Good();

    int AddListener(Listener listener);
    void RemoveListener(int id);

    // Loop callbacks (public for the C callbacks in the source).
    struct Impl;

private:
    PulseServer();
    bool Connect();
    void Post(SinkEvent event, std::string name);
    void Dispatch();

    std::unique_ptr<Impl> impl_;
    std::mutex queueLock_;
    std::condition_variable queueWake_;
    std::deque<std::pair<SinkEvent, std::string>> queue_;
    bool stopping_ = false;
    std::mutex dispatchLock_;  // held while a dispatch runs
    std::mutex listenersLock_; // the list only, never held while a listener runs
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
    std::thread dispatcher_;

    friend struct Impl;
};

} // namespace mmdev
