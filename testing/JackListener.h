#pragma once
// A JACK client of a test with two input ports connected to the ZOLV3 client's "out_1" and
// "out_2": it keeps the last sample of each cycle. Header only, for the binaries that link JACK.
// Its reads of the other client's port buffers are ordered by the JACK server, which
// ThreadSanitizer cannot see: those binaries suppress races in this file.

#include <jack/jack.h>

#include <atomic>

namespace zolv::testing {

class JackListener {
public:
    ~JackListener() {
        if (client_) jack_client_close(client_);
    }
    // Opens, activates and connects; false when any step fails.
    bool Start() {
        jack_status_t status{};
        client_ = jack_client_open("listener", JackNoStartServer, &status);
        if (!client_) return false;
        ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        return ports_[0] && ports_[1] &&
               jack_set_process_callback(client_, &JackListener::Process, this) == 0 &&
               jack_activate(client_) == 0 && jack_connect(client_, "ZOLV3:out_1", "listener:in_1") == 0 &&
               jack_connect(client_, "ZOLV3:out_2", "listener:in_2") == 0;
    }
    float Last(int port) const { return last_[port].load(); }
    jack_client_t* Client() const { return client_; }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackListener*>(arg);
        for (int c = 0; c < 2; ++c)
            self->last_[c].store(
                static_cast<float*>(jack_port_get_buffer(self->ports_[c], frames))[frames - 1]);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {};
    std::atomic<float> last_[2] = {0.0f, 0.0f};
};

} // namespace zolv::testing
