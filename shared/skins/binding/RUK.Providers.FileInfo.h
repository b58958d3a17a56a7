#pragma once
// Providers of one audio file's information for skin controls: any file-information template
// ("FileInfo", text with a template), bitrate, duration, sample rate, source kind, cover art and
// the rating mark with its availability. TRUKProviderFileInfo shows the record it is given;
// PlayingFileInfoProvider() is the process's provider of the playing track, fed by the player's
// "ZOLV-Event-UpdateTags" message, which also builds the running line's text.
//
// Threading: calls come on the main thread (the album-art manager answers there too); the lock
// guards the record, the cover and the pending request for outside readers (plug-ins drawing the
// cover or reading the getters from their threads).

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiMessages.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <functional>

class TVUXIniFile;

// The image and rating services are RUK.Binding's.

class TRUKProviderFileInfoAlbumArtReceiver;

class TRUKProviderFileInfo : public TRUKCustomProvider,
                             public IRUKBindingServiceDataTextEx,
                             public IZOLVMessageHook {
    ZOLV_CLASS(TRUKProviderFileInfo, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IRUKBindingServiceDataTextEx, IZOLVMessageHook)
public:
    explicit TRUKProviderFileInfo(TComponent* owner);
    ~TRUKProviderFileInfo() override;

    // A copy of the held record (empty without a file).
    void GetFileInfo(TNUQFileInfo& info);
    bool GetFileInfoAssigned();
    UnicodeString GetFileName();
    Integer FileNumber() const { return fileNumber_; }
    void SetFileNumber(Integer value) { fileNumber_ = value; }
    TZOLVAlbumArtSearchOptions AlbumArtSearchOptions() const { return searchOptions_; }
    void SetAlbumArtSearchOptions(TZOLVAlbumArtSearchOptions value) { searchOptions_ = value; }

    // The cover, nil without one.
    ComPtr<IZOLVImage> AlbumArt();
    // Stretched into the rectangle; nothing without a cover.
    void AlbumArtDraw(HDC dc, const TRect& rect);
    // The file the cover came from; empty for an embedded cover.
    UnicodeString GetAlbumArtFileName();
    TSize GetAlbumArtSize();
    bool AlbumArtRequestPending();
    void CancelAlbumArtRequest();
    // Called by the receiver of the pending request.
    void ReceiveAlbumArt(IZOLVImage* image);

    float GetFileMark(bool* automatic = nullptr);
    // Stored through the file manager; the cache follows the core's notice.
    void SetFileMark(float value);
    void InternalSetFileMark(float value);
    // True with a statistics library, a file and no URL.
    bool MarkAvailable();

    // IRUKBindingServiceDataTextEx: the template over the record.
    UnicodeString DataGetAsTextEx(const UnicodeString& textTemplate) override;
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    virtual void LoadFileInfoFromProvider(TRUKProviderFileInfo* provider);
    virtual void LoadFileInfoFromTag(TNUQCustomFileInfo* info);

protected:
    virtual void NotifyAlbumArtChanged();
    virtual void NotifyFileInfoChanged();
    void InternalLoadInfo(TNUQCustomFileInfo* info, IZOLVImage* image, bool requestAlbumArt);
    // With the lock held.
    void CancelAlbumArtRequestLocked();
    TRUKProviderCoreHook& CoreHook() { return hook_; }

    TVUXCriticalSection lock_;

private:
    friend class TRUKProviderFileInfoAlbumArtService;

    TRUKProviderCoreHook hook_;
    ComPtr<IZOLVImage> image_;
    ComPtr<TRUKProviderFileInfoAlbumArtReceiver> receiver_;
    TVUXTaskHandle requestHandle_ = 0;
    std::unique_ptr<TNUQFileInfo> record_;
    float mark_ = -1;
    bool markAutomatic_ = false;
    TZOLVAlbumArtSearchOptions searchOptions_ = AlbumArtDefaultSearchOptions();
    Integer fileNumber_ = 0;
};

// Hands the manager's answer to the provider while it is still linked.
class TRUKProviderFileInfoAlbumArtReceiver : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TRUKProviderFileInfoAlbumArtReceiver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    explicit TRUKProviderFileInfoAlbumArtReceiver(TRUKProviderFileInfo* provider) : provider_(provider) {}
    void Unlink() { provider_ = nullptr; }
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override;

private:
    TRUKProviderFileInfo* provider_;
};

class TRUKProviderFileInfoBitrateService : public TRUKBindingProviderCustomService,
                                           public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKProviderFileInfoBitrateService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;

protected:
    TRUKProviderFileInfo* Provider() const { return static_cast<TRUKProviderFileInfo*>(Owner()); }
};

// Whole seconds; text "H:MM:SS" without leading zero parts.
class TRUKProviderFileInfoDurationService : public TRUKProviderFileInfoBitrateService,
                                            public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKProviderFileInfoDurationService, TRUKProviderFileInfoBitrateService)
    ZOLV_INTERFACES(TRUKProviderFileInfoBitrateService, IRUKBindingServiceDataText)
public:
    using TRUKProviderFileInfoBitrateService::TRUKProviderFileInfoBitrateService;
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;
};

// kHz; text with three digits ("044").
class TRUKProviderFileInfoFreqService : public TRUKProviderFileInfoBitrateService,
                                        public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKProviderFileInfoFreqService, TRUKProviderFileInfoBitrateService)
    ZOLV_INTERFACES(TRUKProviderFileInfoBitrateService, IRUKBindingServiceDataText)
public:
    using TRUKProviderFileInfoBitrateService::TRUKProviderFileInfoBitrateService;
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;
};

// 2 for an internet address, else 0.
class TRUKProviderFileInfoSourceService : public TRUKProviderFileInfoBitrateService {
    ZOLV_CLASS(TRUKProviderFileInfoSourceService, TRUKProviderFileInfoBitrateService)
public:
    using TRUKProviderFileInfoBitrateService::TRUKProviderFileInfoBitrateService;
    Integer DataGetAsInteger() override;
};

class TRUKProviderFileInfoMarkService : public TRUKBindingProviderCustomService,
                                        public IRUKBindingServiceDataInteger,
                                        public IRUKBindingServiceRating {
    ZOLV_CLASS(TRUKProviderFileInfoMarkService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger, IRUKBindingServiceRating)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
    float RatingGet(bool& automatic) override;
    void RatingSet(float value) override;
};

class TRUKProviderFileInfoMarkAvailableService : public TRUKBindingProviderCustomService,
                                                 public IRUKBindingServiceDataBoolean {
    ZOLV_CLASS(TRUKProviderFileInfoMarkAvailableService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataBoolean)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    bool DataGetAsBoolean() override;
};

class TRUKProviderFileInfoClickReceiver;

// The cover: drawn by the provider; a click opens the picture (the image file it came from,
// else the original picture extracted to the temporary folder). The manager holds a small
// forwarding receiver, not the service, so an answer after the provider went finds nothing.
class TRUKProviderFileInfoAlbumArtService : public TRUKBindingProviderCustomService,
                                            public IRUKBindingServiceImage,
                                            public IRUKBindingServiceAction,
                                            public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TRUKProviderFileInfoAlbumArtService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceImage, IRUKBindingServiceAction,
                    IZOLVAlbumArtReceiver)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    ~TRUKProviderFileInfoAlbumArtService() override;
    bool ImageIsAssigned() override;
    void ImageClientDisplaySizeChanged() override {}
    void ImageDraw(HDC dc, const TRect& rect) override;
    bool Execute() override;
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override;

    // The file the last click wrote (tests read it).
    const UnicodeString& ExtractedFileName() const { return extracted_; }

private:
    UnicodeString extracted_;
    ComPtr<TRUKProviderFileInfoClickReceiver> clickReceiver_;
};

// Where the running line's track text goes. The running-line controller of the skinned main
// window sets it; until then the text is kept by the provider only.
using TRUKRunningLineTrackingInfoProc = std::function<void(const UnicodeString& text)>;
TRUKRunningLineTrackingInfoProc rukSetRunningLineTrackingInfo(TRUKRunningLineTrackingInfoProc proc);

class TRUKProviderPlayingFileInfo : public TRUKProviderFileInfo {
    ZOLV_CLASS(TRUKProviderPlayingFileInfo, TRUKProviderFileInfo)
public:
    explicit TRUKProviderPlayingFileInfo(TComponent* owner);

    Cardinal UpdateTagsMessage() const { return updateTagsMessage_; }
    const UnicodeString& TemplateRunningLine() const { return templateRunningLine_; }
    void SetTemplateRunningLine(const UnicodeString& value);
    const UnicodeString& TemplateRunningLineRadio() const { return templateRunningLineRadio_; }
    void SetTemplateRunningLineRadio(const UnicodeString& value);
    // The text last handed to the running line.
    const UnicodeString& RunningLineText() const { return runningLineText_; }

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    // The window title in toolbar mode.
    UnicodeString AppBarTrackTitle();
    void ReloadRunningLine();

    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;
    void LoadFileInfoFromTag(TNUQCustomFileInfo* info) override;

protected:
    void NotifyAlbumArtChanged() override;
    void NotifyFileInfoChanged() override;

private:
    void NotifyPlayingFileChanged();

    Integer suppress_ = 0;
    Cardinal updateTagsMessage_ = 0;
    UnicodeString templateRunningLine_;
    UnicodeString templateRunningLineRadio_;
    UnicodeString runningLineText_;
};

// The process's playing-file provider ("prvPlayingFileInfo"), made on first use and freed at the
// library's finalization.
TRUKProviderPlayingFileInfo* PlayingFileInfoProvider();
