/*
 * Lets the user search the active playlist as they type and switch playlists from a combo-like
 * box. Typing in the search edit starts a fresh scan, while Up, Down or an outside call to
 * SearchContinue moves on from the last hit; both paths end in SearchNext, which moves the
 * playlist cursor. The box paints the active playlist's name, listens to the playlist controller
 * for repaints, and on a left click builds a popup list whose pick handler activates the chosen
 * playlist. The popup borrows its font and colours from the box's resources object, so that object
 * must outlive it.
 */
#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/win/WinInput.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Localizations.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TRUKSearchEdit)
ZOLV_PUBLISHED(TRUKPlaylistBoxPopupResources,
               rtl::Prop(u"Font", &TRUKPlaylistBoxPopupResources::Font,
                         &TRUKPlaylistBoxPopupResources::SetFont),
               rtl::Prop(u"ColorBackground", &TRUKPlaylistBoxPopupResources::ColorBackground,
                         &TRUKPlaylistBoxPopupResources::SetColorBackground)
                   .Default(TColor(0xFFFFFF)),
               rtl::Prop(u"ColorBorder", &TRUKPlaylistBoxPopupResources::ColorBorder,
                         &TRUKPlaylistBoxPopupResources::SetColorBorder)
                   .Default(TColor(0)),
               rtl::Prop(u"ColorSelection", &TRUKPlaylistBoxPopupResources::ColorSelection,
                         &TRUKPlaylistBoxPopupResources::SetColorSelection)
                   .Default(TColor(0x9FD5FF)),
               rtl::Prop(u"ColorSelectionHot", &TRUKPlaylistBoxPopupResources::ColorSelectionHot,
                         &TRUKPlaylistBoxPopupResources::SetColorSelectionHot)
                   .Default(TColor(0xFFD9C4)))
ZOLV_CLASS_IMPL(TRUKPlaylistBoxDropDownForm)
ZOLV_PUBLISHED(TRUKPlaylistBox, rtl::Prop(u"Font", &TRUKPlaylistBox::Font, &TRUKPlaylistBox::SetFont),
               rtl::Prop(u"PopupResources", &TRUKPlaylistBox::PopupResources,
                         &TRUKPlaylistBox::SetPopupResources),
               rtl::Prop(u"TextAlign", &TRUKPlaylistBox::TextAlign, &TRUKPlaylistBox::SetTextAlign)
                   .Default(taLeftJustify))
ZOLV_REGISTER_CLASS(TRUKPlaylistBox)

Cardinal RUKMessageSetFocusToPlaylist() {
    // The id is cached only once it is non-zero. A call made before the core or its dispatcher
    // exists returns 0 and leaves the next call to try again.
    static Cardinal id = 0;
    if (id == 0)
        if (TZOLVCore* core = TZOLVCore::Core())
            if (IZOLVServiceMessageDispatcher* d = core->MessageDispatcher())
                id = d->New(u"RUK:SetFocusToPlaylist");
    return id;
}

// ---- Search edit

TRUKSearchEdit::TRUKSearchEdit(TComponent* owner) : TRUKEdit(owner) {
    SetStyles(TRUKControlStyles{csCanFocus, csSingleton});
}

void TRUKSearchEdit::BeforeReading() {
    SetVisible(true);
    SetColor(clBtnFace);
    SetSelectionColor(clHighlight);
    SetSelectionTextColor(clHighlightText);
    SetTextAlign(taLeftJustify);
    SetPopupMenu(nullptr);
    Bindings()->LinksClear();
}

// Raises programmaticChange_ around SetText so that TextChanged does not take the new text for
// typing and start a search. It is a counter rather than a flag, so nested calls stay silent until
// the outermost one ends, and the catch block keeps it balanced when SetText throws.
void TRUKSearchEdit::SetTextSilently(const UnicodeString& text) {
    ++programmaticChange_;
    try {
        SetText(text);
    } catch (...) {
        --programmaticChange_;
        throw;
    }
    --programmaticChange_;
}

void TRUKSearchEdit::Changed(TRUKControlChanges changes) {
    TRUKEdit::Changed(changes);
    // Gaining or losing the focus empties the field; that is no search of its own.
    if (changes.Contains(sobFocus)) SetTextSilently(UnicodeString());
}

UnicodeString TRUKSearchEdit::GetTextHint() {
    return LangGetActionHint(u"QuickSearch");
}

// Up and Down are used up here for stepping through hits and do not reach the base edit. Escape
// hands the focus to the playlist and forgets the search text, so a later SearchContinue from
// outside the field just focuses it instead of repeating the old search.
void TRUKSearchEdit::KeyDown(Word& key, TShiftState shift) {
    switch (key) {
    case VK_ESCAPE:
        CoreSend(RUKMessageSetFocusToPlaylist(), 0, nullptr);
        lastSearchText_.clear();
        break;
    case VK_UP:
        SearchContinue(false);
        break;
    case VK_DOWN:
        SearchContinue(true);
        break;
    default:
        TRUKEdit::KeyDown(key, shift);
        break;
    }
}

void TRUKSearchEdit::TextChanged() {
    TRUKEdit::TextChanged();
    if (GetFocused() && programmaticChange_ == 0) SearchStart();
}

// Takes the typed text as the new search and rewinds to before the first item, so each edit of the
// text looks from the top again. With the text deleted there is nothing to find, and the cursor
// goes back to the playing item.
void TRUKSearchEdit::SearchStart() {
    storage_ = PlaylistController()->GetActiveStorage();
    lastSearchText_ = Text();
    InitializeParams(true);
    if (!lastSearchText_.empty())
        SearchContinue(true);
    else if (storage_)
        PlaylistController()->SetCursorTo(storage_->GetPlayingItem());
}

// With the focus in the field this steps to the next hit, or starts a search if none is
// remembered. Without it, the field is focused and refilled first, and the search goes on from the
// item focused in the playlist.
void TRUKSearchEdit::SearchContinue(bool forward) {
    if (GetFocused()) {
        if (!lastSearchText_.empty())
            SearchNext(forward);
        else
            SearchStart();
        return;
    }
    // Gaining the focus empties the field through Changed, so the text has to be put back after
    // this call. lastSearchText_ is not touched by that and still holds it.
    SetFocused(true);
    if (lastSearchText_.empty()) return;
    SetTextSilently(lastSearchText_);
    SelectAll();
    // Must come before the position is set, because a change of playlist makes SetStorage reset
    // searchPosition_.
    SetStorage(PlaylistController()->GetActiveStorage());
    if (storage_) {
        TZOLVPlaylistStorageFocusedObjectInfo info;
        storage_->GetFocusedObjectInfo(info);
        // With no focused item, -1 makes a forward search begin at item 0. A backward one finds
        // nothing to scan in its first pass and wraps to the last item in the second.
        searchPosition_ = info.FirstItem ? info.FirstItemAbsoluteIndex : -1;
    }
    SearchNext(forward);
}

// Scans from searchPosition_ in the given direction and stops at the first match. With 5 items and
// the position at 3, a forward search tests item 4, then clears the focused object, rewinds to -1
// and tests 0 to 4. If that fails too, restart_ stays set, so the next call begins at the end its
// own direction calls for.
void TRUKSearchEdit::SearchNext(bool forward) {
    const TVUXStringMask mask(lastSearchText_);
    SetStorage(PlaylistController()->GetActiveStorage());
    if (!storage_ || mask.IsEmpty()) return;
    // A group title counts only for the group's first item; otherwise each track in a matching
    // group would be a hit of its own.
    auto matches = [&](TZOLVPlaylistItem* entry) {
        if (TZOLVPlaylistGroup* group = entry->GetGroup();
            group && entry->GetIsFirstInGroup() && mask.Compare(group->GetTitle()))
            return true;
        return mask.Compare(entry->GetFileName()) || mask.Compare(entry->GetMainLineText()) ||
               mask.Compare(entry->GetSecondaryLineText());
    };
    // Two passes at most: the second starts again from the other end, so the search wraps once.
    for (int pass = 0; pass < 2; ++pass) {
        if (restart_) InitializeParams(forward);
        const Integer count = storage_->GetItemsCount();
        if (forward) {
            for (Integer i = std::max(searchPosition_ + 1, 0); i < count; ++i) {
                // Stored before the test, so after a hit the next call starts one item further on
                // instead of finding the same one again.
                searchPosition_ = i;
                if (matches(storage_->GetItem(i)))
                    return PlaylistController()->SetCursorTo(storage_->GetItem(i));
            }
        } else {
            // Capping at count - 1 keeps the index valid when the playlist has shrunk since the
            // last search.
            for (Integer i = std::min(searchPosition_ - 1, count - 1); i >= 0; --i) {
                searchPosition_ = i;
                if (matches(storage_->GetItem(i)))
                    return PlaylistController()->SetCursorTo(storage_->GetItem(i));
            }
        }
        storage_->SetFocusedObject(nullptr);
        restart_ = true;
    }
}

// A position means nothing in another playlist, so switching rewinds the search; the same playlist
// keeps its place.
void TRUKSearchEdit::SetStorage(TZOLVPlaylistStorage* playlist) {
    if (playlist == storage_) return;
    storage_ = playlist;
    InitializeParams(true);
}

// Puts the position just outside the list, at -1 for forward or at the item count for backward, so
// that the first step lands on an end item.
void TRUKSearchEdit::InitializeParams(bool forward) {
    searchPosition_ = forward || !storage_ ? -1 : storage_->GetItemsCount();
    restart_ = false;
}

// ---- Playlist box

TRUKPlaylistBoxPopupResources::TRUKPlaylistBoxPopupResources() : font_(std::make_unique<TRUKFont>()) {}

TRUKPlaylistBoxPopupResources::~TRUKPlaylistBoxPopupResources() = default;

// Copies the font's contents, so the two objects never share a font. Sources of another type go to
// the base class.
void TRUKPlaylistBoxPopupResources::Assign(TPersistent* source) {
    if (auto* other = rtl::As<TRUKPlaylistBoxPopupResources>(source)) {
        font_->Assign(other->font_.get());
        colors_ = other->colors_;
        return;
    }
    TPersistent::Assign(source);
}

void TRUKPlaylistBoxPopupResources::SetFont(TRUKFont* value) {
    if (value) font_->Assign(value);
}

// Font heights may be negative, hence the abs: -11 gives 17 pixels, while -8 would give 14 and is
// raised to 16.
Integer TRUKPlaylistBoxListView::RowHeight() const {
    return Resources ? std::max<Integer>(16, std::abs(Resources->Font()->Height()) + 6) : 18;
}

// Returns -1 outside the rows. The y >= 2 test is needed because integer division rounds toward
// zero: y = 1 would otherwise give (1 - 2) / 18 = 0 and hit the top row.
Integer TRUKPlaylistBoxListView::RowAt(Integer y) const {
    const Integer row = TopRow + (y - 2) / RowHeight();
    return y >= 2 && row >= 0 && row < Integer(Rows.size()) ? row : -1;
}

// Scrolls no further than needed. With a height of 148 and rows of 18, 8 rows fit, so asking for
// row 10 from the top sets TopRow to 10 - 8 + 1 = 3.
void TRUKPlaylistBoxListView::MakeVisible(Integer row) {
    const Integer visible = std::max<Integer>(1, (Height() - 4) / RowHeight());
    if (row < TopRow) TopRow = row;
    if (row >= TopRow + visible) TopRow = row - visible + 1;
    TopRow = std::max<Integer>(0, TopRow);
    Invalidate();
}

void TRUKPlaylistBoxListView::Paint() {
    HDC dc = Canvas()->Handle();
    const TRect client = ClientRect();
    TRUKPlaylistBoxPopupResources fallback;
    TRUKPlaylistBoxPopupResources* res = Resources ? Resources : &fallback;
    acFillRect(dc, client, res->ColorBorder());
    acFillRect(dc, TRect(client.Left + 1, client.Top + 1, client.Right - 1, client.Bottom - 1),
               res->ColorBackground());
    const Integer h = RowHeight();
    for (Integer i = TopRow, y = 2; i < Integer(Rows.size()) && y < client.Bottom - 2; ++i, y += h) {
        const TRect r(2, y, client.Right - 2, y + h);
        // The hot row is tested first, so the selected row shows the hot colour while the mouse is
        // over it.
        if (i == Hot)
            acFillRect(dc, r, res->ColorSelectionHot());
        else if (i == Selected)
            acFillRect(dc, r, res->ColorSelection());
        rukTextDraw(dc, TRect(r.Left + 4, r.Top, r.Right - 4, r.Bottom), Rows[size_t(i)].Caption,
                    *res->Font(), taLeftJustify, taVerticalCenter, true, clDefault);
    }
}

void TRUKPlaylistBoxListView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    const Integer row = RowAt(y);
    if (button == mbLeft && row >= 0 && OnPick) OnPick(Rows[size_t(row)].Data);
}

void TRUKPlaylistBoxListView::MouseMove(TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseMove(shift, x, y);
    const Integer row = RowAt(y);
    if (row != Hot) {
        Hot = row;
        Invalidate();
    }
}

TRUKPlaylistBoxDropDownForm::TRUKPlaylistBoxDropDownForm(TRUKPlaylistBox* box)
    : TVUXCustomPopupForm(nullptr), box_(box) {}

TRUKPlaylistBox::TRUKPlaylistBox(TComponent* owner)
    : TRUKControl(owner), popupResources_(std::make_unique<TRUKPlaylistBoxPopupResources>()) {
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(this));
}

// The controller may be gone by now, so it is looked up with a null check. The close handler is
// detached before the form is destroyed, so that closing cannot call back into a half-destroyed
// box.
TRUKPlaylistBox::~TRUKPlaylistBox() {
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists())
        c->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(this));
    if (dropDown_) dropDown_->OnClosePopup = TNotifyEvent();
    dropDown_.reset();
}

void TRUKPlaylistBox::SetPopupResources(TRUKPlaylistBoxPopupResources* value) {
    // Copies into the existing object rather than replacing it, which keeps the pointer held by an
    // open popup list valid.
    if (value && value != popupResources_.get()) popupResources_->Assign(value);
}

void TRUKPlaylistBox::SetTextAlign(TAlignment value) {
    if (value == textAlign_) return;
    textAlign_ = value;
    Invalidate();
}

void TRUKPlaylistBox::ControllerChanged(TZOLVPlaylistControllerChanges changes) {
    if (changes & pccActiveStorage) Invalidate();
}

void TRUKPlaylistBox::StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                     void* data) {
    (void)playlist, (void)data;
    if (changes & pscName) Invalidate();
}

TRect TRUKPlaylistBox::TextRect() const {
    // The skin draws the arrow in a square at the right end; a centred name keeps the same
    // distance on the left, so it stays in the middle of the box.
    TRect r = GetClientRect();
    // Capping the arrow at half the width keeps a centred rectangle from turning inside out: a 30
    // by 24 box gives 15, leaving an empty width rather than a negative one.
    const Integer arrow = std::min(r.Height(), r.Width() / 2);
    r.Right -= arrow;
    if (textAlign_ == taCenter) r.Left += arrow;
    return r;
}

void TRUKPlaylistBox::Draw(HDC canvas) {
    TRUKControl::Draw(canvas);
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    TZOLVPlaylistStorage* active = c ? c->GetActiveStorage() : nullptr;
    rukTextDraw(canvas, TextRect(), active ? active->GetName() : UnicodeString(), *Font(), textAlign_,
                taVerticalCenter, true, clDefault);
}

void TRUKPlaylistBox::CreateDropDownWindow() {
    // A form closed before is let go only now: it may not free itself in its own handler.
    dropDown_.reset();
    dropDown_.reset(rtl::New<TRUKPlaylistBoxDropDownForm>(this));
    TRUKPlaylistBoxListView* list = dropDown_->List();
    list->Resources = popupResources_.get();
    TZOLVPlaylistController* c = PlaylistController();
    list->Rows.clear();
    for (Integer i = 0; i < c->GetStorageCount(); ++i) {
        TZOLVPlaylistStorage* p = c->GetStorageItem(i);
        list->Rows.push_back({p->GetName(), p});
        if (p == c->GetActiveStorage()) list->Selected = i;
    }
    const Integer rowHeight = list->RowHeight();
    // A minimum, not a width: dropping down under the box gives the list the box's width.
    dropDown_->Constraints()->SetMinWidth(200);
    dropDown_->SetClientWidth(std::max<Integer>(200, GetWidth()));
    // Shows between 1 and 8 rows plus 2 pixels of edge above and below: 20 playlists at 18 pixels
    // give 8 * 18 + 4 = 148.
    dropDown_->SetClientHeight(std::clamp<Integer>(Integer(list->Rows.size()), 1, 8) * rowHeight + 4);
    dropDown_->OnClosePopup = TNotifyEvent(this, &TRUKPlaylistBox::DoDropDownClosed);
    list->OnPick = [this](TZOLVPlaylistStorage* playlist) {
        // The rows hold plain pointers taken when the popup was built, and a playlist may have
        // been removed since. An invalid one is ignored and the popup just closes.
        if (TZOLVPlaylistController* controller = PlaylistControllerIfExists();
            controller && controller->IsValid(playlist))
            controller->SetActiveStorage(playlist);
        if (dropDown_) dropDown_->PopupClose();
    };
    // Comes after the sizing, as MakeVisible works from the list's height.
    if (list->Selected >= 0) list->MakeVisible(list->Selected);
}

void TRUKPlaylistBox::DoDropDownClosed(TObject* sender) {
    (void)sender;
    dropDownOpen_ = false;
}

void TRUKPlaylistBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    if (dropDownOpen_ || button != mbLeft) return;
    CreateDropDownWindow();
    // Set before the popup is shown, so that a close during that call leaves the flag false
    // instead of being overwritten.
    dropDownOpen_ = true;
    dropDown_->PopupUnderControl(GetScreenRect(), ClientToScreen(TPoint(0, 0)), textAlign_);
}

void TRUKPlaylistBox::TextureChanged() {
    TRUKControl::TextureChanged();
    if (!Skin()->GetEmpty()) AdjustToSkin();
}
