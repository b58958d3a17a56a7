#pragma once
// Output devices: the sink at the device end of the pull pipeline. A device has a feeding thread
// of its own that asks the mixer for bytes in the device's format and hands them to the
// hardware. The base class keeps the state machine (play, pause with fade and drain, stop), the
// format model with its probing enumerators, the device list with the choice of a playback
// device and the process-wide device manager (device kinds, listeners, per-device settings).
// Subclasses (the device kinds) override the Do... operations.
//
// Threading story:
// - Main thread: Open, Close, Play, Pause, Stop, SetSource, the owner's events. Events reach the
//   owner only through the device's own window (message 2390), never from the feeding thread.
// - Feeding thread (time critical): DoUpdateBuffers under the device lock, which pulls the mixer
//   through GetData; a drain's end (InternalHelperDone) runs here, inside GetData.
// - The device lock is re-entrant and is taken before the mixer's lock (inside GetData), which
//   comes before the rest of the pipeline's locks. The state is an atomic mask, changed under the
//   device lock, so the thread's loop and the owner's queries read it without the lock.
// - The manager's listener list has a lock of its own and tells the listeners from a copy after
//   giving it back (no listener runs under a lock); the settings and the populate procedures have
//   the manager lock. Populating runs in the caller's thread.

#include "platform/rtl/Guid.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Sets.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TJEBMixer;
class TJEBDevice;
class TVUXIniFile;

// The device's message to its own window; wParam: 1 reinitialize, 2 state changed, 3 stopped.
inline constexpr UINT WM_JEB_DEVICE_NOTIFY = 2390;

enum TJEBDeviceState : Byte {
    sodsOpen,
    sodsFlushing,
    sodsDisconnected,
    sodsStopping,
    sodsPausing,
    sodsSuspended
};
using TJEBDeviceStates = TSet<TJEBDeviceState, Byte>;

enum TJEBDeviceAttribute : Byte { sodaNative, sodaExclusive, sodaVirtual };
using TJEBDeviceAttributes = TSet<TJEBDeviceAttribute, Byte>;

// The owner's callbacks, all in the main thread.
struct IJEBDeviceEvents : IUnknown {
    ZOLV_INTERFACE(IJEBDeviceEvents, "{3B0C6A52-1E47-4D8B-9F21-6C5E0A7D4B13}")
    virtual void DeviceReinitialize() = 0;
    virtual void DeviceError(Integer code, const UnicodeString& message) = 0;
    virtual void UpdateState() = 0;
    virtual void DeviceStopped() = 0;

protected:
    ~IJEBDeviceEvents() = default;
};

// Told when a device becomes available (from any thread).
struct IJEBDeviceManagerListener : IUnknown {
    ZOLV_INTERFACE(IJEBDeviceManagerListener, "{8E2D4F10-6A3B-4C95-B7E8-0D1F2A3C4B56}")
    virtual void DeviceArrival(const UnicodeString& name) = 0;

protected:
    ~IJEBDeviceManagerListener() = default;
};

// Channel counts, free of duplicates and sorted ascending.
class TJEBDeviceChannelList {
public:
    void Add(Integer channels);
    void Clear() { items_.clear(); }
    Integer Count() const { return Integer(items_.size()); }
    bool Contains(Integer channels) const;
    Integer operator[](Integer i) const { return items_[std::size_t(i)]; }
    bool operator==(const TJEBDeviceChannelList&) const = default;

private:
    std::vector<Integer> items_;
};

// A device's capabilities.
class TJEBDeviceFormats {
public:
    TJEBDeviceChannelList Channels;
    TJEBSampleFormatList SampleFormats;
    std::vector<Integer> SampleRates; // in probing order

    void Clear();
    void Assign(const TJEBDeviceFormats& source) { *this = source; }
    // No sample rates.
    bool IsEmpty() const { return SampleRates.empty(); }
    bool IsSupported(const TJEBStreamFormat& format) const;
    // Adjusts channels, sample format and rate to the nearest supported ones; false (and nothing
    // changed) unless channels, formats and rates are all known.
    bool CheckFormat(TJEBStreamFormat& format) const;
};

// Finds a device's formats by asking it about single combinations.
class TJEBDeviceFormatsEnumerator {
public:
    virtual ~TJEBDeviceFormatsEnumerator() = default;
    virtual bool IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) = 0;
    virtual void Populate(TJEBDeviceFormats& formats);

protected:
    virtual void TestChannels(TJEBDeviceFormats& formats, Integer rate, TJEBSampleFormat format,
                              TJEBChannelsMode& preferred);
};

// Supports exactly one format.
class TJEBDeviceSingleFormatEnumerator : public TJEBDeviceFormatsEnumerator {
public:
    explicit TJEBDeviceSingleFormatEnumerator(const TJEBStreamFormat& format) : format_(format) {}
    bool IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) override;
    void Populate(TJEBDeviceFormats& formats) override;

private:
    TJEBStreamFormat format_;
};

class TJEBDeviceThread : public TVUXPauseableThread {
    ZOLV_CLASS(TJEBDeviceThread, TVUXPauseableThread)
public:
    // Created paused, at time-critical priority.
    explicit TJEBDeviceThread(TJEBDevice* device);

protected:
    void Execute() override;

private:
    TJEBDevice* device_;
};

using TJEBDeviceWaitForCallback = void (*)(void* userData);

// One drain: lets the mixer's fade finish, then counts the silence handed to the hardware.
class TJEBDeviceWaitForHelper {
public:
    TJEBDeviceWaitForHelper(TJEBDevice* device, TJEBDeviceWaitForCallback callback, void* userData,
                            bool waitForFade = true);
    Integer Remaining() const { return remaining_; }
    bool WaitForFade() const { return waitForFade_; }
    // From GetData: requested bytes and what the mixer delivered of them.
    void DataReceived(Integer requested, Integer delivered);

private:
    TJEBDevice* device_;
    TJEBDeviceWaitForCallback callback_;
    void* userData_;
    Integer remaining_;
    bool waitForFade_;
};

class TJEBDevice : public TVUXUnknownObject {
    ZOLV_CLASS(TJEBDevice, TVUXUnknownObject)
public:
    explicit TJEBDevice(const UnicodeString& name);
    ~TJEBDevice() override;
    void BeforeDestruction() override;

    // Under the device lock; false (after DeviceError(-1, "Unsupported format")) when the device
    // cannot take the format even adjusted.
    bool Open(Integer sampleRate, TJEBSampleFormat sampleFormat, TJEBChannelsMode channels);
    void Close();
    void Play(Integer fadeMs, float volume);
    void Pause(Integer fadeMs);
    void Stop(Integer fadeMs);
    // Plays until the mixer has no more data, drains and stops.
    void WaitForDataEndAndStop();
    // Drops the sound handed over and not yet heard, so that what the mixer gives next is heard
    // at once (a seek; a pause or stop that is to start where the listener is). Under the lock.
    void Flush();
    // Seconds of sound handed over and not yet heard (0 for a device that holds next to none).
    double GetLatency() { return GetIsOpened() ? DoGetLatency() : 0; }

    // The subclass's pull (feeding thread or hardware callback): the buffer is always filled,
    // with silence where the mixer has nothing.
    void GetData(void* buffer, Integer bytes);
    void Error(Integer code, const UnicodeString& message);
    // Posts message 2390 to the device's window.
    void Notify(Integer code);

    bool IsFormatSupported(const TJEBStreamFormat& format);
    const TJEBDeviceFormats& GetFormats();
    TJEBDeviceAttributes GetAttributes() { return DoGetAttributes(); }
    bool CanOpen() { return DoCanOpen(); }

    bool GetIsOpened() const { return GetState().Contains(sodsOpen); }
    bool GetIsPaused() const;
    bool GetIsPlaying() const;
    TJEBDeviceStates GetState() const { return TJEBDeviceStates::FromMask(state_.load()); }

    const UnicodeString& Name() const { return name_; }
    const TJEBStreamFormat& Format() const { return format_; }
    IJEBDeviceEvents* Events() const { return events_; }
    void SetEvents(IJEBDeviceEvents* events) { events_ = events; }
    TJEBMixer* Source() const { return source_; }
    // Raises "Cannot process operation on open device" while open.
    void SetSource(TJEBMixer* source);
    TVUXCriticalSection& Lock() { return lock_; }
    HWND Window() const { return window_; }
    // The running drain, or nil.
    TJEBDeviceWaitForHelper* WaitHelper() const { return waitHelper_.get(); }

    // The device's own settings dialog, shown over the parent window; true when confirmed.
    virtual bool DialogAvailable() { return false; }
    virtual bool DialogExecute(HWND parentWindow) { return false; }

protected:
    friend class TJEBDeviceThread;
    friend class TJEBDeviceWaitForHelper;

    virtual bool DoCanOpen();
    virtual std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() = 0;
    virtual TJEBDeviceAttributes DoGetAttributes() = 0;
    // Bytes the device's own buffers hold: the silence a drain hands over before it ends.
    virtual Integer DoGetBuffersLength() { return 0; }
    virtual bool DoOpen();
    virtual void DoClose();
    virtual void DoPause();
    virtual void DoPlay();
    virtual void DoUpdateBuffers() {}
    virtual void DoWaitForData();
    // Flush's work (under the lock); nothing for a device whose buffers are short.
    virtual void DoFlush() {}
    // GetLatency's answer; called on any thread without the lock.
    virtual double DoGetLatency() { return 0; }
    // Subclasses call this when the hardware went away.
    void DoDisconnected();
    virtual void WndProc(TMessage& message);

    void Include(TJEBDeviceState s) { state_.fetch_or(Byte(1u << s)); }
    void Exclude(TJEBDeviceState s) { state_.fetch_and(Byte(~(1u << s))); }
    bool Has(TJEBDeviceState s) const { return GetState().Contains(s); }
    TJEBDeviceThread* Thread() const { return thread_; }
    TJEBStreamFormat format_;

private:
    static void HelperDone(void* self);
    void InternalHelperDone();
    void InternalStop(Integer fadeMs, bool fadeOut);
    void StartHelper(bool waitForFade);

    IJEBDeviceEvents* events_ = nullptr;
    std::atomic<Byte> state_{Byte(1u << sodsSuspended)};
    HWND window_ = nullptr;
    std::unique_ptr<TJEBDeviceWaitForHelper> waitHelper_; // under lock_
    TVUXCriticalSection lock_;
    UnicodeString name_;
    TJEBMixer* source_ = nullptr;
    TJEBDeviceThread* thread_ = nullptr; // owned while open
    TJEBDeviceFormats formats_;
};

// Frees a device through BeforeDestruction, which closes it while its overrides still exist.
struct TJEBDeviceFree {
    void operator()(TJEBDevice* device) const;
};
using TJEBDevicePtr = std::unique_ptr<TJEBDevice, TJEBDeviceFree>;

// Owns its devices.
class TJEBDeviceList {
public:
    void Add(TJEBDevicePtr device) { items_.push_back(std::move(device)); }
    Integer Count() const { return Integer(items_.size()); }
    TJEBDevice* operator[](Integer i) const { return items_[std::size_t(i)].get(); }
    void Clear() { items_.clear(); }
    // Takes the device out of the list; nil when it is not in it.
    TJEBDevicePtr Extract(TJEBDevice* device);

    // By full name, then by the name without its group (shared devices before exclusive ones),
    // each from the last item to the first; case is ignored.
    TJEBDevice* Find(const UnicodeString& name) const;
    // The named device, else "Windows Default", else the last device (not exclusive, when one
    // can open), each only when it can open.
    TJEBDevice* FindDeviceForPlayback(const UnicodeString& name) const;
    // Virtual devices first, then shared, native, exclusive, native exclusive; by name within.
    void Sort();

private:
    std::vector<TJEBDevicePtr> items_;
};

namespace TJEBDeviceHelper {
// "Group: Name" gives "Name" (the whole name without a colon), and "Group".
UnicodeString GetDeviceName(const UnicodeString& name);
UnicodeString GetGroupName(const UnicodeString& name);
// What the user reads for a device's name (settings keep the name itself, so old settings go on
// choosing the same device): the groups are named for what plays on Linux, PulseAudio for the
// shared endpoints, ALSA for the direct devices and the exclusive modes, JACK for its driver,
// and the default device is "Default".
UnicodeString GetDisplayName(const UnicodeString& name);
} // namespace TJEBDeviceHelper

inline constexpr const char16_t* SoundOutDefaultDeviceName = u"Windows Default";
inline constexpr const char16_t* SoundOutDevicesSection = u"ZOLVSoundOut.Devices";

using TJEBDevicePopulateProc = std::function<void(TJEBDeviceList& list)>;

class TJEBDeviceManager {
public:
    void RegisterMethod(const TJEBDevicePopulateProc& proc);
    void PopulateDevices(TJEBDeviceList& list);

    void ListenerAdd(IJEBDeviceManagerListener* listener);
    void ListenerRemove(IJEBDeviceManagerListener* listener);
    // Every listener, last added first; one removed meanwhile is skipped.
    void DoDeviceArrival(const UnicodeString& name);

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini);
    UnicodeString GetSetting(const TGUID& guid);
    void SetSetting(const TGUID& guid, const UnicodeString& value);

private:
    TVUXCriticalSection lock_;
    std::vector<UnicodeString> settings_; // name=value lines, under lock_
    std::vector<TJEBDevicePopulateProc> populate_;
    TVUXObserverList<IJEBDeviceManagerListener*> listeners_;
};

// The process's manager, created on first use.
TJEBDeviceManager* SoundOutDeviceManager();

// Where the engine's notices about its outputs go (a fallback to another device); when unset,
// standard error. Tests set it to catch them.
using TSoundOutReportProc = std::function<void(const UnicodeString& text)>;
TSoundOutReportProc& SoundOutReportProc();
void SoundOutReport(const UnicodeString& text);
