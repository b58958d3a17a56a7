/*
 * Keeps one PulseAudio connection for the process and turns its asynchronous replies into blocking
 * calls and queued events. A query takes the loop lock, starts an operation and sleeps in Wait
 * until a callback on the loop thread has filled the caller's record and signalled. Subscription
 * events go the other way: OnEvent finds the sink's name or starts a follow-up query, Post queues
 * the result, and the dispatch thread hands it to the listeners. The loop thread thus never runs a
 * listener, which leaves listeners free to make blocking calls of their own.
 */
#include "platform/mmdevice/PulseServer.h"

#include "platform/mmdevice/Pulse.h"

#include <chrono>

namespace mmdev {

// The C callbacks get their state through the user pointer, which is either this object or a small
// call record on the stack of the thread waiting in Wait.
struct PulseServer::Impl {
    PulseServer* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::map<std::uint32_t, std::string> sinkNames; // loop thread (under the loop lock)
    std::string defaultSink;                        // loop thread (under the loop lock)

    bool ContextGood() const { return context && PA_CONTEXT_IS_GOOD(pulse::pa_context_get_state(context)); }
    // Waits (loop lock held) for an operation to finish; false when the connection broke.
    bool Wait(pa_operation* op) {
        if (!op) return false;
        // The wait releases the loop lock while it sleeps. A signal may belong to another waiter
        // or to a state change, so the operation is looked at again after each wake; the context
        // check ends the wait when no reply can come any more.
        while (pulse::pa_operation_get_state(op) == PA_OPERATION_RUNNING && ContextGood())
            pulse::pa_threaded_mainloop_wait(loop);
        // The state is read before the reference is dropped, since the operation may be freed with
        // it. A cancelled operation is not DONE and gives false.
        const bool done = pulse::pa_operation_get_state(op) == PA_OPERATION_DONE;
        pulse::pa_operation_unref(op);
        return done;
    }

    // Wakes both Connect, which waits for READY, and a Wait whose connection has just broken.
    static void OnState(pa_context*, void* self) {
        pulse::pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void OnSignal(pa_context*, int, void* self) {
        pulse::pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void ToInfo(const pa_sink_info* i, SinkInfo& s) {
        s.name = i->name ? i->name : "";
        s.description = i->description && *i->description ? i->description : s.name;
        s.index = i->index;
        s.rate = i->sample_spec.rate;
        s.channels = i->sample_spec.channels;
        const char* api = pulse::pa_proplist_gets(i->proplist, "device.api");
        const char* card = pulse::pa_proplist_gets(i->proplist, "alsa.card");
        const char* dev = pulse::pa_proplist_gets(i->proplist, "alsa.device");
        const char* str = pulse::pa_proplist_gets(i->proplist, "device.string");
        s.alsaDevice.clear();
        // Card and device numbers win over the device string: card "0" and device "3" give
        // "hw:0,3". With neither source the name stays empty, which marks a sink without an ALSA
        // device.
        if (card && dev)
            s.alsaDevice = std::string("hw:") + card + "," + dev;
        else if (api && std::string(api) == "alsa" && str)
            s.alsaDevice = str;
    }
    struct ListCall {
        Impl* self;
        std::vector<SinkInfo>* out;
    };
    static void OnSinkList(pa_context*, const pa_sink_info* i, int eol, void* arg) {
        auto* call = static_cast<ListCall*>(arg);
        // The closing call carries no sink, so it must return before the record is read.
        if (eol) {
            pulse::pa_threaded_mainloop_signal(call->self->loop, 0);
            return;
        }
        SinkInfo s;
        ToInfo(i, s);
        // Each listing also refreshes the index-to-name map, because a removal event brings only
        // the index.
        call->self->sinkNames[s.index] = s.name;
        call->out->push_back(std::move(s));
    }
    struct ServerCall {
        Impl* self;
        std::string* name;
    };
    static void OnServerInfo(pa_context*, const pa_server_info* i, void* arg) {
        auto* call = static_cast<ServerCall*>(arg);
        if (i && i->default_sink_name) *call->name = i->default_sink_name;
        pulse::pa_threaded_mainloop_signal(call->self->loop, 0);
    }

    // Subscription: the loop's own follow-up queries, answered here without waiting.
    static void OnNewSink(pa_context*, const pa_sink_info* i, int eol, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        if (eol || !i) return;
        self->sinkNames[i->index] = i->name;
        self->owner->Post(SinkEvent::Added, i->name);
    }
    static void OnServerChanged(pa_context*, const pa_server_info* i, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        // Server events also come for changes that leave the default sink alone, so only a name
        // that differs from the last known one is posted.
        if (!i || !i->default_sink_name || self->defaultSink == i->default_sink_name) return;
        self->defaultSink = i->default_sink_name;
        self->owner->Post(SinkEvent::DefaultChanged, self->defaultSink);
    }
    static void OnEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_NEW) {
            // This runs on the loop thread, so waiting here would block the very thread that
            // delivers the reply. Dropping the reference does not cancel the operation.
            if (auto* op = pulse::pa_context_get_sink_info_by_index(c, index, OnNewSink, self))
                pulse::pa_operation_unref(op);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // The sink is already gone and can't be queried, so its name comes from the map. An
            // index not in the map posts nothing.
            auto it = self->sinkNames.find(index);
            if (it != self->sinkNames.end()) {
                self->owner->Post(SinkEvent::Removed, it->second);
                self->sinkNames.erase(it);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (auto* op = pulse::pa_context_get_server_info(c, OnServerChanged, self))
                pulse::pa_operation_unref(op);
        }
    }
};

namespace {
std::mutex serverLock;
// Weak, so the connection closes with its last user instead of lasting until the program ends.
std::weak_ptr<PulseServer> current;
} // namespace

std::shared_ptr<PulseServer> PulseServer::Get() {
    // Held through Connect as well, so two threads asking at once can't open two connections.
    std::lock_guard lock(serverLock);
    if (auto s = current.lock())
        if (s->Good()) return s;
    // A broken connection is replaced, not repaired; those who still hold the old object keep it
    // until they let go.
    std::shared_ptr<PulseServer> s(new PulseServer);
    if (!s->Connect()) return nullptr;
    current = s;
    return s;
}

PulseServer::PulseServer() : impl_(new Impl) {
    impl_->owner = this;
    dispatcher_ = std::thread([this] { Dispatch(); });
}

PulseServer::~PulseServer() {
    if (impl_->loop) {
        // Stopping joins the loop thread and must be done without the loop lock. After it no
        // callback runs, so the context can be released unlocked and nothing more is posted to the
        // queue.
        pulse::pa_threaded_mainloop_stop(impl_->loop);
        if (impl_->context) {
            pulse::pa_context_disconnect(impl_->context);
            pulse::pa_context_unref(impl_->context);
        }
        pulse::pa_threaded_mainloop_free(impl_->loop);
    }
    {
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    queueWake_.notify_all();
    dispatcher_.join();
}

bool PulseServer::Connect() {
    Impl& m = *impl_;
    if (!pulse::Library().Open()) return false;
    m.loop = pulse::pa_threaded_mainloop_new();
    if (!m.loop) return false;
    pa_proplist* props = pulse::pa_proplist_new();
    pulse::pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ZOLV3");
    m.context =
        pulse::pa_context_new_with_proplist(pulse::pa_threaded_mainloop_get_api(m.loop), "ZOLV3", props);
    pulse::pa_proplist_free(props);
    if (!m.context) return false;
    // Set before connecting, so that no state change goes by without a signal.
    pulse::pa_context_set_state_callback(m.context, Impl::OnState, &m);
    if (pulse::pa_context_connect(m.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pulse::pa_threaded_mainloop_start(m.loop) < 0) return false;
    pulse::pa_threaded_mainloop_lock(m.loop);
    bool ready = false;
    for (;;) {
        // The state is tested before the first wait, because the loop may have reached READY or
        // failed before the lock was taken.
        const pa_context_state_t st = pulse::pa_context_get_state(m.context);
        if (st == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(st)) break;
        pulse::pa_threaded_mainloop_wait(m.loop);
    }
    if (ready) {
        // The list itself is thrown away; the call is made to fill sinkNames. Names and default
        // sink are asked for before subscribing, so the first events have something to be compared
        // with.
        std::vector<SinkInfo> sinks;
        Impl::ListCall call{&m, &sinks};
        m.Wait(pulse::pa_context_get_sink_info_list(m.context, Impl::OnSinkList, &call));
        Impl::ServerCall server{&m, &m.defaultSink};
        m.Wait(pulse::pa_context_get_server_info(m.context, Impl::OnServerInfo, &server));
        pulse::pa_context_set_subscribe_callback(m.context, Impl::OnEvent, &m);
        m.Wait(pulse::pa_context_subscribe(
            m.context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            Impl::OnSignal, &m));
    }
    pulse::pa_threaded_mainloop_unlock(m.loop);
    return ready;
}

bool PulseServer::Good() {
    pulse::pa_threaded_mainloop_lock(impl_->loop);
    // ContextGood also accepts a context still connecting, hence the second test for READY.
    const bool good = impl_->ContextGood() && pulse::pa_context_get_state(impl_->context) == PA_CONTEXT_READY;
    pulse::pa_threaded_mainloop_unlock(impl_->loop);
    return good;
}

bool PulseServer::Sinks(std::vector<SinkInfo>& out) {
    out.clear();
    pulse::pa_threaded_mainloop_lock(impl_->loop);
    Impl::ListCall call{impl_.get(), &out};
    const bool ok =
        impl_->Wait(pulse::pa_context_get_sink_info_list(impl_->context, Impl::OnSinkList, &call));
    pulse::pa_threaded_mainloop_unlock(impl_->loop);
    return ok;
}

bool PulseServer::Sink(const std::string& name, SinkInfo& out) {
    std::vector<SinkInfo> all;
    if (!Sinks(all)) return false;
    for (auto& s : all)
        if (s.name == name) {
            out = std::move(s);
            return true;
        }
    return false;
}

bool PulseServer::DefaultSink(std::string& name) {
    name.clear();
    pulse::pa_threaded_mainloop_lock(impl_->loop);
    Impl::ServerCall call{impl_.get(), &name};
    const bool ok = impl_->Wait(pulse::pa_context_get_server_info(impl_->context, Impl::OnServerInfo, &call));
    pulse::pa_threaded_mainloop_unlock(impl_->loop);
    return ok && !name.empty();
}

bool PulseServer::Suspend(const std::string& name, bool suspend) {
    pulse::pa_threaded_mainloop_lock(impl_->loop);
    const bool ok = impl_->Wait(pulse::pa_context_suspend_sink_by_name(
        impl_->context, name.c_str(), suspend ? 1 : 0, Impl::OnSignal, impl_.get()));
    pulse::pa_threaded_mainloop_unlock(impl_->loop);
    return ok;
}

int PulseServer::AddListener(Listener listener) {
    std::lock_guard lock(listenersLock_);
    listeners_[nextListener_] = std::move(listener);
    // Ids count up from 1 and a removed one is not given out again, so an id in Dispatch's copy
    // can't come to mean a later listener.
    return nextListener_++;
}

void PulseServer::RemoveListener(int id) {
    {
        std::lock_guard lock(listenersLock_);
        listeners_.erase(id);
    }
    // Taking the lock and dropping it at once waits out a running dispatch. On the dispatch thread
    // the lock is already held, and waiting would deadlock.
    if (std::this_thread::get_id() != dispatcher_.get_id()) std::lock_guard wait(dispatchLock_);
}

void PulseServer::Post(SinkEvent event, std::string name) {
    {
        std::lock_guard lock(queueLock_);
        queue_.emplace_back(event, std::move(name));
    }
    queueWake_.notify_one();
}

void PulseServer::Dispatch() {
    for (;;) {
        std::pair<SinkEvent, std::string> item;
        {
            std::unique_lock lock(queueLock_);
            queueWake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a filled queue: events still waiting are dropped.
            if (stopping_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        std::lock_guard running(dispatchLock_);
        std::map<int, Listener> copy;
        {
            std::lock_guard lock(listenersLock_);
            // Listeners run from a copy, so one may add or remove others meanwhile. The second
            // look at the list skips those removed since: if listener 1 removes listener 2, 2 is
            // not called for this event. One added now starts with the next event.
            copy = listeners_;
        }
        for (auto& [id, listener] : copy) {
            bool present;
            {
                std::lock_guard lock(listenersLock_);
                present = listeners_.count(id) != 0;
            }
            if (present) listener(item.first, item.second);
        }
    }
}

} // namespace mmdev
