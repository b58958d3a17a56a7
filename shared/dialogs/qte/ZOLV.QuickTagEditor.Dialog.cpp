// The quick tag editor dialog. The window's controls are built in code; the pages bind them to
// the controller's pages, and only the active page's data is in them at a time.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/win/WinInput.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"

#include <fstream>
#include <iterator>
#include <sstream>

// Builds the editor's window and passes the user's actions to a controller, which holds the file
// list, the engine's editor and the pages. QuickTagEditorExecute makes or reuses the single
// window, sets the mode, fills the list and loads a file; CreatePages makes one tab for each page,
// and TabChanged shows the panel that fits the active one. The tag pages share one set of
// controls, kept in fields_, and the lyrics, cue sheet and log pages share one memo, so a page
// must be saved before another is loaded. UpdateControlsState works out what is enabled after each
// change, and SaveTags hands the options to the controller before it saves.
ZOLV_CLASS_IMPL(TZOLVQTEDialogAlbumArtField)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorBasicPage)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorCustomMemoPage)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorMemoPage)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorLogPage)
ZOLV_CLASS_IMPL(TZOLVQTEFrame)

namespace {

// Returns a reference, so callers both read and replace the pointer. It is null when no dialog is
// open; DoClose and the destructor clear it, each after checking that it still points to that
// window.
TZOLVQTEFrame*& DialogSlot() {
    static TZOLVQTEFrame* dialog = nullptr;
    return dialog;
}

// The fallback is used when the language gives an empty text for the number.
UnicodeString QteMsg(Integer number, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

// A language label without its first ":".
UnicodeString RowLabel(Integer number, const char16_t* fallback) {
    UnicodeString text = QteMsg(number, fallback);
    if (const auto at = text.find(u':'); at != UnicodeString::npos) text.erase(at, 1);
    return text;
}

// A date of 0 or less stands for "none" and shows as a dash. In the RTL's format strings "nn" is
// the minutes, because "mm" is the month.
UnicodeString StatisticsDate(TDateTime value) {
    return value > 0 ? FormatDateTime(u"yyyy.MM.dd hh:nn:ss", value) : UnicodeString(u"-");
}

// A gain of exactly 0 is shown as unset.
UnicodeString GainText(float gain) {
    return gain == 0 ? UnicodeString(u"-") : ReplayGainTrackGainToStringW(gain);
}

constexpr Word kQteKeyF2 = 0x71;
// The distance from one row of fields to the next: edits 24 high with a gap of 4.
constexpr Integer kRow = 28;

} // namespace

// Digits and backspace (8) pass anywhere, a minus at the very start, and a point when the text has
// none yet. In "-6.5" a second point is refused, and so is a minus typed at position 2. A decimal
// comma is refused as well.
bool QTENumberKeyAccepted(WideChar key, const UnicodeString& text, Integer selStart) {
    if ((key >= u'0' && key <= u'9') || key == 8) return true;
    if (key == u'-') return selStart == 0;
    if (key == u'.') return text.find(u'.') == UnicodeString::npos;
    return false;
}

// --- Dialog album-art field ------------------------------------------------------------------

TZOLVQTEDialogAlbumArtField::TZOLVQTEDialogAlbumArtField(TZOLVQTEAlbumArtDisplay* display,
                                                         TVUXCheckBox* assigned, TVUXCheckBox* embed,
                                                         TVUXPanel* preview)
    : TZOLVQuickTagEditorAlbumArtField(display, assigned, embed), preview_(preview) {}

// Sizes the preview panel to the picture after the base class has updated the marks. Without a
// window, or while the panel is being destroyed, there is nothing to size; DoShow calls the page's
// UpdateState again once the window is up.
void TZOLVQTEDialogAlbumArtField::UpdateState() {
    TZOLVQuickTagEditorAlbumArtField::UpdateState();
    if (!preview_ || !preview_->HandleAllocated() || preview_->ComponentState().Contains(csDestroying) ||
        !Display())
        return;
    TCustomForm* form = GetParentForm(preview_);
    // The side is meant for 96 pixels per inch and is scaled by the form; a panel without a form
    // uses it as it is.
    const Integer side =
        form ? form->ScaleValue(Display()->HasPicture() ? 260 : 96) : (Display()->HasPicture() ? 260 : 96);
    // The difference is taken from the display's real size, and the display fills what the marks
    // leave of the panel, so changing the panel by it changes the display by the same amount.
    // Going from 96 to 260 gives 164: a panel at (538, 172) of 104 x 148 moves to (374, 8) and
    // becomes 268 x 312.
    const Integer dw = side - Display()->Width(), dh = side - Display()->Height();
    // Once the size fits, no bounds are set, so repeated calls cause no further resizing.
    if (dw == 0 && dh == 0) return;
    // Grown or shrunk to the left and upwards: the right and bottom edges stay.
    const TRect r = preview_->BoundsRect();
    preview_->SetBounds(r.Left - dw, r.Top - dh, r.Width() + dw, r.Height() + dh);
}

// --- Pages ----------------------------------------------------------------------------------

TZOLVQuickTagEditorBasicPage::TZOLVQuickTagEditorBasicPage(TZOLVQTEFrame* frame)
    : frame_(frame), field_(std::make_unique<TZOLVQTEDialogAlbumArtField>(
                         frame->adAlbumArt, frame->cbCoverArt, frame->cbEmbedCover, frame->ImagePreview)) {
    // Copied once, when the page is made. A later change of the dialog's setting therefore needs
    // new pages, which is why SetAllowLoadAlbumArtFromFolder reloads the file.
    field_->AllowLoadFromFolder = frame->GetAllowLoadAlbumArtFromFolder();
    // The cover-art mark is shown in multiple-file mode. For a single file it stays hidden, and
    // the field then counts as assigned.
    field_->Initialize(frame->Controller()->GetMultipleMode());
    frame->adAlbumArt->SetPopupMenu(frame->Controller()->AlbumArtMenu());
    frame->Controller()->AlbumArtMenu()->SetPopupComponent(frame->adAlbumArt);
}

// The body runs before field_ is destroyed, so the display's task is cancelled while the handlers
// bound to the display still have a living field.
TZOLVQuickTagEditorBasicPage::~TZOLVQuickTagEditorBasicPage() {
    if (frame_->adAlbumArt) frame_->adAlbumArt->CancelTask();
}

UnicodeString TZOLVQuickTagEditorBasicPage::GetCaption() {
    return LangGet(u"QTEForm", u"T1", u"Info");
}

void TZOLVQuickTagEditorBasicPage::DoDataLoad() {
    TZOLVQuickTagEditorController* c = frame_->Controller();
    // GetLoadedOnce() turns true after this method returns, so the field is told of a first load
    // exactly once for each page object.
    field_->DataLoad(c->Editor(), !GetLoadedOnce());
    frame_->mcMark->SetRating(c->GetStatistics().Mark);
    frame_->mcMark->SetVisible(c->GetStatisticsValid());
    // The file's details are painted on the panel, not held in controls, so new data shows after a
    // repaint.
    frame_->pnlBasicInfo->Invalidate();
}

void TZOLVQuickTagEditorBasicPage::DoDataSave() {
    field_->DataSave(frame_->Controller()->Editor());
}

void TZOLVQuickTagEditorBasicPage::PrepareToSaveToFile() {
    field_->PrepareToSaveToFile(frame_->Controller()->Editor());
}

void TZOLVQuickTagEditorBasicPage::UpdateState() {
    field_->UpdateState();
    frame_->pnlBasicInfo->Invalidate();
}

// The qsLyrics type also serves the cue sheet and the log. It does no harm, because these pages
// move text with GetEditValue and SetEditValue and do not call the field's own DataLoad or
// DataSave, which use the type.
TZOLVQuickTagEditorCustomMemoPage::TZOLVQuickTagEditorCustomMemoPage(TZOLVQTEFrame* frame,
                                                                     TVUXCheckBox* checkBox)
    : frame_(frame),
      field_(std::make_unique<TZOLVQuickTagEditorEditField>(frame->edMemo, checkBox, qsLyrics)) {}

// Kind 1 is the lyrics and kind 2 the cue sheet. The cue sheet's field gets no check box, which
// makes it assigned at all times.
TZOLVQuickTagEditorMemoPage::TZOLVQuickTagEditorMemoPage(TZOLVQTEFrame* frame, Integer kind)
    : TZOLVQuickTagEditorCustomMemoPage(frame, kind == 1 ? frame->cbLyrics : nullptr), kind_(kind) {
    field_->Initialize(frame->Controller()->GetMultipleMode(), frame->Controller()->EditFieldMenu(),
                       TNotifyEvent(frame->Controller(), &TZOLVQuickTagEditorController::HandlerEditChange));
}

UnicodeString TZOLVQuickTagEditorMemoPage::GetCaption() {
    return kind_ == 1 ? LangGet(u"QTEForm", u"T2", u"Lyrics") : LangGet(u"QTEForm", u"T3", u"Cue sheet");
}

void TZOLVQuickTagEditorMemoPage::DoDataLoad() {
    TQEKEditorPageCommon* common = frame_->Controller()->Editor()->GetPageCommon();
    const TQEKEditorPageCommonAssign bit = kind_ == 1 ? ciaLyrics : ciaCueSheet;
    // The lyrics mark's click must lead to this page's field before the mark is set. For the cue
    // sheet, with no box, this call and the setting of the mark do nothing to the box.
    field_->BindCheckBox();
    field_->SetAssigned(common->Assigns.Contains(bit));
    field_->SetEditValue(kind_ == 1 ? common->Lyrics : common->CueSheet);
    // The cue sheet has no mark of its own: the lyrics page's is not its.
    frame_->cbLyrics->SetVisible(field_->GetCheckBox() != nullptr);
}

void TZOLVQuickTagEditorMemoPage::DoDataSave() {
    TQEKEditorPageCommon* common = frame_->Controller()->Editor()->GetPageCommon();
    const TQEKEditorPageCommonAssign bit = kind_ == 1 ? ciaLyrics : ciaCueSheet;
    if (kind_ == 1)
        common->Lyrics = field_->GetEditValue();
    else
        common->CueSheet = field_->GetEditValue();
    // A cue sheet field has no box and so reads as assigned: saving that page adds ciaCueSheet
    // each time, while ciaLyrics follows the user's mark in multiple-file mode.
    if (field_->GetAssigned())
        common->Assigns += bit;
    else
        common->Assigns -= bit;
    // The toolbar is shared with the cue sheet page, so the mark is hidden on saving; the next
    // DoDataLoad decides whether it shows.
    if (field_->GetCheckBox()) field_->GetCheckBox()->SetVisible(false);
}

TZOLVQuickTagEditorLogPage::TZOLVQuickTagEditorLogPage(TZOLVQTEFrame* frame, IZOLVQuickTagEditorFileLog* log)
    : TZOLVQuickTagEditorCustomMemoPage(frame, nullptr), log_(log) {}

void TZOLVQuickTagEditorLogPage::DoDataLoad() {
    // The log borrows the memo that the lyrics and the cue sheet are edited in. It is read-only
    // while the log is in it, and DoDataSave has to give that back.
    frame_->edMemo->SetReadOnly(true);
    field_->SetEditValue(log_ ? log_->GetLog() : UnicodeString());
}

// Saves nothing, as a log is no part of the tags. It has to run before another page uses the memo,
// which would otherwise stay read-only.
void TZOLVQuickTagEditorLogPage::DoDataSave() {
    frame_->edMemo->SetReadOnly(false);
}

// --- The dialog -----------------------------------------------------------------------------

TZOLVQTEFrame::TZOLVQTEFrame(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"QteForm");
    SetCaption(u"Quick Tag Editor");
    SetBorderStyle(bsSizeable);
    SetPosition(poScreenCenter);
    SetShowHint(true);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(650, 500);
    // The designed size is the smallest the controls fit in.
    designedHeight_ = Height();
    Constraints()->SetMinWidth(Width());
    Constraints()->SetMinHeight(designedHeight_);
    // Made before the panels, because BuildTagPanel takes the change-case menu from it.
    controller_ = std::make_unique<TZOLVQuickTagEditorController>(this);

    // The address bar, the tabs, the pages and the buttons all sit on this panel, so SaveTags can
    // disable them with one call.
    pnlBackground = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlBackground->SetName(u"pnlBackground");
    pnlBackground->SetParent(this);
    pnlBackground->SetBorders(0);
    pnlBackground->SetAlign(alClient);
    BuildAddressBar();
    pnlButtons = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlButtons->SetName(u"pnlButtons");
    pnlButtons->SetParent(pnlBackground);
    pnlButtons->SetBorders(0);
    pnlButtons->SetHeight(44);
    pnlButtons->SetAlign(alBottom);
    // Why Save stays off, beside it.
    lbReadOnly = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbReadOnly->SetName(u"lbReadOnly");
    lbReadOnly->SetParent(pnlButtons);
    lbReadOnly->SetAutoSize(false);
    // The width comes to 426, so the label ends at 434, 8 short of the Save button at 442.
    // Anchored on both sides, it grows with the window.
    lbReadOnly->SetBounds(8, 8, 650 - 16 - 192 - 16, 28);
    lbReadOnly->SetAnchors(TAnchors{akLeft, akTop, akRight});
    lbReadOnly->Style()->SetWordWrap(true);
    lbReadOnly->SetCaption(UnicodeString());
    lbReadOnly->SetVisible(false);
    // Save comes before Close in the Tab order, as it stands left of it.
    bSave = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    bSave->SetName(u"bSave");
    bSave->SetParent(pnlButtons);
    bSave->SetBounds(650 - 16 - 192, 8, 96, 28);
    bSave->SetAnchors(TAnchors{akRight, akTop});
    bSave->SetCaption(u"Save");
    bClose = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    bClose->SetName(u"bClose");
    bClose->SetParent(pnlButtons);
    // Close takes 546 to 642 and Save 442 to 538, which leaves 8 between them and 8 at the
    // window's edge.
    bClose->SetBounds(650 - 8 - 96, 8, 96, 28);
    bClose->SetAnchors(TAnchors{akRight, akTop});
    bClose->SetCaption(u"Close");
    bClose->OnClick = TNotifyEvent(this, &TZOLVQTEFrame::ActionExecute);

    TabControl = rtl::New<TVUXTabControl>(static_cast<TComponent*>(this));
    TabControl->SetName(u"TabControl");
    TabControl->SetParent(pnlBackground);
    TabControl->SetAlign(alTop);
    TabControl->OnTabChanged = TVUXTabsActiveChangeEvent(this, &TZOLVQTEFrame::TabChanged);
    pnlPages = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlPages->SetName(u"pnlPages");
    pnlPages->SetParent(pnlBackground);
    pnlPages->SetBorders(0);
    pnlPages->SetAlign(alClient);
    BuildBasicPanel();
    BuildMemoPanel();
    BuildTagPanel();
    // Comes after the address bar, the buttons and the panels, since it links its actions to
    // buttons made there.
    BuildActions();

    pbProgress = rtl::New<TVUXProgressBox>(static_cast<TComponent*>(this));
    pbProgress->SetName(u"pbProgress");
    pbProgress->SetParent(pnlBackground);
    // The Tab order follows the window from the top: the tabs, the address bar, the page, the
    // buttons.
    TabControl->SetTabOrder(0);
    pnlAddress->SetTabOrder(1);
    pnlPages->SetTabOrder(2);
    pnlButtons->SetTabOrder(3);
    controller_->ProgressBox = pbProgress;

    // The three hooks below can be replaced from outside. The code that uses them tests each for
    // being set before the call.
    ShowSaveErrors = [](const UnicodeString& report) { ShowErrorDialog(report); };
    // Returns an empty name when the user cancels, which ActionExecute takes as a sign to do
    // nothing.
    ChooseMemoFile = [this](bool save, const UnicodeString& filter, const UnicodeString& folder) {
        TVUXFileDialog dialog(nullptr);
        dialog.SetFilter(filter);
        if (!folder.empty()) dialog.SetInitialDir(folder);
        // A file to load has to exist, while a file to save may be new.
        if (!save) dialog.SetOptions(dialog.Options() + ofFileMustExist);
        return dialog.Execute(save, Handle()) ? dialog.FileName() : UnicodeString();
    };
    OpenFolder = [](const UnicodeString& fileName) { WideJumpToFile(fileName); };
    // Needs every control and action to exist already, so it stands last.
    UpdateControlsState();
}

TZOLVQTEFrame::~TZOLVQTEFrame() {
    // By now the slot may point to a newer dialog, since DoClose empties it before the window is
    // destroyed. That one must not be cleared.
    if (DialogSlot() == this) DialogSlot() = nullptr;
    // The pages' fields point at the controls: they go first.
    if (controller_) {
        // The progress box is a component of this form and goes with it, so the controller must
        // not keep the pointer.
        controller_->ProgressBox = nullptr;
        controller_->ClearPages();
    }
    if (adAlbumArt) adAlbumArt->CancelTask();
}

void TZOLVQTEFrame::BuildAddressBar() {
    pnlAddress = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlAddress->SetName(u"pnlAddress");
    pnlAddress->SetParent(pnlBackground);
    pnlAddress->SetBorders(0);
    pnlAddress->SetHeight(36);
    pnlAddress->SetAlign(alTop);
    lbInfo = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbInfo->SetName(u"lbInfo");
    lbInfo->SetParent(pnlAddress);
    lbInfo->SetAutoSize(false);
    lbInfo->SetBounds(8, 10, 64, 18);
    lbInfo->SetCaption(UnicodeString());
    edFileName = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
    edFileName->SetName(u"edFileName");
    edFileName->SetParent(pnlAddress);
    edFileName->SetReadOnly(true);
    // Six buttons, 30 apart, take 180. That leaves the edit 382 wide, ending at 458; the first
    // button starts at 464 and the last ends at 642, 8 from the edge.
    const Integer buttons = 6 * 30;
    edFileName->SetBounds(76, 6, 650 - 76 - 8 - buttons - 4, 24);
    edFileName->SetAnchors(TAnchors{akLeft, akTop, akRight});
    // LangChange and ActionExecute find this button as item 0, so it has to stay the first one
    // added.
    TVUXEditButton* rename = edFileName->Buttons()->Add(u"...");
    rename->OnClick = TNotifyEvent(this, &TZOLVQTEFrame::ActionExecute);
    // Each row points to the member that receives the button, so the loop both creates the buttons
    // and fills the members. They stand from left to right in the table's order.
    struct TSpec {
        TVUXButton** field;
        const char16_t* name;
        const char16_t* caption;
    } const specs[] = {{&Prev, u"Prev", u"<"},
                       {&Next, u"Next", u">"},
                       {&ExploreFolder, u"ExploreFolder", u"F"},
                       {&bCopyToClipBoard, u"bCopyToClipBoard", u"I"},
                       {&bCopyFile, u"bCopyFile", u"C"},
                       {&bAutoTag, u"bAutoTag", u"A"}};
    Integer left = 650 - 8 - buttons + 2;
    for (const TSpec& s : specs) {
        auto* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(s.name);
        b->SetParent(pnlAddress);
        b->SetBounds(left, 6, 28, 24);
        b->SetAnchors(TAnchors{akRight, akTop});
        b->SetCaption(s.caption);
        *s.field = b;
        left += 30;
    }
    // A left click runs the aAutoTag action; this handler is there for the right button.
    bAutoTag->OnMouseDown = TMouseEvent(this, &TZOLVQTEFrame::AutoTagMouseDown);
}

void TZOLVQTEFrame::BuildBasicPanel() {
    pnlBasicInfo = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlBasicInfo->SetName(u"pnlBasicInfo");
    pnlBasicInfo->SetParent(pnlPages);
    pnlBasicInfo->SetBorders(0);
    pnlBasicInfo->SetAlign(alClient);
    // The rows of text are drawn by PaintBasicInfo. The rating control and the preview are real
    // controls placed on top.
    pnlBasicInfo->OnPaint = TNotifyEvent(this, &TZOLVQTEFrame::PaintBasicInfo);
    mcMark = rtl::New<TZOLVQTEMarkControl>(static_cast<TComponent*>(this));
    mcMark->SetName(u"mcMark");
    mcMark->SetParent(pnlBasicInfo);
    // Stays hidden until a page load finds valid statistics.
    mcMark->SetVisible(false);
    mcMark->OnSetRating = TZOLVQTESetRatingEvent(this, &TZOLVQTEFrame::MarkSet);
    ImagePreview = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    ImagePreview->SetName(u"ImagePreview");
    ImagePreview->SetParent(pnlBasicInfo);
    ImagePreview->SetBorders(0);
    // Room for the marks above and below a 96 x 96 display. The field grows it to 260 x 260 to
    // the left and upwards, so it sits low enough for the grown one to start 8 below the top.
    ImagePreview->SetBounds(650 - 8 - 104, 8 + (260 - 96), 104, 148);
    ImagePreview->SetAnchors(TAnchors{akRight, akTop});
    cbCoverArt = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbCoverArt->SetName(u"cbCoverArt");
    cbCoverArt->SetParent(ImagePreview);
    // One mark is at the top, the other at the bottom, and the display takes what is between them,
    // so a change in the panel's height goes wholly to the display.
    cbCoverArt->SetAlign(alTop);
    cbCoverArt->SetHeight(20);
    cbCoverArt->SetCaption(u"Cover art");
    cbEmbedCover = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbEmbedCover->SetName(u"cbEmbedCover");
    cbEmbedCover->SetParent(ImagePreview);
    cbEmbedCover->SetAlign(alBottom);
    cbEmbedCover->SetHeight(20);
    cbEmbedCover->SetCaption(u"Embed");
    adAlbumArt = rtl::New<TZOLVQTEAlbumArtDisplay>(static_cast<TComponent*>(this));
    adAlbumArt->SetName(u"adAlbumArt");
    adAlbumArt->SetParent(ImagePreview);
    adAlbumArt->SetAlign(alClient);
    adAlbumArt->Padding()->SetAll(4);
    // The text beside the preview ends where the preview begins, so a resize has to repaint it.
    // ActionExecute knows the display by its sender.
    adAlbumArt->OnResize = TNotifyEvent(this, &TZOLVQTEFrame::ActionExecute);
}

void TZOLVQTEFrame::BuildMemoPanel() {
    pnlMemoInfo = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlMemoInfo->SetName(u"pnlMemoInfo");
    pnlMemoInfo->SetParent(pnlPages);
    pnlMemoInfo->SetBorders(0);
    pnlMemoInfo->SetAlign(alClient);
    // TabChanged decides which of the three panels is visible; until the first tab is chosen the
    // basic one stands.
    pnlMemoInfo->SetVisible(false);
    pnlMemoToolBar = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlMemoToolBar->SetName(u"pnlMemoToolBar");
    pnlMemoToolBar->SetParent(pnlMemoInfo);
    pnlMemoToolBar->SetBorders(0);
    pnlMemoToolBar->SetHeight(32);
    pnlMemoToolBar->SetAlign(alTop);
    cbLyrics = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbLyrics->SetName(u"cbLyrics");
    cbLyrics->SetParent(pnlMemoToolBar);
    cbLyrics->SetBounds(8, 6, 200, 20);
    cbLyrics->SetCaption(u"Lyrics");
    cbLyrics->SetVisible(false); // the lyrics page shows it
    // Three buttons, 90 apart, start at 372, 462 and 552, and the last one ends at 638.
    Integer left = 650 - 8 - 3 * 90;
    for (TVUXButton** b : {&bMemoLoad, &bMemoSave, &bMemoClear}) {
        *b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        (*b)->SetParent(pnlMemoToolBar);
        (*b)->SetBounds(left, 2, 86, 26);
        (*b)->SetAnchors(TAnchors{akRight, akTop});
        left += 90;
    }
    bMemoLoad->SetName(u"bMemoLoad");
    bMemoLoad->SetCaption(u"Load...");
    bMemoSave->SetName(u"bMemoSave");
    bMemoSave->SetCaption(u"Save...");
    bMemoClear->SetName(u"bMemoClear");
    bMemoClear->SetCaption(u"Clear");
    edMemo = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    edMemo->SetName(u"edMemo");
    edMemo->SetParent(pnlMemoInfo);
    edMemo->SetAlign(alClient);
    edMemo->SetScrollBars(ssBoth);
    edMemo->OnChange = TNotifyEvent(this, &TZOLVQTEFrame::MemoChange);
}

// The caption is left empty, as the page's fields set it in UpdateLocalizations. The box is 20
// high and moved down by 2, which centres it on a 24-high edit of the same row.
TVUXCheckBox* TZOLVQTEFrame::FieldCheckBox(TWinControl* parent, const char16_t* name, Integer left,
                                           Integer top, Integer width) {
    auto* box = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    box->SetName(name);
    box->SetParent(parent);
    box->SetBounds(left, top + 2, width, 20);
    box->SetCaption(UnicodeString());
    return box;
}

TVUXEdit* TZOLVQTEFrame::FieldEdit(TWinControl* parent, const char16_t* name, Integer left, Integer top,
                                   Integer width) {
    auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
    edit->SetName(name);
    edit->SetParent(parent);
    edit->SetBounds(left, top, width, 24);
    return edit;
}

void TZOLVQTEFrame::BuildTagPanel() {
    pnlTagInfo = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlTagInfo->SetName(u"pnlTagInfo");
    pnlTagInfo->SetParent(pnlPages);
    pnlTagInfo->SetBorders(0);
    pnlTagInfo->SetAlign(alClient);
    pnlTagInfo->SetVisible(false);
    // The size the children's bounds below are reckoned for. Right and bottom anchors keep the
    // distance to the parent's edge, so the parent must have its designed size when they are
    // placed.
    pnlTagInfo->SetBounds(0, 0, 650, 380);
    // The fields above the bottom rows: the rows come and go, the fields keep their room.
    pnlTagFields = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlTagFields->SetName(u"pnlTagFields");
    pnlTagFields->SetParent(pnlTagInfo);
    pnlTagFields->SetBorders(0);
    pnlTagFields->SetBounds(0, 0, 650, 380 - 32);
    pnlTagFields->SetAlign(alClient);

    // Two columns: the left one keeps its width, the right one and the comment take the rest.
    struct TRowSpec {
        TQEKQuickSetMaskField Type;
        const char16_t* Edit;
        const char16_t* Box;
    };
    // The left edits run from 112 to 308, the right column starts at 330, and its edits begin at
    // 434 and are 208 wide, up to 642.
    const Integer labelW = 104, leftX = 8, leftEdit = leftX + labelW, leftW = 196, rightX = 330,
                  rightEdit = rightX + labelW, rightW = 650 - 8 - rightEdit;
    const TRowSpec left[] = {
        {qsTitle, u"eTitle", u"TitleLabel"},          {qsArtist, u"eArtist", u"ArtistLabel"},
        {qsAlbum, u"eAlbum", u"AlbumLabel"},          {qsAlbumArtist, u"eEnsemble", u"lbEnsemble"},
        {qsComposer, u"eComposer", u"ComposerLabel"}, {qsYear, u"eYear", u"lbYear"}};
    // Gathers the controls by type, because they are created in the order they stand in the
    // window, while fields_ needs the engine's order.
    std::map<TQEKQuickSetMaskField, TFieldControls> made;
    Integer top = 6;
    for (const TRowSpec& r : left) {
        TVUXCheckBox* box = FieldCheckBox(pnlTagFields, r.Box, leftX, top, labelW - 4);
        made[r.Type] = {r.Type, FieldEdit(pnlTagFields, r.Edit, leftEdit, top, leftW), box};
        top += kRow;
    }
    // Genre: a combo box of the known genres.
    TVUXCheckBox* genreBox = FieldCheckBox(pnlTagFields, u"GenreLabel", leftX, top, labelW - 4);
    auto* genre = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    genre->SetName(u"eGenre");
    genre->SetParent(pnlTagFields);
    genre->SetBounds(leftEdit, top, leftW, 24);
    TVUXStringList genres;
    TagsPopulateGenres(&genres);
    for (Integer i = 0; i < genres.GetCount(); ++i)
        genre->AddItem(genres.GetString(i));
    made[qsGenre] = {qsGenre, genre, genreBox};
    top += kRow;
    // Number and total: "12 / 14".
    auto pair = [&](TQEKQuickSetMaskField number, const char16_t* edit, const char16_t* box,
                    TQEKQuickSetMaskField total, const char16_t* totalEdit, const char16_t* totalBox) {
        TVUXCheckBox* numberBox = FieldCheckBox(pnlTagFields, box, leftX, top, labelW - 4);
        made[number] = {number, FieldEdit(pnlTagFields, edit, leftEdit, top, 70), numberBox};
        TVUXCheckBox* totalCheck = FieldCheckBox(pnlTagFields, totalBox, leftEdit + 74, top, 36);
        made[total] = {total, FieldEdit(pnlTagFields, totalEdit, leftEdit + 70 + 40, top, 70), totalCheck};
        top += kRow;
    };
    pair(qsTrackNumber, u"eTrack", u"TrackLabel", qsTrackTotal, u"eTrackTotal", u"lbTrackTotal");
    pair(qsDiskNumber, u"eDisk", u"cbDiscLabel", qsDiskTotal, u"eDiskTotal", u"cbDiskTotal");

    const TRowSpec right[] = {{qsPublisher, u"ePublisher", u"cbPublisher"},
                              {qsCopyright, u"eCopyright", u"CopyrightLabel"},
                              {qsLink, u"eLink", u"LinksLabel"},
                              {qsBPM, u"eBPM", u"cbBPM"},
                              {qsTrackGain, u"eTrackGain", u"lbTG"},
                              {qsAlbumGain, u"eAlbumGain", u"lbAG"}};
    // The right column starts at the top again. Its six rows bring the comment to 6 + 6 * 28 =
    // 174, where it gets the remaining 380 - 32 - 6 - 174 = 168.
    top = 6;
    for (const TRowSpec& r : right) {
        TVUXCheckBox* box = FieldCheckBox(pnlTagFields, r.Box, rightX, top, labelW - 4);
        TVUXEdit* edit = FieldEdit(pnlTagFields, r.Edit, rightEdit, top, rightW);
        edit->SetAnchors(TAnchors{akLeft, akTop, akRight});
        made[r.Type] = {r.Type, edit, box};
        top += kRow;
    }
    // The cast holds because the loop above made this control with FieldEdit. Replacing it with
    // another kind of control means changing this line and LinkButtonClick.
    static_cast<TVUXEdit*>(made[qsLink].Control)->Buttons()->Add(u">")->OnClick =
        TNotifyEvent(this, &TZOLVQTEFrame::LinkButtonClick);
    // These three take numbers, so their key presses are filtered as the user types. The gains
    // need the minus sign and the decimal point.
    for (TQEKQuickSetMaskField t : {qsBPM, qsTrackGain, qsAlbumGain})
        static_cast<TVUXEdit*>(made[t].Control)->OnKeyPress =
            TKeyPressEvent(this, &TZOLVQTEFrame::NumberKeyPress);
    TVUXCheckBox* commentBox = FieldCheckBox(pnlTagFields, u"CommentLabel", rightX, top, labelW - 4);
    auto* comment = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    comment->SetName(u"mComment");
    comment->SetParent(pnlTagFields);
    comment->SetBounds(rightEdit, top, rightW, 380 - 32 - 6 - top);
    comment->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
    comment->SetScrollBars(ssVertical);
    made[qsComment] = {qsComment, comment, commentBox};

    // The fields that take several values say how to type them.
    for (TQEKQuickSetMaskField t :
         {qsTitle, qsArtist, qsAlbum, qsAlbumArtist, qsComposer, qsYear, qsGenre, qsPublisher, qsCopyright})
        made[t].Control->SetHint(u"Several values: separate them with \"; \"");

    // The edit page's order of the value types.
    for (TQEKQuickSetMaskField t :
         {qsAlbum, qsArtist, qsComment, qsGenre, qsTitle, qsYear, qsComposer, qsCopyright, qsLink,
          qsAlbumArtist, qsDiskNumber, qsDiskTotal, qsTrackNumber, qsTrackTotal, qsPublisher, qsBPM,
          qsTrackGain, qsAlbumGain})
        fields_.push_back(made[t]);

    pnlApplyTo = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlApplyTo->SetName(u"pnlApplyTo");
    pnlApplyTo->SetParent(pnlTagInfo);
    pnlApplyTo->SetBorders(0);
    pnlApplyTo->SetHeight(28);
    pnlApplyTo->SetAlign(alBottom);
    pnlApplyTo->SetVisible(false);
    cbApplyTo = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbApplyTo->SetName(u"cbApplyTo");
    cbApplyTo->SetParent(pnlApplyTo);
    cbApplyTo->SetBounds(8, 4, 180, 20);
    cbApplyTo->SetCaption(u"Change only these tags:");
    cbApplyTo->OnClick = TNotifyEvent(this, &TZOLVQTEFrame::ApplyToClick);
    ccbApplyTo = rtl::New<TVUXCheckComboBox>(static_cast<TComponent*>(this));
    ccbApplyTo->SetName(u"ccbApplyTo");
    ccbApplyTo->SetParent(pnlApplyTo);
    ccbApplyTo->SetBounds(192, 2, 650 - 8 - 192, 24);
    ccbApplyTo->SetAnchors(TAnchors{akLeft, akTop, akRight});
    PopulateKnownTags(ccbApplyTo);
    // The row the dialog grows by in multiple-file mode.
    pnlApplyTo->SetHeight(ccbApplyTo->Height() + 4);

    pnlTagBottom = rtl::New<TVUXPanel>(static_cast<TComponent*>(this));
    pnlTagBottom->SetName(u"pnlTagBottom");
    pnlTagBottom->SetParent(pnlTagInfo);
    pnlTagBottom->SetBorders(0);
    pnlTagBottom->SetHeight(32);
    pnlTagBottom->SetAlign(alBottom);
    cbDeleteTag = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
    cbDeleteTag->SetName(u"cbDeleteTag");
    cbDeleteTag->SetParent(pnlTagBottom);
    cbDeleteTag->SetBounds(8, 6, 150, 20);
    cbDeleteTag->SetCaption(u"Remove this tag");
    cbDeleteTag->OnClick = TNotifyEvent(this, &TZOLVQTEFrame::DeleteTagClick);
    pmTags = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    // The entries depend on the active page, so the menu is filled anew each time it opens.
    pmTags->OnPopup = TNotifyEvent(this, &TZOLVQTEFrame::CopyToClick);
    bCopyTo = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    bCopyTo->SetName(u"bCopyTo");
    bCopyTo->SetParent(pnlTagBottom);
    bCopyTo->SetBounds(162, 3, 120, 26);
    bCopyTo->SetCaption(u"Copy to");
    bCopyTo->SetKind(sbkDropDownButton);
    bCopyTo->SetDropDownMenu(pmTags);
    // A plain click on the button arrives in ActionExecute, which runs the menu's default item.
    bCopyTo->OnClick = TNotifyEvent(this, &TZOLVQTEFrame::ActionExecute);
    bRegistry = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    bRegistry->SetName(u"bRegistry");
    bRegistry->SetParent(pnlTagBottom);
    bRegistry->SetBounds(286, 3, 100, 26);
    bRegistry->SetCaption(u"Case");
    bRegistry->SetKind(sbkDropDown);
    bRegistry->SetDropDownMenu(controller_->ChangeCaseMenu());
    ccbRemoveTags = rtl::New<TVUXCheckComboBox>(static_cast<TComponent*>(this));
    ccbRemoveTags->SetName(u"ccbRemoveTags");
    ccbRemoveTags->SetParent(pnlTagBottom);
    ccbRemoveTags->SetBounds(390, 4, 650 - 8 - 390, 24);
    ccbRemoveTags->SetAnchors(TAnchors{akLeft, akTop, akRight});
    PopulateKnownTags(ccbRemoveTags);
}

void TZOLVQTEFrame::BuildActions() {
    ActionList = new TActionList(this);
    // Every action leads to ActionExecute with itself as the sender, so a new action needs a
    // branch there. The form owns the actions and frees them.
    auto make = [this](const char16_t* name, TShortCut shortCut) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetShortCut(shortCut);
        a->OnExecute = TNotifyEvent(this, &TZOLVQTEFrame::ActionExecute);
        a->SetActionList(ActionList);
        return a;
    };
    SaveTagsAction = make(u"SaveTags", TShortCut(scCtrl | 'S'));
    NextUp = make(u"NextUp", TShortCut(VK_NEXT));
    // DownUp goes to the previous file, on Page Up; NextUp goes to the next one, on Page Down.
    DownUp = make(u"DownUp", TShortCut(VK_PRIOR));
    CpyFile = make(u"CpyFile", TShortCut(scAlt | VK_INSERT));
    CpyInfo = make(u"CpyInfo", TShortCut(scAlt | 'I'));
    JumpTo = make(u"JumpTo", TShortCut(scAlt | 'J'));
    aAutoTag = make(u"aAutoTag", TShortCut(scAlt | 'A'));
    // Has no button linked to it. The small button inside the file name's edit leads to the same
    // branch of ActionExecute.
    acRename = make(u"acRename", TShortCut(kQteKeyF2));
    acMemoClear = make(u"acMemoClear", scNone);
    acMemoSave = make(u"acMemoSave", scNone);
    acMemoLoad = make(u"acMemoLoad", scNone);
    // A linked button takes its caption, hint and enabled state from the action, so from here on
    // the state is changed on the action and not on the button.
    bSave->SetAction(SaveTagsAction);
    Next->SetAction(NextUp);
    Prev->SetAction(DownUp);
    ExploreFolder->SetAction(JumpTo);
    bCopyToClipBoard->SetAction(CpyInfo);
    bCopyFile->SetAction(CpyFile);
    bAutoTag->SetAction(aAutoTag);
    bMemoLoad->SetAction(acMemoLoad);
    bMemoSave->SetAction(acMemoSave);
    bMemoClear->SetAction(acMemoClear);
    const struct {
        TAction* Action;
        const char16_t* Caption;
    } captions[] = {{SaveTagsAction, u"Save"}, {NextUp, u">"},          {DownUp, u"<"},
                    {CpyFile, u"C"},           {CpyInfo, u"I"},         {JumpTo, u"F"},
                    {aAutoTag, u"A"},          {acRename, u"Rename"},   {acMemoClear, u"Clear"},
                    {acMemoSave, u"Save..."},  {acMemoLoad, u"Load..."}};
    // Set after the buttons are linked, so each caption shows on the button as well.
    for (const auto& c : captions)
        c.Action->SetCaption(c.Caption);
    NextUp->SetHint(u"Next file");
    DownUp->SetHint(u"Previous file");
    JumpTo->SetHint(u"Open the file's folder");
    CpyInfo->SetHint(u"Copy the file information");
    CpyFile->SetHint(u"Copy the file");
    aAutoTag->SetHint(u"Auto-tag from the file name (right button: choose the template)");
}

// Gives null when no field has the type; the caller's dynamic_cast lets that through as null.
TControl* TZOLVQTEFrame::FieldControl(TQEKQuickSetMaskField type) const {
    for (const TFieldControls& f : fields_)
        if (f.Type == type) return f.Control;
    return nullptr;
}

void TZOLVQTEFrame::LangChange() {
    TVUXLocalizableForm::LangChange();
    controller_->UpdateLocalizations();
    // Relies on the rename button being the first one that BuildAddressBar added.
    TVUXEditButton* rename = edFileName->Buttons()->GetItem(0);
    // Gives, for example, "Rename [F2]", with the key taken from the action so that the hint
    // follows a changed shortcut.
    rename->SetHint(QteMsg(9, u"Rename") + u" [" + ShortCutToText(acRename->ShortCut()) + u"]");
    pbProgress->SetText(0, QteMsg(70, u"Saving..."));
    pbProgress->SetText(1, QteMsg(31, u"Cancel"));
    for (Integer i = 0; i < TabControl->Tabs()->Count(); ++i) {
        TVUXTab* tab = TabControl->Tabs()->GetItem(i);
        // The pointer comes from CreatePages, which stores it as TZOLVQuickTagEditorCustomPage.
        // The type in this cast must stay the same as the one stored there.
        if (auto* page = static_cast<TZOLVQuickTagEditorCustomPage*>(tab->Data))
            tab->SetCaption(page->GetCaption());
    }
}

void TZOLVQTEFrame::Initialize(IUnknown* owner, bool multiple) {
    // Cleared first, so that an owner from an earlier call is not told about these files when the
    // new one is null or lacks the interface.
    owner_ = nullptr;
    if (owner)
        owner->QueryInterface(IZOLVQuickTagEditorDialogOwner::IID,
                              reinterpret_cast<void**>(owner_.ReleaseAndGetAddressOf()));
    // The window is resized on a real change of mode. Opening the dialog twice in the same mode
    // must not add the row twice.
    if (multiple != multiple_) {
        // The apply-to row comes and goes; the rest keeps its room.
        const Integer row = pnlApplyTo->Height();
        multiple_ = multiple;
        // Grown before the limit follows: the limit alone would already lift the height.
        if (multiple) {
            SetHeight(Height() + row);
            Constraints()->SetMinHeight(designedHeight_ + row);
        } else {
            // The reverse order of the branch above: with the limit still at the larger value, the
            // window could not shrink by the full row.
            Constraints()->SetMinHeight(designedHeight_);
            SetHeight(Height() - row);
        }
        pnlApplyTo->SetVisible(multiple);
    }
    bRegistry->SetVisible(!multiple);
    lbInfo->SetVisible(!multiple);
    cbApplyTo->SetVisible(multiple);
    ccbApplyTo->SetVisible(multiple);
    // A mode change rebuilds the engine's pages; the file index starts over.
    controller_->SetMultipleMode(multiple);
    UpdateControlsState();
}

// An unchanged value returns early; otherwise the rename controls are switched at once.
void TZOLVQTEFrame::SetAllowEditFileName(bool value) {
    if (allowEditFileName_ == value) return;
    allowEditFileName_ = value;
    UpdateControlsState();
}

void TZOLVQTEFrame::SetAllowLoadAlbumArtFromFolder(bool value) {
    if (allowLoadAlbumArtFromFolder_ == value) return;
    // Stored before the reload, since the new basic page reads it in its constructor.
    allowLoadAlbumArtFromFolder_ = value;
    controller_->FileReload();
}

// Works everything out from the controller's present state, so it can be called after any change
// and in any order. It changes no tag data.
void TZOLVQTEFrame::UpdateControlsState() {
    const bool multiple = controller_->GetMultipleMode();
    ccbRemoveTags->SetVisible(multiple);
    ccbRemoveTags->SetEnabled(cbDeleteTag->GetChecked());
    ccbApplyTo->SetEnabled(cbApplyTo->GetChecked());
    // With one tag in the file there is no other to copy to.
    bCopyTo->SetVisible(controller_->Editor()->GetPageCount() > 1);
    edFileName->SetEnabled(allowEditFileName_ && !multiple);
    // Renaming needs permission, a single file and a file that is loaded; a file index below 0
    // means there is none.
    acRename->SetEnabled(allowEditFileName_ && !multiple && controller_->GetFileIndex() >= 0);
    aAutoTag->SetEnabled(controller_->GetCanAutoTag());
    const bool canEdit = controller_->GetCanEdit();
    SaveTagsAction->SetEnabled(canEdit);
    cbDeleteTag->SetEnabled(canEdit);
    // A file whose tags cannot be saved shows them read-only, and says why.
    for (const TFieldControls& f : fields_) {
        if (auto* edit = dynamic_cast<TVUXCustomTextEdit*>(f.Control))
            edit->SetReadOnly(!canEdit);
        else if (auto* memo = dynamic_cast<TVUXMemo*>(f.Control))
            memo->SetReadOnly(!canEdit);
    }
    // An empty reason means the tags can be saved, and the label is hidden. The hint repeats the
    // text in full for when the label is too narrow.
    const UnicodeString reason = controller_->GetReadOnlyReason();
    lbReadOnly->SetCaption(reason);
    lbReadOnly->SetHint(reason);
    lbReadOnly->SetVisible(!reason.empty());
    DownUp->SetEnabled(controller_->GetCanJumpBack());
    NextUp->SetEnabled(controller_->GetCanJumpNext());
    const bool hasFile = controller_->GetFileIndex() >= 0;
    CpyFile->SetEnabled(hasFile);
    CpyInfo->SetEnabled(hasFile);
    JumpTo->SetEnabled(hasFile && !multiple);
    // The menu has to be rebuilt before the next line, which counts its items to decide whether
    // copying is possible.
    RebuildTagsMenu();
    bCopyTo->SetEnabled(canEdit && pmTags->Items()->Count() > 0);
    bRegistry->SetEnabled(canEdit);
    UpdateMemoToolBar();
}

// Saving the text to a file works on a read-only memo too; clearing and loading need one that can
// be changed, and clearing also needs some text.
void TZOLVQTEFrame::UpdateMemoToolBar() {
    const bool enabled = edMemo->Enabled() && !edMemo->GetReadOnly();
    const bool text = !edMemo->GetLines()->GetText().empty();
    acMemoClear->SetEnabled(enabled && text);
    acMemoSave->SetEnabled(edMemo->Enabled() && text);
    acMemoLoad->SetEnabled(enabled);
}

void TZOLVQTEFrame::MemoChange(TObject* sender) {
    UpdateMemoToolBar();
    // The memo is also the memo pages' field: a user edit drops the chosen case mode.
    controller_->HandlerEditChange(sender);
}

// With several files there is no single name to show, so the edit is emptied.
void TZOLVQTEFrame::UpdateFileName() {
    edFileName->SetText(controller_->GetMultipleMode() ? UnicodeString() : controller_->GetFileName());
}

void TZOLVQTEFrame::CreatePages() {
    TabControl->Tabs()->BeginUpdate();
    // The tabs hold plain pointers to pages, so the old ones are dropped before new pages are
    // registered.
    TabControl->Tabs()->Clear();
    auto add = [this](std::unique_ptr<TZOLVQuickTagEditorCustomPage> page) {
        // The plain pointer is taken before the move, since the unique_ptr is null afterwards. The
        // controller owns the page. Page and tab are added together because the tab's index is
        // used as the controller's page index; adding one without the other would shift all that
        // follow.
        TZOLVQuickTagEditorCustomPage* p = page.get();
        controller_->RegisterPage(std::move(page));
        TabControl->Tabs()->Add(p->GetCaption(), p);
    };
    add(std::make_unique<TZOLVQuickTagEditorBasicPage>(this));
    TQEKEditor* editor = controller_->Editor();
    // A file that cannot be edited gets no lyrics or cue sheet page. Its tag pages still appear,
    // with read-only fields.
    if (controller_->GetCanEdit()) {
        if (editor->GetHasLyricsProperty()) add(std::make_unique<TZOLVQuickTagEditorMemoPage>(this, 1));
        if (editor->GetHasCueSheetProperty()) add(std::make_unique<TZOLVQuickTagEditorMemoPage>(this, 2));
    }
    for (Integer i = 0; i < editor->GetPageCount(); ++i) {
        // One page for each tag the engine found, all over the same controls; the pages differ in
        // the mask they load from and save to.
        auto page = std::make_unique<TZOLVQuickTagEditorEditPage>(editor->GetPage(i));
        for (const TFieldControls& f : fields_)
            page->Fields().Add(f.Control, f.CheckBox, f.Type);
        add(std::move(page));
    }
    // The log comes from the file's container (the playing stream's), else from its object; an
    // empty log gives no page.
    ComPtr<IZOLVQuickTagEditorFileLog> log;
    for (TObject* object : {static_cast<TObject*>(editor->GetContainer()), controller_->GetFileObject()})
        if (object && Supports(object, log) && log && !log->GetLog().empty()) {
            add(std::make_unique<TZOLVQuickTagEditorLogPage>(this, log.Get()));
            break;
        }
    TabControl->Tabs()->EndUpdate();
    // The strip's height is known once it has tabs.
    TabControl->SetHeight(TabControl->GetTabHeight() + 6);
}

void TZOLVQTEFrame::FileIndexChanged() {
    // The index counts from 0, so the first of 12 files shows as "1 / 12".
    lbInfo->SetCaption(IntToStr(Int64(controller_->GetFileIndex() + 1)) + u" / " +
                       IntToStr(Int64(controller_->Files()->GetCount())));
    UpdateFileName();
    SelectTab(controller_->GetActivePageIndex());
    UpdateControlsState();
}

void TZOLVQTEFrame::FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) {
    // The owner is optional: none was given, or it did not support the interface.
    if (owner_) owner_->FileInfoChanged(info, fileObject);
}

void TZOLVQTEFrame::FileRenamed(const UnicodeString& oldName, const UnicodeString& newName,
                                TObject* fileObject) {
    if (owner_) owner_->FileNameChanged(oldName, newName, fileObject);
    UpdateFileName();
}

void TZOLVQTEFrame::SelectTab(Integer index) {
    // An index of -1, or one past the last tab, is ignored.
    if (index < 0 || index >= TabControl->Tabs()->Count()) return;
    // After a file change the same index stands for a new page, so TabChanged must run even when
    // the number does not change.
    if (TabControl->ActiveIndex() != index)
        TabControl->SetActiveIndex(index); // tells TabChanged
    else
        TabChanged(TabControl, index);
}

void TZOLVQTEFrame::TabChanged(TObject*, Integer index) {
    // Comes first, since the active page read on the next line decides which panel shows and whose
    // delete mark is loaded.
    controller_->SetActivePageIndex(index);
    TZOLVQuickTagEditorCustomPage* page = controller_->GetActivePage();
    const bool basic = dynamic_cast<TZOLVQuickTagEditorBasicPage*>(page) != nullptr;
    const bool memo = dynamic_cast<TZOLVQuickTagEditorMemoPage*>(page) != nullptr;
    const bool log = dynamic_cast<TZOLVQuickTagEditorLogPage*>(page) != nullptr;
    const bool edit = dynamic_cast<TZOLVQuickTagEditorEditPage*>(page) != nullptr;
    // One check box serves all pages, so it takes each page's own mark when that page becomes
    // active.
    if (page) cbDeleteTag->SetChecked(page->Delete);
    // The lyrics, cue sheet and log pages share the memo panel, but the log goes without the
    // toolbar. With no active page all the panels are hidden.
    pnlBasicInfo->SetVisible(basic);
    pnlMemoInfo->SetVisible(memo || log);
    pnlMemoToolBar->SetVisible(memo);
    pnlTagInfo->SetVisible(edit);
    UpdateControlsState();
}

// The mark is put into the page at once; a tag page passes it to its mask when it is saved.
void TZOLVQTEFrame::DeleteTagClick(TObject*) {
    if (TZOLVQuickTagEditorCustomPage* page = controller_->GetActivePage())
        page->Delete = cbDeleteTag->GetChecked();
    ccbRemoveTags->SetEnabled(cbDeleteTag->GetChecked());
}

void TZOLVQTEFrame::ApplyToClick(TObject*) {
    ccbApplyTo->SetEnabled(cbApplyTo->GetChecked());
}

void TZOLVQTEFrame::RebuildTagsMenu() {
    pmTags->Items()->Clear();
    // In multiple-file mode the menu stays empty, and UpdateControlsState then disables the
    // button.
    if (controller_->GetMultipleMode()) return;
    TQEKEditor* editor = controller_->Editor();
    TQEKQuickSetMask* active = controller_->GetActivePageMask();
    // "All" appears from three tags on: with two, the one other tag already is all there is. It
    // carries -1, which no page index can be.
    if (editor->GetPageCount() > 2)
        TMenuItemHelper::AddItem(pmTags->Items(), LangGet(u"QteForm", u"All", u"All"),
                                 TNotifyEvent(this, &TZOLVQTEFrame::TagsMenuItemClick), -1);
    for (Integer i = 0; i < editor->GetPageCount(); ++i) {
        TQEKQuickSetMask* mask = editor->GetPage(i);
        // Copying a page to itself is left out. On a page without a mask none is equal, so every
        // tag is listed.
        if (mask == active) continue;
        TMenuItemHelper::AddItem(pmTags->Items(), mask->Name,
                                 TNotifyEvent(this, &TZOLVQTEFrame::TagsMenuItemClick), i);
    }
    // The first item is what a plain click on the button runs: "All" if it is there, else the
    // first other tag.
    if (pmTags->Items()->Count() > 0) pmTags->Items()->Items(0)->SetDefault(true);
}

void TZOLVQTEFrame::CopyToClick(TObject*) {
    RebuildTagsMenu();
}

void TZOLVQTEFrame::TagsMenuItemClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (!item) return;
    // The "All" item's -1 is handed on as a null mask; any other value is the page index stored by
    // RebuildTagsMenu.
    controller_->AssignActivePageDataTo(item->Tag() < 0 ? nullptr
                                                        : controller_->Editor()->GetPage(item->Tag()));
}

void TZOLVQTEFrame::NumberKeyPress(TObject* sender, WideChar& key) {
    auto* edit = dynamic_cast<TVUXCustomTextEdit*>(sender);
    // Editing commands (copy, paste, select all) are no characters.
    if (!edit || (key < 32 && key != 8)) return;
    // Setting the key to 0 drops it before it reaches the edit.
    if (!QTENumberKeyAccepted(key, edit->Text(), edit->GetSelection().Start)) key = 0;
}

void TZOLVQTEFrame::LinkButtonClick(TObject*) {
    // A missing link control or a text of blanks does nothing. Blanks around the address are cut
    // before it is opened.
    if (auto* link = dynamic_cast<TVUXEdit*>(FieldControl(qsLink)); link && !WideTrim(link->Text()).empty())
        ShellExecuteURL(WideTrim(link->Text()));
}

void TZOLVQTEFrame::MarkSet(TObject*, Integer rating) {
    controller_->ChangeMark(rating);
    pnlBasicInfo->Invalidate();
}

void TZOLVQTEFrame::AutoTagMouseDown(TObject*, TMouseButton button, TShiftState, Integer, Integer) {
    // The right button chooses the template first.
    if (button == mbRight && aAutoTag->Enabled() && controller_->ExecuteAutoTag(true)) UpdateControlsState();
}

void TZOLVQTEFrame::SaveTags() {
    if (!SaveTagsAction->Enabled()) return;
    // Turned off for the time of saving, so a second Ctrl+S ends at the test above.
    SaveTagsAction->SetEnabled(false);
    pnlBackground->SetEnabled(false);
    // Restores the window on every way out: after errors, after success and when saving throws.
    // UpdateControlsState then decides anew whether Save is enabled.
    struct TEnable {
        TZOLVQTEFrame* f;
        ~TEnable() {
            f->pnlBackground->SetEnabled(true);
            f->UpdateControlsState();
        }
    } enable{this};
    controller_->ApplyToTagNames = ccbApplyTo->Text();
    controller_->ApplyToTags = cbApplyTo->GetChecked();
    controller_->RemoveTagNames = ccbRemoveTags->Text();
    // Removing tags by name applies to several files. For a single one the mark belongs to its
    // page and reaches the mask through the page's Delete.
    controller_->RemoveTags = cbDeleteTag->GetChecked() && controller_->GetMultipleMode();
    const UnicodeString messages = controller_->SaveChanges();
    // A text means that something failed. The dialog then stays on the same file, so the user can
    // try again.
    if (!messages.empty()) {
        if (ShowSaveErrors) ShowSaveErrors(messages);
        return;
    }
    // With three files, saving at index 1 goes on to index 2, and saving at index 2 closes the
    // dialog. With several files edited at once, one save covers them all.
    if (controller_->GetMultipleMode() || controller_->GetFileIndex() >= controller_->Files()->GetCount() - 1)
        Close();
    else
        controller_->FileLoad(controller_->GetFileIndex() + 1);
}

// The one place where buttons and actions are carried out, chosen by the sender. A button linked
// to an action arrives as that action; bClose, bCopyTo and the rename button arrive as themselves.
void TZOLVQTEFrame::ActionExecute(TObject* sender) {
    if (sender == SaveTagsAction) {
        SaveTags();
    } else if (sender == NextUp) {
        if (controller_->GetCanJumpNext()) controller_->SetFileIndex(controller_->GetFileIndex() + 1);
    } else if (sender == DownUp) {
        if (controller_->GetCanJumpBack()) controller_->SetFileIndex(controller_->GetFileIndex() - 1);
    } else if (sender == CpyFile) {
        controller_->CopyFileToClipboard();
    } else if (sender == CpyInfo) {
        controller_->CopyFileInfoToClipboard();
    } else if (sender == JumpTo) {
        if (OpenFolder) OpenFolder(controller_->GetFileName());
    } else if (sender == aAutoTag) {
        controller_->ExecuteAutoTag(false);
    } else if (sender == acRename || (edFileName && sender == edFileName->Buttons()->GetItem(0))) {
        // The button inside the edit is not linked to the action, so the action's state is tested
        // here for both.
        if (acRename->Enabled()) controller_->ExecuteRenameDialog();
    } else if (sender == bCopyTo) {
        // The default item depends on the active page, so the menu is rebuilt first. There may be
        // no item at all.
        RebuildTagsMenu();
        if (TMenuItem* item = TMenuItemHelper::GetDefaultItem(pmTags->Items())) item->Click();
    } else if (sender == bClose) {
        Close();
    } else if (sender == acMemoClear) {
        edMemo->Clear();
    } else if (sender == acMemoLoad || sender == acMemoSave) {
        auto* page = dynamic_cast<TZOLVQuickTagEditorMemoPage*>(controller_->GetActivePage());
        // Any page other than the cue sheet is treated as plain text in the file dialog.
        const bool cue = page && page->Kind() == 2;
        const UnicodeString filter = cue ? u"Cue Sheets (*.cue)|*.cue;" : u"Text Files (*.txt)|*.txt;";
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        // Without a file manager the folder is cut from the file name.
        const UnicodeString folder = manager ? manager->GetAudioSourcePath(controller_->GetFileName())
                                             : WideExtractFilePath(controller_->GetFileName());
        const UnicodeString name =
            ChooseMemoFile ? ChooseMemoFile(sender == acMemoSave, filter, folder) : UnicodeString();
        if (name.empty()) return;
        const bool utf8 = WideIsOurFile(u"*.cue;", name);
        if (sender == acMemoLoad) {
            // Opened as binary, so the bytes, line breaks included, reach the decoding unchanged.
            std::ifstream in(rtl::Utf16ToUtf8(name), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            std::string text = bytes.str();
            if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
            edMemo->GetLines()->SetText(utf8 ? rtl::Utf8ToUtf16(text)
                                             : rtl::DecodeCodePage(text, rtl::SystemAnsiCodePage()));
        } else {
            // Written as UTF-8, whatever was read: every text survives.
            std::ofstream out(rtl::Utf16ToUtf8(name), std::ios::binary | std::ios::trunc);
            const std::string text = rtl::Utf16ToUtf8(edMemo->GetLines()->GetText());
            out.write(text.data(), std::streamsize(text.size()));
        }
    } else if (sender == adAlbumArt) {
        // Comes from the display's OnResize: the space for the text has changed.
        pnlBasicInfo->Invalidate();
    }
}

void TZOLVQTEFrame::PaintBasicInfo(TObject*) {
    TCanvas* canvas = pnlBasicInfo->Canvas();
    canvas->Font()->Assign(pnlBasicInfo->Font());
    // Measures for 96 pixels per inch, at the dialog's scale.
    const Integer margin = ScaleValue(8), rowHeight = ScaleValue(15), labelWidth = ScaleValue(120);
    TRect area = pnlBasicInfo->ClientRect();
    area = TRect(area.Left + margin, area.Top + margin, area.Right - margin, area.Bottom - margin);
    // The text stops a margin short of the preview. With the preview at 538, unscaled, that is
    // 530; with a picture, when it starts at 374, it is 366, and long values are cut with an
    // ellipsis.
    area.Right = std::min(area.Right, ImagePreview->Left() - margin);
    if (area.Width() <= 0) return;
    TQEKEditor* editor = controller_->Editor();
    TNUQCustomFileInfo* info = editor->GetMixedInfo();
    Integer y = area.Top;
    // Text is drawn without filling behind it, which keeps the panel's background.
    canvas->Brush()->SetStyle(bsClear);
    // Draws one line at y and moves y down, so the order of the calls is the order on the panel.
    // The label gets a fixed column and the value the rest.
    auto row = [&](const UnicodeString& label, const UnicodeString& value) {
        canvas->Font()->SetStyle(TFontStyles{fsBold});
        canvas->Font()->SetColor(clBlack);
        TRect l(area.Left, y, area.Left + labelWidth, y + rowHeight);
        UnicodeString text = label;
        canvas->TextRect(l, text, TTextFormat{tfSingleLine, tfEndEllipsis});
        canvas->Font()->SetStyle(TFontStyles{});
        TRect v(area.Left + labelWidth, y, area.Right, y + rowHeight);
        text = value;
        canvas->TextRect(v, text, TTextFormat{tfSingleLine, tfEndEllipsis});
        y += rowHeight;
    };
    // A line one pixel high in the middle of an otherwise empty row, fading out at half the width.
    // It moves y on like a row.
    auto separator = [&] {
        const Integer middle = y + rowHeight / 2;
        acDrawGradientHorizontal(canvas->Handle(),
                                 TRect(area.Left, middle, area.Left + area.Width() / 2, middle + 1),
                                 TColor(0xC0C0C0), clWhite);
        y += rowHeight;
    };
    row(RowLabel(103, u"Title:"), info->GetTitle());
    row(RowLabel(102, u"Artist:"), info->GetArtist());
    row(RowLabel(100, u"Album:"), info->GetAlbum());
    row(RowLabel(105, u"Genre:"), info->GetGenre());
    row(RowLabel(107, u"Year:"), info->GetDate());
    separator();
    row(RowLabel(42, u"Format:"), editor->GetFileFormat());
    row(RowLabel(115, u"Duration:"),
        TVUXTimeFormat::Format(Int64(info->StreamInfo().Duration),
                               TVUXFormatTimeParts{ftpSeconds, ftpMinutes, ftpHours}));
    row(RowLabel(39, u"Quality:"), editor->GetQualityString());
    row(RowLabel(64, u"File size:"), editor->GetFileSizeString());
    row(u"ReplayGain", GainText(info->GetTrackGain()) + u" / " + GainText(info->GetAlbumGain()));
    // The same condition shows or hides the rating control when the page is loaded, so the rows
    // and the control appear together.
    if (controller_->GetStatisticsValid()) {
        const TZOLVFileStatistics& s = controller_->GetStatistics();
        separator();
        row(RowLabel(127, u"Play count:"), IntToStr(Int64(s.PlayCount)));
        row(RowLabel(117, u"Added:"), StatisticsDate(s.AddingDate));
        row(RowLabel(118, u"Last played:"), StatisticsDate(s.LastPlayDate));
        // Placed before the row is drawn, because row() moves y on. The row's value is empty,
        // since the control stands in its place.
        mcMark->SetBounds(area.Left + labelWidth, y, 0, 0);
        row(RowLabel(85, u"Rating mark:"), UnicodeString());
        // The stored rating is multiplied up to a scale of five: 0.8 gives "4.00 / 5.00".
        UnicodeString rating = FormatFloat(u"0.00", s.Rating * 5);
        // FormatFloat may use the system's decimal comma; it is turned into a point to match the
        // "5.00" beside it.
        for (auto& c : rating)
            if (c == u',') c = u'.';
        row(RowLabel(119, u"Rating:"), rating + u" / 5.00");
    }
}

void TZOLVQTEFrame::ChangeScale(Integer m, Integer d) {
    // Initialize takes this height as the lower limit, so it has to follow the window's scale: 540
    // scaled by 144 / 96 becomes 810. The tests leave it alone when nothing changes or the divisor
    // is 0.
    if (m != d && d != 0) designedHeight_ = MulDiv(designedHeight_, m, d);
    TVUXLocalizableForm::ChangeScale(m, d);
}

void TZOLVQTEFrame::DoShow() {
    TVUXLocalizableForm::DoShow();
    // The preview panel could not be sized as long as it had no window, so the active page updates
    // its state once more here.
    if (TZOLVQuickTagEditorCustomPage* page = controller_->GetActivePage()) page->UpdateState();
}

void TZOLVQTEFrame::DoClose(TCloseAction& action) {
    TVUXLocalizableForm::DoClose(action);
    // Set after the base call, so closing frees the window whatever that call chose.
    action = caFree;
    // Emptied at once, not when the window is destroyed, so a call made in between gets a new
    // dialog and not the one that is closing.
    if (DialogSlot() == this) DialogSlot() = nullptr;
}

// --- The one dialog ---------------------------------------------------------------------------

TZOLVQTEFrame* QuickTagEditorDialog() {
    return DialogSlot();
}

// Opens the dialog for the files, or reuses the open one. The list is copied into the controller's
// own, so the caller keeps its list, which must not be the controller's: that one is cleared
// before the copying.
void QuickTagEditorExecute(TVUXStringList* files, IUnknown* owner, bool multiple, Integer fileIndex) {
    if (!files || files->GetCount() == 0) {
        // No files means the dialog should go. Deleting a null pointer does nothing, so this also
        // holds when none is open.
        delete DialogSlot();
        DialogSlot() = nullptr;
        return;
    }
    // Created without an owner: it is freed when it closes, or by the branch above.
    if (!DialogSlot()) DialogSlot() = rtl::New<TZOLVQTEFrame>(static_cast<TComponent*>(nullptr));
    TZOLVQTEFrame* dialog = DialogSlot();
    // Comes before the list is filled, because a change of mode rebuilds the engine's pages and
    // starts the file index over.
    dialog->Initialize(owner, multiple);
    TVUXStringList* list = dialog->Controller()->Files();
    list->Clear();
    for (Integer i = 0; i < files->GetCount(); ++i)
        list->Add(files->GetString(i), files->GetObject(i));
    // Needs the complete list, as the index refers to it and the enabled state of the previous and
    // next buttons depends on it.
    dialog->Controller()->FileLoad(fileIndex);
    dialog->ShowAndActivate();
}
