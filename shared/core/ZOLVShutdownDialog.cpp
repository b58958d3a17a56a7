/*
 * Counts down in one-second ticks before carrying out a shutdown action, either with a dialog or
 * without a window. The countdown object holds the texts, the timer and the decision; the form
 * copies the texts on OnChanged and closes itself on OnClosed. Running out and pressing OK both
 * end in Ok, which performs the action, while Cancel or closing the window ends the count without
 * it. The closed_ flag lets only the first of these endings take effect. A form owns its
 * countdown, whereas windowless ones live in a list in this unit.
 */
#include "shared/core/ZOLVShutdownDialog.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Resources.h"
#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <vector>

ZOLV_CLASS_IMPL(TZOLVShutdownCountdown)
ZOLV_CLASS_IMPL(TZOLVShutdownDialogForm)

namespace {
constexpr Integer kSeconds = 10;

// Closed countdowns are freed by the next start, never inside their own timer event.
std::vector<std::unique_ptr<TZOLVShutdownCountdown>>& Countdowns() {
    // Holding pointers keeps each countdown at a fixed address when the list grows, which matters
    // because its running timer calls back into that object.
    static std::vector<std::unique_ptr<TZOLVShutdownCountdown>> countdowns;
    return countdowns;
}

// Drops running countdowns as well as closed ones, without performing their action.
void FreeCountdowns() {
    Countdowns().clear();
}

// The form created last, or null. It may already be closed but not yet destroyed.
TZOLVShutdownDialogForm* gShutdownForm = nullptr;
} // namespace

TZOLVShutdownCountdown::TZOLVShutdownCountdown(TShellShutdownMode mode, bool closeProgram)
    : mode_(mode), closeProgram_(closeProgram) {}

TZOLVShutdownCountdown::~TZOLVShutdownCountdown() = default;

UnicodeString TZOLVShutdownCountdown::CountdownText(Integer seconds) {
    // The language's text, or ours where the language has none. Only "%s" is replaced: the text
    // comes from a file and must not act as a format of its own.
    UnicodeString text = LangGetMsg(139);
    if (text.empty()) text = u"The selected action will be performed in %s seconds.";
    // Only the first "%s" is filled in; a text without one is shown unchanged.
    const std::size_t at = text.find(u"%s");
    if (at != UnicodeString::npos) text.replace(at, 2, IntToStr(seconds));
    return text;
}

void TZOLVShutdownCountdown::ShowSeconds(Integer seconds) {
    text_ = CountdownText(seconds);
    okCaption_ = u"OK (" + IntToStr(seconds) + u")";
    // Both texts are stored before the call, because the handler reads them back from this object.
    if (OnChanged) OnChanged(this);
}

// The first text is shown at once rather than after the first second.
void TZOLVShutdownCountdown::Start() {
    ShowSeconds(kSeconds);
    counter_ = kSeconds;
    timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVShutdownCountdown::Tick), 1000, true);
}

void TZOLVShutdownCountdown::Tick(TObject*) {
    if (closed_) return;
    // Starting from 10, the first tick shows 10 again, the tenth shows 1 and the eleventh finds 0
    // and calls Ok.
    if (counter_ != 0)
        ShowSeconds(counter_);
    else
        Ok();
    // Runs after Ok and its OnClosed handler have returned, so a handler must not delete the
    // countdown directly.
    --counter_;
}

void TZOLVShutdownCountdown::Close() {
    if (timer_) timer_->SetEnabled(false);
    // Set before OnClosed, because the form's handler leads back to Cancel, which must then find
    // the countdown closed and do nothing.
    closed_ = true;
    if (OnClosed) OnClosed(this);
}

void TZOLVShutdownCountdown::Ok() {
    if (closed_) return;
    // The count is ended first, so a further tick or click during the action cannot start it
    // twice. The members read below must outlive the OnClosed handler.
    Close();
    if (closeProgram_) TVUXAppUtils::PostTerminate();
    TZOLVCoreServiceShutdown::Perform(mode_);
}

void TZOLVShutdownCountdown::Cancel() {
    if (!closed_) Close();
}

// The list owns the result: once closed, it is freed by the next call, so the caller must not keep
// the pointer beyond that. Countdowns still running are left alone, and several can run side by
// side.
TZOLVShutdownCountdown* ZOLVShutdownDialogShutdown(TShellShutdownMode mode, bool closeProgram) {
    std::erase_if(Countdowns(), [](const auto& c) { return c->Closed(); });
    Countdowns().push_back(std::make_unique<TZOLVShutdownCountdown>(mode, closeProgram));
    TZOLVShutdownCountdown* countdown = Countdowns().back().get();
    countdown->Start();
    return countdown;
}

// --- Window -----------------------------------------------------------------------------------

TZOLVShutdownDialogForm::TZOLVShutdownDialogForm(TComponent* owner, TShellShutdownMode mode,
                                                 bool closeProgram)
    : TVUXLocalizableForm(owner), countdown_(std::make_unique<TZOLVShutdownCountdown>(mode, closeProgram)) {
    gShutdownForm = this;
    SetName(u"ShutdownDialog");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    // The frame is known once the window is: the client size is set against it.
    HandleNeeded();
    SetClientWidth(370);
    SetClientHeight(103);

    Image = rtl::New<TVUXImage>(static_cast<TComponent*>(this));
    Image->SetName(u"Image");
    Image->SetParent(this);
    Image->SetBounds(12, 12, 32, 32);
    // A bitmap resource lacks the file header that loading from a stream expects, so a complete
    // bitmap file is built in memory and rewound before it is read.
    try {
        TResourceStream resource(HInstance(), u"SHUTDOWN_ICON", RT_BITMAP);
        TMemoryStream file;
        acBitmapFileFromDib(resource, file);
        file.SetPosition(0);
        Image->Bitmap()->LoadFromStream(file);
    } catch (const EResNotFound&) {
        // A build without the picture shows none.
    }
    lbText = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbText->SetName(u"lbText");
    lbText->SetParent(this);
    lbText->Style()->SetWordWrap(true);
    lbText->SetBounds(54, 12, 316 - 12, 49);

    auto button = [&](const char16_t* name, const char16_t* caption, Integer left, TNotifyEvent click) {
        TVUXButton* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(name);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 103 - 25 - 10, 98, 25);
        b->OnClick = click;
        return b;
    };
    // The buttons are centred as a pair: OK spans 83 to 181 and Cancel 189 to 287, with 8 between
    // them and 83 left on either side of the 370 wide client area.
    btnOk = button(u"btnOk", u"OK", 370 / 2 - 98 - 4, TNotifyEvent(this, &TZOLVShutdownDialogForm::OkClick));
    btnOk->SetDefault(true);
    btnCancel = button(u"btnCancel", u"Cancel", 370 / 2 + 4,
                       TNotifyEvent(this, &TZOLVShutdownDialogForm::CancelClick));

    // Connected last, since the handlers use the label and buttons made above. Counting starts
    // only when Start is called.
    countdown_->OnChanged = TNotifyEvent(this, &TZOLVShutdownDialogForm::CountdownChanged);
    countdown_->OnClosed = TNotifyEvent(this, &TZOLVShutdownDialogForm::CountdownClosed);
}

TZOLVShutdownDialogForm::~TZOLVShutdownDialogForm() {
    // A replacement form may have taken the variable before this one is destroyed, and its entry
    // must then stay.
    if (gShutdownForm == this) gShutdownForm = nullptr;
    // The countdown is a member and outlives this body, so it is cut off from the form first.
    countdown_->OnChanged = TNotifyEvent();
    countdown_->OnClosed = TNotifyEvent();
}

void TZOLVShutdownDialogForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    SetCaption(main && main != this ? main->Caption() : UnicodeString(u"ZOLV3"));
    btnCancel->SetCaption(LangGet(GetLangSection(), u"btnCancel", u"Cancel"));
    // Copies the stored texts without translating them again; after a language change during the
    // count, the next tick brings the new wording.
    CountdownChanged(nullptr);
}

void TZOLVShutdownDialogForm::CountdownChanged(TObject*) {
    lbText->SetCaption(countdown_->Text());
    btnOk->SetCaption(countdown_->OkCaption());
}

void TZOLVShutdownDialogForm::CountdownClosed(TObject*) {
    Close();
}

void TZOLVShutdownDialogForm::DoClose(TCloseAction& action) {
    TVUXLocalizableForm::DoClose(action);
    // Closed by its window while counting: nothing happens.
    countdown_->Cancel();
    action = caFree;
}

TZOLVShutdownDialogForm* ZOLVShutdownDialogShow(TShellShutdownMode mode, bool closeProgram) {
    // One countdown at a time: a new request replaces the one shown.
    if (TZOLVShutdownDialogForm* old = gShutdownForm) old->Close();
    auto* form = rtl::New<TZOLVShutdownDialogForm>(static_cast<TComponent*>(Application), mode, closeProgram);
    form->LangChange();
    // Must follow LangChange, which copies texts that are still empty at that point. Start fills
    // them in, so the form appears with "OK (10)" on its button.
    form->Countdown()->Start();
    form->Show();
    return form;
}

TZOLVShutdownDialogForm* ZOLVShutdownDialogForm() {
    return gShutdownForm;
}

RTL_REGISTER_UNIT("ZOLV.Shared", 210, "ZOLVShutdownDialog", nullptr, &FreeCountdowns);
