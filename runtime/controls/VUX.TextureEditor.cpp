/*
 * Edits a skin picture in a form: frame count, layout, stretch mode, sizing margins and content
 * offsets, beside a preview. Spins and choices raise events whose handlers write into the form's
 * own texture_; InitializeParameters carries the values the other way, with updating_ holding back
 * the write-backs. Whatever replaces the picture (Load, the Load button, Clear) must therefore
 * call InitializeParameters afterwards. The preview keeps no picture of its own: it draws from
 * texture_ and the frame spin at each repaint. Dragging its corner stretches the drawing only,
 * never the texture.
 */
#include "runtime/controls/VUX.TextureEditor.h"

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/Menus.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXTextureEditorSpin)
ZOLV_CLASS_IMPL(TVUXTextureEditorChoice)
ZOLV_CLASS_IMPL(TVUXTextureEditorPreview)
ZOLV_CLASS_IMPL(TVUXTextureEditorDialog)

namespace vuxtextureeditor {

TVUXLabel* MakeLabel(TComponent* owner, TWinControl* parent, Integer x, Integer y,
                     const UnicodeString& text) {
    auto* l = vuxNewControl<TVUXLabel>(owner, parent, {}, TRect(x, y, x + 80, y + 15));
    l->SetCaption(text);
    return l;
}

} // namespace vuxtextureeditor

// ---- Spin ----

TVUXTextureEditorSpin::TVUXTextureEditorSpin(TComponent* owner) : TVUXEdit(owner) {
    SetNumbersOnly(true);
    // The buttons go through SetValue, so a step past a bound stops at the bound.
    Buttons()->Add(u"-")->OnClick = TNotifyEvent(this, &TVUXTextureEditorSpin::DownClick);
    Buttons()->Add(u"+")->OnClick = TNotifyEvent(this, &TVUXTextureEditorSpin::UpClick);
    OnChange = TNotifyEvent(this, &TVUXTextureEditorSpin::TextChanged);
    SetText(IntToStr(value_));
}

// Sets the value from code or the buttons, and unlike typing it also rewrites the text. With a
// range of 1 to 100 and "500" typed, the value is already 100; a click on "+" asks for 101, gets
// 100, and the text becomes "100" with no event.
void TVUXTextureEditorSpin::SetValue(Integer value) {
    value = std::clamp(value, min_, max_);
    if (Text() != IntToStr(value)) {
        // Keeps TextChanged from treating this rewrite as typing, so the new value is stored and
        // reported once, below.
        setting_ = true;
        SetText(IntToStr(value));
        setting_ = false;
    }
    // OnValueChange fires for a real change only; setting the same number again is silent.
    if (value == value_) return;
    value_ = value;
    if (OnValueChange) OnValueChange(this);
}

void TVUXTextureEditorSpin::SetRange(Integer minimum, Integer maximum) {
    min_ = minimum;
    // std::clamp needs its lower bound not above the upper one, so a reversed range shrinks to the
    // minimum alone.
    max_ = std::max(minimum, maximum);
    // Pulls the current value into the new range, which can raise OnValueChange: a value of 5
    // becomes 3 when the maximum drops to 3.
    SetValue(value_);
}

// Follows the typed text. Empty or unreadable text falls back to value_, so clearing the field to
// type a new number changes nothing.
void TVUXTextureEditorSpin::TextChanged(TObject*) {
    if (setting_) return;
    // A number out of range counts as its nearest bound; the typed text stays while typing.
    const Integer v = std::clamp<Integer>(StrToIntDef(WideTrim(Text()), value_), min_, max_);
    if (v == value_) return;
    value_ = v;
    if (OnValueChange) OnValueChange(this);
}

void TVUXTextureEditorSpin::UpClick(TObject*) {
    SetValue(value_ + 1);
}

void TVUXTextureEditorSpin::DownClick(TObject*) {
    SetValue(value_ - 1);
}

// ---- Choice ----

TVUXTextureEditorChoice::TVUXTextureEditorChoice(TComponent* owner) : TVUXButton(owner) {
    OnClick = TNotifyEvent(this, &TVUXTextureEditorChoice::ShowItems);
}

void TVUXTextureEditorChoice::SetItems(const std::vector<UnicodeString>& items) {
    items_ = items;
    // The selection is kept where it still fits, otherwise moved to the nearest entry: with two
    // items, index 5 becomes 1 and -1 becomes 0.
    SetItemIndex(items_.empty() ? -1 : std::clamp<Integer>(index_, 0, Integer(items_.size()) - 1));
}

// Changes the selection silently; an index outside the list means no selection (-1) and an empty
// caption.
void TVUXTextureEditorChoice::SetItemIndex(Integer index) {
    index_ = index >= 0 && index < Integer(items_.size()) ? index : -1;
    SetCaption(index_ >= 0 ? items_[size_t(index_)] : UnicodeString());
}

// The path of a user's pick: it reports through OnSelect, even when the same entry is picked
// again.
void TVUXTextureEditorChoice::Select(Integer index) {
    SetItemIndex(index);
    if (index_ >= 0 && OnSelect) OnSelect(this);
}

void TVUXTextureEditorChoice::ShowItems(TObject*) {
    // Created at the first opening, with this button as its owner, and reused afterwards.
    if (!menu_) menu_ = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    // The entries are rebuilt at each opening, so they follow the present items and the check mark
    // follows index_.
    menu_->Items()->Clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* item = new TMenuItem(menu_);
        item->SetCaption(items_[i]);
        // The tag carries the item's index to ItemClick.
        item->SetTag(NativeInt(i));
        item->SetChecked(Integer(i) == index_);
        item->SetRadioItem(true);
        item->OnClick = TNotifyEvent(this, &TVUXTextureEditorChoice::ItemClick);
        menu_->Items()->Add(item);
    }
    // The menu opens at the button's lower left corner; Popup takes screen coordinates.
    const TPoint p = ClientToScreen(TPoint(0, Height()));
    menu_->Popup(p.X, p.Y);
}

void TVUXTextureEditorChoice::ItemClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) Select(Integer(item->Tag()));
}

void TVUXTextureEditorPreview::Paint() {
    if (OnPaint) OnPaint(this);
}

// ---- Dialog ----

TVUXTextureEditorDialog::TVUXTextureEditorDialog(TComponent* owner)
    : TVUXForm(owner), texture_(std::make_unique<TVUXSkinImage>(
                           [this](TVUXSkinImage* image) { TextureChanged(image); }, icmDrawAndEdit)) {
    using vuxtextureeditor::MakeLabel;
    SetCaption(u"Texture Editor");
    SetBorderStyle(bsSizeToolWin);
    Font()->SetName(u"Tahoma");
    Font()->SetSize(8);
    SetDoubleBuffered(true);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(509, 516);
    // 525 x 550 with the frame this size was designed with (16 x 34): the client stays 509 x 516.
    Constraints()->SetMinWidth(509 + Width() - ClientWidth());
    Constraints()->SetMinHeight(516 + Height() - ClientHeight());
    // The positions below are derived from this client size, so it must be set first. At 509 x 516
    // the button column starts at 509 - 8 - 90 = 411 and the settings strip at 516 - 8 - 122 =
    // 386.
    const Integer w = ClientWidth(), h = ClientHeight();
    const TAnchors all{akLeft, akTop, akRight, akBottom};

    cbOverride = vuxNewControl<TVUXCheckBox>(this, this, {}, TRect(8, 8, w - 8, 25));
    cbOverride->SetCaption(u"Override StyleSource Value");
    cbOverride->SetChecked(true);
    cbOverride->SetAnchors({akLeft, akTop, akRight});

    // The right column of buttons.
    const Integer bx = w - 8 - 90;
    btnOk = vuxNewControl<TVUXButton>(this, this, {}, TRect(bx, 33, bx + 90, 58));
    btnOk->SetCaption(u"OK");
    btnOk->SetDefault(true);
    btnOk->SetModalResult(mrOk);
    btnCancel = vuxNewControl<TVUXButton>(this, this, {}, TRect(bx, 64, bx + 90, 89));
    btnCancel->SetCaption(u"Cancel");
    btnCancel->SetModalResult(mrCancel);
    btnLoad = vuxNewControl<TVUXButton>(this, this, {}, TRect(bx, 101, bx + 90, 126));
    btnLoad->SetCaption(u"Load");
    btnLoad->OnClick = TNotifyEvent(this, &TVUXTextureEditorDialog::btnLoadClick);
    btnSave = vuxNewControl<TVUXButton>(this, this, {}, TRect(bx, 132, bx + 90, 157));
    btnSave->SetCaption(u"Save");
    btnSave->OnClick = TNotifyEvent(this, &TVUXTextureEditorDialog::btnSaveClick);
    btnClear = vuxNewControl<TVUXButton>(this, this, {}, TRect(bx, 163, bx + 90, 188));
    btnClear->SetCaption(u"Clear");
    btnClear->OnClick = TNotifyEvent(this, &TVUXTextureEditorDialog::btnClearClick);
    for (TVUXButton* b : {btnOk, btnCancel, btnLoad, btnSave, btnClear})
        b->SetAnchors({akTop, akRight});

    // The bottom strip of settings.
    const Integer sy = h - 8 - 122;
    pnlSettings = vuxNewControl<TVUXPanel>(this, this, {}, TRect(8, sy, w - 8, h - 8));
    pnlSettings->SetBorders(TVUXBorders());
    pnlSettings->SetAnchors({akLeft, akRight, akBottom});
    // Three equal boxes with two gaps of 6: a panel 493 wide gives (493 - 12) / 3 = 160, so the
    // boxes start at 0, 166 and 332.
    const Integer gw = (pnlSettings->Width() - 12) / 3;
    gbFrames = vuxNewControl<TVUXGroupBox>(this, pnlSettings, {}, TRect(0, 0, gw, 122));
    gbFrames->SetCaption(u" Frames ");
    gbMargins = vuxNewControl<TVUXGroupBox>(this, pnlSettings, {}, TRect(gw + 6, 0, 2 * gw + 6, 122));
    gbMargins->SetCaption(u" Sizing Margins ");
    gbContentOffsets =
        vuxNewControl<TVUXGroupBox>(this, pnlSettings, {}, TRect(2 * gw + 12, 0, 3 * gw + 12, 122));
    gbContentOffsets->SetCaption(u" Content Offsets ");

    Label1 = MakeLabel(this, gbFrames, 8, 25, u"Display Frame:");
    seFrame = AddSpin(gbFrames, 90, 22, 1, 10, TNotifyEvent(this, &TVUXTextureEditorDialog::seFrameChange));
    Label2 = MakeLabel(this, gbFrames, 8, 52, u"Frames Count:");
    seMax = AddSpin(gbFrames, 90, 49, 1, 100, TNotifyEvent(this, &TVUXTextureEditorDialog::seMaxChange));
    seFrame->SetValue(1);
    seMax->SetValue(1);
    cbLayout = vuxNewControl<TVUXTextureEditorChoice>(this, gbFrames, {}, TRect(8, 80, gw - 8, 103));
    // The entries must stay in the order of the layout enumeration, since the index is cast to it
    // and back.
    cbLayout->SetItems({u"Horizontal", u"Vertical"});
    cbLayout->OnSelect = TNotifyEvent(this, &TVUXTextureEditorDialog::cbLayoutSelect);
    AddCross(gbMargins, seMarginTop, seMarginLeft, seMarginRight, seMarginBottom,
             TNotifyEvent(this, &TVUXTextureEditorDialog::seMarginLeftChange));
    AddCross(gbContentOffsets, seContentOffsetTop, seContentOffsetLeft, seContentOffsetRight,
             seContentOffsetBottom, TNotifyEvent(this, &TVUXTextureEditorDialog::seContentOffsetTopChange));

    // The preview in the middle, the stretch mode under it.
    pnlPreview = vuxNewControl<TVUXPanel>(this, this, {}, TRect(8, 33, bx - 8, sy - 8));
    pnlPreview->SetAnchors(all);
    const Integer pw = pnlPreview->Width(), ph = pnlPreview->Height();
    // The 27 pixels left free at the bottom hold the stretch mode button, 25 high, and a gap of 2.
    pbDisplay =
        vuxNewControl<TVUXTextureEditorPreview>(this, pnlPreview, {}, TRect(2, 2, pw - 2, ph - 2 - 27));
    pbDisplay->SetAnchors(all);
    pbDisplay->OnPaint = TNotifyEvent(this, &TVUXTextureEditorDialog::pbDisplayPaint);
    pbDisplay->OnMouseDown = TMouseEvent(this, &TVUXTextureEditorDialog::pbDisplayMouseDown);
    pbDisplay->OnMouseMove = TMouseMoveEvent(this, &TVUXTextureEditorDialog::pbDisplayMouseMove);
    pbDisplay->OnMouseUp = TMouseEvent(this, &TVUXTextureEditorDialog::pbDisplayMouseUp);
    cbStretchMode =
        vuxNewControl<TVUXTextureEditorChoice>(this, pnlPreview, {}, TRect(2, ph - 2 - 25, pw - 2, ph - 2));
    cbStretchMode->SetAnchors({akLeft, akRight, akBottom});
    // As with the layout, the index is the enumeration's value, so the order matters.
    cbStretchMode->SetItems({u"StretchMode: Stretch", u"StretchMode: Tile", u"StretchMode: Center"});
    cbStretchMode->OnSelect = TNotifyEvent(this, &TVUXTextureEditorDialog::cbStretchModeSelect);

    OpenDialog1 = rtl::New<TVUXFileDialog>(static_cast<TComponent*>(this));
    OpenDialog1->SetFilter(u"Bitmap 32|*.bmp;");
    SaveDialog1 = rtl::New<TVUXFileDialog>(static_cast<TComponent*>(this));
    SaveDialog1->SetFilter(u"Bitmap 32|*.bmp;");
    // Comes last because it fills controls that must all exist by now.
    InitializeParameters();
}

TVUXTextureEditorDialog::~TVUXTextureEditorDialog() {
    // The controls go before the picture they paint.
    DestroyComponents();
    texture_.reset();
}

TVUXTextureEditorSpin* TVUXTextureEditorDialog::AddSpin(TWinControl* parent, Integer x, Integer y,
                                                        Integer minimum, Integer maximum,
                                                        const TNotifyEvent& onChange) {
    auto* spin = vuxNewControl<TVUXTextureEditorSpin>(this, parent, {}, TRect(x, y, x + 60, y + 21));
    // The range is set before the handler is attached: clamping the initial value may raise the
    // event, and the caller's pointer to this spin is not assigned yet.
    spin->SetRange(minimum, maximum);
    spin->OnValueChange = onChange;
    return spin;
}

// Lays out four spins as a cross around the middle of the box; in a box 160 wide, left takes 14 to
// 74 and right 86 to 146. They share one handler, which reads all four values together.
void TVUXTextureEditorDialog::AddCross(TWinControl* box, TVUXTextureEditorSpin*& top,
                                       TVUXTextureEditorSpin*& left, TVUXTextureEditorSpin*& right,
                                       TVUXTextureEditorSpin*& bottom, const TNotifyEvent& onChange) {
    const Integer mid = box->Width() / 2;
    top = AddSpin(box, mid - 30, 20, 0, 100, onChange);
    left = AddSpin(box, mid - 66, 51, 0, 100, onChange);
    right = AddSpin(box, mid + 6, 51, 0, 100, onChange);
    bottom = AddSpin(box, mid - 30, 82, 0, 100, onChange);
}

void TVUXTextureEditorDialog::TextureChanged(TVUXSkinImage*) {
    // The texture may report a change while the constructor is still running, before the preview
    // exists.
    if (pbDisplay) pbDisplay->Invalidate();
}

// Takes the image's contents into the form's own texture; later edits go to texture_, not to the
// image given here.
void TVUXTextureEditorDialog::Load(TVUXSkinImage* image) {
    texture_->Assign(image);
    InitializeParameters();
}

void TVUXTextureEditorDialog::InitializeParameters() {
    // Each spin set below raises its event. Without the flag, loading margins 3, 4, 5, 6 over
    // zeros would store 3, 0, 0, 0 after the first spin, since the handler writes all four sides
    // at once.
    updating_ = true;
    // Clears the flag on an exception too; left set, it would make later edits of the spins go
    // nowhere.
    const rtl::ScopeExit done([this] { updating_ = false; });
    seMax->SetValue(texture_->FrameCount());
    seFrame->SetValue(1);
    const TRect& m = texture_->Margins();
    seMarginLeft->SetValue(m.Left);
    seMarginTop->SetValue(m.Top);
    seMarginRight->SetValue(m.Right);
    seMarginBottom->SetValue(m.Bottom);
    const TRect& c = texture_->ContentOffsets();
    seContentOffsetLeft->SetValue(c.Left);
    seContentOffsetTop->SetValue(c.Top);
    seContentOffsetRight->SetValue(c.Right);
    seContentOffsetBottom->SetValue(c.Bottom);
    // SetItemIndex raises no OnSelect, so the choices need no guard in their handlers.
    cbLayout->SetItemIndex(Integer(texture_->Layout()));
    cbStretchMode->SetItemIndex(Integer(texture_->StretchMode()));
}

// The grip is the 6 x 6 square in the lower right corner of the first frame: for a 40 x 30 frame
// at the origin, from (34, 24) to (40, 30).
bool TVUXTextureEditorDialog::CanStartReSize(Integer x, Integer y) const {
    const TRect f = texture_->GetFrameRect(0);
    return TRect(f.Right - 6, f.Bottom - 6, f.Right, f.Bottom).Contains(TPoint(x, y));
}

void TVUXTextureEditorDialog::btnClearClick(TObject*) {
    texture_->Clear();
    InitializeParameters();
}

void TVUXTextureEditorDialog::btnLoadClick(TObject*) {
    if (!OpenDialog1->Execute(false)) return;
    texture_->LoadFromBitmapFile(OpenDialog1->FileName());
    InitializeParameters();
}

void TVUXTextureEditorDialog::btnSaveClick(TObject*) {
    if (!SaveDialog1->Execute(true)) return;
    // The extension is forced to match the format written: "skin.png" is saved as "skin.bmp".
    texture_->SaveToBitmapFile(WideChangeFileExt(SaveDialog1->FileName(), u".bmp"));
}

void TVUXTextureEditorDialog::cbLayoutSelect(TObject*) {
    texture_->SetLayout(TVUXSkinImageLayout(std::clamp<Integer>(cbLayout->ItemIndex(), 0, 1)));
}

void TVUXTextureEditorDialog::cbStretchModeSelect(TObject*) {
    texture_->SetStretchMode(TVUXSkinImageStretch(std::clamp<Integer>(cbStretchMode->ItemIndex(), 0, 2)));
}

void TVUXTextureEditorDialog::seMaxChange(TObject*) {
    // Done even while updating_ is set, because the frame on show must stay within the new count;
    // only the write to the texture is held back.
    seFrame->SetRange(seFrame->MinValue(), seMax->Value());
    if (!updating_) texture_->SetFrameCount(seMax->Value());
}

void TVUXTextureEditorDialog::seFrameChange(TObject*) {
    pbDisplay->Invalidate();
}

void TVUXTextureEditorDialog::seMarginLeftChange(TObject*) {
    if (updating_) return;
    texture_->SetMargins(
        TRect(seMarginLeft->Value(), seMarginTop->Value(), seMarginRight->Value(), seMarginBottom->Value()));
    pbDisplay->Invalidate();
}

void TVUXTextureEditorDialog::seContentOffsetTopChange(TObject*) {
    if (updating_) return;
    // The preview draws no content offsets, so no repaint is asked for here.
    texture_->SetContentOffsets(TRect(seContentOffsetLeft->Value(), seContentOffsetTop->Value(),
                                      seContentOffsetRight->Value(), seContentOffsetBottom->Value()));
}

void TVUXTextureEditorDialog::pbDisplayMouseDown(TObject*, TMouseButton, TShiftState, Integer x, Integer y) {
    resizing_ = CanStartReSize(x, y);
    // The frame on show, not the whole strip: the preview does not jump at the press.
    previewRect_ = TRect(0, 0, texture_->GetFrameWidth(), texture_->GetFrameHeight());
    lastPoint_ = TPoint(x, y);
}

void TVUXTextureEditorDialog::pbDisplayMouseMove(TObject*, TShiftState, Integer x, Integer y) {
    if (resizing_) {
        // Adds the movement since the last event: pressing at (38, 28) on a 40 x 30 frame and
        // moving to (48, 33) gives 50 x 35.
        previewRect_.Right += x - lastPoint_.X;
        previewRect_.Bottom += y - lastPoint_.Y;
        // Without moving the reference point, the next event would add the same distance again.
        lastPoint_ = TPoint(x, y);
        pbDisplay->Invalidate();
        return;
    }
    pbDisplay->SetCursor(CanStartReSize(x, y) ? crSizeNWSE : crDefault);
}

void TVUXTextureEditorDialog::pbDisplayMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
    // From here the paint handler uses the frame's own size again, so the preview springs back.
    resizing_ = false;
    pbDisplay->Invalidate();
}

void TVUXTextureEditorDialog::pbDisplayPaint(TObject*) {
    HDC dc = pbDisplay->Canvas()->Handle();
    const TRect target =
        resizing_ ? previewRect_ : TRect(0, 0, texture_->GetFrameWidth(), texture_->GetFrameHeight());
    // Also covers a drag past the upper left corner, which leaves an empty rectangle.
    if (texture_->GetEmpty() || acRectIsEmpty(target)) return;
    // The spin counts frames from 1, Draw from 0.
    texture_->Draw(dc, target, seFrame->Value() - 1, 255);
    const TRect& m = texture_->Margins();
    if (resizing_ || (m.Left == 0 && m.Top == 0 && m.Right == 0 && m.Bottom == 0)) return;
    const TColor red = TColor(255);
    // The guides are one pixel thick and lie just inside the margins. For a 40 x 30 frame with
    // margins 3, 4, 5, 6 the upright ones are at x = 3 and 40 - 5 - 1 = 34, the level ones at y =
    // 4 and 30 - 6 - 1 = 23.
    acFillRect(dc, TRect(target.Left + m.Left, target.Top, target.Left + m.Left + 1, target.Bottom), red);
    acFillRect(dc, TRect(target.Right - m.Right - 1, target.Top, target.Right - m.Right, target.Bottom), red);
    acFillRect(dc, TRect(target.Left, target.Top + m.Top, target.Right, target.Top + m.Top + 1), red);
    acFillRect(dc, TRect(target.Left, target.Bottom - m.Bottom - 1, target.Right, target.Bottom - m.Bottom),
               red);
}
