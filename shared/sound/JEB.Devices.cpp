/*
 * Runs an output device from opening to drain and stop, and keeps the device list and the
 * process's manager around it. Play fills the buffers once itself and then lets the feeding thread
 * go on; both pull through GetData, which takes bytes from the mixer and pads with zeros. Pause
 * and the stops only set flags and start a drain helper; GetData reports each pull to that helper,
 * and its callback ends in InternalHelperDone, which suspends the device. The state mask ties
 * these together: the flags decide which calls act, whether the mixer is asked, and whether a
 * posted stop still counts.
 */
#include "shared/sound/JEB.Devices.h"

#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/sound/JEB.Mixer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ZOLV_CLASS_IMPL(TJEBDeviceThread)
ZOLV_CLASS_IMPL(TJEBDevice)

// --- Formats -------------------------------------------------------------------------------

void TJEBDeviceChannelList::Add(Integer channels) {
    // Inserting at the lower bound keeps the counts ascending. Contains needs that for its binary
    // search, and CheckFormat reads the last item as the largest count.
    if (Contains(channels)) return;
    items_.insert(std::lower_bound(items_.begin(), items_.end(), channels), channels);
}

bool TJEBDeviceChannelList::Contains(Integer channels) const {
    return std::binary_search(items_.begin(), items_.end(), channels);
}

void TJEBDeviceFormats::Clear() {
    Channels.Clear();
    SampleFormats = {};
    SampleRates.clear();
}

// Each part is looked up on its own, so true means that every part was found while probing, not
// that this exact combination was tried.
bool TJEBDeviceFormats::IsSupported(const TJEBStreamFormat& format) const {
    return SampleFormats.Contains(format.SampleFormat) && Channels.Contains(format.Channels) &&
           std::find(SampleRates.begin(), SampleRates.end(), format.SampleRate) != SampleRates.end();
}

// Parts that are supported stay as they are and only the others are replaced. With channels {1, 2}
// and rates {44100, 48000}, a request for 6 channels at 96000 becomes 2 channels at 44100. The
// format is written in one go at the end, so a false return leaves it untouched.
bool TJEBDeviceFormats::CheckFormat(TJEBStreamFormat& format) const {
    if (Channels.Count() == 0 || SampleFormats.Empty() || SampleRates.empty()) return false;
    Integer channels = format.Channels;
    TJEBSampleFormat sampleFormat = format.SampleFormat;
    Integer rate = format.SampleRate;
    // The list is ascending, so its last item is the largest channel count.
    if (!Channels.Contains(channels)) channels = Channels[Channels.Count() - 1];
    // The search runs from sf32Float down to sf08 and takes the first supported format, whatever
    // was asked for.
    if (!SampleFormats.Contains(sampleFormat))
        for (Integer f = sf32Float; f >= sf08; --f)
            if (SampleFormats.Contains(TJEBSampleFormat(f))) {
                sampleFormat = TJEBSampleFormat(f);
                break;
            }
    auto has = [&](Integer r) {
        return std::find(SampleRates.begin(), SampleRates.end(), r) != SampleRates.end();
    };
    // 44100 is preferred, then 48000, then the last rate in the list; back() is valid because an
    // empty list has returned above.
    if (!has(rate)) rate = has(44100) ? 44100 : has(48000) ? 48000 : SampleRates.back();
    format = TJEBStreamFormat::Create(sampleFormat, channels, rate);
    return true;
}

void TJEBDeviceFormatsEnumerator::TestChannels(TJEBDeviceFormats& formats, Integer rate,
                                               TJEBSampleFormat format, TJEBChannelsMode& preferred) {
    bool any = false;
    for (Integer m = docmMono; m <= docmSurround71; ++m) {
        const auto mode = TJEBChannelsMode(m);
        if (!IsSupported(rate, ChannelModeToInteger(mode), format)) continue;
        formats.Channels.Add(ChannelModeToInteger(mode));
        // The first supported mode always replaces the caller's value. After that, stereo stays
        // once found; without stereo, the last supported mode wins. Mono, stereo and 7.1 give
        // stereo, while mono and 7.1 give 7.1.
        if (!any || preferred != docmStereo) preferred = mode;
        any = true;
    }
}

// Trying every rate with every format and channel count would take many queries, so one working
// rate is found first. The formats and then the channel modes are tested at that rate, and the
// remaining rates are tested with just the preferred format and mode. A device that accepts
// nothing leaves the rates empty, which IsEmpty reports.
void TJEBDeviceFormatsEnumerator::Populate(TJEBDeviceFormats& formats) {
    formats.Clear();
    std::vector<Integer> failed;
    // The two common rates come first. They may appear again among the standard rates, and the
    // failed list keeps a refused rate from being asked a second time.
    std::vector<Integer> candidates{44100, 48000};
    candidates.insert(candidates.end(), std::begin(StdSampleRates), std::end(StdSampleRates));
    Integer probeRate = 0;
    TJEBSampleFormat preferredFormat = sf16;
    for (Integer rate : candidates) {
        if (std::find(failed.begin(), failed.end(), rate) != failed.end()) continue;
        if (rate == probeRate) continue;
        TJEBSampleFormatList found;
        // Formats are probed with two channels; the channel modes are tested only after a rate and
        // a format are settled.
        for (Integer f = sf32Float; f >= sf08; --f)
            if (IsSupported(rate, 2, TJEBSampleFormat(f))) found.Include(TJEBSampleFormat(f));
        if (found.Empty()) {
            failed.push_back(rate);
            continue;
        }
        formats.SampleFormats = found;
        if (found.Contains(sf16)) {
            preferredFormat = sf16;
        } else {
            // Without 16 bit, the lowest supported format in enum order serves for the remaining
            // probes.
            for (Integer f = sf08; f <= sf32Float; ++f)
                if (found.Contains(TJEBSampleFormat(f))) {
                    preferredFormat = TJEBSampleFormat(f);
                    break;
                }
        }
        probeRate = rate;
        break;
    }
    if (probeRate == 0) return;
    TJEBChannelsMode preferredMode = docmStereo;
    TestChannels(formats, probeRate, preferredFormat, preferredMode);
    if (formats.Channels.Count() == 0) return;
    // Rates are added in the order of StdSampleRates, not in that of the candidates. If 44100
    // failed and 48000 answered, 44100 is skipped, 48000 is taken without another query and the
    // others are asked.
    for (Integer rate : StdSampleRates) {
        if (std::find(failed.begin(), failed.end(), rate) != failed.end()) continue;
        if (rate == probeRate || IsSupported(rate, ChannelModeToInteger(preferredMode), preferredFormat))
            formats.SampleRates.push_back(rate);
    }
}

bool TJEBDeviceSingleFormatEnumerator::IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) {
    return rate == format_.SampleRate && channels == format_.Channels && format == format_.SampleFormat;
}

// Filled in directly, because the inherited probing starts with two channels and would find
// nothing for a mono format.
void TJEBDeviceSingleFormatEnumerator::Populate(TJEBDeviceFormats& formats) {
    formats.Clear();
    formats.Channels.Add(format_.Channels);
    formats.SampleFormats.Include(format_.SampleFormat);
    formats.SampleRates.push_back(format_.SampleRate);
}

// --- Thread and drain ----------------------------------------------------------------------

TJEBDeviceThread::TJEBDeviceThread(TJEBDevice* device) : TVUXPauseableThread(false), device_(device) {
    SetPriority(tpTimeCritical);
}

// Each pass blocks while the thread is paused, fills the buffers under the lock, then waits for
// the hardware without it. A drain that ends inside the fill pauses the thread, so the next pass
// stops at WaitForUnpause until Play.
void TJEBDeviceThread::Execute() {
    while (!Terminated()) {
        if (!WaitForUnpause(INFINITE)) break;
        const auto state = device_->GetState();
        // The state is read without the lock here. The short sleep keeps the loop from spinning
        // while a device is suspended or gone but its thread is not paused.
        if (state.Contains(sodsDisconnected) || state.Contains(sodsSuspended)) {
            Sleep(10);
            continue;
        }
        {
            TVUXLockGuard guard(device_->Lock());
            // Checked again under the lock, since the device may have been suspended between the
            // first look and getting the lock.
            if (!device_->Has(sodsSuspended)) device_->DoUpdateBuffers();
        }
        // The wait is outside the lock, so that the owner's calls never wait for the hardware.
        if (!device_->Has(sodsSuspended) && !Terminated()) device_->DoWaitForData();
    }
}

TJEBDeviceWaitForHelper::TJEBDeviceWaitForHelper(TJEBDevice* device, TJEBDeviceWaitForCallback callback,
                                                 void* userData, bool waitForFade)
    : device_(device), callback_(callback), userData_(userData), remaining_(device->DoGetBuffersLength()),
      waitForFade_(waitForFade) {}

// A drain has two phases. Until sodsFlushing is set, the mixer still plays; it is set when the
// mixer gives nothing or, if a fade is awaited, when no fade is active. From then on GetData stops
// asking the mixer, and the silence handed over is counted against the length of the device's
// buffers.
void TJEBDeviceWaitForHelper::DataReceived(Integer requested, Integer delivered) {
    if (!device_->Has(sodsFlushing)) {
        const TJEBMixer* mixer = device_->Source();
        // A short but non-zero delivery does not count as the end of the data; without a fade to
        // wait for, only a pull that yields nothing starts the count.
        if (delivered == 0 || (waitForFade_ && (mixer == nullptr || !mixer->IsFadingActive())))
            device_->Include(sodsFlushing);
    }
    if (!device_->Has(sodsFlushing)) return;
    // Only the silent part of a pull counts. With 8192 bytes of buffers and pulls of 4096, a pull
    // that delivers 1000 as the fade ends leaves 8192 - 3096 = 5096; the next two silent pulls
    // bring it to 1000 and then -3096, which ends the drain.
    remaining_ -= requested - delivered;
    // A device without buffers of its own (length 0) ends its drain as soon as it flushes.
    if (remaining_ > 0) return;
    // The callback frees this helper: nothing of it is touched afterwards.
    const auto callback = callback_;
    void* const userData = userData_;
    callback(userData);
}

// --- Device --------------------------------------------------------------------------------

TJEBDevice::TJEBDevice(const UnicodeString& name) : name_(name) {}

TJEBDevice::~TJEBDevice() = default;

void TJEBDevice::BeforeDestruction() {
    Close();
    TVUXUnknownObject::BeforeDestruction();
}

void TJEBDeviceFree::operator()(TJEBDevice* device) const {
    rtl::Free(device);
}

// On a device that is already open, the arguments are ignored: the call drops a running drain with
// its flags and returns true.
bool TJEBDevice::Open(Integer sampleRate, TJEBSampleFormat sampleFormat, TJEBChannelsMode channels) {
    TVUXLockGuard guard(lock_);
    bool result = true;
    if (!GetIsOpened()) {
        // Starts from a clean mask, which also clears a disconnected flag left over from an
        // earlier use.
        state_.store(Byte(1u << sodsSuspended));
        format_ = TJEBStreamFormat::Create(sampleFormat, ChannelModeToInteger(channels), sampleRate);
        // The exact format is asked for first. Only when it is refused are the capabilities
        // probed, and CheckFormat then changes format_ in place, so the device may open with
        // another format than requested; callers read it from Format().
        if (!IsFormatSupported(format_) && !GetFormats().CheckFormat(format_)) {
            Error(-1, u"Unsupported format");
            return false;
        }
        result = DoOpen();
    }
    Exclude(sodsFlushing);
    Exclude(sodsStopping);
    Exclude(sodsPausing);
    waitHelper_.reset();
    return result;
}

// Order matters: the thread is told to end first, the device is closed under the lock, and the
// thread object is freed only after the lock is released, because the thread may still need that
// lock to finish its pass.
void TJEBDevice::Close() {
    if (!GetIsOpened()) return;
    if (thread_ != nullptr) thread_->Terminate();
    {
        TVUXLockGuard guard(lock_);
        waitHelper_.reset();
        DoClose();
    }
    TJEBDeviceThread* thread = thread_;
    thread_ = nullptr;
    rtl::Free(thread);
}

// Starts a suspended device or takes back a pause that is still fading. A device that is already
// playing, or one draining towards a stop that did not begin as a pause, is left alone.
void TJEBDevice::Play(Integer fadeMs, float volume) {
    TVUXLockGuard guard(lock_);
    if (!GetIsOpened() || !(Has(sodsPausing) || Has(sodsSuspended))) return;
    // Dropping the helper cancels the running drain; otherwise its callback would suspend the
    // device again after the resume.
    waitHelper_.reset();
    // A paused device still holds the end of its drain: silence, not to be played first.
    if (Has(sodsSuspended)) DoFlush();
    if (source_ != nullptr) {
        // From suspension the fade rises from silence. During an unfinished pause the volume is
        // not reset, so the fade goes on from where it is.
        if (Has(sodsSuspended)) source_->SetVolume(0);
        source_->FadeVolume(fadeMs, volume);
        source_->Prebuffering();
    }
    // The thread cannot fill anything yet: it needs the lock, which is held here until the first
    // fill and DoPlay are done.
    if (thread_ != nullptr) thread_->SetPaused(false);
    // The first fill already carries the source: filled while still suspended or flushing it
    // would put a buffer of silence in front of every start and resume.
    Exclude(sodsSuspended);
    Exclude(sodsFlushing);
    DoUpdateBuffers();
    DoPlay();
}

// Setting sodsPausing makes GetIsPlaying false, so a second call during the fade does nothing. The
// device goes on running until the helper has seen the fade end and the buffers drained.
void TJEBDevice::Pause(Integer fadeMs) {
    TVUXLockGuard guard(lock_);
    if (!GetIsPlaying()) return;
    Include(sodsPausing);
    if (source_ != nullptr) source_->FadeVolume(fadeMs, 0);
    StartHelper(true);
    Notify(2);
}

void TJEBDevice::Stop(Integer fadeMs) {
    InternalStop(fadeMs, true);
}

void TJEBDevice::WaitForDataEndAndStop() {
    InternalStop(0, false);
}

void TJEBDevice::Flush() {
    TVUXLockGuard guard(lock_);
    if (GetIsOpened()) DoFlush();
}

// A suspended device has nothing to drain and finishes at once. A playing one starts a drain, with
// or without a fade. A repeated stop during that drain matches no case and changes nothing.
void TJEBDevice::InternalStop(Integer fadeMs, bool fadeOut) {
    TVUXLockGuard guard(lock_);
    if (GetIsPaused()) {
        Include(sodsStopping);
        InternalHelperDone();
    } else if (GetIsPlaying()) {
        Include(sodsStopping);
        if (fadeOut && source_ != nullptr) source_->FadeVolume(fadeMs, 0);
        StartHelper(fadeOut);
        Notify(2);
    } else if (Has(sodsPausing)) {
        // The pause's drain is already running; the added flag is enough to make its end post the
        // stop notice as well.
        Include(sodsStopping);
    }
}

void TJEBDevice::StartHelper(bool waitForFade) {
    waitHelper_ = std::make_unique<TJEBDeviceWaitForHelper>(this, &TJEBDevice::HelperDone, this, waitForFade);
}

void TJEBDevice::HelperDone(void* self) {
    static_cast<TJEBDevice*>(self)->InternalHelperDone();
}

// Reached from the end of a drain, inside GetData with the lock already held, or directly from
// InternalStop for a suspended device. sodsPausing and sodsStopping stay set: the first is cleared
// by the next Play or Open, the second is still looked at when the stop message arrives.
void TJEBDevice::InternalHelperDone() {
    TVUXLockGuard guard(lock_);
    if (thread_ != nullptr) thread_->SetPaused(true);
    Exclude(sodsFlushing);
    waitHelper_.reset();
    DoPause();
    if (Has(sodsStopping)) Notify(3);
}

// Nothing is pulled while flushing or suspended, so the whole buffer becomes zeros and counts as
// undelivered. The mixer's answer is clamped to 0..bytes, which keeps the padding inside the
// buffer.
void TJEBDevice::GetData(void* buffer, Integer bytes) {
    if (bytes <= 0) return;
    TVUXLockGuard guard(lock_);
    Integer delivered = 0;
    if (!Has(sodsFlushing) && !Has(sodsSuspended) && source_ != nullptr)
        delivered = std::clamp(source_->GetData(buffer, bytes), 0, bytes);
    if (delivered < bytes)
        std::memset(static_cast<Byte*>(buffer) + delivered, 0, std::size_t(bytes - delivered));
    // Must stay the last step: the call may end the drain, which frees the helper and suspends the
    // device.
    if (waitHelper_) waitHelper_->DataReceived(bytes, delivered);
}

void TJEBDevice::Error(Integer code, const UnicodeString& message) {
    if (events_ != nullptr) events_->DeviceError(code, message);
}

// Posting does not wait for the owner, so this can be called under the device lock and from the
// feeding thread. Without a window, as before opening and after closing, the notice is dropped.
void TJEBDevice::Notify(Integer code) {
    if (window_ != nullptr) PostMessageW(window_, WM_JEB_DEVICE_NOTIFY, WPARAM(code), 0);
}

void TJEBDevice::WndProc(TMessage& message) {
    if (message.Msg != WM_JEB_DEVICE_NOTIFY) {
        WndDefaultProc(window_, message);
        return;
    }
    message.Result = 0;
    if (events_ == nullptr) return;
    switch (message.WParam) {
    case 1:
        events_->DeviceReinitialize();
        break;
    case 2:
        events_->UpdateState();
        break;
    case 3:
        // The device may have been played again between the post and its handling. DoPlay clears
        // sodsStopping, so an outdated stop notice is ignored.
        if (Has(sodsStopping)) events_->DeviceStopped();
        break;
    default:
        break;
    }
}

// Asks a fresh enumerator about this one combination and leaves the cached formats alone; no
// enumerator means not supported.
bool TJEBDevice::IsFormatSupported(const TJEBStreamFormat& format) {
    auto enumerator = DoCreateFormatsEnumerator();
    return enumerator && enumerator->IsSupported(format.SampleRate, format.Channels, format.SampleFormat);
}

// Probed on first use and kept. While no rate has been found the cache counts as empty, so the
// next call probes again.
const TJEBDeviceFormats& TJEBDevice::GetFormats() {
    if (formats_.IsEmpty())
        if (auto enumerator = DoCreateFormatsEnumerator()) enumerator->Populate(formats_);
    return formats_;
}

// A device that was opened and never played also counts as paused, because opening leaves it
// suspended.
bool TJEBDevice::GetIsPaused() const {
    const auto s = GetState();
    return s.Contains(sodsOpen) && s.Contains(sodsSuspended);
}

bool TJEBDevice::GetIsPlaying() const {
    const auto s = GetState();
    return s.Contains(sodsOpen) &&
           (s * TJEBDeviceStates{sodsFlushing, sodsDisconnected, sodsStopping, sodsPausing, sodsSuspended})
               .Empty();
}

// The mixer is kept as a plain pointer and not freed here, so it has to outlive its use by the
// device.
void TJEBDevice::SetSource(TJEBMixer* source) {
    if (GetIsOpened()) throw EZOLVOutSystemException(u"Cannot process operation on open device");
    source_ = source;
}

bool TJEBDevice::DoCanOpen() {
    return !GetIsOpened() && !Has(sodsDisconnected);
}

// The window comes first because Notify drops messages without one. The mixer gets the final
// format before the feeding thread exists, so no pull can happen in an older format.
bool TJEBDevice::DoOpen() {
    if (source_ == nullptr) throw EZOLVOutSystemException(u"Cannot open device. Source is not assigned");
    window_ = WndCreate([this](TMessage& message) { WndProc(message); }, ClassName(), {});
    Include(sodsOpen);
    source_->SetFormat(format_);
    thread_ = rtl::New<TJEBDeviceThread>(this);
    Notify(2);
    return true;
}

void TJEBDevice::DoClose() {
    Exclude(sodsOpen);
    if (window_ != nullptr) WndFree(window_);
    window_ = nullptr;
    if (source_ != nullptr) source_->Flush();
}

void TJEBDevice::DoPause() {
    Include(sodsSuspended);
    Notify(2);
}

void TJEBDevice::DoPlay() {
    Exclude(sodsFlushing);
    Exclude(sodsStopping);
    Exclude(sodsPausing);
    Exclude(sodsSuspended);
    Notify(2);
}

void TJEBDevice::DoWaitForData() {
    Sleep(5);
}

// Acts once per opening, and only while open. The feeding thread then idles, and the owner is
// asked to reinitialize. Closing does not clear the flag, so CanOpen stays false until Open resets
// the state.
void TJEBDevice::DoDisconnected() {
    if (!GetIsOpened() || Has(sodsDisconnected)) return;
    Include(sodsDisconnected);
    Notify(1);
}

// --- Device list ---------------------------------------------------------------------------

TJEBDevicePtr TJEBDeviceList::Extract(TJEBDevice* device) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == device) {
            TJEBDevicePtr result = std::move(*it);
            items_.erase(it);
            return result;
        }
    return nullptr;
}

namespace {
bool IsExclusive(TJEBDevice* device) {
    return device->GetAttributes().Contains(sodaExclusive);
}
} // namespace

// "Windows Default" finds "WASAPI: Windows Default" in the second search, since only the part
// after the group is compared there. Whether the device can be opened is not considered.
TJEBDevice* TJEBDeviceList::Find(const UnicodeString& name) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (rtl::SameText((*it)->Name(), name)) return it->get();
    // A name without its group ("Windows Default", the default setting) means the device as
    // every program shares it: an exclusive mode is taken only when no other way to it is listed,
    // since it takes the card from every other program.
    for (const bool exclusive : {false, true})
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            if (IsExclusive(it->get()) == exclusive &&
                rtl::SameText(TJEBDeviceHelper::GetDeviceName((*it)->Name()), name))
                return it->get();
    return nullptr;
}

// Find yields a single candidate per name, so when that one cannot open, its other modes are not
// tried by name; the search moves on to the default device and then to the whole list.
TJEBDevice* TJEBDeviceList::FindDeviceForPlayback(const UnicodeString& name) const {
    if (TJEBDevice* device = Find(name); device != nullptr && device->CanOpen()) return device;
    if (TJEBDevice* device = Find(SoundOutDefaultDeviceName); device != nullptr && device->CanOpen())
        return device;
    for (const bool exclusive : {false, true})
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            if (IsExclusive(it->get()) == exclusive && (*it)->CanOpen()) return it->get();
    return nullptr;
}

void TJEBDeviceList::Sort() {
    auto order = [](TJEBDevice* device) {
        const auto a = device->GetAttributes();
        if (a.Contains(sodaVirtual)) return 0;
        // Gives 3 for shared, 4 for native, 5 for exclusive and 6 for native exclusive, so
        // exclusive entries end up last. The searches run from the end, which is why they filter
        // on the exclusive attribute.
        return 3 + (a.Contains(sodaNative) ? 1 : 0) + (a.Contains(sodaExclusive) ? 2 : 0);
    };
    std::stable_sort(items_.begin(), items_.end(), [&](const TJEBDevicePtr& x, const TJEBDevicePtr& y) {
        const Integer ox = order(x.get()), oy = order(y.get());
        if (ox != oy) return ox < oy;
        return rtl::CompareText(x->Name(), y->Name(), true) < 0;
    });
}

UnicodeString TJEBDeviceHelper::GetDeviceName(const UnicodeString& name) {
    const auto colon = name.find(u':');
    if (colon == UnicodeString::npos) return name;
    // Skips the colon and the space after it. For "Group:" the position would be 7 in a string of
    // 6, so it is limited to the size and gives an empty name instead of raising. Only the first
    // colon separates: "A: B: C" gives "B: C".
    return name.substr(std::min(name.size(), colon + 2));
}

UnicodeString TJEBDeviceHelper::GetGroupName(const UnicodeString& name) {
    const auto colon = name.find(u':');
    return colon == UnicodeString::npos ? name : name.substr(0, colon);
}

UnicodeString TJEBDeviceHelper::GetDisplayName(const UnicodeString& name) {
    if (name.find(u':') == UnicodeString::npos) return name;
    static const struct {
        const char16_t* group;
        const char16_t* shown;
    } kGroups[] = {{u"WASAPI", u"PulseAudio"},
                   {u"WASAPI Exclusive (Push)", u"ALSA Exclusive (Push)"},
                   {u"WASAPI Exclusive (Event)", u"ALSA Exclusive (Event)"},
                   {u"DirectSound", u"ALSA"},
                   {u"ASIO", u"JACK"}};
    UnicodeString group = GetGroupName(name), device = GetDeviceName(name);
    // Only an exact group name is translated; an unknown group is shown as it is.
    for (const auto& g : kGroups)
        if (group == g.group) {
            group = g.shown;
            break;
        }
    // The prefix is compared with the translated group, so "ASIO: JACK Audio Connection Kit"
    // becomes "JACK: Audio Connection Kit". The length check keeps a name made of just the prefix
    // from becoming empty.
    if (device == SoundOutDefaultDeviceName)
        device = u"Default";
    else if (device.rfind(group + u" ", 0) == 0 && device.size() > group.size() + 1)
        device = device.substr(group.size() + 1); // "JACK: JACK Audio Connection Kit"
    return group + u": " + device;
}

// --- Manager -------------------------------------------------------------------------------

void TJEBDeviceManager::RegisterMethod(const TJEBDevicePopulateProc& proc) {
    TVUXLockGuard guard(lock_);
    populate_.push_back(proc);
}

// No lock guards the procedure, so it should be set while no other thread is reporting.
TSoundOutReportProc& SoundOutReportProc() {
    static TSoundOutReportProc proc;
    return proc;
}

void SoundOutReport(const UnicodeString& text) {
    if (const TSoundOutReportProc& proc = SoundOutReportProc()) {
        proc(text);
        return;
    }
    std::fprintf(stderr, "%s\n", rtl::Utf16ToUtf8(text).c_str());
}

// The procedures run from a copy, outside the lock, so a slow listing does not block the settings.
// New devices are added to whatever the list already holds, and the whole list is then sorted.
void TJEBDeviceManager::PopulateDevices(TJEBDeviceList& list) {
    std::vector<TJEBDevicePopulateProc> procs;
    {
        TVUXLockGuard guard(lock_);
        procs = populate_;
    }
    for (auto& proc : procs)
        proc(list);
    list.Sort();
}

void TJEBDeviceManager::ListenerAdd(IJEBDeviceManagerListener* listener) {
    listeners_.AddUnique(listener);
}

void TJEBDeviceManager::ListenerRemove(IJEBDeviceManagerListener* listener) {
    listeners_.Remove(listener);
}

void TJEBDeviceManager::DoDeviceArrival(const UnicodeString& name) {
    listeners_.Notify([&](IJEBDeviceManagerListener* listener) { listener->DeviceArrival(name); },
                      TVUXNotifyOrder::Reverse);
}

void TJEBDeviceManager::ConfigLoad(TVUXIniFile& ini) {
    const UnicodeString text = ini.GetSectionData(SoundOutDevicesSection);
    TVUXLockGuard guard(lock_);
    settings_.clear();
    std::size_t start = 0;
    // Either line-break character ends a line and empty pieces are skipped. In "A=1\r\nB=2" the
    // first cut is at 3, the next search starts at 4 on the line feed and gives nothing, and "B=2"
    // follows from 5.
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        if (end > start) settings_.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The text is put together under the lock and written after its release, in the form ConfigLoad
// splits again.
void TJEBDeviceManager::ConfigSave(TVUXIniFile& ini) {
    UnicodeString text;
    {
        TVUXLockGuard guard(lock_);
        for (const auto& line : settings_)
            text += line + u"\r\n";
    }
    ini.SetSectionData(SoundOutDevicesSection, text);
}

// The key includes the equals sign and is compared without regard to case. The first matching line
// wins; a missing setting and an empty value both give an empty string.
UnicodeString TJEBDeviceManager::GetSetting(const TGUID& guid) {
    const UnicodeString key = GUIDToString(guid) + u"=";
    TVUXLockGuard guard(lock_);
    for (const auto& line : settings_)
        if (line.size() >= key.size() && rtl::SameText(UnicodeStringView(line).substr(0, key.size()), key))
            return line.substr(key.size());
    return {};
}

// Replaces the first matching line in place or appends a new one. The value must not contain line
// breaks, since ConfigLoad would split it into separate lines. Nothing reaches the ini file until
// ConfigSave.
void TJEBDeviceManager::SetSetting(const TGUID& guid, const UnicodeString& value) {
    const UnicodeString key = GUIDToString(guid) + u"=";
    TVUXLockGuard guard(lock_);
    for (auto& line : settings_)
        if (line.size() >= key.size() && rtl::SameText(UnicodeStringView(line).substr(0, key.size()), key)) {
            line = key + value;
            return;
        }
    settings_.push_back(key + value);
}

namespace {
std::unique_ptr<TJEBDeviceManager>& DeviceManagerSlot() {
    static std::unique_ptr<TJEBDeviceManager> slot;
    return slot;
}
TVUXCriticalSection& DeviceManagerLock() {
    static TVUXCriticalSection lock;
    return lock;
}
} // namespace

// The lock makes simultaneous first calls create a single manager. The lock object is constructed
// before the slot, so at exit the slot and its manager are destroyed first. The caller gets a
// pointer it does not own.
TJEBDeviceManager* SoundOutDeviceManager() {
    TVUXLockGuard guard(DeviceManagerLock());
    auto& slot = DeviceManagerSlot();
    if (!slot) slot = std::make_unique<TJEBDeviceManager>();
    return slot.get();
}
