/*
 * Exposes PulseAudio sinks as Windows-style audio endpoints behind the MMDevice COM interfaces.
 * The enumerator obtains a shared server connection on demand and wraps sinks in device objects,
 * which hold that connection and ask it again whenever state or name is wanted. Endpoint ids are
 * the sink name behind a fixed prefix, so an id handed out by a device or a notification can be
 * turned back into a device. Clients registered for notifications become listeners on the current
 * connection and move along when it is replaced. Static initialization registers the enumerator's
 * factory, which is how callers reach the rest.
 */
#include "platform/mmdevice/Endpoints.h"

#include "platform/rtl/UnicodeConv.h"

#include <cstring>
#include <mutex>
#include <vector>

void PropVariantInit(PROPVARIANT* value) {
    if (value) std::memset(value, 0, sizeof *value);
}

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_POINTER;
    // Only VT_LPWSTR owns memory here; a value of another type is just zeroed. Zeroing afterwards
    // leaves VT_EMPTY, so a second clear frees nothing.
    if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
    std::memset(value, 0, sizeof *value);
    return S_OK;
}

namespace mmdev {

namespace {

constexpr char kIdPrefix[] = "pulse:";

// Returns a COM-allocated copy that the receiver must release with CoTaskMemFree, or null when
// allocation fails. The extra element carries the terminator: a two-unit string takes three.
LPWSTR CoText(const std::string& utf8) {
    const UnicodeString s = U16(utf8);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WideChar)));
    if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WideChar));
    return p;
}

// A read-only store with a single property, the friendly name, fixed when the store is opened. A
// later rename of the sink shows up only in a newly opened store.
class PropertyStore final : public TInterfacedObject, public IPropertyStore {
    ZOLV_CLASS(PropertyStore, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IPropertyStore)
public:
    explicit PropertyStore(std::string friendlyName) : friendlyName_(std::move(friendlyName)) {}
    HRESULT GetCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override {
        if (!key) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        *key = PKEY_Device_FriendlyName;
        return S_OK;
    }
    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        if (!value) return E_POINTER;
        PropVariantInit(value);
        if (key.fmtid == PKEY_Device_FriendlyName.fmtid && key.pid == PKEY_Device_FriendlyName.pid) {
            // The pointer is set before the type, so when allocation fails the value stays
            // VT_EMPTY and clearing it is harmless.
            value->pwszVal = CoText(friendlyName_);
            if (!value->pwszVal) return E_OUTOFMEMORY;
            value->vt = VT_LPWSTR;
        }
        return S_OK; // an unknown key is VT_EMPTY, as on the platform
    }

private:
    const std::string friendlyName_;
};

// One sink, identified by name and tied to the connection it was found on. The enumerator may move
// to a new connection later, but this object does not follow: once its own connection stops being
// good it reports itself as not present.
class Device final : public TInterfacedObject, public IMMDevice {
    ZOLV_CLASS(Device, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IMMDevice)
public:
    Device(std::shared_ptr<PulseServer> server, std::string sink, std::string description)
        : server_(std::move(server)), sink_(std::move(sink)), description_(std::move(description)) {}

    HRESULT Activate(const TGUID& iid, DWORD, void*, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IAudioClient::IID) return E_NOINTERFACE;
        DWORD state = 0;
        // The state is asked for at this moment, so a device object kept after its sink vanished
        // fails here instead of yielding a client for a missing sink.
        GetState(&state);
        if (state != DEVICE_STATE_ACTIVE) return AUDCLNT_E_DEVICE_INVALIDATED;
        *object = MakeAudioClient(server_, sink_);
        return *object ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override {
        if (!store) return E_POINTER;
        SinkInfo info;
        // The description stored at construction is the fallback when the server no longer knows
        // the sink, so opening the store still gives a name.
        std::string name = description_;
        if (server_ && server_->Sink(sink_, info)) name = info.description;
        ComPtr<IPropertyStore> made(new PropertyStore(name));
        *store = made.Detach();
        return S_OK;
    }
    HRESULT GetId(LPWSTR* id) override {
        if (!id) return E_POINTER;
        *id = CoText(kIdPrefix + sink_);
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetState(DWORD* state) override {
        if (!state) return E_POINTER;
        SinkInfo info;
        *state = server_ && server_->Good() && server_->Sink(sink_, info) ? DEVICE_STATE_ACTIVE
                                                                          : DEVICE_STATE_NOTPRESENT;
        return S_OK;
    }

private:
    const std::shared_ptr<PulseServer> server_;
    const std::string sink_;
    const std::string description_;
};

// A snapshot of the devices found by one enumeration; sinks that come or go later do not change
// it.
class Collection final : public TInterfacedObject, public IMMDeviceCollection {
    ZOLV_CLASS(Collection, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IMMDeviceCollection)
public:
    explicit Collection(std::vector<ComPtr<IMMDevice>> items) : items_(std::move(items)) {}
    HRESULT GetCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = UINT(items_.size());
        return S_OK;
    }
    HRESULT Item(UINT index, IMMDevice** device) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (index >= items_.size()) return E_INVALIDARG;
        // The copy takes its own reference, which Detach passes to the caller, while the
        // collection keeps the one it holds.
        ComPtr<IMMDevice> d = items_[index];
        *device = d.Detach();
        return S_OK;
    }

private:
    const std::vector<ComPtr<IMMDevice>> items_;
};

class Enumerator final : public TInterfacedObject, public IMMDeviceEnumerator {
    ZOLV_CLASS(Enumerator, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IMMDeviceEnumerator)
public:
    ~Enumerator() override {
        if (server_)
            for (auto& [client, id] : clients_)
                server_->RemoveListener(id);
    }
    // Listener removal waits for a running notification, whose client may call back into this
    // enumerator: it is never done with lock_ held.

    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** devices) override {
        if (!devices) return E_POINTER;
        *devices = nullptr;
        if (flow != eRender && flow != eCapture && flow != eAll) return E_INVALIDARG;
        std::vector<ComPtr<IMMDevice>> items;
        std::vector<SinkInfo> sinks;
        auto server = Server();
        // A capture request, a mask without the active bit or an unreachable server gives an empty
        // collection and S_OK, not an error. eAll yields the same sinks as eRender.
        if (flow != eCapture && (mask & DEVICE_STATE_ACTIVE) && server && server->Sinks(sinks))
            for (auto& s : sinks)
                items.emplace_back(new Device(server, s.name, s.description));
        ComPtr<IMMDeviceCollection> c(new Collection(std::move(items)));
        *devices = c.Detach();
        return S_OK;
    }
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override {
        if (!endpoint) return E_POINTER;
        *endpoint = nullptr;
        if (role < eConsole || role > eCommunications) return E_INVALIDARG;
        if (flow != eRender) return E_NOTFOUND;
        auto server = Server();
        std::string name;
        SinkInfo info;
        // Order matters: DefaultSink fills in the name that Sink then looks up.
        if (!server || !server->DefaultSink(name) || !server->Sink(name, info)) return E_NOTFOUND;
        ComPtr<IMMDevice> d(new Device(server, info.name, info.description));
        *endpoint = d.Detach();
        return S_OK;
    }
    HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (!id) return E_POINTER;
        const std::string text = U8(id);
        // Searching backwards from position 0 matches only at the start, making this a prefix
        // test. The array size counts the terminator, so 7 - 1 = 6 characters are skipped:
        // "pulse:abc" gives "abc", while a bare "pulse:" is rejected.
        if (text.rfind(kIdPrefix, 0) != 0 || text.size() == sizeof kIdPrefix - 1) return E_NOTFOUND;
        const std::string sink = text.substr(sizeof kIdPrefix - 1);
        auto server = Server();
        SinkInfo info;
        if (!server || !server->Sink(sink, info)) return E_NOTFOUND;
        ComPtr<IMMDevice> d(new Device(server, sink, info.description));
        *device = d.Detach();
        return S_OK;
    }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        // Called for its effect of making or renewing the connection; server_ is then checked
        // again under the lock.
        Server();
        std::lock_guard lock(lock_);
        if (!server_) return AUDCLNT_E_SERVICE_NOT_RUNNING;
        // Registering the same client twice keeps one listener, so a single unregister removes it.
        if (clients_.count(client)) return S_OK;
        clients_[client] = Listen(*server_, client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        std::shared_ptr<PulseServer> server;
        int id = 0;
        {
            std::lock_guard lock(lock_);
            auto it = clients_.find(client);
            if (it == clients_.end()) return E_NOTFOUND;
            id = it->second;
            clients_.erase(it);
            // Id and connection are taken under the same lock because an id means something only
            // to the server that issued it.
            server = server_;
        }
        // Waits for a notification in progress, so the client may be freed afterwards.
        if (server) server->RemoveListener(id);
        return S_OK;
    }

private:
    // The listener captures the raw pointer and takes no reference, so the client must stay alive
    // until it is unregistered. The id text passed to it lives only for the duration of the
    // callback.
    static int Listen(PulseServer& server, IMMNotificationClient* client) {
        return server.AddListener([client](SinkEvent event, const std::string& sink) {
            const UnicodeString id = U16(kIdPrefix + sink);
            switch (event) {
            case SinkEvent::Added:
                client->OnDeviceAdded(id.c_str());
                break;
            case SinkEvent::Removed:
                client->OnDeviceRemoved(id.c_str());
                break;
            case SinkEvent::DefaultChanged:
                // The server reports one default sink, whereas the interface reports per role, so
                // one event becomes three calls.
                for (ERole role : {eConsole, eMultimedia, eCommunications})
                    client->OnDefaultDeviceChanged(eRender, role, id.c_str());
                break;
            }
        });
    }

    // The connection this enumerator's listeners live on: made on first use, and made anew (the
    // listeners moving with it) when the server went away and came back.
    std::shared_ptr<PulseServer> Server() {
        std::shared_ptr<PulseServer> old;
        std::vector<int> oldIds;
        std::shared_ptr<PulseServer> result;
        {
            std::lock_guard lock(lock_);
            if (server_ && server_->Good()) return server_;
            auto fresh = PulseServer::Get();
            // With no replacement available the previous connection, possibly null or no longer
            // good, is returned and the listeners stay where they are.
            if (!fresh) return server_;
            old = server_;
            for (auto& [client, id] : clients_) {
                // The old id is saved before the map entry, bound by reference, is overwritten
                // with the new one. From then on unregistering works against the new connection.
                oldIds.push_back(id);
                id = Listen(*fresh, client);
            }
            server_ = fresh;
            result = server_;
        }
        // Null on first connection, when there is nothing to detach from.
        if (old)
            for (int id : oldIds)
                old->RemoveListener(id);
        return result;
    }

    std::recursive_mutex lock_;
    std::shared_ptr<PulseServer> server_;
    // Listener ids issued by the current server_; the two must change together under lock_.
    std::map<IMMNotificationClient*, int> clients_;
};

IUnknown* MakeEnumerator() {
    IMMDeviceEnumerator* e = new Enumerator;
    // The caller receives this reference and must release it.
    e->AddRef();
    return e;
}

// The comma expression runs the registration for its side effect and yields true, giving the
// initializer a value.
const bool registered = (com::RegisterInProcessClass(CLSID_MMDeviceEnumerator, MakeEnumerator), true);

} // namespace

} // namespace mmdev

ZOLV_CLASS_IMPL(mmdev::PropertyStore)
ZOLV_CLASS_IMPL(mmdev::Device)
ZOLV_CLASS_IMPL(mmdev::Collection)
ZOLV_CLASS_IMPL(mmdev::Enumerator)
