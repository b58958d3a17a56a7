/*
 * Provides the converter's shared run options and the options page that edits them. The option
 * values live in one object handed out by reference, and the split-files choice sits beside it in
 * a variable of its own. The page's constructor builds the controls and their ranges, LoadConfig
 * copies the shared values into them, and SaveConfig copies them back. The processor count bounds
 * the threads in all three steps. The helpers for the codec notice build its folder, title and
 * text, and the registration function adds the page to a dialog's frame list.
 */
#include "tools/converter/ZOLVOptionFrameConversion.h"

#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.Encoders.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVOptionsFrameConvertor)

TZOLVConverterOptions& ConverterOptions() {
    // Built on the first call and kept until the program ends. Callers get a reference, so what
    // SaveConfig writes is what the next caller reads.
    static TZOLVConverterOptions options{ConverterMaxThreads(), 1};
    return options;
}

// Never below 1, even if the system reported 0 processors: the result is the upper bound of clamps
// whose lower bound is 1, and std::clamp is undefined when the bounds cross.
Integer ConverterMaxThreads() {
    return std::max<Integer>(1, Integer(win::ProcessorCount()));
}

UnicodeString ConverterEncodersFolder() {
    // Plain concatenation, so the program path has to end with a separator itself. The result ends
    // with one too.
    return ConfigProgramPath() + u"System/Encoders/";
}

UnicodeString ConverterPatentedCodecsTitle() {
    return LangGet(u"Converter", u"PatentedCodecsWarningTitle", u"Patented codecs");
}

// Placeholders are filled by position, not by meaning, so a translation must keep the order:
// encoder name, folder, addresses.
UnicodeString ConverterPatentedCodecsText(const UnicodeString& folder) {
    UnicodeString text = LangGet(u"Converter", u"PatentedCodecsWarning",
                                 u"The %s encoder is not installed: put its library into the folder "
                                 u"%s to convert to it.\r\n%s");
    const UnicodeString values[] = {u"MP3", folder,
                                    u"https://lame.sourceforge.io/\r\n"
                                    u"https://packages.debian.org/bookworm/libmp3lame0"};
    // "%s" in order; a text with fewer keeps what it has.
    std::size_t at = 0;
    for (const UnicodeString& value : values) {
        at = text.find(u"%s", at);
        if (at == UnicodeString::npos) break;
        text.replace(at, 2, value);
        // Continue behind the inserted value, so a "%s" inside the folder name is not taken for a
        // placeholder. In the English text the first one is at 4; "MP3" goes in and the search
        // resumes at 7.
        at += value.size();
    }
    return text;
}

namespace {
// Takes a size instead of the right and bottom edges: 166, 32, 80, 21 becomes the rectangle (166,
// 32, 246, 53).
template <class T>
T* PageControl(TComponent* owner, TWinControl* parent, const char16_t* name, Integer left, Integer top,
               Integer width, Integer height) {
    return vuxNewControl<T>(owner, parent, name, TRect(left, top, left + width, top + height));
}
} // namespace

TZOLVOptionsFrameConvertor::TZOLVOptionsFrameConvertor(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFrameConvertor");
    SetCaption(u"Converter");
    SetClientWidth(474);
    SetClientHeight(417);
    cgThreads = PageControl<TVUXCategory>(this, this, u"cgThreads", 0, 0, 474, 170);
    cgThreads->SetCaption(u"Encoding");
    auto* lbThreads = PageControl<TVUXLabel>(this, cgThreads, u"lbThreads", 8, 36, 150, 16);
    lbThreads->SetCaption(u"Threads:");
    const Integer max = ConverterMaxThreads();
    seThreads = PageControl<TVUXSpinEdit>(this, cgThreads, u"seThreads", 166, 32, 80, 21);
    seThreads->OptionsValue()->SetMinValue(Variant(Integer(1)));
    seThreads->OptionsValue()->SetMaxValue(Variant(max));
    seThreads->OptionsValue()->SetAssignedValues({seavMinValue, seavMaxValue});
    // With one processor the range is 1 to 1, so there is nothing to choose.
    seThreads->SetEnabled(max > 1);
    seThreads->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameConvertor::DoModified);
    auto* lbOf = PageControl<TVUXLabel>(this, cgThreads, u"lbOf", 254, 36, 30, 16);
    lbOf->SetCaption(u"of");
    // Only displays the limit; SaveConfig doesn't read it.
    seMaxThreads = PageControl<TVUXSpinEdit>(this, cgThreads, u"seMaxThreads", 288, 32, 80, 21);
    seMaxThreads->SetValue(Variant(max));
    seMaxThreads->SetEnabled(false);
    lbPriority = PageControl<TVUXLabel>(this, cgThreads, u"lbPriority", 8, 72, 150, 16);
    lbPriority->SetCaption(u"Priority:");
    // Left is the highest priority: the slider runs inverted, so its values read 0 (highest) at
    // the left end.
    tbPriority = PageControl<TVUXSlider>(this, cgThreads, u"tbPriority", 166, 66, 200, 24);
    tbPriority->SetOrientation(stHorizontal);
    tbPriority->Options()->SetPageSize(1);
    tbPriority->OnDrawBackground =
        TVUXCustomDrawEvent(this, &TZOLVOptionsFrameConvertor::PriorityDrawBackground);
    tbPriority->Options()->SetValueMin(0);
    tbPriority->Options()->SetValueMax(2);
    tbPriority->Options()->SetValueDefault(1);
    tbPriority->Options()->SetInverseHorizontal(true);
    tbPriority->SetPosition(1);
    // Attached after the range and starting position are set, so setting those up doesn't call
    // DoModified.
    tbPriority->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameConvertor::DoModified);
    cbSplitFiles = PageControl<TVUXCheckBox>(this, cgThreads, u"cbSplitFiles", 8, 110, 440, 20);
    cbSplitFiles->SetCaption(u"Split files with cue sheets into tracks");
    cbSplitFiles->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameConvertor::DoModified);

    cgPatented = PageControl<TVUXCategory>(this, this, u"cgPatented", 0, 180, 474, 140);
    cgPatented->SetCaption(ConverterPatentedCodecsTitle());
    lbPatented = PageControl<TVUXLabel>(this, cgPatented, u"lbPatented", 8, 32, 450, 96);
    lbPatented->Style()->SetWordWrap(true);
    const UnicodeString folder = ConverterEncodersFolder();
    // The folder appears twice, as the link's target and as its visible text.
    lbPatented->SetCaption(ConverterPatentedCodecsText(u"[url=" + folder + u"]" + folder + u"[/url]"));
    // Decided once, when the page is built; a later change of the flag doesn't show or hide the
    // group on an open page.
    cgPatented->SetVisible(IsOneOfPatentedCodecsMissing);
}

void TZOLVOptionsFrameConvertor::PriorityDrawBackground(TObject*, TCanvas* canvas, const TRect& r,
                                                        bool& handled) {
    // From idle (white) to the highest priority (orange), which the inverted slider has at the
    // right.
    TRect track = r;
    // A band 6 pixels high, centred vertically: with a height of 24 it runs from 9 to 15 below the
    // top.
    track.Top = r.Top + r.Height() / 2 - 3;
    track.Bottom = track.Top + 6;
    acDrawGradientHorizontal(canvas->Handle(), track, clWhite, TColor(33023));
    acDrawFrame(canvas->Handle(), track, clGray);
    handled = true;
}

void TZOLVOptionsFrameConvertor::LoadConfig() {
    const TZOLVConverterOptions& options = ConverterOptions();
    // The stored number may exceed what this machine allows: 16 with 8 processors is shown as 8.
    // The stored option itself stays unchanged until SaveConfig.
    seThreads->SetValue(Variant(std::clamp(options.ThreadsNumber, 1, ConverterMaxThreads())));
    tbPriority->SetPosition(std::clamp(options.Priority, 0, 2));
    cbSplitFiles->SetChecked(SplitFilesToSubTracks);
}

// Changes only the values in memory; nothing is written to a file here.
void TZOLVOptionsFrameConvertor::SaveConfig() {
    TZOLVConverterOptions& options = ConverterOptions();
    options.ThreadsNumber = std::clamp(seThreads->Value().AsInteger(), 1, ConverterMaxThreads());
    options.Priority = std::clamp(tbPriority->Position(), 0, 2);
    SplitFilesToSubTracks = cbSplitFiles->GetChecked();
}

// Safe to call repeatedly on the same list: the page is recognised by the id derived from its
// class id, and a second call returns without adding it. Frames that don't support the built-in
// interface are passed over in the comparison.
void ZOLVRegisterOptionsFrameConvertor(TZOLVCustomOptionsDialogFrames* frames) {
    const Integer id = TZOLVOptionsFrameConvertor::ClassFrameID(TZOLVOptionsFrameConvertor::ClassId());
    for (Integer i = 0; i < frames->GetCount(); ++i) {
        ComPtr<IZOLVBuiltInOptionsDialogFrame> builtIn;
        if (Supports(frames->GetFrame(i)->Frame(), builtIn) && builtIn->FrameGetId() == id) return;
    }
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameConvertor>(), false);
}
