/*
 * Plays sound through the ASIO drivers listed in the registry. The populate procedure adds a
 * device for each usable entry without loading its driver; the first GetDriver call loads it, or
 * shares a live wrapper of the same class, and then reads the saved channel selection. Opening
 * settles the sample rate, creates the driver's buffers, sizes the staging block and only then
 * publishes the device in openDevice, where the driver's callbacks look it up. From then on the
 * driver pulls: a buffer switch fills staging_ with interleaved samples and converts them channel
 * by channel. Closing stops the driver, disposes the buffers, withdraws the pointer and ends with
 * the base's close.
 */
#include "shared/sound/JEB.Devices.ASIO.h"

#include "platform/com/ComBase.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

// --- Channel information and selection ------------------------------------------------------

TJEBASIOChannelInfo TJEBASIOChannelInfo::FromType(ASIOSampleType type) {
    TJEBASIOChannelInfo info;
    const bool msb = type < 16;
    // Little-endian types sit 16 above their big-endian twins, so one switch serves both.
    // ASIOSTInt32LSB24, for example, folds onto ASIOSTInt32MSB24 and gets sf32Int with Alignment
    // 24 and Swapped false.
    switch (msb ? type : type - 16) {
    case ASIOSTInt16MSB:
        info.SampleFormat = sf16;
        break;
    case ASIOSTInt24MSB:
        info.SampleFormat = sf24;
        break;
    case ASIOSTInt32MSB:
        info.SampleFormat = sf32Int;
        break;
    case ASIOSTFloat32MSB:
        info.SampleFormat = sf32Float;
        break;
    case ASIOSTFloat64MSB:
        info.SampleFormat = sf32Float;
        info.Unsupported = true;
        break;
    case ASIOSTInt32MSB16:
    case ASIOSTInt32MSB18:
    case ASIOSTInt32MSB20:
    case ASIOSTInt32MSB24: {
        static constexpr Integer alignments[] = {16, 18, 20, 24};
        info.SampleFormat = sf32Int;
        info.Alignment = alignments[(msb ? type : type - 16) - ASIOSTInt32MSB16];
        break;
    }
    default:
        return {};
    }
    if (type > ASIOSTInt32LSB24 || (type > ASIOSTInt32MSB24 && type < ASIOSTInt16LSB)) return {};
    info.AsioType = type;
    info.Swapped = msb;
    return info;
}

Integer TJEBASIOChannelInfo::BytesPerSample() const {
    return SampleFormatToBytes(SampleFormat);
}

UnicodeString TJEBASIOChannelInfo::FormatText() const {
    UnicodeString text = SampleFormatToString(SampleFormat);
    if (Swapped) text += u", Swapped";
    if (Alignment) text += u", " + IntToStr(Alignment) + u" Align";
    return text;
}

// Indexes outside 0..31 are left out, since shifting a 32-bit value by them would be undefined.
// Duplicates merge into one bit.
std::uint32_t TJEBASIOChannelIndexes::ToMask() const {
    std::uint32_t mask = 0;
    for (Integer i : Items)
        if (i >= 0 && i < 32) mask |= 1u << i;
    return mask;
}

// Items come out in ascending order, so a trip through the mask sorts a selection: {3, 1} becomes
// mask 10 and returns as {1, 3}.
void TJEBASIOChannelIndexes::FromMask(std::uint32_t mask) {
    Items.clear();
    for (Integer i = 0; i < 32; ++i)
        if (mask & (1u << i)) Items.push_back(i);
}

void TJEBASIOChannelIndexes::Reset(Integer channelCount) {
    FromMask(channelCount < 2 ? 1u : 3u);
}

// The selection is never empty afterwards, even with a channel count of 0, because Reset then
// still selects channel 0.
void TJEBASIOChannelIndexes::Validate(Integer channelCount) {
    Items.erase(std::remove_if(Items.begin(), Items.end(), [&](Integer i) { return i >= channelCount; }),
                Items.end());
    if (Items.empty()) Reset(channelCount);
}

namespace {
UnicodeString HexCode(HRESULT code) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    UnicodeString s(8, u'0');
    // Digits are filled from the right. The shift goes through unsigned so that a negative code
    // brings in zeros instead of copies of its sign bit; E_FAIL gives "80004005".
    for (int i = 7, v = int(code); i >= 0; --i, v = int(unsigned(v) >> 4))
        s[std::size_t(i)] = digits[v & 15];
    return s;
}
} // namespace

EASIOException::EASIOException(HRESULT code, const UnicodeString& text)
    : Exception(HexCode(code) + u":" + text), code_(code) {}

// --- Driver wrapper -------------------------------------------------------------------------

namespace {

class TJEBASIODriver;
// Guards the list returned by Drivers(). The list holds plain pointers and no references, so a
// wrapper must take itself out before it dies.
std::mutex driversLock;
std::vector<TJEBASIODriver*>& Drivers() {
    static std::vector<TJEBASIODriver*> drivers;
    return drivers;
}

// ASIO callbacks carry no context pointer, so this is how they reach the device. It is null while
// no device is open, and the callbacks then do nothing.
std::atomic<TJEBASIODevice*> openDevice{nullptr};

void CallbackBufferSwitch(std::int32_t index, ASIOBool) {
    if (TJEBASIODevice* d = openDevice.load()) d->BufferSwitch(index);
}

// A rate changed from outside no longer matches the opened format, so it is handled as a lost
// device.
void CallbackRateChanged(ASIOSampleRate) {
    if (TJEBASIODevice* d = openDevice.load()) d->MarkDisconnected();
}

std::int32_t CallbackMessage(std::int32_t selector, std::int32_t value, void*, double*) {
    switch (selector) {
    // The driver asks here which selectors are known. The two time selectors are listed, yet when
    // sent themselves they fall to the default answer 0, which keeps the driver on the plain
    // buffer switch.
    case kAsioSelectorSupported:
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                       value == kAsioSupportsTimeCode
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
    case kAsioBufferSizeChange:
    case kAsioLatenciesChanged:
        if (TJEBASIODevice* d = openDevice.load()) d->MarkDisconnected();
        return 1;
    case kAsioMMCCommand:
        return 1;
    default:
        return 0;
    }
}

ASIOTime* CallbackTimeInfo(ASIOTime*, std::int32_t, ASIOBool) {
    return nullptr;
}

// Drivers keep the pointer to this table while buffers exist, so it needs static lifetime and must
// not become a local of CreateBuffers.
ASIOCallbacks callbacks{CallbackBufferSwitch, CallbackRateChanged, CallbackMessage, CallbackTimeInfo};

class TJEBASIODriver final : public TInterfacedObject, public IJEBASIODriver {
    ZOLV_CLASS(TJEBASIODriver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IJEBASIODriver)
public:
    explicit TJEBASIODriver(const TGUID& clsid) : clsid_(clsid) {
        // The class id is passed as the interface id too: by ASIO convention a driver has no
        // separate interface id.
        const HRESULT hr =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, asio_.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !asio_) throw EASIOException(hr, u"TJEBASIODriver.Create fails");
        asio_->init(nullptr);
        // Listed only once creation has succeeded. A constructor that throws runs no destructor,
        // so an earlier entry would stay behind as a dangling pointer.
        std::lock_guard lock(driversLock);
        Drivers().push_back(this);
    }
    ~TJEBASIODriver() override {
        std::lock_guard lock(driversLock);
        auto& list = Drivers();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    bool Matches(const TGUID& clsid) override { return clsid == clsid_; }
    ASIOError ControlPanel() override { return asio_->controlPanel(); }
    ASIOError CreateBuffers(ASIOBufferInfo* infos, Integer channels, Integer frames) override {
        return asio_->createBuffers(infos, channels, frames, &callbacks);
    }
    ASIOError DisposeBuffers() override { return asio_->disposeBuffers(); }
    ASIOError Start() override { return asio_->start(); }
    ASIOError Stop() override { return asio_->stop(); }
    ASIOError OutputReady() override { return asio_->outputReady(); }
    ASIOError GetSampleRate(double& rate) override { return asio_->getSampleRate(&rate); }
    ASIOError SetSampleRate(double rate) override { return asio_->setSampleRate(rate); }
    Integer PreferredBufferSize() override {
        std::int32_t mn = 0, mx = 0, pref = 0, gran = 0;
        return asio_->getBufferSize(&mn, &mx, &pref, &gran) == ASE_OK ? pref : 0;
    }
    TJEBASIOChannelInfo GetChannelInfo(Integer index) override {
        ASIOChannelInfo raw{};
        raw.channel = index;
        raw.isInput = ASIOFalse;
        if (asio_->getChannelInfo(&raw) != ASE_OK) return {};
        TJEBASIOChannelInfo info = TJEBASIOChannelInfo::FromType(raw.type);
        info.Channel = index;
        // The terminator is forced in case the driver filled the whole field. Each character then
        // passes through Byte so that values above 127 are not sign-extended when widened.
        raw.name[sizeof raw.name - 1] = 0;
        for (const char* p = raw.name; *p; ++p)
            info.Name += char16_t(Byte(*p));
        return info;
    }
    Integer OutputChannelCount() override {
        std::int32_t in = 0, out = 0;
        return asio_->getChannels(&in, &out) == ASE_OK ? out : 0;
    }
    // The driver is probed once and the answer kept for the wrapper's life, even when no rate was
    // accepted; ratesKnown_ tells that case from "not asked yet".
    const std::vector<Integer>& SupportedSampleRates() override {
        if (!ratesKnown_) {
            for (Integer r : StdSampleRates)
                if (asio_->canSampleRate(double(r)) == ASE_OK) rates_.push_back(r);
            ratesKnown_ = true;
        }
        return rates_;
    }

    // A new reference to a live driver of the class, or null.
    static ComPtr<IJEBASIODriver> Find(const TGUID& clsid) {
        std::lock_guard lock(driversLock);
        for (TJEBASIODriver* d : Drivers())
            if (d->clsid_ == clsid && d->RefCount() > 0) return ComPtr<IJEBASIODriver>(d);
        return nullptr;
    }

private:
    TGUID clsid_;
    ComPtr<IASIO> asio_;
    std::vector<Integer> rates_;
    bool ratesKnown_ = false;
};

class TJEBASIODeviceFormatsEnumerator : public TJEBDeviceFormatsEnumerator {
public:
    explicit TJEBASIODeviceFormatsEnumerator(TJEBASIODevice* device) : device_(device) {}
    // The driver dictates the format, so one channel count and one sample format are offered: two
    // selected 32-bit integer channels give just 2 and sf32Int. With an unusable selection,
    // formats is left as it came.
    void Populate(TJEBDeviceFormats& formats) override {
        TJEBASIOChannelInfo first;
        if (!device_->CheckChannels(first) || first.Unsupported ||
            Integer(device_->ChannelIndexes().Items.size()) > TJEBASIODevice::MaxChannels)
            return;
        formats.Channels.Add(Integer(device_->ChannelIndexes().Items.size()));
        formats.SampleFormats = TJEBSampleFormatList{first.SampleFormat};
        formats.SampleRates = device_->GetDriver()->SupportedSampleRates();
    }
    bool IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) override {
        TJEBDeviceFormats formats;
        Populate(formats);
        return formats.IsSupported(TJEBStreamFormat::Create(format, channels, rate));
    }

private:
    TJEBASIODevice* device_;
};

} // namespace

ComPtr<IJEBASIODriver> CreateASIODriver(const TGUID& clsid) {
    auto* d = rtl::New<TJEBASIODriver>(clsid);
    return ComPtr<IJEBASIODriver>(d);
}

// --- Device ---------------------------------------------------------------------------------

TJEBASIODevice::TJEBASIODevice(const UnicodeString& name, const TGUID& clsid)
    : TJEBDevice(name), clsid_(clsid) {}

TJEBASIODevice::~TJEBASIODevice() = default;

TJEBASIODevice* TJEBASIODevice::OpenDevice() {
    return openDevice.load();
}

// Raises EASIOException when the driver cannot be created; driver_ then stays null and the next
// call tries again.
IJEBASIODriver* TJEBASIODevice::GetDriver() {
    if (!driver_) {
        driver_ = TJEBASIODriver::Find(clsid_);
        if (!driver_) driver_ = CreateASIODriver(clsid_);
        // Must follow the assignment of driver_: LoadSettings calls GetDriver for the output
        // count, and with driver_ still null the two would call each other without end.
        LoadSettings();
    }
    return driver_.Get();
}

void TJEBASIODevice::LoadSettings() {
    const UnicodeString text = SoundOutDeviceManager()->GetSetting(clsid_);
    // A missing or unreadable setting counts as mask 0, which Validate turns into the default
    // channels. A stored "5" selects channels 0 and 2; on a driver with two outputs, channel 2 is
    // dropped and {0} remains.
    channels_.FromMask(std::uint32_t(StrToIntDef(text, 0)));
    channels_.Validate(GetDriver()->OutputChannelCount());
    // The cached formats follow the selection.
    const_cast<TJEBDeviceFormats&>(GetFormats()).Clear();
}

// Reading back what was just written sorts the selection, checks it against the driver's outputs
// and clears the cached formats. Int64 keeps a mask with bit 31 set from being written as a
// negative number.
void TJEBASIODevice::SaveSettings() {
    SoundOutDeviceManager()->SetSetting(clsid_, IntToStr(Int64(channels_.ToMask())));
    LoadSettings();
}

bool TJEBASIODevice::CheckChannels(TJEBASIOChannelInfo& first) {
    IJEBASIODriver* driver = GetDriver();
    if (channels_.Items.empty()) return false;
    first = driver->GetChannelInfo(channels_.Items[0]);
    for (std::size_t i = 1; i < channels_.Items.size(); ++i)
        if (driver->GetChannelInfo(channels_.Items[i]).AsioType != first.AsioType) return false;
    // Both fields are needed: a failed query or an unknown type leaves type 0 with sf08, while
    // ASIOSTInt16MSB is also type 0 but comes with sf16.
    return first.AsioType != 0 || first.SampleFormat != sf08;
}

std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBASIODevice::DoCreateFormatsEnumerator() {
    try {
        // Loads the driver now, so that a failure yields no enumerator instead of an exception
        // later in Populate.
        GetDriver();
    } catch (const Exception&) {
        return nullptr;
    }
    return std::make_unique<TJEBASIODeviceFormatsEnumerator>(this);
}

// Turns the exceptions of InternalOpen into a reported error and false. Buffers are released
// before the error is reported, and failures without a driver code are given -1.
bool TJEBASIODevice::DoOpen() {
    try {
        return InternalOpen();
    } catch (const EASIOException& e) {
        FreeBuffers();
        Error(e.Code(), e.Message());
    } catch (const Exception& e) {
        FreeBuffers();
        Error(-1, e.Message());
    }
    return false;
}

bool TJEBASIODevice::InternalOpen() {
    if (TJEBASIODevice* open = openDevice.load(); open && open != this)
        throw Exception(u"Device Already Open");
    IJEBASIODriver* driver = GetDriver();
    TJEBASIOChannelInfo first;
    if (!CheckChannels(first)) throw Exception(u"All device channels must have the same output format!");
    if (first.Unsupported) throw Exception(u"64-bit float channels are not supported");
    if (Integer(channels_.Items.size()) > MaxChannels) throw Exception(u"At most 8 channels can be used");

    // When the driver refuses the wanted rate, its current one is adopted and format_ rewritten to
    // match. Rounding makes a reported 44099.99 into 44100.
    if (driver->SetSampleRate(double(format_.SampleRate)) != ASE_OK) {
        double rate = 0;
        if (const ASIOError err = driver->GetSampleRate(rate); err != ASE_OK)
            throw EASIOException(err, u"GetSampleRate");
        format_.Initialize(format_.SampleFormat, format_.Channels, Integer(std::lround(rate)));
    }
    frames_ = driver->PreferredBufferSize();
    channelCount_ = Integer(channels_.Items.size());
    std::memset(bufferInfos_, 0, sizeof bufferInfos_);
    for (Integer c = 0; c < channelCount_; ++c) {
        bufferInfos_[c].isInput = ASIOFalse;
        bufferInfos_[c].channelNum = channels_.Items[std::size_t(c)];
    }
    if (const ASIOError err = driver->CreateBuffers(bufferInfos_, channelCount_, frames_); err != ASE_OK)
        throw EASIOException(err, u"Create Buffers");
    channelInfo_ = first;
    // One buffer period for all channels together: 512 frames of 4 bytes on 2 channels take 4096
    // bytes.
    stagingLength_ = frames_ * first.BytesPerSample() * channelCount_;
    staging_.assign(std::size_t(stagingLength_), 0);
    openDevice.store(this);
    // Raised last, because BufferSwitch returns while it is false and so cannot meet staging_ or
    // channelInfo_ half prepared.
    buffersCreated_ = true;
    if (!TJEBDevice::DoOpen()) {
        FreeBuffers();
        return false;
    }
    return true;
}

// May be called at any stage of opening or closing, and repeatedly; the driver is asked to dispose
// only when buffers exist.
void TJEBASIODevice::FreeBuffers() {
    TVUXLockGuard lock(Lock());
    if (buffersCreated_) {
        // Lowered before disposing, so that a buffer switch arriving meanwhile returns at its
        // first check and does not wait for the lock.
        buffersCreated_ = false;
        if (driver_ && driver_->DisposeBuffers() != ASE_OK) Error(-1, u"Driver Error");
        staging_.clear();
        started_ = false;
    }
    // Withdraws the pointer only if it is this device's. An open refused because another device is
    // active also comes through here and must leave that device published.
    TJEBASIODevice* self = this;
    openDevice.compare_exchange_strong(self, nullptr);
}

void TJEBASIODevice::DoPlay() {
    // The driver is started once per open; later calls go straight to the base. After a failed
    // start started_ stays false, so the next call tries again.
    if (!started_ && driver_) {
        const ASIOError err = driver_->Start();
        started_ = err == ASE_OK;
        if (!started_) Error(err, u"Driver Error");
    }
    TJEBDevice::DoPlay();
}

void TJEBASIODevice::DoClose() {
    // The driver stops before its buffers are disposed. A failed stop is reported but does not
    // prevent the release.
    if (driver_ && started_) {
        if (const ASIOError err = driver_->Stop(); err != ASE_OK) Error(err, u"Driver Error");
    }
    FreeBuffers();
    TJEBDevice::DoClose();
}

void TJEBASIODevice::BufferSwitch(Integer index) {
    // A bounded try: the owner may hold the lock while it waits for this very callback to end
    // (disposing the buffers), so the driver's thread must not wait for it.
    if (!buffersCreated_ || !Lock().TryEnter(5)) return;
    // Checked again under the lock, since FreeBuffers may have run between the first check and
    // getting it. The index picks one half of the driver's double buffer.
    if (buffersCreated_ && (index == 0 || index == 1)) {
        GetData(staging_.data(), stagingLength_);
        const Integer bytes = channelInfo_.BytesPerSample();
        // Channel c starts c samples into the frame and steps a whole frame at a time: with 2
        // channels of 4 bytes, channel 1 reads offsets 4, 12, 20 and so on.
        for (Integer c = 0; c < channelCount_; ++c)
            ConvertChannel(channelInfo_, staging_.data() + c * bytes, bytes * channelCount_,
                           static_cast<Byte*>(bufferInfos_[c].buffers[index]), frames_);
        // Tells the driver that the half is filled, so it has to come after the last channel's
        // copy.
        driver_->OutputReady();
    }
    Lock().Leave();
}

void TJEBASIODevice::ConvertChannel(const TJEBASIOChannelInfo& info, const Byte* source, Integer frameSize,
                                    Byte* target, Integer frames) {
    const Integer bytes = info.BytesPerSample();
    const bool aligned = info.Alignment != 0 && bytes == 4;
    // Moves the significant bits to the low end of the container: Alignment 24 shifts by 8, so
    // 0x12345600 becomes 0x00123456.
    const unsigned shift = aligned ? unsigned(32 - info.Alignment) : 0;
    for (Integer i = 0; i < frames; ++i, source += frameSize, target += bytes) {
        if (aligned) {
            std::uint32_t v;
            std::memcpy(&v, source, 4);
            // The shift must precede the byte swap, as it works on the value in native order.
            // 0x00123456 then lies in memory as 00 12 34 56 for a big-endian driver.
            v >>= shift;
            if (info.Swapped) v = __builtin_bswap32(v);
            std::memcpy(target, &v, 4);
        } else if (info.Swapped) {
            for (Integer b = 0; b < bytes; ++b)
                target[b] = source[bytes - 1 - b];
        } else {
            std::memcpy(target, source, std::size_t(bytes));
        }
    }
}

// --- Driver list ----------------------------------------------------------------------------

namespace {

// Empty when the value is missing, is not a string or does not fit the buffer. A null value name
// reads the key's default value.
UnicodeString ReadText(HKEY root, const UnicodeString& path, const char16_t* value) {
    char16_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, path.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

bool ServerFileExists(const TGUID& clsid) {
    const UnicodeString file =
        ReadText(HKEY_CLASSES_ROOT, u"clsid\\" + GUIDToString(clsid) + u"\\InprocServer32", nullptr);
    if (file.empty()) return false;
    std::filesystem::path p(U8(file));
    // A bare file name lives in the system folder.
    if (!p.has_parent_path()) p = std::filesystem::path("/usr/lib") / p;
    // With the error code overload, a path that cannot be examined counts as no file and does not
    // raise.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

} // namespace

void SoundOutASIOPopulate(TJEBDeviceList& list) {
    asio::RegisterDrivers();
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\asio", 0, KEY_READ, &root) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // Set anew for each key, because RegEnumKeyExW overwrites it with the length of the name
        // it returned.
        DWORD size = 256;
        if (RegEnumKeyExW(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const UnicodeString key = u"software\\asio\\" + UnicodeString(name, size);
        TGUID clsid;
        // Entries without a readable class id, or whose server file is gone, are passed over so
        // that the list does not offer drivers that cannot load.
        if (!TryStringToGUID(ReadText(HKEY_LOCAL_MACHINE, key, u"clsid"), clsid) || !ServerFileExists(clsid))
            continue;
        UnicodeString description = ReadText(HKEY_LOCAL_MACHINE, key, u"description");
        if (description.empty()) description = UnicodeString(name, size);
        list.Add(TJEBDevicePtr(rtl::New<TJEBASIODevice>(u"ASIO: " + description, clsid)));
    }
    RegCloseKey(root);
}

ZOLV_CLASS_IMPL(TJEBASIODriver)
ZOLV_CLASS_IMPL(TJEBASIODevice)

namespace {
// Exists for its initialiser, which registers the populate procedure during static initialisation;
// the value itself carries nothing.
const bool asioRegistered = [] {
    SoundOutDeviceManager()->RegisterMethod(&SoundOutASIOPopulate);
    return true;
}();
} // namespace
