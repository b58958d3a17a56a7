/*
 * Holds the tags, cover and mark of one file and offers them to skin controls as pins. A load goes
 * through InternalLoadInfo, which replaces the record under lock_, may ask the album art manager
 * for a cover, and then notifies the pins; the cover can arrive later through a receiver object
 * that is unlinked when its request is cancelled. Marks are read from the file manager on first
 * demand and dropped when a core message says they changed. The playing-file provider adds the
 * running line and announces its changes to the core, and one instance of it is kept for the whole
 * module.
 */
#include "shared/skins/binding/RUK.Providers.FileInfo.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLV.FileManager.h"

#include <cmath>
#include <fstream>

namespace {

constexpr UnicodeStringView kRukFileInfoDefaultRunningLine = u".:: %L :: %R - %T :: %E :: %H, %B, %S ::.";
constexpr UnicodeStringView kRukFileInfoDefaultRunningLineRadio = u"[URL] %IF(%R,%R - %T,%T) <%H, %C, %B>";

// The manager when the process has one; nil otherwise.
ComPtr<IZOLVAlbumArtManager> rukFileInfoAlbumArtManager() {
    ComPtr<IZOLVAlbumArtManager> manager;
    if (TZOLVCore* core = Core())
        if (FAILED(core->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())))
            manager = nullptr;
    // Null when there is no core or the core does not offer the interface, so callers test the
    // result.
    return manager;
}

TRUKRunningLineTrackingInfoProc& rukFileInfoRunningLineProc() {
    // A function-local static is built on first call, so the procedure can be set before this
    // module's initialization has run.
    static TRUKRunningLineTrackingInfoProc proc;
    return proc;
}

// A picture's extension by its signature; empty when unknown.
UnicodeString rukFileInfoImageExtension(const unsigned char* data, Int64 size) {
    if (!data) return {};
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return u".bmp";
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return u".jpg";
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return u".png";
    // The fourth character is enough, since both GIF signatures, GIF87a and GIF89a, share it.
    if (size >= 4 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8') return u".gif";
    return {};
}

// The name's characters that cannot stand in a file name become "_".
UnicodeString rukFileInfoSafeName(const UnicodeString& text) {
    // For example "a/b:c" becomes "a_b_c". The names "." and ".." denote folders, so they become
    // empty and the caller has to choose another name.
    UnicodeString result = text;
    for (auto& c : result)
        if (c < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|')
            c = u'_';
    if (result == u"." || result == u"..") result.clear();
    return result;
}

} // namespace

TRUKRunningLineTrackingInfoProc rukSetRunningLineTrackingInfo(TRUKRunningLineTrackingInfoProc proc) {
    // After the swap `proc` holds the previous procedure, which is returned so that a caller can
    // put it back later.
    std::swap(rukFileInfoRunningLineProc(), proc);
    return proc;
}

// ---- Provider

ZOLV_CLASS_IMPL(TRUKProviderFileInfo)

TRUKProviderFileInfo::TRUKProviderFileInfo(TComponent* owner)
    : TRUKCustomProvider(owner), hook_(static_cast<IZOLVMessageHook*>(this)),
      record_(std::make_unique<TNUQFileInfo>()) {
    Binding()->RegisterService(u"FileInfo", this);
    Binding()->RegisterService(u"Bitrate", new TRUKProviderFileInfoBitrateService(this));
    Binding()->RegisterService(u"Duration", new TRUKProviderFileInfoDurationService(this));
    Binding()->RegisterService(u"CoverArt", new TRUKProviderFileInfoAlbumArtService(this));
    Binding()->RegisterService(u"SampleRate", new TRUKProviderFileInfoFreqService(this));
    Binding()->RegisterService(u"Mark", new TRUKProviderFileInfoMarkService(this));
    Binding()->RegisterService(u"MarkAvailable", new TRUKProviderFileInfoMarkAvailableService(this));
    Binding()->RegisterService(u"Source", new TRUKProviderFileInfoSourceService(this));
    // Hooked last, so a core message finds the pins registered and the record made.
    hook_.Hook();
}

TRUKProviderFileInfo::~TRUKProviderFileInfo() {
    // Messages are stopped first, then the cover request is cancelled. Unlinking its receiver
    // keeps a late answer from reaching a destroyed provider.
    hook_.Unhook();
    CancelAlbumArtRequest();
}

void TRUKProviderFileInfo::GetFileInfo(TNUQFileInfo& info) {
    TVUXLockGuard guard(lock_);
    // The caller gets its own copy and can read it without holding lock_.
    info.Assign(record_.get());
}

bool TRUKProviderFileInfo::GetFileInfoAssigned() {
    TVUXLockGuard guard(lock_);
    // The file name is the test for "something is loaded": InternalLoadInfo empties it when given
    // no info.
    return !record_->GetFileName().empty();
}

UnicodeString TRUKProviderFileInfo::GetFileName() {
    TVUXLockGuard guard(lock_);
    return record_->GetFileName();
}

UnicodeString TRUKProviderFileInfo::DataGetAsTextEx(const UnicodeString& textTemplate) {
    TVUXLockGuard guard(lock_);
    if (record_->GetFileName().empty()) return {};
    // fileNumber_ counts from 0 and the formatted number from 1, so 0 is passed on as 1.
    return FormatFileInfo(textTemplate, record_.get(), fileNumber_ + 1);
}

ComPtr<IZOLVImage> TRUKProviderFileInfo::AlbumArt() {
    TVUXLockGuard guard(lock_);
    // The returned pointer holds a reference, so callers can draw or measure the image after the
    // lock is released, even if a new cover replaces it meanwhile.
    return image_;
}

void TRUKProviderFileInfo::AlbumArtDraw(HDC dc, const TRect& rect) {
    ComPtr<IZOLVImage> image = AlbumArt();
    if (!image) return;
    const ZOLV_RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
    image->Draw(dc, &r, 1, nullptr);
}

UnicodeString TRUKProviderFileInfo::GetAlbumArtFileName() {
    ComPtr<IZOLVImage> image = AlbumArt();
    return image ? TZOLVImageHelper::GetFileName(image.Get()) : UnicodeString();
}

TSize TRUKProviderFileInfo::GetAlbumArtSize() {
    ComPtr<IZOLVImage> image = AlbumArt();
    ZOLV_SIZE size{0, 0};
    // No image and a failed size query both give 0 x 0.
    if (!image || FAILED(image->GetSize(&size))) return TSize(0, 0);
    return TSize(size.cx, size.cy);
}

bool TRUKProviderFileInfo::AlbumArtRequestPending() {
    TVUXLockGuard guard(lock_);
    // The receiver is set before the manager is asked and the handle only afterwards, so either
    // one marks a running request.
    return requestHandle_ != 0 || receiver_ != nullptr;
}

void TRUKProviderFileInfo::CancelAlbumArtRequest() {
    TVUXLockGuard guard(lock_);
    CancelAlbumArtRequestLocked();
}

// The caller must hold lock_. A nonzero handle occurs only together with a receiver, so testing
// the receiver is enough.
void TRUKProviderFileInfo::CancelAlbumArtRequestLocked() {
    if (!receiver_) return;
    // Unlinked before Cancel, so an answer given during the cancellation finds no provider and is
    // dropped.
    receiver_->Unlink();
    if (requestHandle_ != 0)
        if (ComPtr<IZOLVAlbumArtManager> manager = rukFileInfoAlbumArtManager())
            manager->Cancel(requestHandle_, false);
    receiver_ = nullptr;
    requestHandle_ = 0;
}

void TRUKProviderFileInfo::ReceiveAlbumArt(IZOLVImage* image) {
    {
        // When the manager answers from inside Get, InternalLoadInfo already holds lock_ on this
        // thread, so the lock has to allow re-entry.
        TVUXLockGuard guard(lock_);
        // Clearing both fields ends the request; InternalLoadInfo tests receiver_ after Get to see
        // whether this has already happened.
        requestHandle_ = 0;
        receiver_ = nullptr;
        image_ = image;
        record_->ClearAlbumArt();
    }
    NotifyAlbumArtChanged();
}

// Replaces everything known about the file. A null `info` leaves the provider empty. A given
// `image` is used as the cover, and the manager is asked only when there is none,
// `requestAlbumArt` is set and the file has a name.
void TRUKProviderFileInfo::InternalLoadInfo(TNUQCustomFileInfo* info, IZOLVImage* image,
                                            bool requestAlbumArt) {
    bool requested = false;
    {
        TVUXLockGuard guard(lock_);
        // The old request goes first, otherwise its answer could put the previous file's cover on
        // the new one.
        CancelAlbumArtRequestLocked();
        // -1 means "not read yet"; GetFileMark looks the mark up when someone asks.
        mark_ = -1;
        markAutomatic_ = false;
        record_->Clear();
        record_->SetFileName(UnicodeString());
        if (info) {
            record_->Assign(info);
            // A file without a title tag gets one derived from its name, so title displays are not
            // left blank.
            if (record_->GetTitle().empty()) record_->SetTitle(GetTitleFromFileName(record_->GetFileName()));
            if (!image && requestAlbumArt && !record_->GetFileName().empty())
                if (ComPtr<IZOLVAlbumArtManager> manager = rukFileInfoAlbumArtManager()) {
                    // Must be in place before Get is called, since the answer can come during that
                    // call.
                    receiver_ = rtl::New<TRUKProviderFileInfoAlbumArtReceiver>(this);
                    requested = true;
                    // The manager may answer at once (a queued request cancelled, or nothing to
                    // look for): the receiver has then cleared what is set here.
                    const TVUXTaskHandle handle =
                        manager->Get(record_.get(), receiver_.Get(), searchOptions_);
                    // Storing a handle after an immediate answer would make AlbumArtRequestPending
                    // report a request that is already over.
                    if (receiver_) requestHandle_ = handle;
                }
        }
    }
    NotifyFileInfoChanged();
    // With a request under way the previous cover stays until ReceiveAlbumArt replaces it and
    // tells the pin. Without one the cover is set here, and a null image removes the old one.
    if (!requested) {
        {
            TVUXLockGuard guard(lock_);
            image_ = image;
        }
        NotifyAlbumArtChanged();
    }
}

void TRUKProviderFileInfo::LoadFileInfoFromTag(TNUQCustomFileInfo* info) {
    InternalLoadInfo(info, nullptr, true);
}

void TRUKProviderFileInfo::LoadFileInfoFromProvider(TRUKProviderFileInfo* provider) {
    // Loading from itself does nothing, while a null or empty provider clears this one. The source
    // is copied under its own lock, which is released before this provider's lock is taken, so the
    // two are not held together.
    if (provider && provider != this && provider->GetFileInfoAssigned()) {
        TNUQFileInfo copy;
        provider->GetFileInfo(copy);
        ComPtr<IZOLVImage> image = provider->AlbumArt();
        // A copy without a cover gets none: the other provider did its own request.
        InternalLoadInfo(&copy, image.Get(), false);
    } else if (provider != this) {
        InternalLoadInfo(nullptr, nullptr, false);
    }
}

void TRUKProviderFileInfo::NotifyFileInfoChanged() {
    for (const char16_t* pin : {u"Bitrate", u"SampleRate", u"FileInfo", u"Source", u"Mark", u"MarkAvailable"})
        Binding()->NotifyPinChanged(pin);
}

void TRUKProviderFileInfo::NotifyAlbumArtChanged() {
    Binding()->NotifyPinChanged(u"CoverArt");
}

float TRUKProviderFileInfo::GetFileMark(bool* automatic) {
    TVUXLockGuard guard(lock_);
    if (mark_ < 0) {
        // Set before the lookup, so a file without a mark, or a missing manager, reads as 0 and is
        // not looked up again on each call.
        mark_ = 0;
        markAutomatic_ = false;
        TZOLVFileMark mark = 0;
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        // Negative and non-finite marks become 0, because a negative mark_ would mean "not read
        // yet".
        if (!record_->GetFileName().empty() && manager && manager->FileGetMark(record_->GetFileName(), mark))
            mark_ = std::isfinite(mark) ? std::max(0.0f, mark) : 0.0f;
    }
    if (automatic) *automatic = markAutomatic_;
    return mark_;
}

void TRUKProviderFileInfo::SetFileMark(float value) {
    if (!std::isfinite(value)) return;
    const UnicodeString fileName = GetFileName();
    if (fileName.empty()) return;
    bool automatic = false;
    const float current = GetFileMark(&automatic);
    if (value == current && !automatic) return;
    // mark_ is not updated here. It is dropped and read again when FileMarkChanged for this file
    // reaches CoreMessage.
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) manager->FileSetMark(fileName, value);
}

void TRUKProviderFileInfo::InternalSetFileMark(float value) {
    {
        TVUXLockGuard guard(lock_);
        // An equal mark needs no notice, but -1 goes through even when mark_ is already -1, so the
        // pins are told to ask again.
        if (value == mark_ && value != -1) return;
        mark_ = value;
        markAutomatic_ = false;
    }
    Binding()->NotifyPinChanged(u"Mark");
    Binding()->NotifyPinChanged(u"FileInfo");
}

bool TRUKProviderFileInfo::MarkAvailable() {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    const UnicodeString fileName = GetFileName();
    // Marks need a statistics library and a file that is not a URL; with nothing loaded the answer
    // is false.
    return manager && manager->HasStatisticsLibrary() && !fileName.empty() && !IsUrlFileName(fileName);
}

void TRUKProviderFileInfo::CoreMessage(Cardinal message, Integer, void* param2, HRESULT&) {
    if (message == evt::FileMarksFlushed) {
        // A flush names no file, so the mark is dropped whatever is loaded.
        InternalSetFileMark(-1);
    } else if (message == evt::FileMarkChanged && param2) {
        const UnicodeString name(static_cast<const char16_t*>(param2));
        // Only a notice about the loaded file counts. Passing -1 drops the stored mark, and the
        // next GetFileMark fetches the new one.
        if (!name.empty() && rtl::SameText(name, GetFileName())) InternalSetFileMark(-1);
    }
}

// ---- Receiver

ZOLV_CLASS_IMPL(TRUKProviderFileInfoAlbumArtReceiver)

void TRUKProviderFileInfoAlbumArtReceiver::Receive(IZOLVImage* image, IZOLVImageContainer* container) {
    // After Unlink there is no provider, so the answer to a cancelled request ends here.
    if (!provider_) return;
    ComPtr<IZOLVImage> shown = TZOLVImageHelper::GetImage(image, container);
    provider_->ReceiveAlbumArt(shown.Get());
}

// ---- Services

ZOLV_CLASS_IMPL(TRUKProviderFileInfoBitrateService)

Integer TRUKProviderFileInfoBitrateService::DataGetAsInteger() {
    TNUQFileInfo info;
    Provider()->GetFileInfo(info);
    return Integer(info.StreamInfo().Bitrate);
}

ZOLV_CLASS_IMPL(TRUKProviderFileInfoDurationService)

Integer TRUKProviderFileInfoDurationService::DataGetAsInteger() {
    TNUQFileInfo info;
    Provider()->GetFileInfo(info);
    // Whole seconds, with the fraction cut off: 215400 gives 215.
    return Integer(info.StreamInfo().Duration / 1000);
}

UnicodeString TRUKProviderFileInfoDurationService::DataGetAsText() {
    return TVUXTimeFormat::FormatEx(float(DataGetAsInteger()),
                                    TVUXFormatTimeParts{ftpHours, ftpMinutes, ftpSeconds}, u":", true);
}

ZOLV_CLASS_IMPL(TRUKProviderFileInfoFreqService)

Integer TRUKProviderFileInfoFreqService::DataGetAsInteger() {
    TNUQFileInfo info;
    Provider()->GetFileInfo(info);
    // Whole kilohertz, cut and not rounded: 44100 gives 44.
    return Integer(info.StreamInfo().SampleRate / 1000);
}

UnicodeString TRUKProviderFileInfoFreqService::DataGetAsText() {
    // Padded to three digits, so 44 shows as "044" and the text keeps its width up to 999.
    return FormatFloat(u"000", DataGetAsInteger());
}

ZOLV_CLASS_IMPL(TRUKProviderFileInfoSourceService)

Integer TRUKProviderFileInfoSourceService::DataGetAsInteger() {
    // Yields just two values: 2 for a URL and 0 for anything else, including no file.
    return IsUrlFileName(Provider()->GetFileName()) ? 2 : 0;
}

ZOLV_CLASS_IMPL(TRUKProviderFileInfoMarkService)

Integer TRUKProviderFileInfoMarkService::DataGetAsInteger() {
    return FileMarkToInteger(static_cast<TRUKProviderFileInfo*>(Owner())->GetFileMark());
}

float TRUKProviderFileInfoMarkService::RatingGet(bool& automatic) {
    return static_cast<TRUKProviderFileInfo*>(Owner())->GetFileMark(&automatic);
}

void TRUKProviderFileInfoMarkService::RatingSet(float value) {
    static_cast<TRUKProviderFileInfo*>(Owner())->SetFileMark(value);
}

ZOLV_CLASS_IMPL(TRUKProviderFileInfoMarkAvailableService)

bool TRUKProviderFileInfoMarkAvailableService::DataGetAsBoolean() {
    return static_cast<TRUKProviderFileInfo*>(Owner())->MarkAvailable();
}

// Stands between the album art manager and the cover service. The manager is given this counted
// object and not the service, so a request that outlasts the service ends at a null pointer.
class TRUKProviderFileInfoClickReceiver : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TRUKProviderFileInfoClickReceiver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    explicit TRUKProviderFileInfoClickReceiver(TRUKProviderFileInfoAlbumArtService* service)
        : service_(service) {}
    void Unlink() { service_ = nullptr; }
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override {
        if (service_) service_->Receive(image, container);
    }

private:
    TRUKProviderFileInfoAlbumArtService* service_;
};

ZOLV_CLASS_IMPL(TRUKProviderFileInfoClickReceiver)

ZOLV_CLASS_IMPL(TRUKProviderFileInfoAlbumArtService)

TRUKProviderFileInfoAlbumArtService::~TRUKProviderFileInfoAlbumArtService() {
    // The request made by a click is not cancelled, only cut off: its answer then does nothing.
    if (clickReceiver_) clickReceiver_->Unlink();
}

bool TRUKProviderFileInfoAlbumArtService::ImageIsAssigned() {
    return static_cast<TRUKProviderFileInfo*>(Owner())->AlbumArt() != nullptr;
}

void TRUKProviderFileInfoAlbumArtService::ImageDraw(HDC dc, const TRect& rect) {
    static_cast<TRUKProviderFileInfo*>(Owner())->AlbumArtDraw(dc, rect);
}

// Opens the cover on a click. A cover that has its own file on disk is opened directly; otherwise
// the manager is asked for the picture and Receive opens it when it comes. True in that second
// case means only that the request was made.
bool TRUKProviderFileInfoAlbumArtService::Execute() {
    auto* provider = static_cast<TRUKProviderFileInfo*>(Owner());
    if (!provider->AlbumArt()) return false;
    const UnicodeString imageFile = provider->GetAlbumArtFileName();
    if (!imageFile.empty() && WideFileExists(imageFile)) return ShellExecute(imageFile);
    ComPtr<IZOLVAlbumArtManager> manager = rukFileInfoAlbumArtManager();
    if (!manager) return false;
    TNUQFileInfo info;
    provider->GetFileInfo(info);
    // Made on the first click and used again for later ones.
    if (!clickReceiver_) clickReceiver_ = rtl::New<TRUKProviderFileInfoClickReceiver>(this);
    manager->Get(&info, clickReceiver_.Get(),
                 TZOLVAlbumArtSearchOptions{soFindInTags, soOriginalSize, soIgnorePredefinedFileInfo});
    return true;
}

void TRUKProviderFileInfoAlbumArtService::Receive(IZOLVImage* image, IZOLVImageContainer* container) {
    auto* provider = static_cast<TRUKProviderFileInfo*>(Owner());
    UnicodeString base = rukFileInfoSafeName(WideExtractFileNameWithoutExt(provider->GetFileName()));
    // Happens when no file is loaded or its name cleans up to nothing; a fresh GUID then serves as
    // the name.
    if (base.empty()) {
        TGUID guid{};
        CreateGUID(guid);
        base = GUIDToString(guid);
    }
    const UnicodeString folder = WideIncludeTrailingPathDelimiter(WideTempPath());
    const auto* data = container ? static_cast<const unsigned char*>(container->GetData()) : nullptr;
    const Int64 size = container ? container->GetDataSize() : 0;
    // With a recognized signature the original bytes are written unchanged. Otherwise, or without
    // a container, the picture is saved as PNG.
    const UnicodeString extension = rukFileInfoImageExtension(data, size);
    UnicodeString target;
    if (!extension.empty()) {
        target = folder + base + extension;
        std::ofstream out(rtl::Utf16ToUtf8(target), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        // A failed open, write or flush leaves the stream in an error state, so this one test
        // covers all three. The stream closes at the end of the block, before the file is opened
        // below.
        if (!out.flush()) return;
    } else {
        // If the answer brings no image, the cover already held by the provider is used.
        ComPtr<IZOLVImage> picture = image ? ComPtr<IZOLVImage>(image) : provider->AlbumArt();
        if (!picture) return;
        target = folder + base + u".png";
        if (FAILED(picture->SaveToFile(MakeStringAdapter(target).Get(), ZOLV_IMAGE_FORMAT_PNG))) return;
    }
    extracted_ = target;
    ShellExecute(target);
}

// ---- Playing file

ZOLV_CLASS_IMPL(TRUKProviderPlayingFileInfo)

TRUKProviderPlayingFileInfo::TRUKProviderPlayingFileInfo(TComponent* owner)
    : TRUKProviderFileInfo(owner), templateRunningLine_(kRukFileInfoDefaultRunningLine),
      templateRunningLineRadio_(kRukFileInfoDefaultRunningLineRadio) {
    if (TZOLVCore* core = Core())
        if (IZOLVServiceMessageDispatcher* dispatcher = core->MessageDispatcher())
            updateTagsMessage_ = dispatcher->New(u"ZOLV-Event-UpdateTags");
}

void TRUKProviderPlayingFileInfo::CoreMessage(Cardinal message, Integer param1, void* param2,
                                              HRESULT& result) {
    // Other messages, among them the mark notices, belong to the base class. The test for 0 keeps
    // an unregistered identifier from matching.
    if (updateTagsMessage_ == 0 || message != updateTagsMessage_) {
        TRUKProviderFileInfo::CoreMessage(message, param1, param2, result);
        return;
    }
    // While the count is above 0, NotifyPlayingFileChanged sends nothing, so a load caused by this
    // message does not send PlayingFileInfoChanged from within it. A cover that arrives later is
    // announced as usual.
    ++suppress_;
    try {
        // The number comes before the load, because the load ends by formatting the running line.
        SetFileNumber(param1);
        LoadFileInfoFromTag(static_cast<TNUQCustomFileInfo*>(param2));
    } catch (...) {
        // Without this an exception would leave the count raised and silence the notices from then
        // on.
        --suppress_;
        throw;
    }
    --suppress_;
}

void TRUKProviderPlayingFileInfo::LoadFileInfoFromTag(TNUQCustomFileInfo* info) {
    TRUKProviderFileInfo::LoadFileInfoFromTag(info);
    // Must follow the base call, since the text is formatted from the new record.
    ReloadRunningLine();
}

void TRUKProviderPlayingFileInfo::NotifyFileInfoChanged() {
    TRUKProviderFileInfo::NotifyFileInfoChanged();
    NotifyPlayingFileChanged();
}

void TRUKProviderPlayingFileInfo::NotifyAlbumArtChanged() {
    TRUKProviderFileInfo::NotifyAlbumArtChanged();
    NotifyPlayingFileChanged();
}

void TRUKProviderPlayingFileInfo::NotifyPlayingFileChanged() {
    // Reached from both the file info and the cover notice, so a load outside CoreMessage can send
    // it twice.
    if (suppress_ == 0) CoreSend(evt::PlayingFileInfoChanged, 0, nullptr);
}

void TRUKProviderPlayingFileInfo::ReloadRunningLine() {
    // A URL takes the radio template. With nothing loaded the text is empty, and the tracking
    // procedure is still called with it.
    runningLineText_ =
        DataGetAsTextEx(IsUrlFileName(GetFileName()) ? templateRunningLineRadio_ : templateRunningLine_);
    if (const auto& proc = rukFileInfoRunningLineProc()) proc(runningLineText_);
}

void TRUKProviderPlayingFileInfo::SetTemplateRunningLine(const UnicodeString& value) {
    if (value == templateRunningLine_) return;
    templateRunningLine_ = value;
    // The line is rebuilt only if this template is the one in use; for a URL the new template is
    // just stored.
    if (GetFileInfoAssigned() && !IsUrlFileName(GetFileName())) ReloadRunningLine();
}

void TRUKProviderPlayingFileInfo::SetTemplateRunningLineRadio(const UnicodeString& value) {
    if (value == templateRunningLineRadio_) return;
    templateRunningLineRadio_ = value;
    if (IsUrlFileName(GetFileName())) ReloadRunningLine();
}

void TRUKProviderPlayingFileInfo::ConfigLoad(TVUXIniFile* ini) {
    // Loading goes through the setters, so a line already on display is rebuilt when its template
    // changes.
    SetTemplateRunningLine(
        ini->ReadString(u"Player", u"FmtRunStr", UnicodeString(kRukFileInfoDefaultRunningLine)));
    SetTemplateRunningLineRadio(
        ini->ReadString(u"Player", u"FmtRunStrRadio", UnicodeString(kRukFileInfoDefaultRunningLineRadio)));
}

void TRUKProviderPlayingFileInfo::ConfigSave(TVUXIniFile* ini) {
    ini->WriteString(u"Player", u"FmtRunStr", templateRunningLine_);
    ini->WriteString(u"Player", u"FmtRunStrRadio", templateRunningLineRadio_);
}

UnicodeString TRUKProviderPlayingFileInfo::AppBarTrackTitle() {
    TNUQFileInfo info;
    GetFileInfo(info);
    if (info.GetFileName().empty()) return {};
    // The first %IF adds %R and the dash only when there is an %R; the second falls back from %T
    // to %F.
    return FormatFileInfo(u"%IF(%R,%R - ,)%IF(%T,%T,%F)", &info, 0);
}

// ---- Module state

namespace {

std::unique_ptr<TRUKProviderPlayingFileInfo>& rukFileInfoPlayingSlot() {
    static std::unique_ptr<TRUKProviderPlayingFileInfo> provider;
    return provider;
}

void rukFileInfoInitialize() {
    auto provider = std::make_unique<TRUKProviderPlayingFileInfo>(nullptr);
    provider->SetName(u"prvPlayingFileInfo");
    rukFileInfoPlayingSlot() = std::move(provider);
}

void rukFileInfoFinalize() {
    // Destroying the provider here runs its unhooking and cancelling during the unit's
    // finalization, not later among the static destructors.
    rukFileInfoPlayingSlot().reset();
}

} // namespace

TRUKProviderPlayingFileInfo* PlayingFileInfoProvider() {
    if (!rukFileInfoPlayingSlot()) rukFileInfoInitialize();
    // The slot keeps ownership, so callers must not delete the pointer.
    return rukFileInfoPlayingSlot().get();
}

ZOLV_REGISTER_CLASS(TRUKProviderFileInfo)

RTL_REGISTER_UNIT("ZOLV.Shared", 710, "RUK.Providers.FileInfo", &rukFileInfoInitialize, &rukFileInfoFinalize);
