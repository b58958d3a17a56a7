// The encoders' settings dialogs, headless: each opens from its encoder's ExecuteOptionsDialog,
// shows the stored settings, and its changes reach the settings (and the format list) only when
// Return presses OK; the same changes left with Escape change nothing.

#include "shared/sound/options/JEB.Encoders.APE.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.CmdLine.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.FLAC.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.MP3.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.Vorbis.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.WAV.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.WMA.SettingsDialog.h"
#include "shared/sound/options/JEB.Encoders.WavPack.SettingsDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/options/tests/OptionsTestSupport.h"

#include <gtest/gtest.h>

namespace encoderdialogstest {

using soundoptionstest::SectionText;

// A command-line encoder read from one "encoder" element.
std::unique_ptr<TJEBCmdLineEncoder> CmdLineEncoder(const char* element) {
    // Node 0 is the "encoder" element itself. The format list is populated only after Load, since
    // it is derived from the formats the element describes.
    TVUXXMLDocument doc;
    doc.LoadFromString(element);
    auto encoder = rtl::Create<TJEBCmdLineEncoder>(UnicodeString(u"/usr/bin/"));
    encoder->Load(doc.GetNode(0));
    encoder->PopulateFormatList();
    return encoder;
}

// One encoder's scenario. The test calls make twice, once for the encoder under test and once for
// the one that reads the saved settings back. It runs script twice on the same encoder, first
// leaving with Escape and then with Return, so the script's opening checks also prove that the
// cancelled pass left no trace.
struct Case {
    const char* name;
    std::function<std::unique_ptr<TJEBCustomEncoder>()> make;
    // Checks what the dialog shows and changes it.
    std::function<void(TForm*)> script;
    // Checks the settings once OK wrote them.
    std::function<void(TJEBCustomEncoder*)> saved;
};

template <class E> std::unique_ptr<TJEBCustomEncoder> Make(std::function<void(E*)> prepare) {
    auto e = rtl::Create<E>();
    // The settings are prepared before the list is populated, so that the format list matches them
    // from the start.
    prepare(e.get());
    e->PopulateFormatList();
    return e;
}

// The cast is unchecked: S has to be the settings class that belongs to the encoder passed in.
template <class S> S* Settings(TJEBCustomEncoder* e) {
    return static_cast<S*>(e->GetSettings());
}

class EncoderDialogs : public soundoptionstest::HeadlessWindows {
protected:
    // Runs the case's script and leaves with the key; whether the dialog said OK.
    bool Run(const Case& c, TJEBCustomEncoder* encoder, UINT key) {
        // Registered before the dialog opens, because ExecuteOptionsDialog returns only once the
        // dialog has been closed, and it is this callback that presses the closing key. The
        // references it captures stay valid for that time.
        WhenShown<TJEBCustomEncoderSettingsDialog>([&](TJEBCustomEncoderSettingsDialog* d) {
            c.script(d);
            Key(key);
        });
        const bool ok = encoder->ExecuteOptionsDialog(nullptr);
        // If no dialog appeared, none of the script's checks would have run, and this count is
        // what reveals it.
        EXPECT_EQ(shown, 1) << c.name;
        return ok;
    }
};

// Takes each encoder through a cancelled and then a confirmed dialog, comparing the text of its
// saved section and the size of its format list around them, and finally loads the confirmed
// settings into a second encoder.
TEST_F(EncoderDialogs, OkWritesTheChangesAndEscapeLeavesTheSettingsAsTheyWere) {
    const std::vector<Case> cases = {
        {"WAVE",
         [] {
             return Make<TJEBWaveEncoder>([](TJEBWaveEncoder* e) {
                 auto* s = Settings<TJEBWaveEncoderSettings>(e);
                 s->SampleRate = 48000;
                 s->SampleRateSet = true;
                 // No set flag goes with the sample format, unlike the rate and the channels. The
                 // dialog therefore shows 24 Bit in a disabled box beside an unticked label.
                 s->SampleFormat = sf24;
                 s->Channels = 1;
                 s->ChannelsSet = true;
             });
         },
         [](TForm* f) {
             auto& g = static_cast<TJEBWaveEncoderSettingsDialog*>(f)->Group();
             EXPECT_EQ(f->Caption(), u"WAVE");
             EXPECT_EQ(g.cbSampleRate->Text(), u"48000");
             EXPECT_TRUE(g.lbSampleRate->GetChecked());
             EXPECT_TRUE(g.cbSampleRate->Enabled());
             EXPECT_EQ(g.cbBitDepth->Text(), u"24 Bit");
             EXPECT_FALSE(g.lbBitDepth->GetChecked());
             EXPECT_FALSE(g.cbBitDepth->Enabled());
             EXPECT_EQ(g.cbChannels->Text(), u"Mono");
             EXPECT_EQ(g.cbBitDepth->Count(), 6);
             // The user ticks the bit depth, picks float and lets the rate follow the source.
             g.lbBitDepth->Click();
             EXPECT_TRUE(g.cbBitDepth->Enabled());
             // Row 5 is the last of the six bit depths, 32 bit float.
             g.cbBitDepth->SetItemIndexWithNotify(5, false);
             g.lbSampleRate->Click();
             EXPECT_FALSE(g.cbSampleRate->Enabled());
         },
         [](TJEBCustomEncoder* e) {
             // The rate is missing from the text because its label was unticked, although 48000
             // had been stored.
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"32 Bit (Float) / Mono");
             // Depth and channels are now fixed, so the 13 formats differ only in their sample
             // rate.
             EXPECT_EQ(e->GetFormats().Count(), 13);
         }},
        {"FLAC",
         [] {
             return Make<TJEBFLACEncoder>(
                 [](TJEBFLACEncoder* e) { Settings<TJEBFLACEncoderSettings>(e)->Compression = 3; });
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBFLACEncoderSettingsDialog*>(f);
             EXPECT_EQ(f->Caption(), u"Free Lossless Audio Codec");
             EXPECT_EQ(d->tbCompression->Position(), 3);
             EXPECT_EQ(d->Group().cbChannels->Count(), 4);
             EXPECT_EQ(d->Group().cbSampleRate->Count(), 10);
             d->tbCompression->SetPosition(8);
             // The label has to be ticked as well: a row picked in the box counts only while its
             // parameter is set.
             d->Group().lbChannels->Click();
             d->Group().cbChannels->SetItemIndexWithNotify(3, false); // 5.1
         },
         [](TJEBCustomEncoder* e) {
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"5.1 Surround / Compression: 8");
             // The 10 sample rates of the box, times the 2 sample formats left open once the
             // channels are fixed at 5.1.
             EXPECT_EQ(e->GetFormats().Count(), 10 * 2);
         }},
        {"OGG Vorbis",
         [] {
             return Make<TJEBVorbisEncoder>(
                 [](TJEBVorbisEncoder* e) { Settings<TJEBVorbisEncoderSettings>(e)->Quality = 30; });
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBVorbisEncoderSettingsDialog*>(f);
             EXPECT_EQ(d->tbQuality->Position(), 30);
             EXPECT_EQ(d->Group().cbBitDepth, nullptr) << "the samples are always float";
             EXPECT_EQ(d->Group().cbChannels->Items()->Get(4), u"7.1 Surround");
             // The slider counts tenths, so position 70 is reported as quality 7.0.
             d->tbQuality->SetPosition(70);
         },
         [](TJEBCustomEncoder* e) { EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"Quality: 7.0"); }},
        {"WavPack",
         [] {
             return Make<TJEBWavPackEncoder>([](TJEBWavPackEncoder* e) {
                 auto* s = Settings<TJEBWavPackEncoderSettings>(e);
                 s->Mode = wpmHybrid;
                 // Deliberately above the range: the dialog has to show 2048, not 5000.
                 s->SetBitrate(5000);
                 s->CorrectionFile = true;
             });
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBWavPackEncoderSettingsDialog*>(f);
             EXPECT_TRUE(d->rbHybrid->GetChecked());
             EXPECT_EQ(d->tbBitrate->Position(), 2048);
             EXPECT_TRUE(d->cbCorrectionFile->GetChecked());
             EXPECT_TRUE(d->cbCorrectionFile->Enabled());
             EXPECT_FALSE(d->tbCompression->Enabled());
             // The two modes enable different controls: hybrid has the correction file, lossless
             // has the compression slider. The checks before and after this click cover both
             // directions.
             d->rbLossless->Click();
             EXPECT_FALSE(d->rbHybrid->GetChecked());
             EXPECT_TRUE(d->tbCompression->Enabled());
             EXPECT_FALSE(d->cbCorrectionFile->Enabled());
             d->tbCompression->SetPosition(3);
             // The preparation leaves this option alone and it starts ticked, so one click turns
             // it off.
             d->cbIncludeMD5->Click();
         },
         [](TJEBCustomEncoder* e) {
             // No rate, depth or channel count was fixed, hence "<As Source>". Slider position 3
             // reads as "Very High".
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"<As Source> / Lossless / Compression: Very High");
             EXPECT_FALSE(Settings<TJEBWavPackEncoderSettings>(e)->IncludeMD5);
         }},
        {"APE",
         [] {
             return Make<TJEBAPEEncoder>(
                 [](TJEBAPEEncoder* e) { Settings<TJEBAPEEncoderSettings>(e)->Compression = 5000; });
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBAPEEncoderSettingsDialog*>(f);
             EXPECT_EQ(f->Caption(), u"Monkey's Audio");
             // The slider does not hold the stored number: 5000 appears as position 4, and
             // position 0 is saved as 1000.
             EXPECT_EQ(d->tbCompression->Position(), 4);
             d->tbCompression->SetPosition(0);
         },
         [](TJEBCustomEncoder* e) { EXPECT_EQ(Settings<TJEBAPEEncoderSettings>(e)->Compression, 1000); }},
        {"MP3",
         [] {
             return Make<TJEBMP3Encoder>([](TJEBMP3Encoder* e) {
                 auto* s = Settings<TJEBMP3EncoderSettings>(e);
                 s->BitrateMode = lbmVBR;
                 s->Quality = 2;
                 s->Bitrate = 100; // not in the list
             });
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBMP3EncoderSettingsDialog*>(f);
             EXPECT_EQ(f->Caption(), u"LAME MP3");
             EXPECT_TRUE(d->cbQuality->Visible());
             EXPECT_FALSE(d->cbBitrate->Visible());
             EXPECT_EQ(d->cbQuality->Text(), u"170-210 kbps");
             // The stored bitrate of 100 matches no row, so the box stays without a selection and
             // does not pick a neighbouring rate. It is hidden at this point, as VBR uses the
             // quality list.
             EXPECT_FALSE(d->cbBitrate->HasSelection());
             // The notifying setter is needed here, since the dialog's own handler swaps the
             // quality and bitrate boxes.
             d->cbBitrateMode->SetItemIndexWithNotify(lbmCBR, false);
             EXPECT_TRUE(d->cbBitrate->Visible());
             EXPECT_FALSE(d->cbQuality->Visible());
             // Row 16 is 320 kbps, as the saved text confirms.
             d->cbBitrate->SetItemIndexWithNotify(16, false);
             d->cbChannelsMode->SetItemIndexWithNotify(lcmMono, false);
         },
         [](TJEBCustomEncoder* e) {
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"Mono / CBR / 320 kbps");
             // Asserted because the next line reads the first format. A failure here leaves only
             // this lambda, and the remaining cases still run.
             ASSERT_GT(e->GetFormats().Count(), 0);
             EXPECT_EQ(e->GetFormats()[0].Channels, 1);
         }},
        {"WMA", [] { return Make<TJEBWMAEncoder>([](TJEBWMAEncoder*) {}); },
         [](TForm* f) {
             auto* d = static_cast<TJEBWMAEncoderSettingsDialog*>(f);
             EXPECT_EQ(d->cbFreqs->Text(), u"44100");
             EXPECT_EQ(d->cbChannels->Text(), u"Stereo");
             EXPECT_EQ(d->cbMode->Text(), u"CBR");
             EXPECT_EQ(d->cbBitrate->Text(), u"128000");
             // A rate the add-on has no bitrate for leaves nothing to confirm.
             d->cbFreqs->SetItemIndexWithNotify(8, false);
             EXPECT_EQ(d->cbBitrate->Count(), 0);
             EXPECT_FALSE(d->btnOk->Enabled());
             d->cbFreqs->SetItemIndexWithNotify(6, false); // 48000
             EXPECT_TRUE(d->btnOk->Enabled());
             // Row 1 is VBR. The same box now lists quality percentages under a new label, and the
             // selection moves to the first of them.
             d->cbMode->SetItemIndexWithNotify(1, false);
             EXPECT_EQ(d->lbBitrate->Caption(), u"Quality (%):");
             EXPECT_EQ(d->cbBitrate->Text(), d->cbBitrate->Items()->Get(0));
             jebopt::SelectText(d->cbBitrate, u"75");
         },
         [](TJEBCustomEncoder* e) {
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"48000 / Stereo / VBR: 75%");
         }},
        {"command line, generated formats",
         [] {
             return CmdLineEncoder(R"(<encoder Name="Tool" App="true">
  <description><property Name="Ext" Value=".x"/>
    <inputformats type="autogen"><autogen SampleRates="44100;48000" Channels="2" SampleFormats="16;24"/></inputformats>
  </description>
  <presets><preset Name="Fast" CmdParams="-f"/><preset Name="Best" CmdParams="-b" Default="true"/></presets>
</encoder>)");
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBCmdLineEncoderSettingsDialog*>(f);
             EXPECT_EQ(f->Caption(), u"Tool CmdLine Encoder");
             // The preset marked as default is chosen although it is second in the list.
             EXPECT_EQ(d->cbPresets->Text(), u"Best");
             // The kind of input formats decides which controls exist: generated formats give the
             // parameter group, a fixed list gives the format list box, and the other pointer
             // stays null.
             ASSERT_NE(d->Group(), nullptr);
             EXPECT_EQ(d->gbFormatList, nullptr);
             EXPECT_EQ(d->Group()->cbBitDepth->Count(), 2);
             d->cbPresets->SetItemIndexWithNotify(0, false);
             d->Group()->lbSampleRate->Click();
             d->Group()->cbSampleRate->SetItemIndexWithNotify(1, false);
         },
         [](TJEBCustomEncoder* e) {
             EXPECT_EQ(e->GetSettings()->GetParamsInfo(), u"Fast");
             // The element generates 2 rates x 1 channel count x 2 sample formats = 4 formats, and
             // fixing the rate at row 1, 48000, leaves 2.
             EXPECT_EQ(e->GetFormats().Count(), 2) << "48 kHz at 16 and 24 bits";
         }},
        {"command line, format list",
         [] {
             return CmdLineEncoder(R"(<encoder Name="Listed" App="true">
  <description><inputformats type="list"><f SampleRate="44100" Channels="2" SampleFormat="16"/>
    <f SampleRate="48000" Channels="1" SampleFormat="24"/></inputformats></description>
  <presets><preset Name="Only" CmdParams=""/></presets>
</encoder>)");
         },
         [](TForm* f) {
             auto* d = static_cast<TJEBCmdLineEncoderSettingsDialog*>(f);
             ASSERT_NE(d->gbFormatList, nullptr);
             EXPECT_EQ(d->Group(), nullptr);
             // While unticked, no single format is forced. Ticking it below limits the encoder to
             // the chosen row, which is why one format remains of two.
             EXPECT_FALSE(d->gbFormatList->GetCheckBoxState());
             EXPECT_EQ(d->cbFormatList->Items()->Get(1), u"48000 Hz / 24 Bit / Mono");
             d->gbFormatList->SetCheckBoxState(true);
             d->cbFormatList->SetItemIndexWithNotify(1, false);
         },
         [](TJEBCustomEncoder* e) {
             EXPECT_EQ(static_cast<TJEBCmdLineEncoder*>(e)->Settings()->FormatIndex, 1);
             EXPECT_EQ(e->GetFormats().Count(), 1);
         }},
    };
    // The WMA dialog asks the add-on of the program folder for its bitrates.
    ConfigSetProgramPath(rtl::Utf8ToUtf16(ZOLV_DIST_DIR) + u"/");
    // Without the add-on the WMA case could not run, so the test stops before any case. The
    // program path has to be set first.
    ASSERT_TRUE(WMAEncoderRegister());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TJEBCustomEncoder> encoder = c.make();
        // Writes the encoder's current settings on each call, so the same lambda gives the text
        // before and after a dialog.
        auto save = [&](TVUXIniFile& ini) { encoder->ConfigSave(&ini); };
        const UnicodeString section = encoder->GetSectionName();
        const UnicodeString before = SectionText(save, section);
        const Integer formats = encoder->GetFormats().Count();
        EXPECT_FALSE(Run(c, encoder.get(), VK_ESCAPE));
        EXPECT_EQ(SectionText(save, section), before);
        EXPECT_EQ(encoder->GetFormats().Count(), formats);

        EXPECT_TRUE(Run(c, encoder.get(), VK_RETURN));
        // Guards the Escape check above: a script that changed nothing would pass it without
        // proving anything.
        EXPECT_NE(SectionText(save, section), before);
        c.saved(encoder.get());
        // What OK wrote is what a load reads back.
        TVUXIniFile ini;
        encoder->ConfigSave(&ini);
        // Made afresh with the case's starting settings, so it can match the edited encoder only
        // through what ConfigLoad reads. The comparison covers what GetParamsInfo reports, not
        // every setting.
        std::unique_ptr<TJEBCustomEncoder> again = c.make();
        again->ConfigLoad(&ini);
        EXPECT_EQ(again->GetSettings()->GetParamsInfo(), encoder->GetSettings()->GetParamsInfo());
    }
    // The path is shared by the whole process, so it is emptied for the tests that follow.
    ConfigSetProgramPath(UnicodeString());
}

} // namespace encoderdialogstest
