/*
 * Provides an album-art box that loads, shows and resizes a picture, and a five-star rating
 * control drawn with polygons. Pictures come from a file, an art manager, a download, the
 * clipboard or a drop, and have to decode in QTEValidContainer before they become container_, from
 * which image_ is rebuilt for painting. One asynchronous request runs at a time under task_, and
 * taskIsDownload_ tells whether the web client or the manager issued that handle. Answers come
 * back through Receive or DownloadComplete, which ignore a call that does not match the current
 * task. BeginChange and EndChange fold the notifications of one load into a single OnChange.
 */
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/WinClipboard.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ZOLV_CLASS_IMPL(TZOLVQTEAlbumArtDisplay)
ZOLV_CLASS_IMPL(TZOLVQTEAlbumArtDisplayWebHandler)
ZOLV_CLASS_IMPL(TZOLVQTEMarkControl)

namespace {

constexpr TColor kQTEGrey = TColor(0xC2C2C2);
constexpr TColor kQTEOrange = TColor(RGB(239, 104, 0));

// Asks the core for the interface at each call and keeps no reference; null means that the core
// does not offer one.
ComPtr<IZOLVAlbumArtManager> CoreAlbumArtManager() {
    ComPtr<IZOLVAlbumArtManager> manager;
    if (FAILED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())))
        return nullptr;
    return manager;
}

TZOLVQTEAlbumArtDisplay::TManagerSource& ManagerSourceSlot() {
    static TZOLVQTEAlbumArtDisplay::TManagerSource source = &CoreAlbumArtManager;
    return source;
}

// Multiply-divide rounded to the nearest integer, halves away from zero.
Integer QTEMulDiv(Int64 a, Int64 b, Int64 c) {
    if (c == 0) return 0;
    // The product is taken in 64 bits: a side of 300000 times 10000 is already too large for 32.
    const Int64 p = a * b;
    // Half the divisor is added away from zero before the truncating division: 7/2 becomes (7+1)/2
    // = 4 and -7/2 becomes (-7-1)/2 = -4.
    const Int64 half = (c < 0 ? -c : c) / 2;
    return Integer(p >= 0 ? (p + half) / c : (p - half) / c);
}

// Nearest multiple of ten; a five goes to the even number of tens.
Integer QTERoundToTens(Integer value) {
    // 25 has two tens and stays at 20, while 35 has three and goes to 40. Meant for values of zero
    // or more, which is what QTEResizeItems passes.
    const Integer tens = value / 10, rest = value % 10;
    if (rest > 5 || (rest == 5 && (tens % 2) != 0)) return (tens + 1) * 10;
    return tens * 10;
}

} // namespace

// Returns the src value of the first img element, or an empty string. The search runs on a
// lower-case copy, but the result is cut from the original, as the case of an address can matter;
// this needs the lower-casing to keep the length of the text.
UnicodeString QTEExtractImageSource(const UnicodeString& html) {
    const UnicodeString lower = vuxLowerCase(html);
    const std::size_t img = lower.find(u"<img");
    if (img == UnicodeString::npos) return {};
    const std::size_t close = lower.find(u'>', img);
    const UnicodeString element =
        html.substr(img, close == UnicodeString::npos ? UnicodeString::npos : close - img);
    const UnicodeString elementLower = vuxLowerCase(element);
    const std::size_t src = elementLower.find(u"src=");
    if (src == UnicodeString::npos) return {};
    const std::size_t value = src + 4;
    // A double-quoted value may contain spaces, and without a closing quote it runs to the end of
    // the element. An empty one falls through to the code for bare values.
    if (value < element.size() && element[value] == u'"') {
        const std::size_t end = element.find(u'"', value + 1);
        const UnicodeString quoted =
            element.substr(value + 1, end == UnicodeString::npos ? UnicodeString::npos : end - value - 1);
        if (!quoted.empty()) return quoted;
    }
    // Bare and single-quoted values end at the first space. For src='a.png' the quotes are
    // stripped below and a.png remains; for src="" the two quotes left over are removed one by
    // one, which gives an empty result.
    std::size_t end = element.size();
    for (std::size_t i = value; i < element.size(); ++i)
        if (element[i] == u' ' || element[i] == u'>') {
            end = i;
            break;
        }
    UnicodeString bare = element.substr(value, end - value);
    // A quote left from a quoted value that held nothing is no address.
    if (!bare.empty() && (bare.front() == u'"' || bare.front() == u'\'')) bare.erase(0, 1);
    if (!bare.empty() && (bare.back() == u'"' || bare.back() == u'\'')) bare.pop_back();
    return bare;
}

// Offers the full size and up to five smaller ones, with factors in ten-thousandths. For 500x300
// the 6667 step gives a width of 333, rounded to 330; the factor is then 6600 and the item
// 330x198.
std::vector<TZOLVQTEResizeItem> QTEResizeItems(Integer width, Integer height) {
    std::vector<TZOLVQTEResizeItem> items;
    if (width <= 0 || height <= 0) return items;
    items.push_back({10000, width, height});
    for (const Integer percent : {6667, 5000, 3334, 2500, 1000}) {
        const Integer rounded = QTERoundToTens(QTEMulDiv(width, percent, 10000));
        // Narrow pictures get fewer items: a width of 40 at 1000 gives 4, which rounds to 0.
        if (rounded <= 0) continue;
        // Worked out again from the rounded width, so that both sides are scaled by the same
        // factor and the proportions hold.
        const Integer factor = QTEMulDiv(rounded, 10000, width);
        items.push_back({factor, QTEMulDiv(width, factor, 10000), QTEMulDiv(height, factor, 10000)});
    }
    return items;
}

// Returns the same container, not a copy, or null when it is empty, of unknown format or cannot be
// decoded.
ComPtr<INUQImageContainer> QTEValidContainer(INUQImageContainer* container) {
    if (!container || container->GetDataSize() <= 0) return nullptr;
    TSize size;
    if (container->GetInfo(size) == ifUnknown) return nullptr;
    // Decoding is the check: the decoders refuse what is damaged or absurdly large.
    ComPtr<TNUQImage> image(new TNUQImage());
    // Decoding starts at the stream position and moves it, so the stream is rewound before for
    // this decoder and after for the next reader.
    container->GetData()->SetPosition(0);
    const bool ok = image->LoadFromStream(container->GetData());
    container->GetData()->SetPosition(0);
    return ok ? ComPtr<INUQImageContainer>(container) : nullptr;
}

// --- Album-art display ----------------------------------------------------------------------

TZOLVQTEAlbumArtDisplay::TZOLVQTEAlbumArtDisplay(TComponent* owner) : TVUXContainer(owner) {
    SetCursor(crHandPoint);
    SetBorders(0);
    SetTabStop(true);
    timer_ =
        std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVQTEAlbumArtDisplay::AnimationTimer), 300, false);
    // Windows gives the same id for this name in every process, so data copied by a browser can be
    // found by it. The id is 0 on failure, which is why it is tested before use.
    htmlFormat_ = RegisterClipboardFormatW(u"HTML Format");
}

void TZOLVQTEAlbumArtDisplay::AfterConstruction() {
    TVUXContainer::AfterConstruction();
    dropTarget_ = new TVUXDropTarget(this);
    dropTarget_->AllowReturnURLAsFiles = false;
    dropTarget_->OnOver = TVUXDropTargetOverEvent(this, &TZOLVQTEAlbumArtDisplay::DropOver);
    dropTarget_->OnEnter = TNotifyEvent(this, &TZOLVQTEAlbumArtDisplay::DropEnter);
    dropTarget_->OnLeave = TNotifyEvent(this, &TZOLVQTEAlbumArtDisplay::DropLeave);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVQTEAlbumArtDisplay::Drop);
    // Attached last, when the handlers above are in place.
    dropTarget_->SetTarget(this);
}

// A running request holds a pointer back to this display, so it is cancelled before the members
// go. CancelTask also stops the animation, hence the timer is released after it.
TZOLVQTEAlbumArtDisplay::~TZOLVQTEAlbumArtDisplay() {
    CancelTask();
    timer_.reset();
}

// The slot is shared by all displays, and CancelTask asks it again for the manager. Change the
// source while no request is running, or the cancel goes to a manager that did not issue the
// handle.
TZOLVQTEAlbumArtDisplay::TManagerSource TZOLVQTEAlbumArtDisplay::SetManagerSource(TManagerSource source) {
    TManagerSource previous = std::move(ManagerSourceSlot());
    ManagerSourceSlot() = source ? std::move(source) : TManagerSource(&CoreAlbumArtManager);
    return previous;
}

// Returns a reference to one shared function, so assigning to it changes the message for all
// displays. It may be set empty; Receive tests it before the call.
std::function<void(TZOLVQTEAlbumArtDisplay*)>& TZOLVQTEAlbumArtDisplay::NotFoundMessage() {
    static std::function<void(TZOLVQTEAlbumArtDisplay*)> message = [](TZOLVQTEAlbumArtDisplay* display) {
        TCustomForm* form = GetParentForm(display);
        UnicodeString text = LangGetMsg(66);
        if (text.empty()) text = u"No album art was found.";
        const UnicodeString caption = form ? form->Caption() : UnicodeString();
        MessageBoxW(form ? form->Handle() : nullptr, text.c_str(), caption.c_str(),
                    MB_OK | MB_ICONINFORMATION);
    };
    return message;
}

// Calls nest and are counted; each needs its EndChange, or OnChange stays held back.
void TZOLVQTEAlbumArtDisplay::BeginChange() {
    ++changeLock_;
}

void TZOLVQTEAlbumArtDisplay::EndChange() {
    // A surplus EndChange is ignored. The pending flag is cleared before Changed runs, so a
    // handler that makes changes of its own starts from a clean state.
    if (changeLock_ > 0 && --changeLock_ == 0 && changePending_) {
        changePending_ = false;
        Changed();
    }
}

void TZOLVQTEAlbumArtDisplay::Changed() {
    if (changeLock_ > 0) {
        changePending_ = true;
        return;
    }
    if (OnChange) OnChange(this);
}

// To be called after container_ has been replaced. The image is decoded before the hint is built,
// because the hint reads the picture size from image_. If decoding fails image_ stays null and
// Paint draws the empty frame.
void TZOLVQTEAlbumArtDisplay::ImageChanged() {
    image_ = nullptr;
    if (container_) {
        ComPtr<TNUQImage> image(new TNUQImage());
        container_->GetData()->SetPosition(0);
        if (image->LoadFromStream(container_->GetData())) image_ = image;
        container_->GetData()->SetPosition(0);
    }
    SetHint(GetPictureHint());
    SetShowHint(true);
    Invalidate();
    Changed();
}

TSize TZOLVQTEAlbumArtDisplay::GetPictureSize() const {
    return image_ ? image_->GetSize() : TSize(0, 0);
}

// With a source file the hint reads like "cover.jpg, size, 600x600" and gives the size on disk, or
// the container's own size if the file reports none. Without one the image format takes the place
// of the name.
UnicodeString TZOLVQTEAlbumArtDisplay::GetPictureHint() const {
    if (!container_) return {};
    const TSize size = GetPictureSize();
    UnicodeString name = WideExtractFileName(sourceFileName_);
    Int64 bytes = container_->GetDataSize();
    if (!sourceFileName_.empty()) {
        if (const Int64 fileSize = WideFileSize(sourceFileName_); fileSize > 0) bytes = fileSize;
    } else
        name = TNUQImageFormatHelper::GetImageClass(container_.Get());
    return name + u", " + SizeFormat(bytes, true) + u", " + IntToStr(Int64(size.cx)) + u"x" +
           IntToStr(Int64(size.cy));
}

// Null or undecodable data empties the display. The source name and kind are reset here, so
// loaders set theirs after this call.
void TZOLVQTEAlbumArtDisplay::SetImageContainer(INUQImageContainer* container) {
    ComPtr<INUQImageContainer> valid = QTEValidContainer(container);
    // Also true when both are null: clearing an empty display sends no notification and leaves a
    // running request alone.
    if (valid == container_) return;
    CancelTask();
    container_ = valid;
    sourceFileName_.clear();
    kind_ = aasNone;
    ImageChanged();
}

void TZOLVQTEAlbumArtDisplay::LoadFromFile(const UnicodeString& fileName) {
    ComPtr<INUQImageContainer> loaded;
    try {
        loaded = ComPtr<INUQImageContainer>(new TNUQImageContainer(fileName));
    } catch (const Exception&) {
        loaded = nullptr;
    }
    BeginChange();
    // A file that could not be opened arrives here as null and removes the picture shown before.
    SetImageContainer(loaded.Get());
    if (container_) {
        sourceFileName_ = fileName;
        kind_ = aasUserFile;
        // ImageChanged has already built a hint, but without the file name, which was set only
        // after it.
        SetHint(GetPictureHint());
    }
    changePending_ = true; // a file that is no picture still tells the owner
    EndChange();
}

// Common path of the manager requests; get makes the actual call. Receive drops an answer while
// task_ is zero, so the manager has to answer after get has returned its handle.
void TZOLVQTEAlbumArtDisplay::StartRequest(TZOLVQTEAlbumArtSource kind,
                                           const std::function<TVUXTaskHandle(IZOLVAlbumArtManager*)>& get) {
    CancelTask();
    ComPtr<IZOLVAlbumArtManager> manager = ManagerSourceSlot() ? ManagerSourceSlot()() : nullptr;
    if (!manager) return;
    pendingKind_ = kind;
    taskIsDownload_ = false;
    StartAnimation(true);
    task_ = get(manager.Get());
    // A zero handle means that nothing was started, so no answer would come to stop the animation.
    if (!task_) StartAnimation(false);
}

void TZOLVQTEAlbumArtDisplay::LoadFromFolder(const UnicodeString& fileName) {
    StartRequest(aasFolderOrTag, [&](IZOLVAlbumArtManager* m) {
        return m->Get(fileName, this, TZOLVAlbumArtSearchOptions{soFindInFolder, soOriginalSize});
    });
}

void TZOLVQTEAlbumArtDisplay::LoadFromFolderOrTag(const UnicodeString& fileName) {
    StartRequest(aasFolderOrTag, [&](IZOLVAlbumArtManager* m) {
        return m->Get(fileName, this,
                      TZOLVAlbumArtSearchOptions{soFindInTags, soFindInFolder, soOriginalSize});
    });
}

void TZOLVQTEAlbumArtDisplay::LoadFromInternet(TNUQCustomFileInfo* fileInfo) {
    if (!fileInfo) return;
    StartRequest(aasInternet, [&](IZOLVAlbumArtManager* m) {
        // Set inside the callback because StartRequest begins with CancelTask, which clears the
        // flag along with a running request. It makes Receive tell the user when the search brings
        // no picture.
        notFound_ = true;
        return m->Get(
            fileInfo, this,
            TZOLVAlbumArtSearchOptions{soFindInInternet, soOriginalSize, soIgnoreGlobalSearchOptions});
    });
}

// A running request is cancelled even if the address turns out to be blank.
void TZOLVQTEAlbumArtDisplay::LoadFromURL(const UnicodeString& url) {
    CancelTask();
    const UnicodeString address = WideTrim(url);
    if (address.empty()) return;
    // Each download gets its own handler with its own buffer, so late data of a cancelled download
    // cannot mix with the new one.
    download_ = ComPtr<TZOLVQTEAlbumArtDisplayWebHandler>(rtl::New<TZOLVQTEAlbumArtDisplayWebHandler>(this));
    pendingKind_ = aasInternet;
    taskIsDownload_ = true;
    StartAnimation(true);
    task_ = TVUXWebHttpClient::Get(address, download_.Get(), true, atpNormal);
    if (!task_) {
        download_ = nullptr;
        StartAnimation(false);
    }
}

// Tries the first file, then the image named in the HTML, then the plain text as an address. True
// means that a load was attempted, not that a picture was accepted.
bool TZOLVQTEAlbumArtDisplay::LoadFromData(const std::vector<UnicodeString>& files, const UnicodeString& html,
                                           const UnicodeString& text) {
    if (!files.empty() && !files.front().empty()) {
        LoadFromFile(files.front());
        return true;
    }
    if (!html.empty()) {
        const UnicodeString source = QTEExtractImageSource(html);
        if (!source.empty()) {
            LoadFromURL(source);
            return true;
        }
    }
    if (!WideTrim(text).empty()) {
        LoadFromURL(text);
        return true;
    }
    return false;
}

bool TZOLVQTEAlbumArtDisplay::LoadFromClipboard() {
    std::vector<UnicodeString> files;
    UnicodeString html, text;
    TClipboard* clipboard = Clipboard();
    try {
        clipboard->Open();
        if (clipboard->HasFormat(CF_HDROP)) {
            TVUXStringList list;
            if (WideFilesFromHGLOBAL(static_cast<HGLOBAL>(clipboard->GetAsHandle(CF_HDROP)), &list))
                for (Integer i = 0; i < list.GetCount(); ++i)
                    files.push_back(list.GetString(i));
        }
        // This format is UTF-8 with a text header before the markup. The header need not be
        // parsed, since QTEExtractImageSource searches for the img element.
        if (files.empty() && htmlFormat_ && clipboard->HasFormat(htmlFormat_))
            if (HANDLE h = clipboard->GetAsHandle(htmlFormat_)) {
                const SIZE_T size = GlobalSize(h);
                if (const void* p = GlobalLock(h)) {
                    std::string bytes(static_cast<const char*>(p), std::size_t(size));
                    // GlobalSize can be larger than the data that was stored, so the text is cut
                    // at the first zero byte.
                    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
                    html = rtl::Utf8ToUtf16(bytes);
                    GlobalUnlock(h);
                }
            }
        if (files.empty() && html.empty()) text = clipboard->AsText();
        clipboard->Close();
    } catch (const Exception&) {
        return false;
    }
    // Loading starts after the clipboard is closed and works on copies, because the handles read
    // above belong to the clipboard.
    return LoadFromData(files, html, text);
}

void TZOLVQTEAlbumArtDisplay::ResizeImage(Integer numerator, Integer denominator) {
    if (!container_ || numerator <= 0 || denominator <= 0) return;
    // Resized in a copy: an embedded picture's bytes may be shared with the engine's record.
    ComPtr<TNUQImageContainer> copy(new TNUQImageContainer());
    copy->GetData()->Write(container_->GetDataPtr(), container_->GetDataSize());
    // Writing left the position at the end; Resize is given the stream at its start.
    copy->GetData()->SetPosition(0);
    TNUQImageContainerHelper::Resize(copy.Get(), numerator, denominator);
    // Set directly and not through SetImageContainer, so the source name and kind survive a
    // resize. If the result does not decode, the display becomes empty.
    container_ = QTEValidContainer(copy.Get());
    ImageChanged();
}

void TZOLVQTEAlbumArtDisplay::CancelTask() {
    if (!task_) return;
    // Cleared first: an answer the cancel itself brings belongs to no request any more.
    const TVUXTaskHandle task = task_;
    const bool download = taskIsDownload_;
    task_ = 0;
    pendingKind_ = aasNone;
    notFound_ = false;
    StartAnimation(false);
    // Done before the cancel, so that a completion call it brings finds the handler already cut
    // off from this display.
    if (download_) download_->Detach();
    download_ = nullptr;
    // The handle has a meaning only to the service that issued it, so the flag saved above picks
    // the web client or the manager.
    if (download)
        TVUXWebHttpClient::Cancel(task, true);
    else if (ComPtr<IZOLVAlbumArtManager> manager = ManagerSourceSlot() ? ManagerSourceSlot()() : nullptr)
        manager->Cancel(task, true);
    Invalidate();
}

void TZOLVQTEAlbumArtDisplay::Receive(IZOLVImage*, IZOLVImageContainer* container) {
    if (GetIsDestroying() || !task_ || taskIsDownload_) return;
    BeginChange();
    // Cleared before SetImageContainer, whose CancelTask would otherwise cancel the request that
    // is just being answered.
    task_ = 0;
    ComPtr<INUQImageContainer> data;
    if (container) {
        data = TZOLVImageContainerHelper::GetContainer(container);
        // When the helper yields no container of the needed type, the raw bytes are copied into a
        // new one.
        if (!data && container->GetDataSize() > 0 && container->GetData()) {
            ComPtr<TNUQImageContainer> copy(new TNUQImageContainer());
            copy->GetData()->Write(container->GetData(), container->GetDataSize());
            data = ComPtr<INUQImageContainer>(copy.Get());
        }
    }
    const TZOLVQTEAlbumArtSource kind = pendingKind_;
    const bool notFound = notFound_;
    pendingKind_ = aasNone;
    // An answer without a picture empties the display, unlike a failed download, which keeps the
    // old one.
    SetImageContainer(data.Get());
    if (container_) {
        sourceFileName_ = container ? TZOLVImageHelper::GetFileName(container) : UnicodeString();
        kind_ = kind;
        SetHint(GetPictureHint());
    }
    EndChange();
    // Shown after EndChange, so the owner has heard of the change before the message box blocks.
    if (!container_ && notFound && NotFoundMessage()) NotFoundMessage()(this);
    notFound_ = false;
    StartAnimation(false);
    Invalidate();
}

void TZOLVQTEAlbumArtDisplay::DownloadComplete(const ComPtr<INUQImageContainer>& container, bool ok) {
    if (!task_ || !taskIsDownload_) return;
    task_ = 0;
    taskIsDownload_ = false;
    download_ = nullptr; // the task holds its own reference until it returns
    StartAnimation(false);
    Invalidate();
    ComPtr<INUQImageContainer> valid = ok ? QTEValidContainer(container.Get()) : nullptr;
    pendingKind_ = aasNone;
    // A failed or cancelled download leaves the display as it was.
    if (!valid) return;
    BeginChange();
    SetImageContainer(valid.Get());
    // SetImageContainer has reset the kind, so it is set here, still before EndChange, for
    // OnChange to see the final value.
    kind_ = aasInternet;
    EndChange();
}

void TZOLVQTEAlbumArtDisplay::SetContentEnabled(bool value) {
    if (contentEnabled_ == value) return;
    contentEnabled_ = value;
    Invalidate();
}

// The timer's enabled state is also what Paint tests to draw the squares in place of the picture.
void TZOLVQTEAlbumArtDisplay::StartAnimation(bool on) {
    animationStep_ = 0;
    if (timer_) timer_->SetEnabled(on);
}

void TZOLVQTEAlbumArtDisplay::AnimationTimer(TObject*) {
    animationStep_ = (animationStep_ + 1) % 5;
    // Invalidate marks the area and Update paints it at once, without waiting for the message
    // queue to run empty.
    Invalidate();
    Update();
}

void TZOLVQTEAlbumArtDisplay::Dispatch(TMessage& message) {
    if (message.Msg == CM_ENABLEDCHANGED) Invalidate();
    TVUXContainer::Dispatch(message);
}

// The animation goes before the picture, and without either a dash-dot frame marks the empty box.
// The drag frame is drawn last so that it lies on top.
void TZOLVQTEAlbumArtDisplay::Paint() {
    TCanvas* canvas = Canvas();
    const TRect r = ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
    HDC dc = canvas->Handle();
    if (timer_ && timer_->GetEnabled()) {
        // Five squares, 14 pixels apart, the step's one larger and orange.
        const Integer left = (r.Left + r.Right - 70) / 2, top = (r.Top + r.Bottom - 7) / 2;
        for (Integer i = 0; i < 5; ++i) {
            TRect square(left + i * 14, top, left + i * 14 + 7, top + 7);
            if (i == animationStep_) {
                square = TRect(square.Left - 1, square.Top - 1, square.Right + 1, square.Bottom + 1);
                acFillRect(dc, square, kQTEOrange);
            } else
                acFillRect(dc, square, kQTEGrey);
        }
    } else if (image_) {
        if (Enabled() && contentEnabled_)
            image_->Draw(dc, r, afmFit, smStretch, imHighQuality);
        else {
            // Drawn into a separate layer, because MakeDisabled changes the layer's pixels and
            // must not touch the background already on the canvas.
            TVUXAlphaLayer layer(r.Width(), r.Height());
            layer.Reset();
            image_->Draw(layer.Handle(), layer.GetClientRect(), afmFit, smStretch, imHighQuality);
            layer.MakeDisabled();
            layer.DrawAlphaBlend(dc, r.TopLeft());
        }
    } else {
        canvas->Pen()->SetColor(kQTEGrey);
        canvas->Pen()->SetStyle(psDashDot);
        canvas->Brush()->SetStyle(bsClear);
        canvas->Rectangle(r);
        canvas->Pen()->SetStyle(psSolid);
    }
    if (dragOver_) acDrawFrame(dc, r, kQTEOrange, 4);
}

// A click runs the popup menu's default item. If that item is disabled nothing happens, and later
// items are not tried.
void TZOLVQTEAlbumArtDisplay::Click() {
    TVUXContainer::Click();
    TPopupMenu* menu = PopupMenu();
    if (!menu) return;
    // The menu's items are made when it pops up: let it build them first.
    if (menu->OnPopup) menu->OnPopup(menu);
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (TMenuItem* item = menu->Items()->Items(i); item->Default()) {
            if (item->Enabled()) item->Click();
            break;
        }
}

void TZOLVQTEAlbumArtDisplay::KeyDown(Word& key, TShiftState shift) {
    // AcceptDrops governs pasting as well as dropping. Key 0 marks the key as used, even when the
    // clipboard held nothing to load.
    if (key == 'V' && shift.Contains(ssCtrl) && AcceptDrops) {
        LoadFromClipboard();
        key = 0;
        return;
    }
    TVUXContainer::KeyDown(key, shift);
}

void TZOLVQTEAlbumArtDisplay::DropOver(TObject*, TShiftState, TPoint, UnicodeString&, bool& allow,
                                       TVUXDropAction& action) {
    allow = AcceptDrops && Enabled() &&
            (dropTarget_->HasData(CF_HDROP) || dropTarget_->HasData(CF_UNICODETEXT) ||
             dropTarget_->HasData(CF_TEXT) || (htmlFormat_ && dropTarget_->HasData(CLIPFORMAT(htmlFormat_))));
    action = daCopy;
    // Called again and again while the mouse moves, so a repaint is requested only when the
    // highlight changes.
    if (dragOver_ != allow) {
        dragOver_ = allow;
        Invalidate();
    }
}

void TZOLVQTEAlbumArtDisplay::DropEnter(TObject*) {}

void TZOLVQTEAlbumArtDisplay::DropLeave(TObject*) {
    if (!dragOver_) return;
    dragOver_ = false;
    Invalidate();
}

void TZOLVQTEAlbumArtDisplay::Drop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    dragOver_ = false;
    Invalidate();
    if (!AcceptDrops) return;
    std::vector<UnicodeString> files;
    TVUXStringList* list = nullptr;
    if (dropTarget_->GetFiles(list) && list) {
        for (Integer i = 0; i < list->GetCount(); ++i)
            files.push_back(list->GetString(i));
        // GetFiles hands the list over to the caller, who deletes it.
        delete list;
    }
    UnicodeString html, text;
    // Same order as in LoadFromClipboard: a format is read only if those before it gave nothing.
    if (files.empty() && htmlFormat_) dropTarget_->GetDataAsString(CLIPFORMAT(htmlFormat_), html);
    if (files.empty() && html.empty()) dropTarget_->GetText(text);
    LoadFromData(files, html, text);
}

// --- Web handler ----------------------------------------------------------------------------

TZOLVQTEAlbumArtDisplayWebHandler::TZOLVQTEAlbumArtDisplayWebHandler(TZOLVQTEAlbumArtDisplay* display)
    : display_(display), container_(new TNUQImageContainer()) {}

// Returns the number of bytes taken. A chunk that would pass the limit is refused whole with 0.
Integer TZOLVQTEAlbumArtDisplayWebHandler::OnAsyncData(const void* data, Integer count) {
    if (container_->GetDataSize() + count > kQTEMaxDownloadSize) return 0;
    return Integer(container_->GetData()->Write(data, count));
}

void TZOLVQTEAlbumArtDisplayWebHandler::OnSyncAccept(const UnicodeString&, Int64 contentSize, BOOL& accept) {
    // A size reported as zero or negative passes here, so OnAsyncData counts the bytes that really
    // arrive.
    accept = contentSize <= kQTEMaxDownloadSize;
}

// A null display_ means the display has let go of this handler, and the data is dropped.
void TZOLVQTEAlbumArtDisplayWebHandler::OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL canceled) {
    if (!display_) return;
    container_->GetData()->SetPosition(0);
    display_->DownloadComplete(ComPtr<INUQImageContainer>(container_.Get()),
                               errorInfo.ErrorCode == 0 && !canceled);
}

// --- Rating control ------------------------------------------------------------------------

TZOLVQTEMarkControl::TZOLVQTEMarkControl(TComponent* owner) : TVUXGraphicControl(owner) {
    SetCursor(crHandPoint);
    SetBounds(Left(), Top(), 5 * FrameSize, FrameSize);
}

// The width and height passed in are ignored: a frame of 24 gives 120x24. Without a parent there
// is no form to ask for the scale, so FrameSize stays unscaled until a later call.
void TZOLVQTEMarkControl::SetBounds(Integer left, Integer top, Integer, Integer) {
    // A star a frame, the frame at the scale of the dialog the control is on.
    const TCustomForm* form = Parent() ? GetParentForm(this) : nullptr;
    const Integer frame = form ? form->ScaleValue(FrameSize) : FrameSize;
    TVUXGraphicControl::SetBounds(left, top, 5 * frame, frame);
}

// Meant for setting the value from code: OnSetRating is not called here, only from MouseUp.
void TZOLVQTEMarkControl::SetRating(Integer value) {
    value = std::clamp<Integer>(value, 0, 5);
    if (value == rating_ && value == hover_) return;
    rating_ = value;
    hover_ = value;
    Invalidate();
}

void TZOLVQTEMarkControl::SetHoverRating(Integer value) {
    value = std::clamp<Integer>(value, 0, 5);
    if (value == hover_) return;
    hover_ = value;
    Invalidate();
}

Integer TZOLVQTEMarkControl::RatingAt(Integer x) const {
    if (Width() <= 0) return 0;
    // The factor 5.5 leaves a strip at the left edge for no rating. At a width of 100, x = 9 gives
    // 0.495 and so 0, x = 50 gives 2.75 and so 3, and x = 99 gives 5.445 and so 5.
    const double value = double(x) * 5.5 / double(Width());
    return std::clamp<Integer>(Integer(std::nearbyint(value)), 0, 5);
}

void TZOLVQTEMarkControl::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseMove(shift, x, y);
    if (Enabled()) SetHoverRating(RatingAt(x));
}

void TZOLVQTEMarkControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseUp(button, shift, x, y);
    // A release outside the control does nothing, so the user can back out by dragging away before
    // letting go.
    if (button != mbLeft || !Enabled() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    const Integer rating = RatingAt(x);
    rating_ = rating;
    hover_ = rating;
    Invalidate();
    if (OnSetRating) OnSetRating(this, rating);
}

void TZOLVQTEMarkControl::Dispatch(TMessage& message) {
    // With the hover value at 0, Paint goes back to the stored rating.
    if (message.Msg == CM_MOUSELEAVE) SetHoverRating(0);
    TVUXGraphicControl::Dispatch(message);
}

void TZOLVQTEMarkControl::Paint() {
    // The four frames of the strip, drawn here: empty, rating, hover and disabled star.
    TCanvas* canvas = Canvas();
    const Integer shown = hover_ > 0 ? hover_ : rating_;
    // SetBounds makes the control five heights wide, so the height is the scaled width of one
    // star.
    const Integer frame = Height() > 0 ? Height() : FrameSize;
    for (Integer i = 0; i < 5; ++i) {
        const Integer cx = i * frame + frame / 2, cy = frame / 2;
        std::vector<TPoint> star;
        for (Integer k = 0; k < 10; ++k) {
            // Ten points 36 degrees apart, outer and inner in turn, starting straight up since y
            // grows downwards. With a frame of 24 the outer radius is 11 and the inner about 5.3,
            // so the first point is (cx, cy - 11).
            const double angle = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
            const double radius = (k % 2 == 0) ? frame / 2.0 - 1 : frame / 4.5;
            star.push_back(TPoint(cx + Integer(std::lround(radius * std::cos(angle))),
                                  cy + Integer(std::lround(radius * std::sin(angle)))));
        }
        TColor fill = TColor(RGB(255, 255, 255));
        TColor line = kQTEGrey;
        // A disabled control draws its five stars alike, so the rating is not visible then.
        if (!Enabled()) {
            fill = TColor(RGB(230, 230, 230));
        } else if (i < shown) {
            fill = hover_ > 0 ? TColor(RGB(255, 170, 80)) : kQTEOrange;
            line = TColor(RGB(180, 80, 0));
        }
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(fill);
        canvas->Pen()->SetStyle(psSolid);
        canvas->Pen()->SetColor(line);
        canvas->Polygon(star);
    }
}
