#pragma once
// The decoder manager: the engine's decoders service, which turns a file name into a decoder
// (IZOLVAudioDecoder, raw PCM bytes of one audio stream). It opens the file through the file
// manager, puts the read-ahead cache in front when asked, and asks the registered decoder
// extensions from the last registered to the first, so that plug-ins come before the built-in
// decoders. It also holds what a load asks for (TJEBSourceParams) and the error information
// through which extensions report into the load's error log.
//
// Threading story: opens run on the player's loader thread and on the other programs' threads;
// registrations come from the main thread. The manager lock (re-entrant) serialises all of
// them: one decoder is created at a time in the process. The extensions are called with it
// held. A decoder, once made, belongs to its caller's thread.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiCore.h"
#include "shared/sound/JEB.Classes.h"
#include "zolv/apiDecoders.h"

#include <vector>

// What to open.
class TJEBSourceParams {
public:
    explicit TJEBSourceParams(TJEBErrorLog* errorLog) : ErrorLog(errorLog) {}
    virtual ~TJEBSourceParams() = default;

    // Megabytes of read-ahead cache; only 1..250 put one in front of the file.
    Integer FileCacheSize = 0;
    TJEBErrorLog* ErrorLog;  // not owned
    float StartPosition = 0; // seconds
    // Hands the extensions the decode flag (ZOLV_DECODER_FLAG_DECODE) when set.
    bool DecoderFlag = true;
    // The caller's item, carried to the data stream.
    ComPtr<IUnknown> UserData;
    // Filled by a successful open when the name is a virtual file; may stay nil.
    ComPtr<IZOLVVirtualFile> VirtualFile;

    const UnicodeString& FileName() const { return fileName_; }
    // A new name resets the error log and records the name in it.
    void SetFileName(const UnicodeString& name);

private:
    UnicodeString fileName_;
};

// Error information that writes into a load's error log (not owned).
class TJEBDecoderErrorInfo : public TInterfacedObject, public IZOLVErrorInfo {
    ZOLV_CLASS(TJEBDecoderErrorInfo, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVErrorInfo)
public:
    explicit TJEBDecoderErrorInfo(TJEBErrorLog* log) : log_(log) {}
    // E_FAIL while the log holds no code.
    HRESULT GetInfo(Integer* code, IZOLVString** message, IZOLVString** details) noexcept override;
    HRESULT GetInfoFormatted(IZOLVString** text) noexcept override;
    // Nil or unreadable texts are stored empty.
    HRESULT SetInfo(Integer code, IZOLVString* message, IZOLVString* details) noexcept override;

private:
    TJEBErrorLog* log_;
};

class TJEBDecoderManager : public TVUXUnknownObject,
                           public IZOLVServiceAudioDecoders,
                           public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TJEBDecoderManager, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVServiceAudioDecoders, IZOLVServiceAttrExtendable)
public:
    // Registers with the core as its decoders service; the destructor withdraws it.
    TJEBDecoderManager();
    ~TJEBDecoderManager() override;

    // An object may be both a stream and a file-name extension.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // The extensions from the last registered to the first, each given the stream at position
    // 0; E_PENDING when one answered it and none took the stream, else E_INVALIDARG.
    HRESULT CreateDecoderForStream(IZOLVStream* stream, Cardinal flags, IZOLVErrorInfo* errorInfo,
                                   IZOLVAudioDecoder** decoder) noexcept override;
    // The decode flag of flags chooses the params' decoder flag; a failure's error goes to
    // errorInfo (may be nil).
    HRESULT CreateDecoderForFileURI(IZOLVString* fileURI, Cardinal flags, IZOLVErrorInfo* errorInfo,
                                    IZOLVAudioDecoder** decoder) noexcept override;
    // The whole open; a failure leaves a message in the params' error log ("Decoder was not
    // found for this format." or "File "<name>" was not found." unless a decoder said more).
    HRESULT CreateDecoderForParams(TJEBSourceParams& params, ComPtr<IZOLVAudioDecoder>& decoder);
    // The same; the decoder is nil on failure.
    HRESULT CreateDecoder(TJEBSourceParams& params, ComPtr<IZOLVAudioDecoder>& decoder);

    Integer ExtensionCount();
    Integer OldExtensionCount();

private:
    // The open sequence under the manager lock; may raise.
    HRESULT Open(TJEBSourceParams& params, ComPtr<IZOLVAudioDecoder>& decoder);

    TVUXCriticalSection lock_;
    std::vector<ComPtr<IZOLVExtensionAudioDecoder>> extensions_;       // under lock_
    std::vector<ComPtr<IZOLVExtensionAudioDecoderOld>> oldExtensions_; // under lock_
};

// The process-wide manager, created on first use.
TJEBDecoderManager* SoundOutDecoderManager();

// The stream format of a decoder's stream information; the null format when it has none.
TJEBStreamFormat GetStreamFormat(IZOLVAudioDecoder* decoder);
