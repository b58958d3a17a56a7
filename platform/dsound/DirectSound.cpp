/*
 * Turns DirectSound calls into ALSA playback. Enumeration lists ALSA's playback PCMs and remembers
 * the GUID it derives from each name; creation maps a GUID back to its name, reads the PCM's rate
 * range and hands out a device object. That object makes primary buffers, which only hold a
 * format, and secondary buffers, each with its own PCM and ring of samples. The application writes
 * into the ring, and a thread started by Play copies it to ALSA period by period. When a write
 * fails the buffer is lost, and it stays unusable until Restore opens the PCM anew.
 */
#include "platform/dsound/DSound.h"

#include "platform/alsa/AlsaPcm.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace dsound {

namespace {

// ALSA's length for the data it holds beyond the ring, and its period: the feeding thread moves
// one period at a time, so the play cursor advances in steps of about 10 ms.
constexpr unsigned kAlsaBufferUs = 40000;
constexpr unsigned kAlsaPeriodUs = 10000;

// Hints that only repeat another device with a different routing.
// Devices only: not "default" and "null", not the routings that only repeat a device, and not
// ALSA's plug-ins that are no device (rate converters, bridges to sound servers that have kinds of
// their own, filters). A PCM a user defined with a hint of its own is listed.
bool ListedHint(const std::string& name) {
    // The default device is offered separately, through a null GUID, which PcmNameFor maps to the
    // name "default"; listing it here would show it twice.
    if (name == "default" || name == "null") return false;
    for (const char* prefix : {"surround", "dmix", "dsnoop", "plughw", "upmix", "vdownmix", "usbstream",
                               "samplerate", "lavrate", "lavcrate", "speexrate"})
        if (name.rfind(prefix, 0) == 0) return false;
    // These match the whole name, unlike the prefixes above, so a user's PCM called "jack_studio"
    // is still listed.
    for (const char* plugin : {"pulse", "pipewire", "jack", "oss", "speex", "a52"})
        if (name == plugin) return false;
    return true;
}

// The PCMs of one card device (hw:, sysdefault:, front: …) share its description: one of them
// is listed, the card's own default first, so no two devices have the same name.
int Preference(const std::string& name) {
    // A lower rank wins. Any name without one of these prefixes gets 3.
    if (name.rfind("sysdefault:", 0) == 0) return 0;
    if (name.rfind("front:", 0) == 0) return 1;
    if (name.rfind("hw:", 0) == 0) return 2;
    return 3;
}

// Folds the name in byte by byte, XOR first and multiply second, with wraparound at 64 bits. The
// seed is a parameter so that one name can yield two different hashes.
std::uint64_t Fnv1a(const std::string& s, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A stable GUID for a PCM name (version 8, RFC 4122 variant bits).
TGUID GuidForName(const std::string& name) {
    // A GUID needs more bits than one hash gives, so the name is hashed twice. Changing a seed or
    // the layout below changes the GUID of every device.
    const std::uint64_t a = Fnv1a(name, 0xCBF29CE484222325ull), b = Fnv1a(name, 0x84222325CBF29CE4ull);
    TGUID g;
    g.D1 = DWORD(a >> 32);
    g.D2 = WORD(a >> 16);
    // Keeps the low 12 bits of a and puts the version, 8, in the top four: 0x5ABC becomes 0x8ABC.
    g.D3 = WORD((a & 0x0FFF) | 0x8000);
    for (int i = 0; i < 8; ++i)
        g.D4[i] = Byte(b >> (8 * i));
    // Forces the top two bits to 10, so the first byte lies between 0x80 and 0xBF.
    g.D4[0] = Byte((g.D4[0] & 0x3F) | 0x80);
    return g;
}

// Guards the map behind KnownNames; the function takes no lock itself, so callers must hold this
// one while they use the reference.
std::mutex namesLock;
std::map<TGUID, std::string>& KnownNames() {
    static std::map<TGUID, std::string> names;
    return names;
}

// Merges hints by description and records the survivors, so that a GUID from an enumeration can be
// resolved later. If "hw:X" comes first and "sysdefault:X" follows with the same description,
// ranks 2 and 0 make the second replace the first in its place in the list. On equal ranks the
// earlier one stays.
std::vector<alsa::DeviceHint> ListDevices() {
    std::vector<alsa::DeviceHint> out;
    for (auto& h : alsa::PlaybackDevices()) {
        if (!ListedHint(h.name)) continue;
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const alsa::DeviceHint& o) { return o.description == h.description; });
        if (same == out.end())
            out.push_back(std::move(h));
        else if (Preference(h.name) < Preference(same->name))
            *same = std::move(h);
    }
    // Taken only now, so the lock is not held while ALSA is asked for its devices. Entries are
    // added or overwritten but not removed, so a GUID from an earlier listing still resolves.
    std::lock_guard lock(namesLock);
    for (auto& h : out)
        KnownNames()[GuidForName(h.name)] = h.name;
    return out;
}

// Resolves a device GUID to a PCM name. The first pass looks at the names already known; on a miss
// the devices are listed once and looked up again, so a GUID kept from an earlier run works
// without an enumeration by the caller.
bool PcmNameFor(const TGUID* guid, std::string& name) {
    if (!guid || *guid == GUID_NULL || *guid == DSDEVID_DefaultPlayback) {
        name = "default";
        return true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        {
            // The inner scope ends this lock before ListDevices runs, which takes the same
            // non-recursive mutex.
            std::lock_guard lock(namesLock);
            auto it = KnownNames().find(*guid);
            if (it != KnownNames().end()) {
                name = it->second;
                return true;
            }
        }
        if (pass == 0) ListDevices();
    }
    return false;
}

// Expects a negative errno, as ALSA returns it: -EBUSY is negated to EBUSY and gives
// DSERR_ALLOCATED. A code without a case of its own counts as a bad format.
HRESULT FromAlsaError(int err) {
    switch (-err) {
    case EBUSY:
    case EAGAIN:
        return DSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return DSERR_NODRIVER;
    case ENOMEM:
        return DSERR_OUTOFMEMORY;
    default:
        return DSERR_BADFORMAT;
    }
}

// Copies the header with its extension: a cbSize of 22 adds 22 bytes to the 18 of the header. For
// plain PCM cbSize is ignored and stored as 0, since callers often leave it unset and its value
// would send the copy past their structure.
std::vector<Byte> CopyFormat(const WAVEFORMATEX& f) {
    const std::size_t n = sizeof(WAVEFORMATEX) + (f.wFormatTag == WAVE_FORMAT_PCM ? 0 : f.cbSize);
    std::vector<Byte> v(n);
    std::memcpy(v.data(), &f, n);
    if (f.wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(v.data())->cbSize = 0;
    return v;
}

// Shared by both buffer kinds. A null format asks only for the size needed, and then written must
// be given. Otherwise the format is copied whole or not at all; an empty store, as in a primary
// buffer before SetFormat, gives DSERR_INVALIDCALL.
HRESULT FormatOut(const std::vector<Byte>& stored, WAVEFORMATEX* format, DWORD size, DWORD* written) {
    if (!format) {
        if (!written) return DSERR_INVALIDPARAM;
        *written = DWORD(stored.size());
        return DS_OK;
    }
    if (stored.empty()) return DSERR_INVALIDCALL;
    if (size < stored.size()) return DSERR_INVALIDPARAM;
    std::memcpy(format, stored.data(), stored.size());
    if (written) *written = DWORD(stored.size());
    return DS_OK;
}

// A ring of samples with the thread that plays it. The mutex guards the cursor and the playing,
// looping and lost flags, and is released before ALSA is written to. The cursor and the ring's
// length are whole frames, so a period never begins in the middle of a sample.
class SecondaryBuffer final : public TInterfacedObject, public IDirectSoundBuffer {
    ZOLV_CLASS(SecondaryBuffer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDirectSoundBuffer)
public:
    SecondaryBuffer(std::string pcmName, const WAVEFORMATEX& format, DWORD bytes, DWORD flags,
                    std::unique_ptr<alsa::Pcm> pcm)
        : pcmName_(std::move(pcmName)), format_(CopyFormat(format)), flags_(flags), ring_(bytes),
          pcm_(std::move(pcm)) {
        const unsigned block = Wave().nBlockAlign;
        // The period in bytes: 441 frames of 16-bit stereo are 441 * 4 = 1764.
        period_ = pcm_->PeriodFrames() * block;
        // A period must not exceed the ring, because Feed copies it in at most two pieces and the
        // second would otherwise run past the ring's end.
        if (period_ == 0 || period_ > bytes) period_ = bytes - bytes % block;
        chunk_.resize(period_);
    }
    // Destroying a std::thread that is still joinable ends the program, and the thread uses this
    // object's members, so it is joined first.
    ~SecondaryBuffer() override { Stop(); }

    HRESULT GetCaps(DSBCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        // The length after rounding down to whole frames, which can be less than the caller asked
        // for.
        caps->dwBufferBytes = DWORD(ring_.size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    // While playing, the write cursor is one period ahead of the play cursor, past the bytes the
    // next round will copy. With a ring of 35280 bytes, a period of 1764 and play at 33516, write
    // wraps to 0. When stopped the two are equal.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard lock(mutex_);
        if (lost_) return DSERR_BUFFERLOST;
        if (play) *play = cursor_;
        if (write) *write = DWORD((cursor_ + (playing_ ? period_ : 0)) % ring_.size());
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        return FormatOut(format_, format, size, written);
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
                  (lost_ ? DSBSTATUS_BUFFERLOST : 0);
        return DS_OK;
    }
    // Gives direct pointers into the ring, in two regions when the range runs past the end. No
    // lock is held after it returns; playback goes on while the caller writes.
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                 DWORD flags) override {
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        if (lost_) return DSERR_BUFFERLOST;
        const DWORD length = DWORD(ring_.size());
        // Only the length is replaced, not the offset. Together with DSBLOCK_FROMWRITECURSOR this
        // still covers the whole ring, but as two regions unless the write cursor is at 0.
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = length;
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = (cursor_ + (playing_ ? period_ : 0)) % length;
        if (offset >= length || bytes == 0 || bytes > length) return DSERR_INVALIDPARAM;
        const DWORD first = std::min(bytes, length - offset);
        *p1 = ring_.data() + offset;
        *n1 = first;
        // The second region, if there is one, begins at the start of the ring. A caller that
        // passes no p2 gets just the part up to the end.
        if (p2) *p2 = first < bytes ? ring_.data() : nullptr;
        if (n2) *n2 = bytes - first;
        if (!p2 && first < bytes) *n1 = first;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override {
        // Orders the caller's writes before the feeding thread's next read of them.
        std::lock_guard lock(mutex_);
        return lost_ ? DSERR_BUFFERLOST : DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard lock(mutex_);
        if (lost_) return DSERR_BUFFERLOST;
        // Set before the test for playing, so a repeated Play changes the looping of a running
        // buffer from the thread's next round on, without a restart.
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        if (playing_) return DS_OK;
        if (feeder_.joinable()) feeder_.join();
        playing_ = true;
        feeder_ = std::thread([this] { Feed(); });
        return DS_OK;
    }
    // Ends the thread and then resets the PCM. The cursor is left alone, so a later Play goes on
    // from there.
    HRESULT Stop() override {
        std::thread feeder;
        {
            std::lock_guard lock(mutex_);
            playing_ = false;
            // The handle is moved out under the lock but joined without it, because Feed needs the
            // mutex to see that playing_ is false.
            feeder = std::move(feeder_);
        }
        if (feeder.joinable()) feeder.join();
        std::lock_guard lock(mutex_);
        // After the join no write by the feeding thread can overlap the reset. A lost PCM is not
        // touched.
        if (pcm_ && !lost_) pcm_->Reset();
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        std::lock_guard lock(mutex_);
        if (lost_) return DSERR_BUFFERLOST;
        if (position >= ring_.size()) return DSERR_INVALIDPARAM;
        // Rounds down to a whole frame: with 4-byte frames 1002 becomes 1000. What ALSA has
        // already been given is not taken back.
        cursor_ = position - position % Wave().nBlockAlign;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override {
        // Stops first so that the feeding thread no longer uses the PCM that is replaced below.
        Stop();
        std::lock_guard lock(mutex_);
        if (!lost_) return DS_OK;
        int err = 0;
        auto pcm = alsa::Pcm::Open(pcmName_, Wave(), kAlsaBufferUs, kAlsaPeriodUs, err);
        // The buffer stays lost, so the caller can try again later. The ring's contents and the
        // cursor survive a restore either way.
        if (!pcm) return DSERR_BUFFERLOST;
        pcm_ = std::move(pcm);
        lost_ = false;
        return DS_OK;
    }

private:
    // CopyFormat stores at least a full header, and the vector is const, so the reference stays
    // valid as long as the buffer.
    const WAVEFORMATEX& Wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format_.data()); }

    // Feeding thread: one period from the play cursor into ALSA per round. ALSA's write blocks
    // until there is room, which paces the cursor at the device's clock.
    void Feed() {
        const unsigned block = Wave().nBlockAlign;
        const double rate = Wave().nSamplesPerSec;
        const auto start = std::chrono::steady_clock::now();
        double fed = 0; // seconds handed to ALSA
        for (;;) {
            DWORD n;
            {
                std::lock_guard lock(mutex_);
                if (!playing_) return;
                const DWORD length = DWORD(ring_.size());
                n = period_;
                // A one-shot buffer ends with a short period rather than wrapping: in a ring of
                // 10000 bytes with the cursor at 8820, n is 1180 instead of 1764.
                if (!looping_) n = std::min<DWORD>(n, length - cursor_);
                const DWORD first = std::min<DWORD>(n, length - cursor_);
                std::memcpy(chunk_.data(), ring_.data() + cursor_, first);
                std::memcpy(chunk_.data() + first, ring_.data(), n - first);
                // Moves on before the write, so the cursor tells what has been taken from the
                // ring, not what is already heard.
                cursor_ = (cursor_ + n) % length;
                // For a one-shot buffer, wrapping to 0 marks the end. The last period is still
                // written below, and the next round leaves the loop.
                if (!looping_ && cursor_ == 0) playing_ = false;
            }
            if (n == 0) continue;
            // Written from the private copy without the mutex: the call may block for a period,
            // and position queries and locks must not wait that long.
            if (pcm_->Write(chunk_.data(), n / block) < 0) {
                std::lock_guard lock(mutex_);
                // Set together with playing_ under the lock, so GetStatus can't report a buffer
                // that is both lost and playing.
                lost_ = true;
                playing_ = false;
                return;
            }
            // A PCM that takes data faster than it plays (ALSA's null and file plugins) must not
            // let the cursor run ahead of the clock by more than ALSA's own buffer.
            fed += double(n / block) / rate;
            const double ahead =
                fed - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A period of 441 frames at 44100 Hz adds 0.01 s. If five are taken at once, fed is
            // 0.05 s, and the thread sleeps for about the 0.01 s beyond ALSA's 0.04.
            if (ahead > kAlsaBufferUs / 1e6)
                std::this_thread::sleep_for(std::chrono::duration<double>(ahead - kAlsaBufferUs / 1e6));
        }
    }

    const std::string pcmName_;
    const std::vector<Byte> format_;
    const DWORD flags_;
    // Never resized after construction, so pointers given out by Lock stay valid until the buffer
    // is destroyed.
    std::vector<Byte> ring_;
    // One period, used only by the feeding thread, hence without the lock.
    std::vector<Byte> chunk_;
    DWORD period_ = 0;
    std::mutex mutex_;
    std::unique_ptr<alsa::Pcm> pcm_; // replaced only by Restore, while stopped
    // Byte offset of the next period to feed; below the ring's size and a multiple of the frame
    // size.
    DWORD cursor_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    // Set by the feeding thread when a write fails and cleared only by Restore.
    bool lost_ = false;
    std::thread feeder_;
};

// Stands for the device's mixed output but plays nothing: Play and Stop succeed without effect,
// the positions are 0 and its memory can't be locked. Only the format is kept, and it does not
// influence the secondary buffers.
class PrimaryBuffer final : public TInterfacedObject, public IDirectSoundBuffer {
    ZOLV_CLASS(PrimaryBuffer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDirectSoundBuffer)
public:
    explicit PrimaryBuffer(DWORD level) : level_(level) {}
    HRESULT GetCaps(DSBCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        *caps = DSBCAPS{sizeof(DSBCAPS), DSBCAPS_PRIMARYBUFFER, 0, 0, 0};
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        std::lock_guard lock(mutex_);
        return FormatOut(format_, format, size, written);
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return DSERR_INVALIDPARAM;
        // The level is the one in force when the buffer was made; a later SetCooperativeLevel does
        // not reach it.
        if (level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
        if (alsa::FormatFromWave(*format) < 0) return DSERR_BADFORMAT;
        std::lock_guard lock(mutex_);
        format_ = CopyFormat(*format);
        return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }

private:
    const DWORD level_;
    std::mutex mutex_;
    std::vector<Byte> format_;
};

// The device object: a PCM name, its rate range and the cooperative level. It holds no open PCM
// itself, and a buffer gets copies of what it needs, so buffers do not refer back to it.
class DirectSound final : public TInterfacedObject, public IDirectSound {
    ZOLV_CLASS(DirectSound, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDirectSound)
public:
    DirectSound(std::string pcmName, alsa::RateRange rates) : pcmName_(std::move(pcmName)), rates_(rates) {}

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION_DS;
        if (!desc || (desc->dwSize != DSBUFFERDESC_SIZE32 && desc->dwSize != sizeof(DSBUFFERDESC)))
            return DSERR_INVALIDPARAM;
        ComPtr<IDirectSoundBuffer> made;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            // 0 means SetCooperativeLevel has not been called yet. Secondary buffers are made
            // without this check.
            if (level_ == 0) return DSERR_UNINITIALIZED;
            made = new PrimaryBuffer(level_);
        } else {
            const WAVEFORMATEX* f = desc->lpwfxFormat;
            if (!f || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
                return DSERR_INVALIDPARAM;
            // Checked before the PCM is opened, so an unsuitable format is refused without
            // touching the device.
            if (alsa::FormatFromWave(*f) < 0 || f->nSamplesPerSec < rates_.min ||
                f->nSamplesPerSec > rates_.max)
                return DSERR_BADFORMAT;
            int err = 0;
            auto pcm = alsa::Pcm::Open(pcmName_, *f, kAlsaBufferUs, kAlsaPeriodUs, err);
            if (!pcm) return FromAlsaError(err);
            // Drops an incomplete last frame: 4002 bytes of 4-byte frames become 4000. The cursor
            // arithmetic relies on a whole number of frames.
            const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f->nBlockAlign;
            if (bytes == 0) return DSERR_INVALIDPARAM;
            made = new SecondaryBuffer(pcmName_, *f, bytes, desc->dwFlags, std::move(pcm));
        }
        *buffer = made.Detach();
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
        // Clears the fields not set below, so the caller reads 0 for them and not its own
        // leftovers.
        std::memset(caps, 0, sizeof *caps);
        caps->dwSize = sizeof(DSCAPS);
        caps->dwMinSecondarySampleRate = rates_.min;
        caps->dwMaxSecondarySampleRate = rates_.max;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    static constexpr HRESULT CLASS_E_NOAGGREGATION_DS = static_cast<HRESULT>(0x80040110u);
    const std::string pcmName_;
    const alsa::RateRange rates_;
    // Atomic because the level may be set on one thread while another creates a buffer.
    std::atomic<DWORD> level_{0};
};

} // namespace

} // namespace dsound

ZOLV_CLASS_IMPL(dsound::SecondaryBuffer)
ZOLV_CLASS_IMPL(dsound::PrimaryBuffer)
ZOLV_CLASS_IMPL(dsound::DirectSound)

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, void* context) {
    if (!callback) return DSERR_INVALIDPARAM;
    const auto devices = dsound::ListDevices();
    // Without a listed device not even the primary entry is reported.
    if (devices.empty()) return DS_OK;
    const UnicodeString primary = U16("Primary Sound Driver"), empty;
    // The null GUID marks the primary entry. A callback that returns 0 ends the enumeration, which
    // still counts as success.
    if (!callback(nullptr, primary.c_str(), empty.c_str(), context)) return DS_OK;
    for (const auto& d : devices) {
        TGUID guid = dsound::GuidForName(d.name);
        // The strings are named locals because the callback gets raw pointers, which are valid
        // only during the call. The module text carries the PCM name.
        const UnicodeString desc = U16(d.description), module = U16(d.name);
        if (!callback(&guid, desc.c_str(), module.c_str(), context)) break;
    }
    return DS_OK;
}

HRESULT DirectSoundCreate(const TGUID* device, IDirectSound** ds, IUnknown* outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return static_cast<HRESULT>(0x80040110u);
    std::string name;
    if (!dsound::PcmNameFor(device, name)) return DSERR_NODRIVER;
    alsa::RateRange rates;
    int err = 0;
    // Reading the rates also tests that the device can be used, so a missing or busy one is
    // reported here and not at the first buffer.
    if (!alsa::Pcm::Rates(name, rates, err)) return err == -EBUSY ? DSERR_ALLOCATED : DSERR_NODRIVER;
    ComPtr<IDirectSound> made(new dsound::DirectSound(name, rates));
    *ds = made.Detach();
    return DS_OK;
}
