/*
 * Builds the dialog in code and runs it modally, one at a time. ShowAboutDialog creates the form,
 * whose constructor lays out the controls and ends with LangChange, which fills in the version
 * texts and decides whether the support and web links show. A timer started there fires once and
 * hands the text from AboutCreditsText to the banner. gAboutOpen spans the form's whole life and
 * is what turns away a second call.
 */
#include "shared/dialogs/ZOLVAbout.h"

#include "platform/vcl/ExtCtrls.h"
#include "platform/win/Modules.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.UI.Background.h"
#include "shared/dialogs/ZOLVAboutBanner.h"

#include <algorithm>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVAboutForm)

namespace {

// The makers' names and addresses: the project's own. No mail or web address is published yet,
// so those links stay hidden while these are empty.
constexpr const char16_t* kAboutAuthor = u"The ZOLV3 developers";
constexpr const char16_t* kAboutPromoter = u"The ZOLV3 project";
constexpr const char16_t* kAboutDesigner = u"The ZOLV3 developers";
constexpr const char16_t* kAboutDesigner2 = u"ZOLV3 artwork";
constexpr const char16_t* kAboutSupportAddress = u"";
constexpr const char16_t* kAboutWebSite = u"";

struct CreditsSection {
    const char16_t* title;
    std::vector<const char16_t*> names;
};

// Built on the first call and kept for the rest of the process, so the returned reference stays
// valid.
const std::vector<CreditsSection>& FixedCredits() {
    static const std::vector<CreditsSection> sections = {
        {u"Author", {u"The ZOLV3 developers"}},
        {u"Design", {u"The ZOLV3 developers"}},
        {u"Promoter", {u"The ZOLV3 project"}},
        {u"Thanks for the help with Audio Converter", {u"Everyone who tried the converter's early builds"}},
        {u"Testers", {u"Everyone who reported a fault"}},
        {u"Special Thanks", {u"The people behind Debian, X.Org, FFmpeg and FLAC"}},
    };
    return sections;
}

bool gAboutOpen = false;

// The owner frees the label, while the parent is the control it sits on and measures its bounds
// from. Automatic sizing is turned off before the bounds and caption are set, so the text cannot
// change the given rectangle.
TVUXLabel* MakeLabel(TWinControl* parent, TComponent* owner, const char16_t* name,
                     const UnicodeString& caption, const TRect& bounds) {
    auto* label = rtl::New<TVUXLabel>(owner);
    label->SetName(name);
    label->SetParent(parent);
    label->SetAutoSize(false);
    label->SetBoundsRect(bounds);
    label->SetCaption(caption);
    return label;
}

} // namespace

// Each section is a title line, its names with a leading plus, and an empty line: the first comes
// out as "Author", "+The ZOLV3 developers", then a blank. The translators' lines carry the same
// plus. The language files are read again on each call.
UnicodeString AboutCreditsText() {
    UnicodeString text;
    for (const CreditsSection& section : FixedCredits()) {
        text += UnicodeString(section.title) + u"\r\n";
        for (const char16_t* name : section.names)
            text += UnicodeString(u"+") + name + u"\r\n";
        text += u"\r\n";
    }
    text += u"Translations\r\n";
    TVUXStringList files;
    LangGetFiles(&files);
    std::vector<UnicodeString> lines;
    for (Integer i = 0; i < files.Count(); ++i) {
        // A fresh record for each file, so nothing from the previous one can carry over into this
        // line.
        TVUXLocalizationInfo info;
        LangGetInfo(files.GetString(i), info);
        lines.push_back(u"+" + info.Author + u" - " + info.Name);
    }
    // Whole lines are compared, so the order is by author first and by language name after that;
    // the plus that starts every line has no effect on it.
    std::sort(lines.begin(), lines.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return WideLogicalCompare(a, b) < 0; });
    for (const UnicodeString& line : lines)
        text += line + u"\r\n";
    text += u"\r\n";
    text += u"\r\n";
    text += u"The author would like to thank everybody, who made detailed and stimulating commentaries\r\n";
    text +=
        u"on the work at every stage of its development. But development continues and we are waiting\r\n";
    text += u"for your new ideas!\r\n";
    text += u"\r\n\r\n";
    return text;
}

TZOLVAboutForm::TZOLVAboutForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"About");
    SetCaption(u"About");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(480, 440);

    // Fills the whole client area and is the parent of the main panel, the links and the button,
    // so their coordinates are those of the client area.
    Background = rtl::New<TZOLVBackground>(this);
    Background->SetName(u"Background");
    Background->SetParent(this);
    Background->SetAlign(alClient);
    Background->SetShowCaption(false);

    // Both captions stay empty here; LangChange at the end of the constructor fills them.
    lbVersionInfo = MakeLabel(Background, this, u"lbVersionInfo", UnicodeString(), TRect(200, 14, 468, 38));
    lbBuildDate = MakeLabel(Background, this, u"lbBuildDate", UnicodeString(), TRect(200, 38, 468, 56));
    for (TVUXLabel* label : {lbVersionInfo, lbBuildDate}) {
        label->SetAlignment(taRightJustify);
        label->SetTransparent(true);
        label->Font()->SetColor(clWhite);
        label->Font()->SetStyle(TFontStyles{fsBold});
        label->Style()->SetEffect(sleContour);
        // The dialog's ground is white up there: a grey dark enough to outline the white text.
        label->Style()->SetColor(3, TColor(0x707070));
    }
    lbVersionInfo->Font()->SetSize(14);
    lbBuildDate->Font()->SetSize(8);

    // The name labels and the banner are children of this panel, so their coordinates start at its
    // corner, not at the dialog's.
    Main = rtl::New<TVUXPanel>(this);
    Main->SetName(u"Main");
    Main->SetParent(Background);
    Main->SetBoundsRect(TRect(8, 72, 472, 392));
    Main->SetColor(clWhite);

    L2 = MakeLabel(Main, this, u"L2", u"Author:", TRect(8, 8, 100, 24));
    lbAuthor = MakeLabel(Main, this, u"lbAuthor", kAboutAuthor, TRect(104, 8, 456, 24));
    L3 = MakeLabel(Main, this, u"L3", u"Promoter:", TRect(8, 26, 100, 42));
    lbPromoter = MakeLabel(Main, this, u"lbPromoter", kAboutPromoter, TRect(104, 26, 456, 42));
    L4 = MakeLabel(Main, this, u"L4", u"Design:", TRect(8, 44, 100, 60));
    lbDesigner = MakeLabel(Main, this, u"lbDesigner", kAboutDesigner, TRect(104, 44, 280, 60));
    lbDesigner2 = MakeLabel(Main, this, u"lbDesigner2", kAboutDesigner2, TRect(280, 44, 456, 60));
    // The support, web, licence and history labels sit on the background again: the panel ends at
    // 392 and their first row starts at 400.
    L1 = MakeLabel(Background, this, u"L1", u"Support:", TRect(8, 400, 70, 416));
    lbSupport = MakeLabel(Background, this, u"lbSupport", UnicodeString(), TRect(72, 400, 240, 416));
    lbWeb = MakeLabel(Background, this, u"lbWeb", UnicodeString(), TRect(72, 418, 240, 434));
    L5 = MakeLabel(Background, this, u"L5", u"License", TRect(250, 400, 320, 416));
    L6 = MakeLabel(Background, this, u"L6", u"History", TRect(250, 418, 320, 434));
    // The texts ship in the program folder's Help folder; a link to a text that is not there is
    // not offered.
    L5->SetUrl(win::ProgramFolder() + u"Help/License.txt");
    L6->SetUrl(win::ProgramFolder() + u"Help/History.txt");
    // The path is read back from the label, so the links must be set before this loop. The check
    // is made once, when the dialog is built.
    for (TVUXLabel* link : {L5, L6})
        link->SetVisible(WideFileExists(link->URL()));

    B1 = rtl::New<TVUXButton>(this);
    B1->SetName(u"B1");
    B1->SetParent(Background);
    B1->SetBoundsRect(TRect(384, 402, 472, 430));
    B1->SetCaption(acLangButtonOK);
    // The modal result alone closes the dialog, with no click handler; being the default button,
    // it also answers Enter.
    B1->SetModalResult(mrOk);
    B1->SetDefault(true);

    // The banner fills the panel below the names (margins 8, 75, 8, 20).
    Banner = rtl::New<TZOLVAboutBanner>(this);
    Banner->SetName(u"Banner");
    Banner->SetParent(Main);
    // The panel is 464 wide and 320 high, so the banner runs from 8, 75 to 456, 300. The anchors
    // set next keep these margins if the panel changes size.
    Banner->SetBoundsRect(TRect(8, 75, Main->Width() - 8, Main->Height() - 20));
    Banner->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});

    // Owned by the form and freed with it, so it cannot tick into a form that is gone.
    Timer = new TTimer(this);
    Timer->SetInterval(100);
    Timer->OnTimer = TNotifyEvent(this, &TZOLVAboutForm::TimerTick);
    Timer->SetEnabled(true);
    // Comes last because it writes to labels that must all exist by then.
    LangChange();
}

TZOLVAboutForm::~TZOLVAboutForm() = default;

void TZOLVAboutForm::LangChange() {
    // The inherited pass goes first, so the version, date and maker texts set below win over any
    // captions it applies.
    TVUXLocalizableForm::LangChange();
    // The label is null until the constructor makes it, so a call arriving during the early set-up
    // does only the inherited part.
    if (!lbVersionInfo) return;
    lbVersionInfo->SetCaption(ZOLVVersionFullString());
    lbBuildDate->SetCaption(ZOLVVersionDate());
    lbAuthor->SetCaption(kAboutAuthor);
    const UnicodeString support = kAboutSupportAddress, web = kAboutWebSite;
    lbSupport->SetCaption(support);
    // Without an address the link is left empty too; otherwise a bare "mailto:" would remain as
    // its target.
    lbSupport->SetUrl(support.empty() ? UnicodeString() : u"mailto:" + support);
    lbWeb->SetCaption(web);
    lbWeb->SetUrl(web);
    // The "Support:" label follows the address, so it never stands alone without a link beside it.
    L1->SetVisible(!support.empty());
    lbSupport->SetVisible(!support.empty());
    lbWeb->SetVisible(!web.empty());
}

// Switches the timer off first, so the banner is started once. Collecting the credits reads every
// language file, and this way that happens after the constructor instead of holding it up.
void TZOLVAboutForm::TimerTick(TObject*) {
    Timer->SetEnabled(false);
    Banner->Start(AboutCreditsText());
}

bool AboutDialogIsOpen() {
    return gAboutOpen;
}

// A call made while the dialog is open, for instance from the modal loop's message handling,
// returns at once without a second form.
void ShowAboutDialog() {
    if (gAboutOpen) return;
    gAboutOpen = true;
    try {
        // The form has no owner, so this pointer frees it. That happens at the end of the try
        // block, before the flag is cleared, so a new dialog cannot start while the old one still
        // exists.
        std::unique_ptr<TZOLVAboutForm> form(rtl::New<TZOLVAboutForm>(static_cast<TComponent*>(nullptr)));
        form->ShowModal();
    } catch (...) {
        // Without this, one failed attempt would leave the flag set and keep the dialog from
        // opening for the rest of the process.
        gAboutOpen = false;
        throw;
    }
    gAboutOpen = false;
}
