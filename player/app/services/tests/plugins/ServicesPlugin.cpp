// A plug-in built apart on the SDK that works the player's playlists, play queue and skins only
// through the playlist manager and skins manager services, and listens to the playlist manager.
#include "ProbePlugin.h"
#include "ServicesProbe.h"
#include "zolv/apiPlayerServices.h"

#include <mutex>
#include <string>

namespace {

using zolv::testplugin::Ascii;
using zolv::testplugin::Narrow;

enum Code : int32_t {
    // Playlist manager. "Current" is the playlist the last call handed out.
    NewPlaylist = 1,      // Arg the name (empty: nil), A activate; Out the name
    OpenPlaylist = 2,     // Arg the file, A activate; Out the name
    ByName = 3,           // Arg; Out the name
    ByIndex = 4,          // A; Out the name
    ByID = 5,             // Arg; Out the name
    CurrentID = 6,        // Out the current playlist's ID
    Rename = 7,           // Arg the new name of the current playlist
    Activate = 8,         // the current playlist
    Active = 9,           // Out the active playlist's name ("-" for none)
    Playing = 10,         // Out the playing playlist's name ("-" for none)
    Count = 11,           // Out the number of playlists
    Play = 12,            // plays the current playlist through the player service
    ActivateForeign = 13, // ActivatePlaylist with an object that is no playlist
    Close = 14,           // closes the current playlist (unloads it)
    // Play queue.
    Enqueue = 20,        // entry A of the current playlist, B at the front
    EnqueueList = 21,    // entries A.. of the current playlist (Arg their count), B at the front
    MoveIndex = 22,      // A to B
    MoveItem = 23,       // entry A of the current playlist to B
    RemoveItem = 24,     // entry A of the current playlist
    RemovePlaylist = 25, // the current playlist's entries
    Queue = 26,          // Out the queued file names, one a line
    Suspend = 27,        // A: writes property 1 when >= 0; Out its value
    ItemAt = 28,         // A; Out the entry's file name
    // Skins manager.
    EnumSkins = 40,   // Out the names, one a line ("<built-in>" for the empty one)
    SkinInfo = 41,    // Arg the file; Out "name|author|description|preview"
    ApplySkin = 42,   // Arg the file (empty: nil)
    InstallSkin = 43, // Arg the file, A the flags
    RemoveSkin = 44,  // Arg the name
    FromHSL = 45,     // A = H << 16 | S << 8 | L; Out "r g b"
    ToHSL = 46,       // A = R << 16 | G << 8 | B; Out "h s l"
    SkinProps = 47,   // A: writes the hue when >= 0, B: the intensity when >= 0; Out "file|hue|intensity"
};

std::string StringProperty(IUnknown* obj, int32_t id) {
    TZOLVPtr<IZOLVPropertyList> list;
    if (!obj || FAILED(obj->QueryInterface(IZOLVPropertyList::IID, reinterpret_cast<void**>(list.Out()))))
        return "?";
    std::u16string text;
    return PropListGetStr(list.Get(), id, text) ? Narrow(text) : "?";
}

std::string NameOf(IZOLVPlaylist* playlist) {
    return playlist ? StringProperty(playlist, ZOLV_PL_NAME) : "-";
}

class TProbe final : public IZOLVTestServicesProbe, public IZOLVExtensionPlaylistManagerListener {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVTestServicesProbe*>(this),
                                 static_cast<IZOLVExtensionPlaylistManagerListener*>(this));
    }

    HRESULT ActivePlaylistChanged(IZOLVPlaylist* playlist) noexcept override {
        return Log("active", playlist);
    }
    HRESULT PlaylistCreated(IZOLVPlaylist* playlist) noexcept override { return Log("created", playlist); }
    HRESULT PlaylistClosed(IZOLVPlaylist* playlist) noexcept override { return Log("closed", playlist); }

    HRESULT Journal(IZOLVString** text) noexcept override {
        if (!text) return E_POINTER;
        *text = nullptr;
        try {
            std::lock_guard<std::mutex> guard(lock_);
            return MakeString(Ascii(journal_), text);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT Run(int32_t code, IZOLVString* arg, int32_t a, int32_t b, IZOLVString** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            std::string text;
            const HRESULT hr = Call(code, arg, a, b, text);
            MakeString(Ascii(text), out);
            return hr;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    bool Start() {
        manager_ = CoreService<IZOLVServicePlaylistManager>();
        queue_ = CoreService<IZOLVPlaylistQueue>();
        player_ = CoreService<IZOLVServicePlayer>();
        skins_ = CoreService<IZOLVServiceSkinsManager>();
        if (!manager_ || !queue_) return false;
        TZOLVPtr<IZOLVServiceAttrExtendable> extendable;
        if (FAILED(manager_->QueryInterface(IZOLVServiceAttrExtendable::IID,
                                            reinterpret_cast<void**>(extendable.Out()))))
            return false;
        return SUCCEEDED(
            extendable->RegisterExtension(static_cast<IZOLVExtensionPlaylistManagerListener*>(this)));
    }
    void Stop() {
        TZOLVPtr<IZOLVServiceAttrExtendable> extendable;
        if (manager_ && SUCCEEDED(manager_->QueryInterface(IZOLVServiceAttrExtendable::IID,
                                                           reinterpret_cast<void**>(extendable.Out()))))
            extendable->UnregisterExtension(static_cast<IZOLVExtensionPlaylistManagerListener*>(this));
        current_.Reset();
        manager_.Reset();
        queue_.Reset();
        player_.Reset();
        skins_.Reset();
    }

private:
    HRESULT Log(const char* what, IZOLVPlaylist* playlist) {
        try {
            const std::string line = std::string(what) + " " + NameOf(playlist) + "\n";
            std::lock_guard<std::mutex> guard(lock_);
            journal_ += line;
            return S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // Entry i of the current playlist.
    TZOLVPtr<IZOLVPlaylistItem> Entry(int32_t i) {
        TZOLVPtr<IZOLVPlaylistItem> item;
        if (current_) current_->GetItem(i, IZOLVPlaylistItem::IID, reinterpret_cast<void**>(item.Out()));
        return item;
    }

    // Keeps the playlist an out-parameter call handed out as the current one.
    HRESULT Keep(HRESULT hr, TZOLVPtr<IZOLVPlaylist>& playlist, std::string& text) {
        if (SUCCEEDED(hr) && playlist) current_ = playlist;
        text = NameOf(playlist.Get());
        return hr;
    }

    HRESULT Call(int32_t code, IZOLVString* arg, int32_t a, int32_t b, std::string& text) {
        const std::u16string argText = arg ? IZOLVStringToString(arg) : std::u16string();
        IZOLVString* argOrNil = argText.empty() ? nullptr : arg;
        TZOLVPtr<IZOLVPlaylist> playlist;
        switch (code) {
        case NewPlaylist:
            return Keep(manager_->NewPlaylist(argOrNil, a, playlist.Out()), playlist, text);
        case OpenPlaylist:
            return Keep(manager_->OpenPlaylistFile(argOrNil, a, playlist.Out()), playlist, text);
        case ByName:
            return Keep(manager_->PlaylistByName(argOrNil, playlist.Out()), playlist, text);
        case ByIndex:
            return Keep(manager_->PlaylistByIndex(a, playlist.Out()), playlist, text);
        case ByID:
            return Keep(manager_->PlaylistByID(argOrNil, playlist.Out()), playlist, text);
        case CurrentID:
            text = current_ ? StringProperty(current_.Get(), ZOLV_PL_ID) : "-";
            return S_OK;
        case Rename: {
            TZOLVPtr<IZOLVPropertyList> list;
            if (!current_ || FAILED(current_->QueryInterface(IZOLVPropertyList::IID,
                                                             reinterpret_cast<void**>(list.Out()))))
                return E_FAIL;
            return list->SetValueAsObject(ZOLV_PL_NAME, arg);
        }
        case Activate:
            return manager_->ActivatePlaylist(current_.Get());
        case Active: {
            const HRESULT hr = manager_->ActivePlaylist(playlist.Out());
            text = NameOf(playlist.Get());
            return hr;
        }
        case Playing: {
            const HRESULT hr = manager_->PlayingPlaylist(playlist.Out());
            text = NameOf(playlist.Get());
            return hr;
        }
        case Count:
            text = std::to_string(manager_->PlaylistCount());
            return S_OK;
        case Play:
            return player_ ? player_->Play3(current_.Get()) : E_FAIL;
        case ActivateForeign:
            return manager_->ActivatePlaylist(
                reinterpret_cast<IZOLVPlaylist*>(static_cast<IZOLVTestServicesProbe*>(this)));
        case Close:
            return current_ ? current_->Close(ZOLV_PL_CLOSE_UNLOAD) : E_FAIL;
        case Enqueue:
            return queue_->Enqueue(Entry(a).Get(), b);
        case EnqueueList: {
            TZOLVPtr<IZOLVObjectList> list = CoreCreate<IZOLVObjectList>();
            const int count = std::stoi(Narrow(argText.empty() ? u"0" : argText));
            for (int i = 0; i < count; ++i)
                list->Add(Entry(a + i).Get());
            list->Add(static_cast<IZOLVTestServicesProbe*>(this)); // no entry: skipped
            return queue_->EnqueueList(list.Get(), b);
        }
        case MoveIndex:
            return queue_->MoveIndex(a, b);
        case MoveItem:
            return queue_->MoveItem(Entry(a).Get(), b);
        case RemoveItem:
            return queue_->RemoveItem(Entry(a).Get());
        case RemovePlaylist:
            return queue_->RemovePlaylist(current_.Get());
        case Queue: {
            const int32_t n = queue_->ItemCount();
            for (int32_t i = 0; i < n; ++i) {
                TZOLVPtr<IZOLVPlaylistItem> item;
                if (FAILED(queue_->ItemAt(i, IZOLVPlaylistItem::IID, reinterpret_cast<void**>(item.Out()))))
                    return E_FAIL;
                text += StringProperty(item.Get(), ZOLV_PLITEM_FILENAME) + "\n";
            }
            return S_OK;
        }
        case ItemAt: {
            TZOLVPtr<IZOLVPlaylistItem> item;
            const HRESULT hr =
                queue_->ItemAt(a, IZOLVPlaylistItem::IID, reinterpret_cast<void**>(item.Out()));
            text = item ? StringProperty(item.Get(), ZOLV_PLITEM_FILENAME) : "-";
            return hr;
        }
        case Suspend: {
            TZOLVPtr<IZOLVPropertyList> list;
            if (FAILED(queue_->QueryInterface(IZOLVPropertyList::IID, reinterpret_cast<void**>(list.Out()))))
                return E_NOINTERFACE;
            if (a >= 0) {
                const HRESULT hr = list->SetValueAsInt32(ZOLV_PLQUEUE_SUSPENDED, a);
                if (FAILED(hr)) return hr;
            }
            int32_t value = -1;
            const HRESULT hr = list->GetValueAsInt32(ZOLV_PLQUEUE_SUSPENDED, &value);
            text = std::to_string(value);
            return hr;
        }
        default:
            return SkinsCall(code, argText.empty() ? nullptr : arg, a, b, text);
        }
    }

    HRESULT SkinsCall(int32_t code, IZOLVString* arg, int32_t a, int32_t b, std::string& text) {
        if (!skins_) return E_NOINTERFACE;
        switch (code) {
        case EnumSkins: {
            TZOLVPtr<IZOLVObjectList> list;
            const HRESULT hr = skins_->EnumSkins(list.Out());
            if (FAILED(hr)) return hr;
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                TZOLVPtr<IZOLVString> name;
                list->GetObject(i, IZOLVString::IID, reinterpret_cast<void**>(name.Out()));
                const std::string s = name ? Narrow(IZOLVStringToString(name.Get())) : "?";
                text += (s.empty() ? "<built-in>" : s) + "\n";
            }
            return S_OK;
        }
        case SkinInfo: {
            TZOLVPtr<IZOLVSkinInfo> info;
            const HRESULT hr = skins_->ReadSkinInfo(arg, info.Out());
            if (FAILED(hr)) return hr;
            TZOLVPtr<IZOLVImage> preview;
            info->GetValueAsObject(ZOLV_SKININFO_PREVIEW, IZOLVImage::IID,
                                   reinterpret_cast<void**>(preview.Out()));
            std::u16string name, author, description;
            PropListGetStr(info.Get(), ZOLV_SKININFO_NAME, name);
            PropListGetStr(info.Get(), ZOLV_SKININFO_AUTHOR, author);
            PropListGetStr(info.Get(), ZOLV_SKININFO_DESCRIPTION, description);
            ZOLV_SIZE size{};
            if (preview) preview->GetSize(&size);
            text = Narrow(name) + "|" + Narrow(author) + "|" + Narrow(description) + "|" +
                   (preview ? std::to_string(size.cx) + "x" + std::to_string(size.cy) : std::string("none"));
            return S_OK;
        }
        case ApplySkin:
            return skins_->ApplySkin(arg);
        case InstallSkin:
            return skins_->InstallSkin(arg, uint32_t(a));
        case RemoveSkin:
            return skins_->RemoveSkin(arg);
        case FromHSL:
        case ToHSL: {
            uint8_t x = 0, y = 0, z = 0;
            const uint8_t p = uint8_t(a >> 16), q = uint8_t(a >> 8), r = uint8_t(a);
            const HRESULT hr = code == FromHSL ? skins_->ColorFromHSL(p, q, r, &x, &y, &z)
                                               : skins_->ColorToHSL(p, q, r, &x, &y, &z);
            text = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
            return hr;
        }
        case SkinProps: {
            TZOLVPtr<IZOLVPropertyList> list;
            if (FAILED(skins_->QueryInterface(IZOLVPropertyList::IID, reinterpret_cast<void**>(list.Out()))))
                return E_NOINTERFACE;
            if (a >= 0 && FAILED(list->SetValueAsInt32(ZOLV_SKINS_HUE, a))) return E_FAIL;
            if (b >= 0 && FAILED(list->SetValueAsInt32(ZOLV_SKINS_HUE_INTENSITY, b))) return E_FAIL;
            int32_t hue = -1, intensity = -1;
            list->GetValueAsInt32(ZOLV_SKINS_HUE, &hue);
            list->GetValueAsInt32(ZOLV_SKINS_HUE_INTENSITY, &intensity);
            std::u16string file;
            PropListGetStr(list.Get(), ZOLV_SKINS_CURRENT_FILENAME, file);
            text = Narrow(file) + "|" + std::to_string(hue) + "|" + std::to_string(intensity);
            return S_OK;
        }
        default:
            return E_INVALIDARG;
        }
    }

    std::mutex lock_;
    std::string journal_;
    TZOLVPtr<IZOLVServicePlaylistManager> manager_;
    TZOLVPtr<IZOLVPlaylistQueue> queue_;
    TZOLVPtr<IZOLVServicePlayer> player_;
    TZOLVPtr<IZOLVServiceSkinsManager> skins_;
    TZOLVPtr<IZOLVPlaylist> current_;
};

class TServicesTestPlugin final : public zolv::testplugin::TProbePlugin<TProbe, IZOLVTestServicesProbe> {
public:
    const char16_t* InfoGet(int32_t index) noexcept override {
        return index == ZOLV_PLUGIN_INFO_NAME ? u"Services test plug-in" : u"";
    }

private:
    ~TServicesTestPlugin() override = default;
};

} // namespace

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<TServicesTestPlugin>(header);
}
