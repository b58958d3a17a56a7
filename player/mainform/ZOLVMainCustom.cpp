/*
 * Turns changes of the playing file into the text of the application title. A provider notice
 * arrives through clientFace_ at ProviderPinChanged, which caches the track title; UpdateTitle
 * then picks the text by mode, and in scrolling mode timer ticks repeat this from the cache, one
 * position further each time. The service at the end lets a skin minimize the form through the
 * virtual MinimizeToTray.
 */
#include "player/mainform/ZOLVMainCustom.h"

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Expressions.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"

#include "platform/vcl/Forms.h"

namespace {
constexpr const char16_t* kMainFormTitle = u"ZOLV3";
constexpr Integer kScrollTitleWidth = 32;
} // namespace

UnicodeString ZOLVScrollTitle(const UnicodeString& title, Integer position, Integer* length) {
    UnicodeString padded = title;
    if (Integer(padded.size()) < kScrollTitleWidth) padded.resize(kScrollTitleWidth, u' ');
    padded += u" ***";
    if (length) *length = Integer(padded.size());
    // A 3-character title is padded to 32 + 4 = 36, and position 5 starts at index 4. A position
    // past the end wraps: 50 starts at 49 % 36 = 13, which happens when a shorter title replaces a
    // longer one in mid-scroll.
    std::size_t start = position < 1 ? 0 : std::size_t(position - 1);
    if (start >= padded.size()) start %= padded.size();
    return padded.substr(start) + padded.substr(0, start);
}

ZOLV_CLASS_IMPL(TZOLVCustomMainForm)

TZOLVCustomMainForm::TZOLVCustomMainForm(TComponent*) : TRUKScene(nullptr) {
    SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize});
    titleTimer_ =
        std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVCustomMainForm::TitleTimerTick), 300, false);
    PlayingFileInfoProvider()->ListenerAdd(&clientFace_);
    listening_ = true;
}

TZOLVCustomMainForm::~TZOLVCustomMainForm() {
    // The provider was given the address of a member, so it has to drop it before the form's
    // memory goes.
    if (listening_) PlayingFileInfoProvider()->ListenerRemove(&clientFace_);
    titleTimer_.reset();
}

void* TZOLVCustomMainForm::GetInterfaceEntry(const TGUID& iid) {
    // The cast has to come before the conversion to void*: ClientFace has two bases, and the
    // caller needs the address of the interface part.
    if (iid == IRUKBindingClient::IID) return static_cast<IRUKBindingClient*>(&clientFace_);
    return TRUKScene::GetInterfaceEntry(iid);
}

void TZOLVCustomMainForm::AfterFormCreate() {
    TRUKScene::AfterFormCreate();
    Provider()->RegisterService(u"Minimize", new TZOLVMainFormMinimizeService(this));
}

void TZOLVCustomMainForm::LangApply() {}

TJEBPlayer& TZOLVCustomMainForm::Player() {
    return PlaybackController()->Player();
}

void TZOLVCustomMainForm::UpdateTitleMode() {
    // The scroll setting counts only while file information is shown at all: with it off, the
    // title is fixed even if scrolling is on.
    SetTitleMode(!TaskBarShowFileInfo    ? zolvTitleFixed
                 : TaskBarScrollFileInfo ? zolvTitleScrolling
                                         : zolvTitleFileInfo);
}

void TZOLVCustomMainForm::SetTitleMode(Byte value) {
    titleMode_ = value;
    titleTimer_->SetEnabled(value == zolvTitleScrolling);
    UpdateTitle();
}

void TZOLVCustomMainForm::ProviderPinChanged(TObject*, const UnicodeString& pin) {
    if (!vuxCompareTokens(pin, u"FileInfo")) return;
    // Cached before both updates, since ticks and an UpdateTrayHint override that reads
    // TitleText() depend on it.
    titleText_ = PlayingFileInfoProvider()->AppBarTrackTitle();
    UpdateTitle();
    UpdateTrayHint();
}

void TZOLVCustomMainForm::TitleTimerTick(TObject*) {
    UpdateTitle();
}

void TZOLVCustomMainForm::UpdateTitle() {
    if (titleText_.empty() || titleMode_ == zolvTitleFixed) {
        SetApplicationTitle(kMainFormTitle);
    } else if (titleMode_ == zolvTitleFileInfo) {
        SetApplicationTitle(titleText_);
    } else {
        Integer length = 0;
        SetApplicationTitle(ZOLVScrollTitle(titleText_, titleScrollPosition_, &length));
        // The length is at least 36, so the modulo never divides by zero.
        titleScrollPosition_ = (titleScrollPosition_ + 1) % length;
    }
}

void TZOLVCustomMainForm::SetApplicationTitle(const UnicodeString& text) {
    Application->SetTitle(text);
    // The main form owns the taskbar button here: its caption is what the taskbar shows.
    if (Application->MainFormOnTaskBar()) SetCaption(text);
}

UnicodeString TZOLVCustomMainForm::ApplicationTitle() const {
    return Application->Title();
}

// ---- The "Minimize" service ----

ZOLV_CLASS_IMPL(TZOLVMainFormMinimizeService)

bool TZOLVMainFormMinimizeService::Execute() {
    form_->MinimizeToTray(true);
    return true;
}

bool TZOLVMainFormMinimizeService::DataGetAsBoolean() {
    // Without a window the answer is false and IsIconic is not asked.
    return form_->HandleAllocated() && IsIconic(form_->Handle());
}

void TZOLVMainFormMinimizeService::DataSetAsBoolean(bool value) {
    if (value) form_->MinimizeToTray(false);
}
