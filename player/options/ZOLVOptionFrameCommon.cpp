/*
 * Gives the options pages their common base: methods that create named controls already wired to
 * the page's click handler, a radio group, the macro legend and helpers for spin edits. LoadConfig
 * runs a page's DoLoadConfig with loading_ raised. ControlChanged refreshes the enabled states,
 * stops there during loading, and otherwise asks DoControlChanged whether the page is to be marked
 * as modified. Template edits get the legend twice, as a context menu and behind a button, and
 * both put the macro in through InsertIntoEdit.
 */
#include "player/options/ZOLVOptionFrameCommon.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Menus.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"

#include <algorithm>
#include <memory>

ZOLV_CLASS_IMPL(TZOLVOptionsRadioGroup)
ZOLV_CLASS_IMPL(TZOLVPlayerOptionsFrame)

namespace {

// The menu items' handler, owned by the menu it serves: the item's tag indexes its macros.
class TZOLVMacroLegendClicks : public TComponent {
    ZOLV_CLASS(TZOLVMacroLegendClicks, TComponent)
public:
    using TComponent::TComponent;
    // The position in this vector is the menu item's tag, so macros have to be added in the order
    // the tags are given out.
    std::vector<UnicodeString> Macros;
    std::function<void(const UnicodeString&)> Insert;
    // The sender has to be a menu item, as the cast isn't checked. A tag outside the vector, or an
    // empty Insert, does nothing.
    void Click(TObject* sender) {
        const NativeInt tag = static_cast<TMenuItem*>(sender)->Tag();
        if (Insert && tag >= 0 && tag < NativeInt(Macros.size())) Insert(Macros[std::size_t(tag)]);
    }
};
ZOLV_CLASS_IMPL(TZOLVMacroLegendClicks)

// Puts a macro where the edit's caret is (over its selection): an edit that never had the focus
// has no editor window yet, only its text and the selection it keeps.
void InsertIntoEdit(TVUXEdit* edit, const UnicodeString& macro) {
    const TVUXTextSelection selection = edit->GetSelection();
    UnicodeString text = edit->Text();
    // Start and length are clamped to the text, as the kept selection may not fit it. With
    // "abcdef", start 2 and length 10, the start stays 2 and the length becomes 4, so "%T" gives
    // "ab%T". The start never exceeds the size, so the subtraction for the length can't wrap
    // around.
    const std::size_t start =
        std::min<std::size_t>(std::size_t(std::max<Integer>(selection.Start, 0)), text.size());
    const std::size_t length =
        std::min<std::size_t>(std::size_t(std::max<Integer>(selection.Length, 0)), text.size() - start);
    text.replace(start, length, macro);
    edit->SetText(text);
    // The caret goes behind the macro with nothing selected, so a second macro follows the first
    // instead of replacing it.
    edit->SetSelection(WideMakeSelection(Integer(start + macro.size()), 0));
}

} // namespace

// ---- Messages ----

UnicodeString ZOLVOptionsMsg(Integer number, const char16_t* english) {
    const UnicodeString text = LangGetMsg(number);
    // A message the language has no text for falls back to the English one passed in, so the
    // caller gets a usable string.
    return text.empty() ? UnicodeString(english) : text;
}

// ---- Radio group ----

TZOLVOptionsRadioGroup::TZOLVOptionsRadioGroup(TComponent* owner) : TVUXGroupBox(owner) {}

void TZOLVOptionsRadioGroup::SetItems(const std::vector<UnicodeString>& captions) {
    // The old buttons are destroyed, so pointers to them must not be kept across this call. The
    // new ones start unchecked by this method, and the caller selects one with SetItemIndex.
    for (TVUXRadioBox* b : buttons_)
        rtl::Free(b);
    buttons_.clear();
    Integer y = 22;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto* b = rtl::New<TVUXRadioBox>(static_cast<TComponent*>(this));
        b->SetParent(this);
        // Rows are 22 pixels apart from 22 down, so the third button sits at 66. The width leaves
        // 12 pixels on both sides but doesn't fall below 40 in a narrow group.
        b->SetBounds(12, y, std::max<Integer>(Width() - 24, 40), 20);
        b->SetAnchors({akLeft, akTop, akRight});
        b->SetCaption(captions[i]);
        b->OnClick = TNotifyEvent(this, &TZOLVOptionsRadioGroup::ButtonClick);
        buttons_.push_back(b);
        y += 22;
    }
}

Integer TZOLVOptionsRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->GetChecked()) return Integer(i);
    // No button is checked; SetItemIndex(-1) brings the group to the same state.
    return -1;
}

void TZOLVOptionsRadioGroup::SetItemIndex(Integer index) {
    // The other buttons are cleared before the chosen one is set. An index outside the group
    // matches no button, so all are cleared and none is set.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (Integer(i) != index) buttons_[i]->Part()->SetChecked(false);
    if (index >= 0 && index < Count()) buttons_[std::size_t(index)]->SetChecked(true);
}

void TZOLVOptionsRadioGroup::Localize(const UnicodeString& section) {
    TVUXGroupBox::Localize(section);
    // The captions pass through a string list because the translation works on a list of items.
    // They are put back by position, so the list must keep one line for each button in the same
    // order.
    TStringList captions;
    for (TVUXRadioBox* b : buttons_)
        captions.Add(b->Caption());
    LangApplyToItems(section, &captions);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->SetCaption(captions.Strings(Integer(i)));
}

void TZOLVOptionsRadioGroup::ButtonClick(TObject*) {
    // The group passes itself as the sender, so a page compares the sender with the group and
    // reads ItemIndex, without knowing the single buttons.
    if (OnClick) OnClick(this);
}

// ---- Legend ----

std::vector<TZOLVMacroLegend::TItem> TZOLVMacroLegend::Items() {
    std::vector<TItem> items;
    for (const TZOLVFileInfoFormatterLegendItem& item : FileInfoFormatterLegendItems())
        items.push_back({FileInfoFormatterLegendText(item), item.Caption});
    return items;
}

void TZOLVMacroLegend::Fill(TComponent* owner, TMenuItem* root,
                            const std::function<void(const UnicodeString& macro)>& insert) {
    // The handler's lifetime is the owner's. Both callers pass the menu itself, so the handler the
    // items point to lives as long as they do.
    auto* clicks = rtl::New<TZOLVMacroLegendClicks>(owner);
    clicks->Insert = insert;
    Integer tag = 0;
    for (const TItem& item : Items()) {
        // The macro is stored at the same number the item receives as its tag: the first gets 0,
        // the second 1.
        clicks->Macros.push_back(item.Macro);
        TMenuItemHelper::AddItem(root, item.Caption, TNotifyEvent(clicks, &TZOLVMacroLegendClicks::Click),
                                 tag++);
    }
}

void TZOLVMacroLegend::Popup(TComponent* owner, TControl* control,
                             const std::function<void(const UnicodeString& macro)>& insert) {
    // One menu an owner, kept until the next one: the chosen item runs after the menu's loop.
    constexpr const char16_t* name = u"pmMacroLegend";
    // The previous menu is freed before the new one takes its name, so the owner holds one
    // component of that name and the next search finds the latest menu.
    if (TComponent* previous = owner->FindComponent(name)) rtl::Free(previous);
    auto* menu = rtl::New<TVUXPopup>(owner);
    menu->SetName(name);
    Fill(menu, menu->Items(), insert);
    menu->PopupUnderControl(control, taLeftJustify);
}

// ---- Page base ----

TZOLVPlayerOptionsFrame::TZOLVPlayerOptionsFrame(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner) {}

TZOLVPlayerOptionsFrame::~TZOLVPlayerOptionsFrame() = default;

void TZOLVPlayerOptionsFrame::LoadConfig() {
    ++loading_;
    // The destructor lowers the counter even if DoLoadConfig throws; otherwise the page would stay
    // in loading and ignore the user's changes. A counter instead of a flag lets loads nest.
    struct TDone {
        Integer& Loading;
        ~TDone() { --Loading; }
    } done{loading_};
    DoLoadConfig();
    // Still inside the loading period, so controls touched while states are refreshed don't mark
    // the page as modified.
    UpdateStates();
}

void TZOLVPlayerOptionsFrame::Dispatch(TMessage& message) {
    TZOLVOptionsDialogCustomFrameWindow::Dispatch(message);
    // The base class handles the message first, so the states are worked out after the focus
    // change has been processed.
    if (message.Msg == CM_FOCUSCHANGED) UpdateStates();
}

void TZOLVPlayerOptionsFrame::ControlChanged(TObject* sender) {
    // The states are refreshed during loading too, because which controls are enabled depends on
    // their values whoever set them.
    UpdateStates();
    if (Loading()) return;
    if (DoControlChanged(sender)) Modified();
}

TVUXCategory* TZOLVPlayerOptionsFrame::AddCategory(const char16_t* name, const char16_t* caption,
                                                   Integer height) {
    auto* c = ZOLVOptionsMake<TVUXCategory>(this, this, name, TRect(0, 0, Width(), height));
    c->SetCaption(caption);
    c->SetAlign(alTop);
    // Stacked in the order made: each new one below the last.
    Integer top = 0;
    // The new category's top is the lowest bottom edge among the other top-aligned controls. With
    // heights of 420 and 200 the first starts at 0, the second at 420 and a third at 620. The new
    // one is left out, as its own height would push it down.
    for (Integer i = 0; i < ControlCount(); ++i)
        if (TControl* other = Controls(i); other != c && other->Align() == alTop)
            top = std::max(top, other->Top() + other->Height());
    c->SetTop(top);
    return c;
}

TVUXGroupBox* TZOLVPlayerOptionsFrame::AddGroup(TWinControl* parent, const char16_t* name,
                                                const char16_t* caption, const TRect& r, bool withCheckBox) {
    auto* g = ZOLVOptionsMake<TVUXGroupBox>(this, parent, name, r);
    g->SetCaption(caption);
    if (withCheckBox) {
        g->SetCheckBoxMode(msgcbNormal);
        // Only a group with a check box reports changes; a plain one is just a frame for its
        // controls.
        g->OnCheckBoxStateChanged = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    }
    return g;
}

TVUXCheckBox* TZOLVPlayerOptionsFrame::AddCheck(TWinControl* parent, const char16_t* name,
                                                const char16_t* caption, Integer x, Integer y,
                                                Integer width) {
    // Takes a position and a width instead of a rectangle: x 150, y 20 and width 130 give 150, 20,
    // 280, 40.
    auto* c = ZOLVOptionsMake<TVUXCheckBox>(this, parent, name, TRect(x, y, x + width, y + 20));
    c->SetCaption(caption);
    c->OnClick = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    return c;
}

TZOLVOptionsRadioGroup* TZOLVPlayerOptionsFrame::AddRadio(TWinControl* parent, const char16_t* name,
                                                          const char16_t* caption, const TRect& r,
                                                          const std::vector<UnicodeString>& items) {
    auto* g = ZOLVOptionsMake<TZOLVOptionsRadioGroup>(this, parent, name, r);
    g->SetCaption(caption);
    g->SetItems(items);
    // The items are already made here. The page's handler receives the group as the sender,
    // whichever button was clicked.
    g->OnClick = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    return g;
}

TVUXSpinEdit* TZOLVPlayerOptionsFrame::AddSpin(TWinControl* parent, const char16_t* name, const TRect& r,
                                               Integer min, Integer max, const UnicodeString& displayFormat,
                                               Integer step) {
    auto* e = ZOLVOptionsMake<TVUXSpinEdit>(this, parent, name, r);
    TVUXSpinEditOptionsValue* o = e->OptionsValue();
    o->SetValueType(evtInteger);
    o->SetMinValue(Variant(min));
    o->SetMaxValue(Variant(max));
    o->SetIncCount(Variant(step));
    o->SetAssignedValues({seavIncCount, seavMaxValue, seavMinValue});
    o->SetDisplayFormat(displayFormat);
    // The edit starts at its minimum, a value within its range. This happens before OnChange is
    // connected, so creating the control doesn't call the page's handler.
    e->SetValue(Variant(min));
    e->OnChange = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    return e;
}

TVUXComboBox* TZOLVPlayerOptionsFrame::AddCombo(TWinControl* parent, const char16_t* name, const TRect& r,
                                                const std::vector<UnicodeString>& items) {
    auto* c = ZOLVOptionsMake<TVUXComboBox>(this, parent, name, r);
    c->SetMode(cbmList);
    // The list may be empty for a page that fills it later, as the icon libraries do.
    for (const UnicodeString& item : items)
        c->AddItem(item);
    c->OnSelect = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    return c;
}

TVUXLabel* TZOLVPlayerOptionsFrame::AddLabel(TWinControl* parent, const char16_t* name,
                                             const char16_t* caption, const TRect& r) {
    auto* l = ZOLVOptionsMake<TVUXLabel>(this, parent, name, r);
    l->SetCaption(caption);
    l->SetTransparent(true);
    return l;
}

TVUXLabel* TZOLVPlayerOptionsFrame::AddPreview(TWinControl* parent, const char16_t* name, const TRect& r) {
    TVUXLabel* l = AddLabel(parent, name, u"", r);
    l->Font()->SetColor(TColor(0x808080));
    return l;
}

TVUXEdit* TZOLVPlayerOptionsFrame::AddTemplateEdit(TWinControl* parent, const char16_t* name,
                                                   const TRect& r) {
    auto* e = ZOLVOptionsMake<TVUXEdit>(this, parent, name, r);
    // The legend has to stay the edit's first button, because LegendButtonClick looks for it at
    // index 0.
    TVUXEditButton* legend = e->Buttons()->Add(u"...");
    legend->SetHint(u"Macros");
    legend->OnClick = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::LegendButtonClick);
    e->OnChange = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    auto* menu = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    menu->SetName((UnicodeString(u"pm") + name).c_str());
    // The lambda keeps the bare pointer to the edit, so the edit must still exist when an item of
    // this menu is clicked.
    TZOLVMacroLegend::Fill(menu, menu->Items(),
                           [e](const UnicodeString& macro) { InsertIntoEdit(e, macro); });
    e->SetPopupMenu(menu);
    // LegendButtonClick searches this vector; an edit missing from it would have a button that
    // does nothing.
    templateEdits_.push_back(e);
    return e;
}

void TZOLVPlayerOptionsFrame::LegendButtonClick(TObject* sender) {
    for (TVUXEdit* e : templateEdits_) {
        TVUXEditButton* legend = e->Buttons()->GetItem(0);
        // The click may come from the button object or from the control inside it, so both are
        // compared. A sender that belongs to no template edit is ignored.
        if (sender != legend && sender != legend->SubControl()) continue;
        TZOLVMacroLegend::Popup(this, e, [e](const UnicodeString& macro) { InsertIntoEdit(e, macro); });
        return;
    }
}

TVUXSlider* TZOLVPlayerOptionsFrame::AddSlider(TWinControl* parent, const char16_t* name, const TRect& r,
                                               Integer min, Integer max) {
    auto* s = ZOLVOptionsMake<TVUXSlider>(this, parent, name, r);
    s->SetOrientation(stHorizontal);
    // The range is set before OnChange is connected, so setting it up doesn't reach the page's
    // handler.
    s->Options()->SetValueMin(min);
    s->Options()->SetValueMax(max);
    s->OnChange = TNotifyEvent(this, &TZOLVPlayerOptionsFrame::ClickHandler);
    return s;
}

void TZOLVPlayerOptionsFrame::SelectIndex(TVUXComboBox* box, Integer index) {
    // A stored index that doesn't fit the list clears the selection: with three entries, 2 is
    // accepted and 3 becomes -1.
    box->SetItemIndex(index >= 0 && index < box->Count() ? index : -1);
}

Integer TZOLVPlayerOptionsFrame::SpinValue(TVUXSpinEdit* edit) {
    return edit->Value().AsInteger();
}

void TZOLVPlayerOptionsFrame::LoadSpin(TVUXSpinEdit* edit, Integer value) {
    edit->SetValue(Variant(value));
    // Remembers the value read back from the edit, not the one passed in. If the edit limits a
    // stored 250 to 100, 100 is remembered, and SpinChanged stays false until the user changes it.
    loadedSpins_[edit] = SpinValue(edit);
}

bool TZOLVPlayerOptionsFrame::SpinChanged(TVUXSpinEdit* edit) const {
    const auto it = loadedSpins_.find(edit);
    // An edit that was never given to LoadSpin counts as changed, since there is no earlier value
    // to compare with.
    return it == loadedSpins_.end() || it->second != SpinValue(edit);
}

UnicodeString TZOLVPlayerOptionsFrame::Preview(const UnicodeString& text) {
    return FormatFileInfoPreview(text, false);
}
