#pragma once
// The base of the encoders' settings dialogs and the format override group most of them show.
// A dialog is made for a parent window and the encoder's settings, shows the settings' values,
// runs modally and writes the controls back into the settings only when OK closes it; Cancel,
// Escape and the close button change nothing. Texts come from the language file's section
// "ConverterEncoders".
//
// Threading: main thread only.

#include "shared/sound/JEB.Encoders.h"
#include "shared/sound/options/JEB.Options.Controls.h"

#include <memory>
#include <vector>

class TJEBCustomEncoderSettingsDialog : public TVUXLocalizableForm {
    ZOLV_CLASS(TJEBCustomEncoderSettingsDialog, TVUXLocalizableForm)
public:
    TJEBCustomEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoderSettings* settings);

    UnicodeString GetLangSection() override { return u"ConverterEncoders"; }
    void Dispatch(TMessage& message) override;
    // Shows modally; on OK the controls go into the settings and the result is true.
    bool Execute();

    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    // The window's client width; the controls go into rows from the top.
    static constexpr Integer DialogWidth = 360;
    static constexpr Integer Margin = 12;
    static constexpr Integer RowHeight = 28;
    static constexpr Integer LabelWidth = 120;

    // Sizes the window for the content's height and puts OK and Cancel under it.
    void FinishLayout(Integer contentBottom);
    // A label at the row's left and a list box right of it.
    TVUXComboBox* LabelledList(const UnicodeString& labelName, const UnicodeString& caption,
                               const UnicodeString& boxName, Integer y,
                               const std::vector<UnicodeString>& items);
    // A slider across the dialog with its captions under it, left to right, evenly spread; the
    // bottom of the captions.
    TVUXSlider* CaptionedSlider(TWinControl* parent, const UnicodeString& name, Integer x, Integer y,
                                Integer width, Integer minimum, Integer maximum, Integer pageSize,
                                const std::vector<UnicodeString>& captions, Integer& bottom);
    virtual void SaveSettings() = 0;

    TJEBCustomEncoderSettings* settings_;
};

// Check boxes "Sample Rate:", "BitDepth:" and "Channels:", each enabling its list of the values
// it may override. A group made with no sample formats has no bit-depth row.
class TJEBFormatOverrideGroup {
public:
    TJEBFormatOverrideGroup(TComponent* owner, TWinControl* parent, Integer x, Integer y, Integer width,
                            const TJEBFormatCandidates& candidates);

    // Each list shows the stored value (its first entry when the value is not listed) and each
    // check box its "set" flag.
    void Load(const TJEBCustomWaveEncoderSettings& settings);
    void Save(TJEBCustomWaveEncoderSettings& settings) const;
    Integer Bottom() const { return bottom_; }
    void UpdateEnabled();

    TVUXCheckBox* lbSampleRate = nullptr;
    TVUXCheckBox* lbBitDepth = nullptr;
    TVUXCheckBox* lbChannels = nullptr;
    TVUXComboBox* cbSampleRate = nullptr;
    TVUXComboBox* cbBitDepth = nullptr;
    TVUXComboBox* cbChannels = nullptr;

private:
    void CheckClick(TObject*) { UpdateEnabled(); }

    TJEBFormatCandidates candidates_;
    Integer bottom_ = 0;
};

// Runs the dialog of type D over the encoder's settings; on OK refills the encoder's format list.
template <class D> bool EncoderSettingsDialogExecute(TJEBCustomEncoder* encoder, HWND parentWindow) {
    std::unique_ptr<D> dialog(rtl::New<D>(parentWindow, encoder));
    if (!dialog->Execute()) return false;
    encoder->PopulateFormatList();
    return true;
}

// The list texts of sample formats (SampleFormatToString) and channel counts (ChannelsToString).
std::vector<UnicodeString> SampleFormatTexts(const std::vector<TJEBSampleFormat>& formats);
std::vector<UnicodeString> ChannelTexts(const std::vector<Integer>& channels);
