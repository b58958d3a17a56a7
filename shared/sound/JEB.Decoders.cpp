/*
 * Finds a decoder for a file by asking the registered extensions one after another, the latest
 * registered first. Extensions that read a stream are asked first; those that take a file name get
 * their turn only if that fails. Failures are gathered in the caller's error log through a small
 * error-info object, and a generic message is added when nobody left one. A single manager,
 * created on first use, registers itself with the core as the decoder service and is freed when
 * the unit is finalized. One lock covers the extension lists and the whole search.
 */
#include "shared/sound/JEB.Decoders.h"

#include "platform/rtl/ModuleInit.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.BufferedStream.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "zolv/apiWrappers.h"

#include <algorithm>
#include <memory>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBDecoderErrorInfo)
ZOLV_CLASS_IMPL(TJEBDecoderManager)

namespace {

template <class I> bool Contains(const std::vector<ComPtr<I>>& list, I* item) {
    return std::any_of(list.begin(), list.end(), [&](const ComPtr<I>& p) { return p.Get() == item; });
}

// An item that isn't in the list leaves it unchanged.
template <class I> void Remove(std::vector<ComPtr<I>>& list, I* item) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ComPtr<I>& p) { return p.Get() == item; }),
               list.end());
}

// A failure replaces the result only when it asks to come back later.
bool TakeAnswer(HRESULT answer, const ComPtr<IZOLVAudioDecoder>& made, HRESULT& result) {
    // Success without an object counts as a refusal, so the search goes on.
    if (SUCCEEDED(answer) && made) {
        result = S_OK;
        return true;
    }
    // E_PENDING sticks: if one extension answers E_PENDING and the next E_FAIL, the result stays
    // E_PENDING, and only a made decoder replaces it.
    if (answer == E_PENDING) result = E_PENDING;
    return false;
}

} // namespace

// --- TJEBSourceParams

void TJEBSourceParams::SetFileName(const UnicodeString& name) {
    // Setting the same name again keeps the errors already logged for that file.
    if (name == fileName_) return;
    fileName_ = name;
    if (ErrorLog) {
        // The name is set after the reset, so the log starts empty and already belongs to the new
        // file.
        ErrorLog->Reset();
        ErrorLog->SetFileName(name);
    }
}

// --- TJEBDecoderErrorInfo

HRESULT TJEBDecoderErrorInfo::GetInfo(Integer* code, IZOLVString** message, IZOLVString** details) noexcept {
    // Cleared before any check, so a failed call leaves no stale string pointers with the caller.
    if (message) *message = nullptr;
    if (details) *details = nullptr;
    return ApiGuard([&] {
        // Code 0 means that no error is recorded.
        if (!log_ || log_->Code() == 0) return E_FAIL;
        if (!code || !message || !details) return E_INVALIDARG;
        *code = log_->Code();
        // Both strings are made before either is handed out; if the second fails, the first is
        // released with its local pointer.
        ComPtr<IZOLVString> m = MakeStringAdapter(log_->GetString(1));
        ComPtr<IZOLVString> d = MakeStringAdapter(log_->GetString(2));
        *message = m.Detach();
        *details = d.Detach();
        return S_OK;
    });
}

HRESULT TJEBDecoderErrorInfo::GetInfoFormatted(IZOLVString** text) noexcept {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    return ApiGuard([&] {
        if (!log_ || log_->Code() == 0) return E_FAIL;
        return MakeStringAdapter(log_->MakeReport(), text);
    });
}

HRESULT TJEBDecoderErrorInfo::SetInfo(Integer code, IZOLVString* message, IZOLVString* details) noexcept {
    // A string that can't be read becomes empty, so the error code is still recorded.
    auto read = [](IZOLVString* s) -> UnicodeString {
        try {
            return s ? IZOLVStringToString(s) : UnicodeString();
        } catch (...) {
            return {};
        }
    };
    return ApiGuard([&] {
        // The log is optional: Open passes on whatever the source parameters hold, which may be
        // null.
        if (!log_) return E_FAIL;
        log_->SetInfo(code, read(message), read(details));
        return S_OK;
    });
}

// --- TJEBDecoderManager

TJEBDecoderManager::TJEBDecoderManager() {
    // From here on the core can pass extensions to this object; the destructor withdraws it again.
    Core()->RegisterService(static_cast<IZOLVServiceAudioDecoders*>(this));
}

TJEBDecoderManager::~TJEBDecoderManager() {
    Core()->UnregisterService(static_cast<IZOLVServiceAudioDecoders*>(this));
}

// An object that supports both interfaces enters both lists, and registering it again adds
// nothing. One that supports neither is ignored, still with S_OK.
HRESULT TJEBDecoderManager::RegisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        ComPtr<IZOLVExtensionAudioDecoder> stream;
        ComPtr<IZOLVExtensionAudioDecoderOld> old;
        if (Supports(extension, stream) && !Contains(extensions_, stream.Get()))
            extensions_.push_back(stream);
        if (Supports(extension, old) && !Contains(oldExtensions_, old.Get())) oldExtensions_.push_back(old);
        return S_OK;
    });
}

HRESULT TJEBDecoderManager::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        // Declared before the guard and so destroyed after it: if the list held the last other
        // reference, the extension is released once the lock is free.
        ComPtr<IZOLVExtensionAudioDecoder> stream;
        ComPtr<IZOLVExtensionAudioDecoderOld> old;
        TVUXLockGuard guard(lock_);
        if (Supports(extension, stream)) Remove(extensions_, stream.Get());
        if (Supports(extension, old)) Remove(oldExtensions_, old.Get());
        return S_OK;
    });
}

Integer TJEBDecoderManager::ExtensionCount() {
    TVUXLockGuard guard(lock_);
    return Integer(extensions_.size());
}

Integer TJEBDecoderManager::OldExtensionCount() {
    TVUXLockGuard guard(lock_);
    return Integer(oldExtensions_.size());
}

HRESULT TJEBDecoderManager::CreateDecoderForStream(IZOLVStream* stream, Cardinal flags,
                                                   IZOLVErrorInfo* errorInfo,
                                                   IZOLVAudioDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!stream) return E_INVALIDARG;
    return ApiGuard(
        [&] {
            // Open already holds this lock when it calls this method, so the lock has to be
            // re-entrant.
            TVUXLockGuard guard(lock_);
            // A copy: an extension may register or withdraw others while it is asked.
            const auto extensions = extensions_;
            // Stays the answer when there are no extensions or all of them refuse without
            // E_PENDING.
            HRESULT result = E_INVALIDARG;
            // Walking backwards lets an extension registered later take a format over from an
            // earlier one.
            for (auto it = extensions.rbegin(); it != extensions.rend(); ++it) {
                // The previous extension may have read part of the stream, and each one must see
                // it from the first byte.
                if (stream->GetPosition() != 0) stream->Seek(0, ZOLV_SEEK_BEGIN);
                ComPtr<IZOLVAudioDecoder> made;
                const HRESULT answer = (*it)->CreateDecoder(stream, flags, errorInfo, made.Out());
                if (TakeAnswer(answer, made, result)) {
                    *decoder = made.Detach();
                    break;
                }
            }
            return result;
        },
        errorInfo);
}

// Wraps the search for callers that have only a name: a local log and parameter object stand in
// for the caller's own, and of the flags only the decode flag is passed on.
HRESULT TJEBDecoderManager::CreateDecoderForFileURI(IZOLVString* fileURI, Cardinal flags,
                                                    IZOLVErrorInfo* errorInfo,
                                                    IZOLVAudioDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    return ApiGuard(
        [&] {
            const UnicodeString name = fileURI ? IZOLVStringToString(fileURI) : UnicodeString();
            if (name.empty()) return E_INVALIDARG;
            TJEBErrorLog log;
            TJEBSourceParams params(&log);
            params.SetFileName(name);
            params.DecoderFlag = (flags & ZOLV_DECODER_FLAG_DECODE) != 0;
            ComPtr<IZOLVAudioDecoder> made;
            const HRESULT result = CreateDecoderForParams(params, made);
            // The log dies with this call, so its code, message and details are copied out first.
            // An empty log leaves the caller's error info untouched.
            if (FAILED(result) && errorInfo && !log.GetEmpty())
                errorInfo->SetInfo(log.Code(), MakeStringAdapter(log.GetString(1)).Get(),
                                   MakeStringAdapter(log.GetString(2)).Get());
            *decoder = made.Detach();
            return result;
        },
        errorInfo);
}

HRESULT TJEBDecoderManager::CreateDecoderForParams(TJEBSourceParams& params,
                                                   ComPtr<IZOLVAudioDecoder>& decoder) {
    // The caller's previous decoder is let go before the search, so it is gone even if the search
    // fails.
    decoder = nullptr;
    return ApiGuard([&] { return Open(params, decoder); });
}

HRESULT TJEBDecoderManager::Open(TJEBSourceParams& params, ComPtr<IZOLVAudioDecoder>& decoder) {
    // Linux shows no dialogs for critical errors, so there is no error mode to switch here.
    TVUXLockGuard guard(lock_);
    TJEBErrorLog* log = params.ErrorLog;
    // Lets extensions write into the log through the API's error interface.
    ComPtr<IZOLVErrorInfo> errorInfo = rtl::New<TJEBDecoderErrorInfo>(log);
    const Cardinal flags = params.DecoderFlag ? ZOLV_DECODER_FLAG_DECODE : 0;
    const UnicodeString& name = params.FileName();

    ComPtr<IZOLVVirtualFile> virtualFile;
    ComPtr<IZOLVStream> stream;
    // For a virtual file, such as a cue-sheet track, this yields the stream to read and the object
    // describing the part.
    HRESULT result = FileManager()->CreateStreamForFileURI(name, virtualFile, stream);
    if (SUCCEEDED(result) && stream) {
        // Only sizes from 1 to 250 turn the cache on; 0 or 251 reads the file directly.
        if (params.FileCacheSize >= 1 && params.FileCacheSize <= 250) {
            try {
                // If this throws, the assignment hasn't happened and stream still holds the direct
                // one.
                stream = rtl::New<TJEBBufferedStream>(stream.Get(), params.FileCacheSize);
            } catch (...) {
                // Without the cache the file is read directly.
            }
        }
        // Stored before the extensions are asked, and only once a stream is open; otherwise the
        // parameters keep their earlier value.
        params.VirtualFile = virtualFile;
        result = CreateDecoderForStream(stream.Get(), flags, errorInfo.Get(), decoder.Out());
    } else if (SUCCEEDED(result)) {
        // Success without a stream is turned into a failure, so the extensions that take a name
        // are still tried.
        result = E_FAIL;
    }

    // E_PENDING is a failure code too, so these extensions are also asked after a pending answer.
    // It survives their refusals, because TakeAnswer starts from the current result.
    if (FAILED(result)) {
        // Copied for the same reason as the stream list: the loop must not walk a vector that an
        // extension changes.
        const auto oldExtensions = oldExtensions_;
        if (!oldExtensions.empty()) {
            ComPtr<IZOLVString> fileName = MakeStringAdapter(name);
            for (auto it = oldExtensions.rbegin(); it != oldExtensions.rend(); ++it) {
                ComPtr<IZOLVAudioDecoder> made;
                const HRESULT answer =
                    (*it)->CreateDecoder(fileName.Get(), flags, errorInfo.Get(), made.Out());
                if (TakeAnswer(answer, made, result)) {
                    decoder = made;
                    break;
                }
            }
        }
    }

    // A message left by an extension says more than these two, so they are used only when the log
    // is empty. The code is -1 because 0 would read as no error.
    if (FAILED(result) && log && log->GetEmpty()) {
        if (FileManager()->IsFileExists(name))
            log->SetInfo(-1, u"Decoder was not found for this format.");
        else
            log->SetInfo(-1, u"File \"" + name + u"\" was not found.");
    }
    return result;
}

HRESULT TJEBDecoderManager::CreateDecoder(TJEBSourceParams& params, ComPtr<IZOLVAudioDecoder>& decoder) {
    const HRESULT result = CreateDecoderForParams(params, decoder);
    // Callers can rely on a failed result never coming with a decoder.
    if (FAILED(result)) decoder = nullptr;
    return result;
}

// --- Routines

namespace {

// The mutex guards creating, fetching and removing the manager, not the work done with it; the
// manager has its own lock for that.
struct TManagerSlot {
    std::mutex lock;
    std::unique_ptr<TJEBDecoderManager> manager;
};

// The core comes first, so that at the process's end the manager (which withdraws itself from
// the core) is freed before the core.
TManagerSlot& Slot() {
    Core();
    static TManagerSlot slot;
    return slot;
}

// The manager is made first, so the decoder service exists before the core can run the
// registration of the built-in extensions.
void InitializeDecoders() {
    SoundOutDecoderManager();
    TJEBBASSLibrary& library = TJEBBASSLibrary::Instance();
    Core()->RegisterDependency(TZOLVCoreSimpleProc(&library, &TJEBBASSLibrary::Register),
                               TZOLVCoreSimpleProc());
}

// The manager is moved out under the lock but destroyed after the inner block, so its destructor
// calls the core with the slot unlocked.
void FinalizeDecoders() {
    std::unique_ptr<TJEBDecoderManager> manager;
    {
        std::lock_guard<std::mutex> guard(Slot().lock);
        manager = std::move(Slot().manager);
    }
}

} // namespace

// The slot keeps ownership, so the pointer is valid only until FinalizeDecoders and must not be
// deleted. The constructor runs under a non-recursive mutex and so must not lead back here.
TJEBDecoderManager* SoundOutDecoderManager() {
    TManagerSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.manager) slot.manager = std::make_unique<TJEBDecoderManager>();
    return slot.manager.get();
}

TJEBStreamFormat GetStreamFormat(IZOLVAudioDecoder* decoder) {
    Integer rate = 0, channels = 0, format = 0;
    // A missing decoder, a refused query or a rate or channel count of 0 or less all give the null
    // format, so callers have one value to test.
    if (!decoder || !decoder->GetStreamInfo(&rate, &channels, &format) || rate <= 0 || channels <= 0)
        return SoundOutNullFormat;
    // Any format code not listed below, not just 8-bit, ends up as sf08.
    TJEBSampleFormat sampleFormat = sf08;
    switch (format) {
    case ZOLV_SAMPLE_FORMAT_16BIT:
        sampleFormat = sf16;
        break;
    case ZOLV_SAMPLE_FORMAT_24BIT:
        sampleFormat = sf24;
        break;
    case ZOLV_SAMPLE_FORMAT_32BIT:
        sampleFormat = sf32Int;
        break;
    case ZOLV_SAMPLE_FORMAT_FLOAT:
        sampleFormat = sf32Float;
        break;
    default:
        break;
    }
    // The order differs from GetStreamInfo: 44100, 2 and the 16-bit code come in, sf16, 2 and
    // 44100 go out.
    return TJEBStreamFormat::Create(sampleFormat, channels, rate);
}

RTL_REGISTER_UNIT("ZOLV.Shared", 420, "JEB.Decoders", &InitializeDecoders, &FinalizeDecoders);
