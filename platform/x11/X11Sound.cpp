// The desktop's event sounds (MessageBeep): the XDG sound theme through libcanberra where it is
// installed and a PulseAudio (or PipeWire) server runs, else the X server's bell. libcanberra is loaded at
// run time and called on a thread of its own: its first call connects to the sound server, which may take
// long, and a beep must never hold up the thread that asked for it. At most one beep waits while another
// plays; more are dropped, as a burst of bells is one bell.

#include "platform/x11/X11Canberra.h"
#include "platform/x11/X11Internal.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace x11 {

namespace {

struct Library {
    canberra::Api api{};
    bool ok = false;
};

const Library& Canberra() {
    static const Library lib = [] {
        Library l;
        void* h = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) return l;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        l.ok = bind(l.api.context_create, "ca_context_create") &&
               bind(l.api.context_destroy, "ca_context_destroy") &&
               bind(l.api.proplist_create, "ca_proplist_create") &&
               bind(l.api.proplist_destroy, "ca_proplist_destroy") &&
               bind(l.api.proplist_sets, "ca_proplist_sets") &&
               bind(l.api.context_play_full, "ca_context_play_full");
        return l; // the library stays loaded: its threads may outlive any one call
    }();
    return lib;
}

// Whether a PulseAudio server (or PipeWire's) is there to play on. Without one a sound would make
// libcanberra start a sound server of its own (PulseAudio's autospawn), which a beep must not.
bool SoundServerThere() {
    if (const char* s = std::getenv("PULSE_SERVER"); s && *s) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !*run) return false;
    struct stat st {};
    return ::stat((std::string(run) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string ProcessName() {
    char buf[64] = {};
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(buf, sizeof buf, f)) buf[std::strcspn(buf, "\n")] = 0;
        std::fclose(f);
    }
    return buf;
}

} // namespace

class EventSounds {
public:
    explicit EventSounds(std::function<void()> bell) : bell_(std::move(bell)), worker_([this] { Run(); }) {}
    ~EventSounds() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    void Play(const char* eventId) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!pending_.empty()) return;
            pending_ = eventId && *eventId ? eventId : "bell";
        }
        wake_.notify_all();
    }

private:
    void Run() {
        for (;;) {
            std::string id;
            {
                std::unique_lock<std::mutex> g(lock_);
                wake_.wait(g, [&] { return stop_ || !pending_.empty(); });
                if (stop_) return;
                id = pending_;
            }
            if (!PlayThemed(id)) bell_();
            std::lock_guard<std::mutex> g(lock_);
            pending_.clear();
        }
    }
    // The theme's sound for the event, else its plain bell; false when neither could start.
    bool PlayThemed(const std::string& id) {
        const Library& lib = Canberra();
        if (!lib.ok || !SoundServerThere()) return false;
        // One context for the process, kept to its end: destroying it would cut a sound that
        // still plays. Only the workers use it, one at a time.
        static std::mutex contextLock;
        static void* context = nullptr;
        std::lock_guard<std::mutex> g(contextLock);
        if (!context && lib.api.context_create(&context) != canberra::kSuccess) {
            context = nullptr;
            return false;
        }
        for (const std::string& name : {id, std::string("bell")}) {
            void* props = nullptr;
            if (lib.api.proplist_create(&props) != canberra::kSuccess) return false;
            lib.api.proplist_sets(props, "event.id", name.c_str());
            lib.api.proplist_sets(props, "event.description", "Alert");
            if (!app_.empty()) lib.api.proplist_sets(props, "application.name", app_.c_str());
            const int r = lib.api.context_play_full(context, 0, props, nullptr, nullptr);
            lib.api.proplist_destroy(props);
            if (r == canberra::kSuccess || r == canberra::kDisabled)
                return true; // disabled: silence is asked
            if (r != canberra::kNotFound) return false;
        }
        return false;
    }

    std::function<void()> bell_;
    std::string app_ = ProcessName();
    std::mutex lock_;
    std::condition_variable wake_;
    std::string pending_;
    bool stop_ = false;
    std::thread worker_; // last: starts once the rest is set
};

void Impl::Bell(const char* eventId) {
    if (lost_.load()) return;
    std::lock_guard<std::mutex> g(soundsLock_);
    if (!sounds_)
        sounds_ = decltype(sounds_)(new EventSounds([this] {
                                        if (lost_.load()) return;
                                        xcb_bell(c_, 0);
                                        xcb_flush(c_);
                                    }),
                                    [](EventSounds* s) { delete s; });
    sounds_->Play(eventId);
}

void Impl::StopSounds() {
    decltype(sounds_) sounds{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(soundsLock_);
        sounds = std::move(sounds_);
    }
}

} // namespace x11
