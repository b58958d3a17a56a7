/*
 * Builds the common frame of the encoder dialogs and the group of format overrides that several of
 * them embed. A derived constructor places its rows from the top and then calls FinishLayout,
 * which creates OK and Cancel and fixes the height. Execute runs the window and calls the derived
 * SaveSettings after OK. The settings are held by plain pointer and written in place, so they must
 * outlive the dialog. The override group keeps its own copy of the candidates and turns list
 * positions back into values when saving.
 */
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/controls/VUX.Dialogs.h"

#include <algorithm>

TJEBCustomEncoderSettingsDialog::TJEBCustomEncoderSettingsDialog(HWND parentWindow,
                                                                 TJEBCustomEncoderSettings* settings)
    : TVUXLocalizableForm(parentWindow, true), settings_(settings) {
    jebopt::PrepareDialog(this, u"EncoderSettingsDialog");
    // The height of 120 is provisional; FinishLayout replaces it once the rows are known.
    SetClientSize(DialogWidth, 120);
}

// OK gets the first chance at Return. Until FinishLayout has run, btnOk is null and OkOnReturn
// declines, so messages that arrive during construction go to the base class.
void TJEBCustomEncoderSettingsDialog::Dispatch(TMessage& message) {
    if (!jebopt::OkOnReturn(message, btnOk)) TVUXLocalizableForm::Dispatch(message);
}

bool TJEBCustomEncoderSettingsDialog::Execute() {
    if (ShowModal() != mrOk) return false;
    // The controls are read after the modal loop has ended, so a derived SaveSettings relies on
    // them still existing then.
    SaveSettings();
    return true;
}

// contentBottom is the y just below the last row. With 100 the buttons start at 112 and the client
// height becomes 112 + 25 + 12 = 149.
void TJEBCustomEncoderSettingsDialog::FinishLayout(Integer contentBottom) {
    const Integer top = contentBottom + Margin;
    // Cancel comes first because OK is placed from its left edge: Cancel at 360 - 12 - 96 = 252,
    // OK at 252 - 8 - 96 = 148.
    btnCancel = jebopt::Button(this, this, u"btnCancel", acLangButtonCancel, DialogWidth - Margin - 96, top,
                               96, 25, mrCancel);
    btnOk =
        jebopt::Button(this, this, u"btnOk", acLangButtonOK, btnCancel->Left() - 8 - 96, top, 96, 25, mrOk);
    btnOk->SetDefault(true);
    SetClientSize(DialogWidth, top + 25 + Margin);
}

TVUXComboBox* TJEBCustomEncoderSettingsDialog::LabelledList(const UnicodeString& labelName,
                                                            const UnicodeString& caption,
                                                            const UnicodeString& boxName, Integer y,
                                                            const std::vector<UnicodeString>& items) {
    // The label is 16 high and the box 22, so 3 pixels down centres the label on the box.
    jebopt::Label(this, this, labelName, caption, Margin, y + 3, LabelWidth);
    return jebopt::ListBox(this, this, boxName, Margin + LabelWidth, y, DialogWidth - 2 * Margin - LabelWidth,
                           items);
}

TVUXSlider* TJEBCustomEncoderSettingsDialog::CaptionedSlider(
    TWinControl* parent, const UnicodeString& name, Integer x, Integer y, Integer width, Integer minimum,
    Integer maximum, Integer pageSize, const std::vector<UnicodeString>& captions, Integer& bottom) {
    TVUXSlider* slider = jebopt::Slider(this, parent, name, x, y, width, minimum, maximum, pageSize);
    const Integer n = Integer(captions.size());
    // Whole division: a width of 336 with three captions gives cells of 112 at x, x + 112 and x +
    // 224. Any remainder stays free at the right, and without captions the loop does not run.
    const Integer cell = n > 0 ? width / n : width;
    for (Integer i = 0; i < n; ++i) {
        TVUXLabel* label =
            jebopt::Label(this, parent, name + u"Caption" + IntToStr(i), captions[std::size_t(i)],
                          x + i * cell, y + slider->Height() + 2, cell);
        // The first caption at the left end, the last at the right end, the others centred.
        label->SetAlignment(i == 0 ? taLeftJustify : i == n - 1 ? taRightJustify : taCenter);
    }
    // The 2 is the gap above the captions and the 16 is the height jebopt::Label gives them. The
    // value is set even when there are no captions.
    bottom = y + slider->Height() + 2 + 16;
    return slider;
}

// --- Format override group --------------------------------------------------------------------

std::vector<UnicodeString> SampleFormatTexts(const std::vector<TJEBSampleFormat>& formats) {
    // The order of the input is kept, because Save uses the list position as an index into the
    // same candidates.
    std::vector<UnicodeString> texts;
    for (TJEBSampleFormat f : formats)
        texts.push_back(SampleFormatToString(f));
    return texts;
}

std::vector<UnicodeString> ChannelTexts(const std::vector<Integer>& channels) {
    std::vector<UnicodeString> texts;
    for (Integer c : channels)
        texts.push_back(ChannelsToString(c));
    return texts;
}

TJEBFormatOverrideGroup::TJEBFormatOverrideGroup(TComponent* owner, TWinControl* parent, Integer x, Integer y,
                                                 Integer width, const TJEBFormatCandidates& candidates)
    : candidates_(candidates) {
    constexpr Integer checkWidth = 120;
    const Integer boxWidth = width - checkWidth;
    // Fills the two member pointers through references and moves y down by one row, so the calls
    // below stack up and y ends under the last row made.
    auto row = [&](TVUXCheckBox*& check, TVUXComboBox*& box, const UnicodeString& checkName,
                   const UnicodeString& caption, const UnicodeString& boxName,
                   const std::vector<UnicodeString>& items) {
        check = jebopt::Check(owner, parent, checkName, caption, x, y + 1, checkWidth);
        // The handler holds this group's address, so the group must not move or die while its
        // check box can still be clicked.
        check->OnClick = TNotifyEvent(this, &TJEBFormatOverrideGroup::CheckClick);
        box = jebopt::ListBox(owner, parent, boxName, x + checkWidth, y, boxWidth, items);
        y += 28;
    };
    row(lbSampleRate, cbSampleRate, u"lbSampleRate", u"Sample Rate:", u"cbSampleRate",
        jebopt::IntegerTexts(candidates.Rates));
    // Without formats both bit-depth pointers stay null; the other methods test cbBitDepth before
    // touching that row.
    if (!candidates.Formats.empty())
        row(lbBitDepth, cbBitDepth, u"lbBitDepth", u"BitDepth:", u"cbBitDepth",
            SampleFormatTexts(candidates.Formats));
    row(lbChannels, cbChannels, u"lbChannels", u"Channels:", u"cbChannels",
        ChannelTexts(candidates.Channels));
    bottom_ = y;
    UpdateEnabled();
}

// The stored value is selected even when its flag is off, so ticking the box later starts from it.
void TJEBFormatOverrideGroup::Load(const TJEBCustomWaveEncoderSettings& settings) {
    jebopt::SelectText(cbSampleRate, IntToStr(settings.SampleRate));
    lbSampleRate->SetChecked(settings.SampleRateSet);
    if (cbBitDepth) {
        jebopt::SelectText(cbBitDepth, SampleFormatToString(settings.SampleFormat));
        lbBitDepth->SetChecked(settings.SampleFormatSet);
    }
    jebopt::SelectText(cbChannels, ChannelsToString(settings.Channels));
    lbChannels->SetChecked(settings.ChannelsSet);
    // Called directly, so the lists match the flags whether or not SetChecked raises a click.
    UpdateEnabled();
}

void TJEBFormatOverrideGroup::Save(TJEBCustomWaveEncoderSettings& settings) const {
    // Returns the selected position, or count when nothing valid is selected. With three rates and
    // no selection it returns 3, the test 3 < 3 fails and the stored rate is kept.
    auto at = [](TVUXComboBox* box, std::size_t count) {
        return box->ItemIndex() >= 0 && std::size_t(box->ItemIndex()) < count ? std::size_t(box->ItemIndex())
                                                                              : count;
    };
    const auto& rates = candidates_.Rates;
    const auto& formats = candidates_.Formats;
    const auto& channels = candidates_.Channels;
    if (std::size_t i = at(cbSampleRate, rates.size()); i < rates.size()) settings.SampleRate = rates[i];
    // Value and flag are saved separately: a switched-off override still keeps its chosen value.
    settings.SampleRateSet = lbSampleRate->GetChecked();
    // A group without this row leaves both the sample format and its flag as they were.
    if (cbBitDepth) {
        if (std::size_t i = at(cbBitDepth, formats.size()); i < formats.size())
            settings.SampleFormat = formats[i];
        settings.SampleFormatSet = lbBitDepth->GetChecked();
    }
    if (std::size_t i = at(cbChannels, channels.size()); i < channels.size()) settings.Channels = channels[i];
    settings.ChannelsSet = lbChannels->GetChecked();
}

void TJEBFormatOverrideGroup::UpdateEnabled() {
    cbSampleRate->SetEnabled(lbSampleRate->GetChecked());
    // The check box and the list are created together, so one null test covers both.
    if (cbBitDepth) cbBitDepth->SetEnabled(lbBitDepth->GetChecked());
    cbChannels->SetEnabled(lbChannels->GetChecked());
}

ZOLV_CLASS_IMPL(TJEBCustomEncoderSettingsDialog)
