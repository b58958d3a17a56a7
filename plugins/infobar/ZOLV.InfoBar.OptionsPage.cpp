/*
 * Builds the settings page of the information bar and carries the settings between its controls
 * and the plug-in's options. The registered page object makes the form and passes on the dialog's
 * notifications: load fills the controls, localize rewrites the captions, and save reads the
 * controls back and stores the options. User edits end in Changed, which reports the page as
 * modified unless a load is running. Fonts and colours have no control that holds them, so they
 * live in a working copy, which the test button also fills and shows. Controls must be built
 * first, then texts and lists, and only then can options be loaded.
 */
#include "plugins/infobar/ZOLV.InfoBar.OptionsPage.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Menus.h"
#include "platform/win/WinUser.h"
#include "plugins/infobar/ZOLV.InfoBar.Plugin.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/apiActions.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVInfoBarOptionsFrame)
ZOLV_CLASS_IMPL(TZOLVInfoBarPluginOptionsFrame)

namespace {

// Splits at each bar and keeps empty parts, so an item's position always matches its index:
// "Left|Right|Centre" gives three items, "Top|" gives "Top" and an empty one, and an empty text
// gives one empty item.
std::vector<UnicodeString> SplitItems(const UnicodeString& text) {
    std::vector<UnicodeString> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find(u'|', start);
        items.push_back(text.substr(start, bar == UnicodeString::npos ? UnicodeString::npos : bar - start));
        if (bar == UnicodeString::npos) return items;
        start = bar + 1;
    }
}

// The legend's choice goes into the edit it was opened for, over the selection.
class TInfoBarEventsHandler : public TInterfacedObject, public IZOLVActionEvent {
    ZOLV_CLASS(TInfoBarEventsHandler, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVActionEvent)
public:
    explicit TInfoBarEventsHandler(TVUXEdit* edit) : edit_(edit) {}
    // The sender is expected to offer the chosen macro as a string; any other sender is ignored.
    // Exceptions are swallowed because the method is noexcept, and one that escaped would end the
    // process.
    void OnExecute(IUnknown* sender) noexcept override {
        try {
            ComPtr<IZOLVString> macro;
            if (!edit_ || !sender || !Supports(sender, macro) || !macro) return;
            // A negative length counts as 0, since the cast to size_t would otherwise turn it into
            // a huge one.
            edit_->SetSelText(
                UnicodeString(macro->GetData(), std::size_t(std::max<int32_t>(macro->GetLength(), 0))));
        } catch (...) {
        }
    }

private:
    TVUXEdit* edit_;
};

} // namespace

ZOLV_CLASS_IMPL(TInfoBarEventsHandler)

TZOLVInfoBarChoosers& InfoBarChoosers() {
    static TZOLVInfoBarChoosers choosers;
    return choosers;
}

// Asks the translation service first and falls back to the English text when the service, the key
// or a non-empty value is missing. A negative part stands for the whole text; otherwise parts
// count from 0, so part 1 of "Top|Bottom" falls back to "Bottom".
UnicodeString InfoBarLang(IZOLVCore* core, const UnicodeString& key, const UnicodeString& english,
                          Integer part) {
    if (ComPtr<IZOLVServiceMUI> mui = InfoBarService<IZOLVServiceMUI>(core)) {
        ComPtr<IZOLVString> k = InfoBarString(core, key), value;
        if (k && mui->GetValuePart(k.Get(), part, value.Out()) == S_OK && value && value->GetLength() > 0)
            return UnicodeString(value->GetData(), std::size_t(value->GetLength()));
    }
    return part < 0 ? english : LangExtractPart(english, part);
}

// --- The page form --------------------------------------------------------------------------

TZOLVInfoBarOptionsFrame::TZOLVInfoBarOptionsFrame(TZOLVInfoBarPluginOptionsFrame* page, HWND parent)
    : TZOLVCustomOptionsFrameForm(parent), page_(page), working_(std::make_unique<TZOLVInfoBarOptions>()) {}

TZOLVInfoBarOptionsFrame::~TZOLVInfoBarOptionsFrame() {
    // The tab is remembered for the next form. The check covers a form that goes away before its
    // controls were built.
    if (pcTabs) LastTab() = pcTabs->ActiveIndex();
    // The bar may show the working copy.
    if (page_ && page_->Plugin()) page_->Plugin()->FreeBar();
}

// The static is shared by all forms of this class, so a page opened again returns to the tab last
// used, for as long as the process runs.
Integer& TZOLVInfoBarOptionsFrame::LastTab() {
    static Integer tab = 0;
    return tab;
}

// The order matters: Build makes the controls that the other calls use without checks, UpdateTexts
// fills the lists, and ApplyModeRules sets the visible pages and the layout.
void TZOLVInfoBarOptionsFrame::AfterConstruction() {
    TZOLVCustomOptionsFrameForm::AfterConstruction();
    SetBounds(Left(), Top(), 470, 485);
    SetColor(TColor(14737379));
    Font()->SetName(u"Tahoma");
    Font()->SetHeight(-11);
    Build();
    UpdateTexts();
    ApplyModeRules();
    // The remembered index is limited to the pages that exist, so it can never select one beyond
    // the last.
    pcTabs->SetActiveIndex(std::clamp<Integer>(LastTab(), 0, pcTabs->GetPageCount() - 1));
}

TVUXCheckBox* TZOLVInfoBarOptionsFrame::AddCheck(TWinControl* parent, const char16_t* name, const TRect& r) {
    auto* c = vuxNewControl<TVUXCheckBox>(this, parent, name, r);
    c->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::Changed);
    return c;
}

TVUXComboBox* TZOLVInfoBarOptionsFrame::AddCombo(TWinControl* parent, const char16_t* name, const TRect& r) {
    auto* c = vuxNewControl<TVUXComboBox>(this, parent, name, r);
    c->SetMode(cbmList);
    c->OnSelect = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::Changed);
    return c;
}

TVUXEdit* TZOLVInfoBarOptionsFrame::AddTemplateEdit(TWinControl* parent, const char16_t* name,
                                                    const TRect& r) {
    auto* e = vuxNewControl<TVUXEdit>(this, parent, name, r);
    // The legend button must stay the first one of the edit, because LegendClick looks it up as
    // item 0.
    e->Buttons()->Add(u"...")->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::LegendClick);
    e->OnChange = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::TemplateChanged);
    e->OnContextPopup = TContextPopupEvent(this, &TZOLVInfoBarOptionsFrame::EditContextPopup);
    return e;
}

// Makes each container before the controls inside it and leaves captions and list items empty for
// UpdateTexts. The rectangles suit a page of 470 by 485; Layout and TabResized later replace those
// that follow the page's size.
void TZOLVInfoBarOptionsFrame::Build() {
    const TNotifyEvent changed(this, &TZOLVInfoBarOptionsFrame::Changed);
    P1 = vuxNewControl<TVUXCategory>(this, this, u"P1");
    P1->SetAlign(alClient);

    GB0 = vuxNewControl<TVUXGroupBox>(this, P1, u"GB0", TRect(8, 30, 462, 440));
    GB0->SetCheckBoxMode(msgcbNormal);
    GB0->OnCheckBoxStateChanged = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::ShowBarChanged);
    RB1 = vuxNewControl<TVUXRadioBox>(this, GB0, u"RB1", TRect(12, 22, 220, 42));
    RB2 = vuxNewControl<TVUXRadioBox>(this, GB0, u"RB2", TRect(228, 22, 440, 42));
    // Both radio boxes share one handler, which reads the mode from RB2 rather than from the
    // sender.
    RB1->OnClick = RB2->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::ModeClick);

    pcTabs = vuxNewControl<TVUXPageControl>(this, GB0, u"pcTabs", TRect(8, 48, 446, 402));
    pcTab1 = pcTabs->AddPage(u"");
    pcTab1->SetName(u"pcTab1");
    pcTab2 = pcTabs->AddPage(u"");
    pcTab2->SetName(u"pcTab2");
    pcTab3 = pcTabs->AddPage(u"");
    pcTab3->SetName(u"pcTab3");
    // The tabs take their size from the page control when it is placed.
    pcTab1->OnResize = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::TabResized);

    // General.
    L3 = vuxNewControl<TVUXLabel>(this, pcTab1, u"L3", TRect(10, 14, 190, 30));
    L3->SetTransparent(true);
    SD = vuxNewControl<TVUXSpinEdit>(this, pcTab1, u"SD", TRect(190, 10, 330, 34));
    TVUXSpinEditOptionsValue* o = SD->OptionsValue();
    o->SetValueType(evtInteger);
    o->SetMinValue(Variant(1000));
    o->SetMaxValue(Variant(30000));
    o->SetIncCount(Variant(50));
    o->SetAssignedValues({seavIncCount, seavMaxValue, seavMinValue});
    o->SetDisplayFormat(u"%s msec");
    SD->SetValue(Variant(5000));
    // Connected after the starting value is set, so that the 5000 is not reported as a user's
    // change.
    SD->OnChange = changed;
    bvlFrame = vuxNewControl<TVUXBevel>(this, pcTab1, u"bvlFrame", TRect(10, 44, 420, 46));
    // Holds the settings that apply only to the bar, so that ApplyModeRules can hide them
    // together. CB6 is placed on the tab itself and therefore stays visible in both modes.
    pnlInfoBar = vuxNewControl<TVUXPanel>(this, pcTab1, u"pnlInfoBar", TRect(10, 54, 420, 144));
    pnlInfoBar->SetBorders(0);
    cbMonitor = AddCombo(pnlInfoBar, u"cbMonitor", TRect(0, 0, 410, 24));
    CB3 = AddCombo(pnlInfoBar, u"CB3", TRect(0, 32, 200, 56));
    CB8 = AddCheck(pnlInfoBar, u"CB8", TRect(0, 66, 410, 86));
    CB6 = AddCheck(pcTab1, u"CB6", TRect(10, 290, 420, 310));

    // Templates.
    lbTemplate = vuxNewControl<TVUXLabel>(this, pcTab2, u"lbTemplate", TRect(10, 10, 420, 26));
    lbTemplate->SetTransparent(true);
    lbTemplate->Font()->SetColor(TColor(0x808080));
    E1 = AddTemplateEdit(pcTab2, u"E1", TRect(10, 34, 420, 58));
    E2 = AddTemplateEdit(pcTab2, u"E2", TRect(10, 66, 420, 90));

    // Appearance.
    GB5 = vuxNewControl<TVUXGroupBox>(this, pcTab3, u"GB5", TRect(8, 6, 424, 140));
    L5 = vuxNewControl<TVUXLabel>(this, GB5, u"L5", TRect(12, 26, 160, 42));
    L5->SetTransparent(true);
    CB2 = AddCombo(GB5, u"CB2", TRect(160, 22, 400, 46));
    btnBackground = vuxNewControl<TVUXButton>(this, GB5, u"btnBackground", TRect(12, 52, 400, 76));
    btnBackground->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::BackgroundClick);
    btnFont1 = vuxNewControl<TVUXButton>(this, GB5, u"btnFont1", TRect(12, 80, 204, 104));
    btnFont2 = vuxNewControl<TVUXButton>(this, GB5, u"btnFont2", TRect(208, 80, 400, 104));
    // Both buttons open the same menu; FontButtonClick records which of them did, and MenuFont
    // reads it back.
    for (TVUXButton* b : {btnFont1, btnFont2}) {
        b->SetKind(sbkDropDown);
        b->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::FontButtonClick);
    }
    CB4 = AddCheck(GB5, u"CB4", TRect(12, 110, 400, 130));
    GB3 = vuxNewControl<TVUXGroupBox>(this, pcTab3, u"GB3", TRect(8, 146, 424, 248));
    Transparentcy = vuxNewControl<TVUXSlider>(this, GB3, u"Transparentcy", TRect(12, 20, 400, 44));
    Transparentcy->SetOrientation(stHorizontal);
    Transparentcy->Options()->SetValueMin(0);
    Transparentcy->Options()->SetValueMax(100);
    Transparentcy->Options()->SetPageSize(10);
    Transparentcy->Options()->SetValueDefault(75);
    Transparentcy->OnChange = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::SliderChanged);
    CB5 = AddCheck(GB3, u"CB5", TRect(12, 50, 400, 70));
    CB7 = AddCheck(GB3, u"CB7", TRect(12, 74, 400, 94));

    B3 = vuxNewControl<TVUXButton>(this, P1, u"B3", TRect(352, 448, 462, 474));
    B3->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::TestClick);

    pmFont = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmFont->SetName(u"pmFont");
    M1 = rtl::New<TMenuItem>(static_cast<TComponent*>(pmFont));
    M1->SetName(u"M1");
    M1->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::FontClick);
    M2 = rtl::New<TMenuItem>(static_cast<TComponent*>(pmFont));
    M2->SetName(u"M2");
    M2->OnClick = TNotifyEvent(this, &TZOLVInfoBarOptionsFrame::ColorClick);
    pmFont->Items()->Add({M1, M2});

    // Without the platform's dialogs there is nothing to pick fonts and colours with.
    btnBackground->SetEnabled(bool(InfoBarChoosers().Color));
    // The menu is worth opening when either dialog exists; its two items are then enabled one by
    // one.
    btnFont1->SetEnabled(InfoBarChoosers().Font || InfoBarChoosers().Color);
    btnFont2->SetEnabled(btnFont1->Enabled());
    M1->SetEnabled(bool(InfoBarChoosers().Font));
    M2->SetEnabled(bool(InfoBarChoosers().Color));
}

// Replaces the items but keeps the selected position, which is read first because clearing the
// list would lose it. With index 3 selected, a new list of four items keeps it, while one of three
// items ends with no selection (-1). A box with nothing selected stays so.
void TZOLVInfoBarOptionsFrame::FillItems(TVUXComboBox* box, const std::vector<UnicodeString>& items) {
    const Integer keep = box->ItemIndex();
    box->Items()->Clear();
    for (const UnicodeString& item : items)
        box->AddItem(item);
    box->SetItemIndex(keep < box->Count() ? keep : -1);
}

// Runs once while the form is set up and again whenever the language changes, so it must leave the
// user's choices alone; FillItems keeps the selections for that reason.
void TZOLVInfoBarOptionsFrame::UpdateTexts() {
    IZOLVCore* core = page_ ? page_->Core() : nullptr;
    auto lang = [&](const char16_t* key, const char16_t* english) { return InfoBarLang(core, key, english); };
    B3->SetCaption(lang(u"MSG\\23", u"Test"));
    GB0->SetCaption(lang(u"InfoBar\\CB1", u"Show the information bar"));
    GB5->SetCaption(lang(u"InfoBar\\GB5", u"Text"));
    CB4->SetCaption(lang(u"InfoBar\\CB4", u"Show the cover"));
    CB5->SetCaption(lang(u"OptionsFrameFace\\CB42", u"Animate the transparency"));
    CB6->SetCaption(lang(u"InfoBar\\CB6", u"Ignore full-screen applications"));
    CB7->SetCaption(lang(u"InfoBar\\CB7", u"Only the background is transparent"));
    CB8->SetCaption(lang(u"InfoBar\\CB8", u"Show always"));
    L3->SetCaption(lang(u"InfoBar\\L3", u"Hide after:"));
    L5->SetCaption(lang(u"InfoBar\\L5", u"Text alignment:"));
    const UnicodeString name = lang(u"InfoBar\\P1", u"Information bar");
    P1->SetCaption(name);
    RB1->SetCaption(name);
    RB2->SetCaption(lang(u"InfoBar\\RB2", u"Quick file information"));
    btnBackground->SetCaption(lang(u"InfoBar\\M1", u"Background colour"));
    const UnicodeString fontButton = lang(u"InfoBar\\M2", u"Font of line %d");
    btnFont1->SetCaption(WideStringReplace(fontButton, u"%d", u"1", {rfReplaceAll}));
    btnFont2->SetCaption(WideStringReplace(fontButton, u"%d", u"2", {rfReplaceAll}));
    M1->SetCaption(lang(u"InfoBar\\M3", u"Font..."));
    M2->SetCaption(lang(u"InfoBar\\M4", u"Colour..."));
    pcTab1->SetCaption(lang(u"InfoBar\\T0", u"General"));
    pcTab2->SetCaption(lang(u"InfoBar\\T1", u"Templates"));
    pcTab3->SetCaption(lang(u"InfoBar\\T2", u"Appearance"));
    FillItems(CB2, SplitItems(lang(u"InfoBar\\CB2", u"Left|Right|Centre")));
    FillItems(CB3, SplitItems(lang(u"InfoBar\\CB3", u"Top|Bottom")));

    const UnicodeString monitors =
        lang(u"MSG\\28", u"The monitor of the main window|Monitor %d: %s|Monitor %d (primary): %s");
    // The main window's entry comes first, so monitor i is item i + 1. Load and Write rely on this
    // shift.
    std::vector<UnicodeString> items{LangExtractPart(monitors, 0)};
    for (Integer i = 0; i < InfoBarMonitorCount(); ++i) {
        // Only the placeholders are replaced: a translation is never used as a format.
        UnicodeString text = LangExtractPart(monitors, InfoBarMonitorIsPrimary(i) ? 2 : 1);
        // Monitors count from 0 in the code but from 1 on screen, so index 0 is shown as monitor
        // 1.
        text = WideStringReplace(text, u"%d", IntToStr(i + 1), {rfReplaceAll});
        items.push_back(
            WideStringReplace(text, u"%s", WideRectToString(InfoBarMonitorBounds(i)), {rfReplaceAll}));
    }
    FillItems(cbMonitor, items);
    // This caption joins a translated text with the slider's position, so a new language has to
    // rebuild it too.
    UpdateTransparencyCaption();
}

// Puts the current value into the group's caption, for example "Transparency: [75%]" at position
// 75.
void TZOLVInfoBarOptionsFrame::UpdateTransparencyCaption() {
    GB3->SetCaption(InfoBarLang(page_ ? page_->Core() : nullptr, u"MSG\\79", u"Transparency:") + u" [" +
                    IntToStr(Transparentcy->Position()) + u"%]");
}

// Copies the options into the controls. UpdateTexts must have run before, because the clamps below
// need lists with at least one item: an upper bound of -1 would lie under the lower bound of 0.
void TZOLVInfoBarOptionsFrame::Load(const TZOLVInfoBarOptions& options) {
    // Setting controls can raise their change events; while this flag is set, Changed ignores
    // them, so loading does not mark the page as modified. The scope guard clears it even if a
    // setter throws.
    loading_ = true;
    const rtl::ScopeExit loaded([this] { loading_ = false; });
    RB1->SetChecked(!options.ShowAsQFI);
    RB2->SetChecked(options.ShowAsQFI);
    SD->SetValue(Variant(options.WaitTime));
    // An index of -1 selects item 0, the main window's monitor, and 0 selects item 1. If index 5
    // was stored and only two monitors are present, the list has three items and the last one,
    // item 2, is selected.
    cbMonitor->SetItemIndex(std::clamp<Integer>(options.TargetScreenIndex + 1, 0, cbMonitor->Count() - 1));
    CB3->SetItemIndex(options.PositionBottom ? 1 : 0);
    CB8->SetChecked(options.ShowAlways);
    E1->SetText(options.Template1);
    E2->SetText(options.Template2);
    CB2->SetItemIndex(std::clamp<Integer>(Integer(options.TextAlign), 0, CB2->Count() - 1));
    CB4->SetChecked(options.ShowCover);
    Transparentcy->SetPosition(options.Transparency);
    CB5->SetChecked(options.Fading);
    CB7->SetChecked(options.TransparencyBkOnly);
    CB6->SetChecked(options.IgnoreFullScreenApps);
    // These values have no control, so the working copy keeps them until Write. When the working
    // copy itself is loaded they are already in place.
    if (&options != working_.get()) {
        working_->Font1 = options.Font1;
        working_->Font2 = options.Font2;
        working_->BackgroundColor = options.BackgroundColor;
    }
    GB0->SetCheckBoxState(options.ShowInfoBar);
    UpdateTransparencyCaption();
    // The rules and the preview are brought up to date here directly, so they do not depend on
    // which setters raised an event.
    ApplyModeRules();
    UpdatePreview();
}

// Reads the controls into the given options. Saving passes the plug-in's own options and Test
// passes the working copy; the two differ only in how ShowAlways is set.
void TZOLVInfoBarOptionsFrame::Write(TZOLVInfoBarOptions& options) {
    options.ShowInfoBar = GB0->GetCheckBoxState();
    options.ShowAsQFI = RB2->GetChecked();
    options.WaitTime = SD->Value().AsInteger();
    // The reverse of Load's shift: item 0 becomes -1 and item 2 becomes 1. Here and for the other
    // two lists, a box without a selection leaves the option as it was.
    if (cbMonitor->ItemIndex() >= 0) options.TargetScreenIndex = cbMonitor->ItemIndex() - 1;
    if (CB3->ItemIndex() >= 0) options.PositionBottom = CB3->ItemIndex() == 1;
    options.SetTemplate1(E1->Text());
    options.Template2 = E2->Text();
    if (CB2->ItemIndex() >= 0) options.TextAlign = TZOLVInfoBarTextAlign(CB2->ItemIndex());
    options.ShowCover = CB4->GetChecked();
    options.Transparency = Transparentcy->Position();
    options.Fading = CB5->GetChecked();
    options.TransparencyBkOnly = CB7->GetChecked();
    options.IgnoreFullScreenApps = CB6->GetChecked();
    // Fonts and colour come from the working copy, where the menu and button handlers put them.
    // When the target is the working copy, these lines change nothing.
    options.Font1 = working_->Font1;
    options.Font2 = working_->Font2;
    options.BackgroundColor = working_->BackgroundColor;
    // The test bar must go away by itself.
    options.ShowAlways = &options == working_.get() ? false : CB8->GetChecked();
}

// Derives what is visible and enabled from the group's check box and the mode alone, so it can be
// called at any time and as often as needed. With the bar switched off, the tabs and the test
// button disappear. In quick file information mode only the first tab remains, without the bar's
// panel, and the test button is disabled.
void TZOLVInfoBarOptionsFrame::ApplyModeRules() {
    const bool bar = !RB2->GetChecked();
    const bool on = GB0->GetCheckBoxState();
    pcTabs->SetVisible(on);
    B3->SetVisible(on);
    pcTab2->SetPageVisible(bar);
    pcTab3->SetPageVisible(bar);
    B3->SetEnabled(bar);
    pnlInfoBar->SetVisible(bar);
    Layout();
    // The handler ignores its sender, so null will do; calling it directly places the controls
    // even if no resize event came.
    TabResized(nullptr);
}

void TZOLVInfoBarOptionsFrame::Resize() {
    TZOLVCustomOptionsFrameForm::Resize();
    // Resizing can happen before Build has made the controls, as when AfterConstruction sets the
    // bounds; B3 is among the last ones made, so its presence shows that the others exist.
    if (B3) Layout();
}

void TZOLVInfoBarOptionsFrame::Layout() {
    // The page is made for its own size and then given the dialog's page area: what spans the
    // page follows its width, the test button its bottom right corner.
    const Integer w = std::max<Integer>(ClientWidth(), 200), h = std::max<Integer>(ClientHeight(), 200);
    // On a client area of 470 by 485 the button lands at 352, 451 and the group gets 454 by 413,
    // ending at 443, which leaves 8 pixels between them. The lower limit of 200 keeps all sizes
    // positive: the group is then still 128 high and the tabs 72.
    B3->SetBounds(w - 118, h - 34, 110, 26);
    GB0->SetBounds(8, 30, w - 16, h - 30 - 42);
    pcTabs->SetBounds(8, 48, GB0->Width() - 16, GB0->Height() - 56);
}

void TZOLVInfoBarOptionsFrame::TabResized(TObject*) {
    // Leaves 10 pixels on either side, so a tab 420 wide gives 400. The first tab's width also
    // serves the controls on the second, as both are pages of the same control.
    const Integer inner = std::max<Integer>(pcTab1->ClientWidth() - 20, 100);
    bvlFrame->SetWidth(inner);
    pnlInfoBar->SetWidth(inner);
    cbMonitor->SetWidth(inner);
    for (TControl* c :
         {static_cast<TControl*>(lbTemplate), static_cast<TControl*>(E1), static_cast<TControl*>(E2)})
        c->SetWidth(inner);
    // Kept at the bottom of its tab whichever panels show.
    CB6->SetTop(std::max<Integer>(pnlInfoBar->Top(), pcTab1->ClientHeight() - CB6->Height() - 10));
}

void TZOLVInfoBarOptionsFrame::UpdatePreview() {
    TZOLVInfoBarPlugin* plugin = page_ ? page_->Plugin() : nullptr;
    if (!plugin) return;
    // The second template is previewed only while its edit has the focus; in all other cases, such
    // as focus on a check box, the first one is shown.
    TVUXEdit* shown = E2->IsEditorFocused() ? E2 : E1;
    lbTemplate->SetCaption(InfoBarFormatTemplate(
        shown->Text(), [&](const UnicodeString& text) { return plugin->Format(text, nullptr); }));
}

// The base class handles the message first, so the preview is chosen after its focus handling. The
// null checks are needed because messages can arrive before the edits are made.
void TZOLVInfoBarOptionsFrame::Dispatch(TMessage& message) {
    TZOLVCustomOptionsFrameForm::Dispatch(message);
    if (message.Msg == CM_FOCUSCHANGED && E1 && E2) UpdatePreview();
}

// The common end of the page's change handlers; the loading check sits here so that each handler
// may still refresh its own part of the page during a load.
void TZOLVInfoBarOptionsFrame::Changed(TObject*) {
    if (loading_) return;
    if (page_) page_->PageModified();
}

void TZOLVInfoBarOptionsFrame::ShowBarChanged(TObject* sender) {
    ApplyModeRules();
    Changed(sender);
}

void TZOLVInfoBarOptionsFrame::ModeClick(TObject* sender) {
    ApplyModeRules();
    Changed(sender);
}

// The preview follows every change of the text, typed or loaded, while only a user's change is
// reported.
void TZOLVInfoBarOptionsFrame::TemplateChanged(TObject* sender) {
    UpdatePreview();
    Changed(sender);
}

// Opens the list of macros at the mouse pointer and lets the handler put the choice into the given
// edit. Without the formatter service nothing opens.
void TZOLVInfoBarOptionsFrame::ShowLegend(TVUXEdit* edit) {
    ComPtr<IZOLVServiceFileInfoFormatterUtils> utils =
        InfoBarService<IZOLVServiceFileInfoFormatterUtils>(page_ ? page_->Core() : nullptr);
    if (!utils) return;
    POINT p{};
    GetCursorPos(&p);
    // The rectangle has no size: both corners are the cursor position, so it marks a point.
    const ZOLV_RECT r{p.x, p.y, p.x, p.y};
    ComPtr<TInfoBarEventsHandler> handler = rtl::New<TInfoBarEventsHandler>(edit);
    utils->ShowMacrosLegend(&r, 0, static_cast<IZOLVActionEvent*>(handler.Get()));
}

void TZOLVInfoBarOptionsFrame::LegendClick(TObject* sender) {
    for (TVUXEdit* e : {E1, E2}) {
        TVUXEditButton* legend = e->Buttons()->GetItem(0);
        // The click may come from the button object or from the control that shows it, so both are
        // compared.
        if (sender == legend || sender == legend->SubControl()) return ShowLegend(e);
    }
}

void TZOLVInfoBarOptionsFrame::EditContextPopup(TObject* sender, TPoint, bool& handled) {
    // Marking the event as handled keeps the edit's standard context menu from opening over the
    // legend.
    handled = true;
    ShowLegend(sender == E2 ? E2 : E1);
}

void TZOLVInfoBarOptionsFrame::FontButtonClick(TObject* sender) {
    auto* button = static_cast<TVUXButton*>(sender);
    // Must be set before the menu opens, because the menu handlers learn from it which line's font
    // is meant. The menu then appears at the button's lower left corner.
    pmFont->SetPopupComponent(button);
    const TPoint p = button->ClientToScreen(TPoint{0, button->Height()});
    pmFont->Popup(p.X, p.Y);
}

// Returns a reference into the working copy, so assigning to it changes the font that Write and
// Test will use. Any opener other than btnFont2 means the first line.
TZOLVInfoBarFont& TZOLVInfoBarOptionsFrame::MenuFont() {
    return pmFont->PopupComponent() == btnFont2 ? working_->Font2 : working_->Font1;
}

void TZOLVInfoBarOptionsFrame::FontClick(TObject* sender) {
    TZOLVInfoBarFont& font = MenuFont();
    // The dialog edits a copy: if it is cancelled or returns the same font, the working copy stays
    // untouched and the page is not reported as modified.
    TZOLVInfoBarFont edited = font;
    if (!InfoBarChoosers().Font || !InfoBarChoosers().Font(Handle(), edited) || edited == font) return;
    font = edited;
    Changed(sender);
}

void TZOLVInfoBarOptionsFrame::ColorClick(TObject* sender) {
    TZOLVInfoBarFont& font = MenuFont();
    // The same pattern as for fonts: a local value goes to the dialog and is stored only if it was
    // confirmed and differs.
    Integer color = font.Color;
    if (!InfoBarChoosers().Color || !InfoBarChoosers().Color(Handle(), color) || color == font.Color) return;
    font.Color = color;
    Changed(sender);
}

void TZOLVInfoBarOptionsFrame::BackgroundClick(TObject* sender) {
    Integer color = working_->BackgroundColor;
    if (!InfoBarChoosers().Color || !InfoBarChoosers().Color(Handle(), color) ||
        color == working_->BackgroundColor)
        return;
    working_->BackgroundColor = color;
    Changed(sender);
}

// The caption is refreshed during a load too; only the report to the dialog is held back then.
void TZOLVInfoBarOptionsFrame::SliderChanged(TObject* sender) {
    UpdateTransparencyCaption();
    Changed(sender);
}

void TZOLVInfoBarOptionsFrame::TestClick(TObject*) {
    Test();
}

void TZOLVInfoBarOptionsFrame::Test() {
    TZOLVInfoBarPlugin* plugin = page_ ? page_->Plugin() : nullptr;
    if (!plugin) return;
    // The controls go into the working copy, not into the plug-in's options, so trying out
    // settings does not apply them. The bar may go on using this copy, which is why the destructor
    // frees the bar.
    Write(*working_);
    // The monitor index passed on is at least 0: a choice stored as -1 is passed as 0, and 2 stays
    // 2.
    if (working_->ShowAsQFI)
        plugin->ShowQuickFileInfo(plugin->Options().WaitTime);
    else
        plugin->ShowBar(*working_, std::max<Integer>(0, working_->TargetScreenIndex), nullptr);
}

// --- The registered page ----------------------------------------------------------------------

TZOLVInfoBarPluginOptionsFrame::TZOLVInfoBarPluginOptionsFrame(TZOLVInfoBarPlugin* plugin)
    : TZOLVCustomOptionsFrame(plugin ? plugin->Core() : nullptr), plugin_(plugin) {}

// The form receives this page as its link back to the plug-in and the core, and the caller takes
// ownership of the form.
std::unique_ptr<TZOLVCustomOptionsFrameForm> TZOLVInfoBarPluginOptionsFrame::CreateFrameForm(HWND parent) {
    return std::unique_ptr<TZOLVCustomOptionsFrameForm>(rtl::New<TZOLVInfoBarOptionsFrame>(this, parent));
}

// Uses the same key as the form's heading, so the dialog's list and the page show the same name.
UnicodeString TZOLVInfoBarPluginOptionsFrame::GetDisplayName() {
    return InfoBarLang(Core(), u"InfoBar\\P1", u"Information bar");
}

void TZOLVInfoBarPluginOptionsFrame::NotificationCore(int32_t id) {
    TZOLVInfoBarOptionsFrame* page = Page();
    // A notification can arrive while no form exists; there are then no controls to fill or read,
    // so it is ignored.
    if (!page || !plugin_) return;
    switch (id) {
    case ZOLV_OPTIONS_NOTIFY_LOAD:
        page->Load(plugin_->Options());
        return;
    case ZOLV_OPTIONS_NOTIFY_LOCALIZE:
        page->UpdateTexts();
        return;
    case ZOLV_OPTIONS_NOTIFY_SAVE:
        // The controls must be read into the options before these are stored; in the other order
        // the previous values would be saved.
        page->Write(plugin_->Options());
        plugin_->SaveOptions();
        return;
    default:
        return;
    }
}

// The dialog identifies the changed page by the object passed. Without the dialog service there is
// nobody to tell, and the call does nothing.
void TZOLVInfoBarPluginOptionsFrame::PageModified() {
    if (ComPtr<IZOLVServiceOptionsDialog> dialog = InfoBarService<IZOLVServiceOptionsDialog>(Core()))
        dialog->FrameModified(this);
}
