/*
 * Runs a two-line drop-down combo with its caption above, the selected view below and that view's
 * glyph at the left. The item collection reports back to the combo, so a changed item repaints it
 * and a removed item is dropped from the selection. Opening the combo builds a popup whose rows
 * point at the items; a left click there passes through ListClick to PickItem, which sets the
 * selection and fires OnChange before the popup closes.
 */
#include "tools/library/mediagrid/ZOLVMediaGridUtils.h"

#include "platform/gdi/Gdi.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.Classes.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVMediaGridGroupComboItem)
ZOLV_CLASS_IMPL(TZOLVMediaGridGroupComboItems)
ZOLV_CLASS_IMPL(TZOLVMediaGridGroupComboForm)
ZOLV_CLASS_IMPL(TZOLVMediaGridGroupCombo)

// --- Items ----------------------------------------------------------------------------------------

TZOLVMediaGridGroupComboItem::TZOLVMediaGridGroupComboItem(TCollection* collection)
    : TCollectionItem(collection), glyph_(std::make_unique<TVUXBitmap>()) {}

TZOLVMediaGridGroupComboItem::~TZOLVMediaGridGroupComboItem() = default;

// Data is copied as a bare pointer, so both items then stand for the same view, while the pixels
// are duplicated by SetGlyph. A null source or one of another type goes to the base class.
void TZOLVMediaGridGroupComboItem::Assign(TPersistent* source) {
    if (auto* other = dynamic_cast<TZOLVMediaGridGroupComboItem*>(source)) {
        caption_ = other->caption_;
        Data = other->Data;
        SetGlyph(other->glyph_.get());
        return;
    }
    TCollectionItem::Assign(source);
}

void TZOLVMediaGridGroupComboItem::SetCaption(const UnicodeString& value) {
    caption_ = value;
    Changed(false);
}

void TZOLVMediaGridGroupComboItem::SetGlyph(const TVUXBitmap* value) {
    // Starting from a fresh bitmap drops the old pixels and keeps glyph_ non-null even for a null
    // or empty value, which Paint relies on. Taking over the pixel format keeps a 32-bit glyph on
    // Paint's alpha-blending path.
    glyph_ = std::make_unique<TVUXBitmap>();
    if (value && !value->Empty()) {
        glyph_->SetPixelFormat(value->PixelFormat());
        glyph_->SetSize(value->Width(), value->Height());
        acBitBlt(glyph_->Canvas(), *value, TPoint(0, 0));
    }
    Changed(false);
}

TZOLVMediaGridGroupComboItems::TZOLVMediaGridGroupComboItems(TZOLVMediaGridGroupCombo* combo)
    : TCollection(TZOLVMediaGridGroupComboItem::ClassId()), combo_(combo) {}

TZOLVMediaGridGroupComboItems::~TZOLVMediaGridGroupComboItems() {
    // Notify still reaches this class while the items go.
    Clear();
}

TZOLVMediaGridGroupComboItem* TZOLVMediaGridGroupComboItems::AddItem(TZOLVMediaGridGroupComboItems* items,
                                                                     const UnicodeString& caption,
                                                                     const TVUXBitmap* glyph, void* data) {
    // The cast holds because the collection is constructed with this item class.
    auto* item = static_cast<TZOLVMediaGridGroupComboItem*>(items->Add());
    item->Data = data;
    item->SetCaption(caption);
    item->SetGlyph(glyph);
    return item;
}

// The first match wins when several items share the data, and null finds the first item without
// data.
TZOLVMediaGridGroupComboItem* TZOLVMediaGridGroupComboItems::FindByData(TZOLVMediaGridGroupComboItems* items,
                                                                        const void* data) {
    for (Integer i = 0; i < items->Count(); ++i)
        if (items->GetItem(i)->Data == data) return items->GetItem(i);
    return nullptr;
}

void TZOLVMediaGridGroupComboItems::Update(TCollectionItem*) {
    if (combo_) combo_->Invalidate();
}

void TZOLVMediaGridGroupComboItems::Notify(TCollectionItem* item, TCollectionNotification action) {
    // Every action except cnAdded counts as a removal. A second notice for the same item does no
    // harm, because the selection is already null by then.
    if (combo_ && action != cnAdded) combo_->ItemRemoved(static_cast<TZOLVMediaGridGroupComboItem*>(item));
}

// --- Drop-down ------------------------------------------------------------------------------------

TZOLVMediaGridGroupComboForm::TZOLVMediaGridGroupComboForm(TZOLVMediaGridGroupCombo* combo)
    : TVUXCustomPopupForm(static_cast<TComponent*>(nullptr)), combo_(combo),
      list_(rtl::New<TVUXListView>(static_cast<TComponent*>(this))) {
    list_->SetParent(this);
    list_->SetAlign(alClient);
    list_->OptionsView()->SetCells({});
    list_->GetOptionsColumns()->SetVisible(false);
    list_->OptionsView()->HotTrackSelection = true;
    list_->SetStyleSource(combo->GetActualStyleSource());
    list_->OnMouseUp = TMouseEvent(this, &TZOLVMediaGridGroupComboForm::ListClick);
    list_->BeginUpdate();
    // A combo 200 wide gives a column of 176; below 64 the column stays at 40.
    list_->AddColumn(UnicodeString(), std::max(combo->Width() - 24, 40));
    for (Integer i = 0; i < combo->Items()->Count(); ++i) {
        TZOLVMediaGridGroupComboItem* item = combo->Items()->GetItem(i);
        TVUXListViewItem* row = list_->Add({item->Caption()});
        // ListClick casts this pointer back to the item, so the row needs no lookup by caption.
        row->Data = item;
        if (item == combo->Selected()) {
            list_->SetFocusedItem(row, true);
            list_->Select(row, true);
        }
    }
    list_->EndUpdate();
    SetBounds(0, 0, combo->Width(),
              DropDownHeight(combo->Items()->Count(), list_->OptionsContent()->ItemHeight()));
}

Integer TZOLVMediaGridGroupComboForm::DropDownHeight(Integer count, Integer itemHeight) {
    // With rows 20 high, 3 items give 64 and 12 items give 8 * 20 + 4 = 164; a zero or negative
    // count leaves just the 4.
    return std::min(MaxRows, std::max(count, 0)) * itemHeight + 4;
}

void TZOLVMediaGridGroupComboForm::ListClick(TObject*, TMouseButton button, TShiftState, Integer x,
                                             Integer y) {
    if (button != mbLeft) return;
    TVUXListViewHitTestInfo info;
    const Integer index = list_->ViewInfo()->ItemIndexAtPoint(x, y, info);
    TVUXListViewItem* row = list_->Items()->GetItem(index);
    // A click that hits no row, or a row that is not selected, leaves the popup open and the combo
    // unchanged.
    if (!row || !row->GetSelected()) return;
    // The handler may free the drop-down (the popup clears its links when it goes).
    TVUXObjectLink* link = ObjectLinks()->AddObjectLink(this);
    combo_->PickItem(static_cast<TZOLVMediaGridGroupComboItem*>(row->Data));
    const bool alive = link->Object() != nullptr;
    // The link is held by ObjectLinks() and not by the form, so it has to be removed even when the
    // form is gone. From here on only the local alive flag decides whether members may be touched.
    ObjectLinks()->RemoveObjectLink(link);
    if (alive) PopupClose();
}

// --- Combo ----------------------------------------------------------------------------------------

TZOLVMediaGridGroupCombo::TZOLVMediaGridGroupCombo(TComponent* owner)
    : TVUXCustomDropDown(owner), items_(std::make_unique<TZOLVMediaGridGroupComboItems>(this)) {
    SetColor(clWindow);
    // Two lines: the caption and the selected view.
    SetAutoHeight(false);
}

TZOLVMediaGridGroupCombo::~TZOLVMediaGridGroupCombo() {
    // With the selection already null, ItemRemoved matches nothing while the items go. They are
    // released here in the body because their notices still call into the combo.
    selected_ = nullptr;
    items_.reset();
}

void TZOLVMediaGridGroupCombo::SetCaption(const UnicodeString& value) {
    caption_ = value;
    Invalidate();
}

// OnChange does not fire here, so code can set the selection without triggering the handler. The
// item should belong to this combo's Items(), as only their removal resets the pointer.
void TZOLVMediaGridGroupCombo::SetSelected(TZOLVMediaGridGroupComboItem* item) {
    if (item == selected_) return;
    selected_ = item;
    Invalidate();
}

void TZOLVMediaGridGroupCombo::PickItem(TZOLVMediaGridGroupComboItem* item) {
    SetSelected(item);
    // Fires even when the picked item was already selected.
    if (OnChange) OnChange(this);
}

void TZOLVMediaGridGroupCombo::ItemRemoved(TZOLVMediaGridGroupComboItem* item) {
    if (item == selected_) SetSelected(nullptr);
}

void TZOLVMediaGridGroupCombo::CalculateContent(const TRect& r) {
    TVUXCustomDropDown::CalculateContent(r);
    // Two lines (caption and view) use the whole content height, not the edit's one line.
    const TRect text(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    // The glyph area is a square as wide as the content is high. For r = (0, 0, 200, 44) it spans
    // 2 to 42 in both directions, and the text runs from 47 to 198.
    glyphRect_ = TRect(text.Left, text.Top, text.Left + text.Height(), text.Bottom);
    textRect_ = TRect(glyphRect_.Right + 5, text.Top, text.Right, text.Bottom);
}

TVUXCustomPopupForm* TZOLVMediaGridGroupCombo::CreateDropDownWindow() {
    return rtl::New<TZOLVMediaGridGroupComboForm>(this);
}

void TZOLVMediaGridGroupCombo::Paint() {
    TVUXCustomDropDown::Paint();
    HDC dc = Canvas()->Handle();
    // One fill covers the glyph, the gap and both text lines, over whatever the base class painted
    // there.
    acFillRect(dc, TRect(glyphRect_.Left, glyphRect_.Top, textRect_.Right, textRect_.Bottom), Color());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(Style()->GetTextColor(Enabled())));
    const Integer middle = (textRect_.Top + textRect_.Bottom) / 2;
    TFont bold;
    bold.Assign(Font());
    bold.SetStyle({fsBold});
    HGDIOBJ old = SelectObject(dc, bold.Handle());
    WideTextDraw(dc, caption_, TRect(textRect_.Left, textRect_.Top, textRect_.Right, middle), taLeftJustify,
                 taVerticalCenter, true);
    SelectObject(dc, Font()->Handle());
    if (selected_)
        WideTextDraw(dc, selected_->Caption(),
                     TRect(textRect_.Left, middle, textRect_.Right, textRect_.Bottom), taLeftJustify,
                     taVerticalCenter, true);
    // The old font goes back before the early return below and before bold is destroyed, so the
    // device context is not left holding a deleted font.
    SelectObject(dc, old);
    if (!selected_ || selected_->Glyph()->Empty()) return;
    const TVUXBitmap& glyph = *selected_->Glyph();
    // Centres the glyph without scaling: a 32-pixel glyph in a 40-pixel square is inset by 4, and
    // a larger one overhangs evenly.
    const TPoint at(glyphRect_.Left + (glyphRect_.Width() - glyph.Width()) / 2,
                    glyphRect_.Top + (glyphRect_.Height() - glyph.Height()) / 2);
    if (glyph.PixelFormat() == pf32bit)
        acAlphaBlend(dc, glyph, TRect(at.X, at.Y, at.X + glyph.Width(), at.Y + glyph.Height()), 255, true);
    else
        acBitBlt(dc, glyph, at);
}
