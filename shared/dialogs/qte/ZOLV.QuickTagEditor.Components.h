#pragma once
// The quick tag editor's two controls. The album-art display shows the picture of the file being
// edited and takes new ones from a file, from the folder or the tag and from an internet search
// (through the album-art manager), from a URL (through the HTTP client) and from drops or pastes
// of files, HTML fragments or addresses. The rating control shows and sets a mark of 0 to 5.
//
// Pictures from outside are decoded by the image decoders (with their size limits) before they
// count; a download is refused beyond kQTEMaxDownloadSize bytes.
//
// Threading: main thread. The album-art manager answers and the HTTP client completes on the
// main thread; only the download's data blocks arrive on a pool thread, into the handler's own
// container.

#include "runtime/audioinfo/NUQ.Images.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/foundation/VUX.Threading.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"

#include <functional>
#include <memory>
#include <vector>

class TVUXTimer;
class TZOLVQTEAlbumArtDisplayWebHandler;

// Where the display's picture came from.
enum TZOLVQTEAlbumArtSource : Byte { aasNone, aasUserFile, aasFolderOrTag, aasInternet };

// A picture bigger than this is no cover: its download stops there.
constexpr Int64 kQTEMaxDownloadSize = Int64(32) << 20;

// The image address of an HTML fragment: the text between "<img" and the next ">", then after
// "src=" either the quoted text or, unquoted, the text up to the first blank or ">". Empty when
// there is no img element or no src.
UnicodeString QTEExtractImageSource(const UnicodeString& html);

// One item of the resize submenu: the factor in hundredths of a percent and the size it gives.
struct TZOLVQTEResizeItem {
    Integer Factor;
    Integer Width;
    Integer Height;
};
// 100 % first, then 66.67, 50, 33.34, 25 and 10 % with the width rounded to tens (ties to an
// even number of tens) and the factor recomputed from that width.
std::vector<TZOLVQTEResizeItem> QTEResizeItems(Integer width, Integer height);

// A picture that decodes, as its own container; nil for nil or bytes that are no picture.
ComPtr<INUQImageContainer> QTEValidContainer(INUQImageContainer* container);

class TZOLVQTEAlbumArtDisplay : public TVUXContainer, public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TZOLVQTEAlbumArtDisplay, TVUXContainer)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TVUXContainer, IZOLVAlbumArtReceiver)
public:
    explicit TZOLVQTEAlbumArtDisplay(TComponent* owner);
    ~TZOLVQTEAlbumArtDisplay() override;
    void AfterConstruction() override;
    void Dispatch(TMessage& message) override;

    // A new container read from the file; kind 1 when it is a picture. The change event fires
    // either way.
    void LoadFromFile(const UnicodeString& fileName);
    // Asks the album-art manager for the folder's (or the folder's and the tag's) picture.
    void LoadFromFolder(const UnicodeString& fileName);
    void LoadFromFolderOrTag(const UnicodeString& fileName);
    // An internet search for the record; nothing found shows language message 66.
    void LoadFromInternet(TNUQCustomFileInfo* fileInfo);
    void LoadFromURL(const UnicodeString& url);
    // What a drop or a paste carries: the first file, else the HTML's image, else the text as an
    // address. False when none of them gave anything to load.
    bool LoadFromData(const std::vector<UnicodeString>& files, const UnicodeString& html,
                      const UnicodeString& text);
    // The clipboard's files, HTML or text, as a drop would.
    bool LoadFromClipboard();
    void ResizeImage(Integer numerator, Integer denominator);
    void CancelTask();

    INUQImageContainer* GetImageContainer() const { return container_.Get(); }
    // A container that is no picture counts as none.
    void SetImageContainer(INUQImageContainer* container);
    bool HasPicture() const { return container_ != nullptr; }
    TSize GetPictureSize() const;
    const UnicodeString& GetSourceFileName() const { return sourceFileName_; }
    TZOLVQTEAlbumArtSource GetSourceKind() const { return kind_; }
    bool GetBusy() const { return task_ != 0; }
    Integer GetAnimationStep() const { return animationStep_; }
    bool GetContentEnabled() const { return contentEnabled_; }
    void SetContentEnabled(bool value);
    bool AcceptDrops = true;
    bool GetDragOver() const { return dragOver_; }
    // "%s, %s, %dx%d": the source file's name or the format's, the size, width and height.
    UnicodeString GetPictureHint() const;

    // Change events held back while locked; the unlock fires once when one was held.
    void BeginChange();
    void EndChange();
    TNotifyEvent OnChange;

    // IZOLVAlbumArtReceiver: the manager's answer.
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override;
    // The download's end (the web handler, main thread).
    void DownloadComplete(const ComPtr<INUQImageContainer>& container, bool ok);

    // Where the display finds the album-art manager (tests give their own); nil: none.
    using TManagerSource = std::function<ComPtr<IZOLVAlbumArtManager>()>;
    static TManagerSource SetManagerSource(TManagerSource source);
    // Tells the user that the internet search found nothing (a message box by default).
    static std::function<void(TZOLVQTEAlbumArtDisplay*)>& NotFoundMessage();

protected:
    void Paint() override;
    void Click() override;
    void KeyDown(Word& key, TShiftState shift) override;

private:
    void StartRequest(TZOLVQTEAlbumArtSource kind,
                      const std::function<TVUXTaskHandle(IZOLVAlbumArtManager*)>& get);
    void Changed();
    void ImageChanged();
    void AnimationTimer(TObject* sender);
    void StartAnimation(bool on);
    void DropOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                  TVUXDropAction& action);
    void DropEnter(TObject* sender);
    void DropLeave(TObject* sender);
    void Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);

    ComPtr<INUQImageContainer> container_;
    ComPtr<TNUQImage> image_;
    UnicodeString sourceFileName_;
    TZOLVQTEAlbumArtSource kind_ = aasNone;
    TZOLVQTEAlbumArtSource pendingKind_ = aasNone;
    TVUXTaskHandle task_ = 0;
    bool taskIsDownload_ = false;
    ComPtr<TZOLVQTEAlbumArtDisplayWebHandler> download_; // the running download's, detached on cancel
    bool notFound_ = false;
    bool contentEnabled_ = true;
    bool dragOver_ = false;
    Integer changeLock_ = 0;
    bool changePending_ = false;
    Integer animationStep_ = 0;
    std::unique_ptr<TVUXTimer> timer_;
    TVUXDropTarget* dropTarget_ = nullptr;
    UINT htmlFormat_ = 0;
};

// Receives one download into a memory container of its own.
class TZOLVQTEAlbumArtDisplayWebHandler : public TInterfacedObject, public IVUXWebHttpClientHandler {
    ZOLV_CLASS(TZOLVQTEAlbumArtDisplayWebHandler, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXWebHttpClientHandler)
public:
    explicit TZOLVQTEAlbumArtDisplayWebHandler(TZOLVQTEAlbumArtDisplay* display);
    // The display goes: the completion reaches it no more.
    void Detach() { display_ = nullptr; }

    Integer OnAsyncData(const void* data, Integer count) override;
    void OnSyncAccept(const UnicodeString& contentType, Int64 contentSize, BOOL& accept) override;
    void OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL canceled) override;

private:
    TZOLVQTEAlbumArtDisplay* display_;
    ComPtr<TNUQImageContainer> container_;
};

using TZOLVQTESetRatingEvent = TDelegate<void(TObject* Sender, Integer Rating)>;

// Five stars from the picture strip "QTE_MARKS" (empty, rating, hover and disabled frames);
// always five frames wide and one high.
class TZOLVQTEMarkControl : public TVUXGraphicControl {
    ZOLV_CLASS(TZOLVQTEMarkControl, TVUXGraphicControl)
public:
    static constexpr Integer FrameSize = 16;

    explicit TZOLVQTEMarkControl(TComponent* owner);
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    Integer GetRating() const { return rating_; }
    void SetRating(Integer value);
    Integer GetHoverRating() const { return hover_; }
    void SetHoverRating(Integer value);
    // x * 5.5 / width, rounded to nearest (ties to even), within 0..5.
    Integer RatingAt(Integer x) const;

    TZOLVQTESetRatingEvent OnSetRating;

protected:
    void Paint() override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Dispatch(TMessage& message) override;

private:
    Integer rating_ = 0;
    Integer hover_ = 0;
};
