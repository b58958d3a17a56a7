// A plug-in built apart on the SDK that controls playback through the player service and hears
// the player's state, position and property broadcasts through a message hook, as outside
// plug-ins do.
#include "PlayerProbe.h"
#include "ProbePlugin.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

using zolv::testplugin::Ascii;
using zolv::testplugin::Narrow;

// Three decimals give the tests a fixed text to compare: 0.5 becomes "0.500". Output longer than
// 31 characters is cut.
std::string Fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Tells CoreMessage how to read the value behind param2. A wrong answer misreads the bits: the
// float 1.0 taken as an integer would be logged as 1065353216. 4098 lies between the float ids but
// is read as an integer.
bool IsFloatProperty(int32_t id) {
    return id == 4097 || (id >= 4099 && id <= 4109) || id == 4113;
}

// One object serves two callers: the core delivers broadcasts to CoreMessage, and the host calls
// Command, Journal and Query. They share the journal, which only grows, and the player reference
// that Start sets and Stop clears.
class TProbe final : public IZOLVTestPlayerProbe, public IZOLVMessageHook {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVTestPlayerProbe*>(this),
                                 static_cast<IZOLVMessageHook*>(this));
    }

    // IZOLVMessageHook: every event reaches every hook.
    void CoreMessage(uint32_t message, int32_t param1, void* param2, HRESULT&) noexcept override {
        try {
            std::string line;
            if (message == 8198) {
                line = "state " + std::to_string(param1);
            } else if (message == 8208) {
                line = "tick";
            } else if (message == 8199 && param2) {
                // Property 4097 with 0.5 gives "prop 4097 0.500", property 4098 with 1 gives "prop
                // 4098 1". A null param2 never gets here and leaves no line.
                line = "prop " + std::to_string(param1) + " " +
                       (IsFloatProperty(param1) ? Fixed(*static_cast<float*>(param2))
                                                : std::to_string(*static_cast<int32_t*>(param2)));
            } else if (message == 8197) {
                line = "finish " + std::to_string(param1);
            } else if (message == 8195) {
                TZOLVPtr<IZOLVFileInfo> info;
                // The message's own parameters are not used for the name; the player is asked for
                // the current file instead.
                if (player_ && SUCCEEDED(player_->GetInfo(info.Out())))
                    line = "start " + Narrow(FileInfoGetString(info.Get(), ZOLV_FILEINFO_FILENAME));
                else
                    line = "start ?";
            }
            if (line.empty()) return;
            // Taken only once the line is complete, so the lock is not held during the call into
            // the player.
            std::lock_guard<std::mutex> guard(lock_);
            journal_ += line + "\n";
        } catch (...) {
            // No exception may leave a hook; a line missing from the journal fails the test.
        }
    }

    // The file name matters only for code 1 and the value only for 6 and 7. Without a player the
    // answer is E_FAIL, even for an unknown code.
    HRESULT Command(int32_t code, IZOLVString* fileName, double value) noexcept override {
        try {
            if (!player_) return E_FAIL;
            switch (code) {
            case 1:
                return player_->Play4(fileName,
                                      ZOLV_PLAYER_PLAY_FIND_IN_PLAYLISTS | ZOLV_PLAYER_PLAY_OPEN_DIRECTLY);
            case 2:
                return player_->Pause();
            case 3:
                return player_->Resume();
            case 4:
                return player_->Stop();
            case 5:
                return player_->GoToNext();
            case 6:
                return player_->SetPosition(value);
            case 7:
                return player_->SetVolume(float(value));
            case 8:
                return player_->StopAfterTrack();
            default:
                return E_INVALIDARG;
            }
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // Hands out everything heard so far and clears nothing, so a later call repeats the earlier
    // lines.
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

    HRESULT Query(IZOLVString** text) noexcept override {
        if (!text) return E_POINTER;
        *text = nullptr;
        try {
            if (!player_) return E_FAIL;
            // The getters' results are not checked; a value left unwritten shows up as "-1.000".
            double position = -1, duration = -1;
            float volume = -1;
            ZOLV_BOOL mute = 0;
            player_->GetPosition(&position);
            player_->GetDuration(&duration);
            player_->GetVolume(&volume);
            player_->GetMute(&mute);
            std::string file = "-";
            TZOLVPtr<IZOLVFileInfo> info;
            if (SUCCEEDED(player_->GetInfo(info.Out())))
                file = Narrow(FileInfoGetString(info.Get(), ZOLV_FILEINFO_FILENAME));
            // The file comes last, so spaces in its name do not shift the other fields: "2 1.500
            // 10.000 0.500 0 /a b.mp3".
            const std::string out = std::to_string(player_->GetState()) + " " + Fixed(position) + " " +
                                    Fixed(duration) + " " + Fixed(volume) + " " + std::to_string(mute) + " " +
                                    file;
            return MakeString(Ascii(out), text);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // Both services are fetched before hooking, because broadcasts may arrive as soon as the hook
    // is in. A false result makes the plug-in's Initialize fail before the probe is registered.
    bool Start() {
        player_ = CoreService<IZOLVServicePlayer>();
        dispatcher_ = CoreService<IZOLVServiceMessageDispatcher>();
        if (!player_ || !dispatcher_) return false;
        return SUCCEEDED(dispatcher_->Hook(this));
    }
    void Stop() {
        // Unhooking comes before the references are dropped, as CoreMessage uses player_. The null
        // check covers a Start that never got its dispatcher.
        if (dispatcher_) dispatcher_->Unhook(this);
        dispatcher_.Reset();
        player_.Reset();
    }

private:
    // Guards journal_ alone, between the hook's writes and the host's reads.
    std::mutex lock_;
    std::string journal_;
    TZOLVPtr<IZOLVServicePlayer> player_;
    TZOLVPtr<IZOLVServiceMessageDispatcher> dispatcher_;
};

// The base creates the probe, starts it and registers it under IZOLVTestPlayerProbe; only the
// plug-in's name is added here.
class TPlayerTestPlugin final : public zolv::testplugin::TProbePlugin<TProbe, IZOLVTestPlayerProbe> {
public:
    const char16_t* InfoGet(int32_t index) noexcept override {
        // Any other index gets an empty text, not null.
        return index == ZOLV_PLUGIN_INFO_NAME ? u"Player test plug-in" : u"";
    }

private:
    ~TPlayerTestPlugin() override = default;
};

} // namespace

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<TPlayerTestPlugin>(header);
}
