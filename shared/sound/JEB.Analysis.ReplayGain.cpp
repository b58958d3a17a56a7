/*
 * Measures how loud audio sounds, turns that into a gain in dB per track and per album, and holds
 * the user's gain options. Calculate gathers scaled samples per channel until a 50 ms window is
 * full; AnalyzeWindow filters it, takes the loudest channel and counts its level in a histogram,
 * from which GetValue derives the gain. The album calculator adds up track histograms, so
 * TrackScanFinish has to run before Reset clears the track. The options report changes through
 * Changed, which holds the notification back while an update is open.
 */
#include "shared/sound/JEB.Analysis.ReplayGain.h"

#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

namespace {

// The coefficient sets of the ReplayGain reference analysis, in its layout.
// Yule-Walker: b0, a1, b1, ... a10, b10.
constexpr float kYule[9][21] = {
    {0.038575994352f,   -3.8466461711807f, -0.02160367184185f, 7.8150165300554f,   -0.00123395316851f,
     -11.34170355132f,  -9.291677959e-05f, 13.055042193275f,   -0.01655260341619f, -12.287598951453f,
     0.02161526843274f, 9.4829380631979f,  -0.02074045215285f, -5.87257861776f,    0.00594298065125f,
     2.7546586187461f,  0.00306428023191f, -0.86984376593551f, 0.00012025322027f,  0.13919314567432f,
     0.00288463683916f}, // 48000
    {0.0541865640643f,  -3.4784594855007f,  -0.02911007808948f, 6.3631777756615f,   -0.00848709379851f,
     -8.5475152747187f, -0.00851165645469f, 9.4769360780128f,   -0.00834990904936f, -8.8149868137015f,
     0.02245293253339f, 6.85401540937f,     -0.02596338512915f, -4.3947099607956f,  0.01624864962975f,
     2.1961168489077f,  -0.00240879051584f, -0.75104302451432f, 0.00674613682247f,  0.13149317958808f,
     -0.00187763777362f}, // 44100
    {0.15457299681924f, -2.3789883497308f,  -0.09331049056315f, 2.8486815115633f,   -0.06247880153653f,
     -2.6457717022983f, 0.02163541888798f,  2.2369765745171f,   -0.05588393329856f, -1.671481533676f,
     0.04781476674921f, 1.0059595480855f,   0.00222312597743f,  -0.45953458054983f, 0.03174092540049f,
     0.16378164858596f, -0.01390589421898f, -0.05032077717131f, 0.00651420667831f,  0.0234789740702f,
     -0.00881362733839f}, // 32000
    {0.30296907319327f,  -1.6127316513725f, -0.22613988682123f, 1.0797749225997f,   -0.08587323730772f,
     -0.2565625775407f,  0.03282930172664f, -0.1627671912044f,  -0.00915702933434f, -0.22638893773906f,
     -0.02364141202522f, 0.39120800788284f, -0.00584456039913f, -0.22138138954925f, 0.06276101321749f,
     0.04500235387352f,  -8.28086748e-06f,  0.02005851806501f,  0.00205861885564f,  0.00302439095741f,
     -0.02950134983287f}, // 24000
    {0.33642304856132f, -1.498589793678f,   -0.2557224142557f,  0.87350271418188f,  -0.11828570177555f,
     0.12205022308084f, 0.11921148675203f,  -0.80774944671438f, -0.07834489609479f, 0.47854794562326f,
     -0.0046997791438f, -0.12453458140019f, -0.0058950022444f,  -0.04067510197014f, 0.05724228140351f,
     0.08333755284107f, 0.00832043980773f,  -0.04237348025746f, -0.0163538138454f,  0.02977207319925f,
     -0.0176017656815f}, // 22050
    {0.4491525660845f,   -0.62820619233671f, -0.14351757464547f, 0.29661783706366f,  -0.22784394429749f,
     -0.372563729424f,   -0.01419140100551f, 0.00213767857124f,  0.04078262797139f,  -0.42029820170918f,
     -0.12398163381748f, 0.22199650564824f,  0.04097565135648f,  0.00613424350682f,  0.10478503600251f,
     0.06747620744683f,  -0.01863887810927f, 0.05784820375801f,  -0.03193428438915f, 0.03222754072173f,
     0.00541907748707f}, // 16000
    {0.56619470757641f,  -1.0480033512635f,  -0.75464456939302f, 0.29156311971249f,  0.1624213774223f,
     -0.26806001042947f, 0.16744243493672f,  0.00819999645858f,  -0.18901604199609f, 0.45054734505008f,
     0.3093178284183f,   -0.33032403314006f, -0.27562961986224f, 0.0673936833311f,   0.00647310677246f,
     -0.04784254229033f, 0.08647503780351f,  0.01639907836189f,  -0.0378898455484f,  0.01807364323573f,
     -0.00588215443421f}, // 12000
    {0.58100494960553f,  -0.51035327095184f, -0.53174909058578f, -0.31863563325245f, -0.14289799034253f,
     -0.20256413484477f, 0.17520704835522f,  0.1472815413433f,   0.02377945217615f,  0.38952639978999f,
     0.15558449135573f,  -0.23313271880868f, -0.25344790059353f, -0.05246019024463f, 0.01628462406333f,
     -0.02505961724053f, 0.06920467763959f,  0.02442357316099f,  -0.03721611395801f, 0.01818801111503f,
     -0.00749618797172f}, // 11025
    {0.53648789255105f,  -0.2504987195602f, -0.42163034350696f, -0.43193942311114f, -0.00275953611929f,
     -0.03424681017675f, 0.04267842219415f, -0.04678328784242f, -0.10214864179676f, 0.26408300200955f,
     0.14590772289388f,  0.15113130533216f, -0.02459864859345f, -0.17556493366449f, -0.11202315195388f,
     -0.18823009262115f, -0.04060034127f,   0.05477720428674f,  0.0478866554818f,   0.0470440968812f,
     -0.02217936801134f}, // 8000
};
// Butterworth high-pass: b0, a1, b1, a2, b2.
constexpr float kButter[9][5] = {
    {0.98621192462708f, -1.9722337291953f, -1.9724238492542f, 0.97261396931306f, 0.98621192462708f}, // 48000
    {0.98500175787242f, -1.9697785558262f, -1.9700035157448f, 0.9702284756635f, 0.98500175787242f},  // 44100
    {0.97938932735214f, -1.958353809754f, -1.9587786547043f, 0.95920349965459f, 0.97938932735214f},  // 32000
    {0.97531843204928f, -1.9500275914988f, -1.9506368640986f, 0.95124613669835f, 0.97531843204928f}, // 24000
    {0.97316523498161f, -1.9456102356653f, -1.9463304699632f, 0.94705070426118f, 0.97316523498161f}, // 22050
    {0.96454515552826f, -1.9278328697704f, -1.9290903110565f, 0.93034775234268f, 0.96454515552826f}, // 16000
    {0.96009142950541f, -1.9185895303378f, -1.9201828590108f, 0.92177618768381f, 0.96009142950541f}, // 12000
    {0.95856916599601f, -1.9154210807478f, -1.917138331992f, 0.91885558323625f, 0.95856916599601f},  // 11025
    {0.94597685600279f, -1.8890330793945f, -1.8919537120056f, 0.89487434461664f, 0.94597685600279f}, // 8000
};

// The order is shared with the rows of kYule and kButter, because one index serves all three. It
// must also stay descending: the constructor takes the first rate that divides the stream's rate,
// and 48000 is a multiple of 24000, 16000, 12000 and 8000 as well.
constexpr Integer kTableRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr float kPinkReference = 64.82f;

} // namespace

// Each buffer has History entries in front of the window. They hold the end of the previous window
// for the filters to look back on, and start as silence. The filters reach back 10 samples, so
// History may not be smaller than that.
TJEBAnalysisReplayGainChannelInfo::TJEBAnalysisReplayGainChannelInfo(Integer window)
    : Window(window), Input(std::size_t(window + History), 0.0f),
      Equalized(std::size_t(window + History), 0.0f), HighPassed(std::size_t(window + History), 0.0f) {}

TJEBAnalysisReplayGainCalculator::TJEBAnalysisReplayGainCalculator(const TJEBStreamFormat& format) {
    for (Integer i = 0; i < 9; ++i) {
        // Multiples use the row of the rate they contain: 96000 picks 48000 and 88200 picks 44100.
        // The test for a positive rate is needed because 0 % 48000 is 0, which would make a rate
        // of 0 look supported.
        if (format.SampleRate > 0 && format.SampleRate % kTableRates[i] == 0) {
            supported_ = true;
            rateIndex_ = TJEBAnalysisReplayGainSampleRate(i);
            break;
        }
    }
    if (supported_) {
        const Integer rate = kTableRates[rateIndex_];
        yule_ = kYule[rateIndex_];
        butter_ = kButter[rateIndex_];
        // The most dB the on-the-fly gain may move in one GetValue call: 0.256 at 48000, about
        // 0.279 at 44100.
        step_ = 12288.0f / float(rate);
        // 50 ms in whole frames: 2400 at 48000, 2205 at 44100, and 551 at 11025, where the product
        // is 551.25.
        window_ = Integer(std::nearbyint(double(rate) * 0.05));
        for (Integer c = 0; c < std::max(format.Channels, 0); ++c)
            channels_.emplace_back(window_);
        // A format without channels counts as unsupported, which lets Calculate read channels_[0]
        // without a check of its own.
        supported_ = !channels_.empty();
    }
    // This fills only the track histogram. The album part of a derived object does not exist yet
    // at this point, so that class sets up its own table in its own constructor.
    TJEBAnalysisReplayGainCalculator::InitializeTables(HistogramSize);
}

void TJEBAnalysisReplayGainCalculator::InitializeTables(Integer size) {
    histogram_.assign(std::size_t(size), 0);
}

// Starts the measurement of a new track. The album totals are not touched, but track counts that
// were not yet added to them are lost.
void TJEBAnalysisReplayGainCalculator::Reset() {
    peak_ = 0;
    std::fill(histogram_.begin(), histogram_.end(), 0);
    currentGain_ = 0;
}

void TJEBAnalysisReplayGainCalculator::Calculate(const TJEBSamples& samples, Integer firstFrame) {
    if (!supported_) return;
    const Integer stride = samples.Channels();
    // The block may have more channels than the format promised, or fewer; the smaller number
    // keeps both the reads and the writes in bounds.
    const Integer used = std::min<Integer>(stride, Integer(channels_.size()));
    firstFrame = std::max(firstFrame, 0);
    const Integer count = samples.Count() - firstFrame;
    if (count <= 0) return;
    const float* base = samples.Items() + std::size_t(firstFrame) * std::size_t(stride);
    // The peak is taken from the samples as they come, before the scaling below, and over all
    // channels of the block.
    peak_ = std::max(peak_, jebGetMaxAmplitude(base, count * stride));

    Integer done = 0;
    // With 2205 frames of room, a block of 5000 frames is taken as 2205, 2205 and 590. The last
    // 590 stay in the channel buffers until a later call fills the window.
    while (done < count) {
        // Every channel fills at the same pace, so the first one tells the room left.
        const Integer take = std::min(count - done, Integer(channels_[0].Input.size()) - channels_[0].Filled);
        for (Integer c = 0; c < used; ++c) {
            auto& info = channels_[std::size_t(c)];
            const float* src = base + std::size_t(done) * std::size_t(stride) + std::size_t(c);
            float* dst = info.Input.data() + info.Filled;
            // Picks one channel out of the interleaved frames. The analysis works on the 16-bit
            // scale, so a sample of 1.0 becomes 32767; the reference level only fits levels on
            // that scale.
            for (Integer i = 0; i < take; ++i)
                dst[i] = src[std::size_t(i) * std::size_t(stride)] * 32767.0f;
        }
        // Every channel advances, including one the block has no data for, since the fill of the
        // first channel stands for all of them.
        for (auto& info : channels_)
            info.Filled += take;
        done += take;
        // Analyze sets the fill back to History, so there is room again on the next pass and take
        // cannot become 0.
        if (channels_[0].Filled == Integer(channels_[0].Input.size())) AnalyzeWindow();
    }
}

void TJEBAnalysisReplayGainCalculator::AnalyzeWindow() {
    float d = 0;
    for (auto& info : channels_) {
        float ms = 0;
        Analyze(info, ms);
        d = std::max(d, ms);
    }
    // Bins are hundredths of a dB: a mean square of 1000000 gives 6000, which is 60.00 dB. The
    // tiny addend keeps log10 away from 0 for silence, which then lands in bin 0 through the
    // clamps; levels above the table go into its last bin.
    const double level = 1000.0 * std::log10(double(d) + 1e-37);
    const Integer index =
        std::clamp(Integer(std::trunc(std::max(level, -1.0))), 0, Integer(histogram_.size()) - 1);
    histogram_[std::size_t(index)] += 1;
}

// Runs the window through two recursive filters in series, x to y with the tenth-order set and y
// to z with the high-pass, and returns the mean square of z. It changes the channel's buffers, so
// it may run only once per full window.
void TJEBAnalysisReplayGainCalculator::Analyze(TJEBAnalysisReplayGainChannelInfo& info,
                                               float& meanSquare) const {
    constexpr Integer h = TJEBAnalysisReplayGainChannelInfo::History;
    const Integer end = info.Window + h;
    const float* x = info.Input.data();
    float* y = info.Equalized.data();
    float* z = info.HighPassed.data();
    const float* k = yule_;
    const float* b = butter_;
    float sum = 0;
    for (Integer i = h; i < end; ++i) {
        // The small constant keeps the feedback from decaying into denormal numbers during
        // silence, which would slow the arithmetic down badly.
        float v = 1e-10f + k[0] * x[i];
        // The set interleaves its coefficients: even places weigh past inputs, odd places past
        // outputs. For j = 1 these are k[2] and k[1].
        for (Integer j = 1; j <= 10; ++j)
            v += k[2 * j] * x[i - j] - k[2 * j - 1] * y[i - j];
        y[i] = v;
        const float w = b[0] * y[i] + b[2] * y[i - 1] - b[1] * z[i - 1] + b[4] * y[i - 2] - b[3] * z[i - 2];
        z[i] = w;
        sum += w * w;
    }
    meanSquare = sum / float(info.Window);
    // The last History entries of all three buffers become the past of the next window, so the
    // filters run on across the border as if the signal had not been cut.
    for (auto* block : {&info.Input, &info.Equalized, &info.HighPassed})
        std::copy(block->end() - h, block->end(), block->begin());
    info.Filled = h;
}

// Finds the level that the loudest 5 % of the windows reach and returns its distance from the
// reference. Without any counted window it returns false and leaves gain as the caller set it,
// which is how GetValue and GetAlbumGain come to 0.
bool TJEBAnalysisReplayGainCalculator::GainFromHistogram(const std::vector<Integer>& histogram, float& gain) {
    Int64 total = 0;
    for (Integer n : histogram)
        total += n;
    if (total <= 0) return false;
    // The reference rounds the 5 % share up, so a short track still lands on its loudest window.
    Int64 r = Int64(std::ceil(double(total) * 0.05));
    // Example: 200 windows make r = 10. If the top bins in use are 6500 with 4 windows and 6000
    // with 20, r goes to 6 and then to -14, so bin 6000 decides and the gain is 64.82 - 60 = 4.82
    // dB.
    for (Integer n = Integer(histogram.size()) - 1; n >= 0; --n) {
        r -= histogram[std::size_t(n)];
        if (r <= 0) {
            gain = kPinkReference - float(n) / 100.0f;
            return true;
        }
    }
    gain = kPinkReference;
    return true;
}

float TJEBAnalysisReplayGainCalculator::GetValue() {
    float gain = 0;
    if (supported_) GainFromHistogram(histogram_, gain);
    // Below this line each call moves currentGain_, so the result depends on how often GetValue is
    // called. At 48000, going from 0 to 4.82 dB takes 19 calls.
    if (!onTheFly_) return gain;
    // Only the moving gain is limited to 5 dB upwards; cuts are not limited, nor is the plain
    // result above.
    const float g = std::min(5.0f, gain);
    if (g > currentGain_)
        currentGain_ = std::min(g, currentGain_ + step_);
    else
        currentGain_ = std::max(g, currentGain_ - step_);
    return currentGain_;
}

TJEBAlbumReplayGainCalculator::TJEBAlbumReplayGainCalculator(const TJEBStreamFormat& format)
    : TJEBAnalysisReplayGainCalculator(format) {
    // Inside the base constructor a call could only reach the base version, so the album table is
    // made here. The track histogram is filled with zeros a second time, which changes nothing.
    InitializeTables(HistogramSize);
}

void TJEBAlbumReplayGainCalculator::InitializeTables(Integer size) {
    TJEBAnalysisReplayGainCalculator::InitializeTables(size);
    albumHistogram_.assign(std::size_t(size), 0);
}

// Call it once per finished track: a second call would count the same windows twice. Adding counts
// rather than averaging gains gives longer tracks more weight, as they have more windows.
void TJEBAlbumReplayGainCalculator::TrackScanFinish() {
    albumPeak_ = std::max(albumPeak_, peak_);
    for (std::size_t i = 0; i < albumHistogram_.size() && i < histogram_.size(); ++i)
        albumHistogram_[i] += histogram_[i];
}

float TJEBAlbumReplayGainCalculator::GetAlbumGain() const {
    float gain = 0;
    GainFromHistogram(albumHistogram_, gain);
    return gain;
}

void TJEBAlbumReplayGainCalculator::ResetAlbumGainInfo() {
    albumPeak_ = 0;
    std::fill(albumHistogram_.begin(), albumHistogram_.end(), 0);
}

ZOLV_CLASS_IMPL(TJEBReplayGainOptions)

namespace {
constexpr const char16_t* kReplayGainSection = SoundOutSection;
// NaN has to be caught first: clamp would pass it on, and as NaN never equals itself, the setters
// would then report a change on every call.
float ClampReplayGain(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, -25.0f, 10.0f);
}
} // namespace

void TJEBReplayGainOptions::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    Changed();
}

void TJEBReplayGainOptions::SetDefault(float value) {
    // Limiting comes before the comparison, so setting 12 when 10 is already stored is not
    // reported as a change.
    value = ClampReplayGain(value);
    if (value == default_) return;
    default_ = value;
    Changed();
}

void TJEBReplayGainOptions::SetPreamp(float value) {
    value = ClampReplayGain(value);
    if (value == preamp_) return;
    preamp_ = value;
    Changed();
}

void TJEBReplayGainOptions::SetSettings(TJEBAnalysisReplayGainSettings value) {
    if (value == settings_) return;
    settings_ = value;
    Changed();
}

void TJEBReplayGainOptions::SetSource(TJEBAnalysisReplayGainSource value) {
    if (value == source_) return;
    source_ = value;
    Changed();
}

void TJEBReplayGainOptions::Reset() {
    // The scope keeps an update open over the five setters, so listeners hear of them at most
    // once, and not at all if no value differs.
    const rtl::UpdateScope update(*this);
    SetActive(false);
    SetDefault(1.0f);
    SetPreamp(1.0f);
    SetSettings({});
    SetSource(rgsTrack);
}

void TJEBReplayGainOptions::ConfigLoad(TVUXIniFile& ini) {
    const rtl::UpdateScope update(*this);
    // Loading goes through the setters, so out-of-range numbers from the file are limited like any
    // others.
    SetActive(ini.ReadBool(kReplayGainSection, u"ReplayGain", false));
    TJEBAnalysisReplayGainSettings s;
    if (ini.ReadBool(kReplayGainSection, u"ReplayGainOnFly", false)) s += rgmOnFly;
    if (ini.ReadBool(kReplayGainSection, u"ReplayGainPredefined", false)) s += rgmPredefined;
    SetSettings(s);
    SetSource(ini.ReadBool(kReplayGainSection, u"ReplayGainSource", false) ? rgsAlbum : rgsTrack);
    SetPreamp(float(ini.ReadFloat(kReplayGainSection, u"ReplayGainPreamp", 0)));
    SetDefault(float(ini.ReadFloat(kReplayGainSection, u"ReplayGainDefault", 0)));
}

void TJEBReplayGainOptions::ConfigSave(TVUXIniFile& ini) const {
    // The last argument repeats the default that ConfigLoad uses for the same key. Change both
    // together, or a key missing from the file would stand for two different values.
    ini.WriteBool(kReplayGainSection, u"ReplayGain", active_, false);
    ini.WriteBool(kReplayGainSection, u"ReplayGainOnFly", settings_.Contains(rgmOnFly), false);
    ini.WriteBool(kReplayGainSection, u"ReplayGainPredefined", settings_.Contains(rgmPredefined), false);
    ini.WriteBool(kReplayGainSection, u"ReplayGainSource", source_ == rgsAlbum, false);
    jebWriteFloat(ini, kReplayGainSection, u"ReplayGainPreamp", preamp_, 0);
    jebWriteFloat(ini, kReplayGainSection, u"ReplayGainDefault", default_, 0);
}

void TJEBReplayGainOptions::EndUpdate() {
    // Only the outermost end of nested updates notifies, and only if a setter changed something
    // meanwhile. A call without an open update does nothing, so the count cannot go below zero.
    if (updateCount_ > 0 && --updateCount_ == 0 && pending_) Changed();
}

void TJEBReplayGainOptions::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TJEBReplayGainOptions*>(source);
    // The cast also gives null for a null source; both that and a foreign class are left to the
    // base class.
    if (!other) {
        TVUXUnknownPersistent::Assign(source);
        return;
    }
    const rtl::UpdateScope update(*this);
    SetActive(other->active_);
    SetDefault(other->default_);
    SetPreamp(other->preamp_);
    SetSettings(other->settings_);
    SetSource(other->source_);
}

void TJEBReplayGainOptions::Changed() {
    pending_ = true;
    if (updateCount_ > 0) return;
    // Cleared before the handler runs, so a setter called from inside the handler raises a
    // notification of its own.
    pending_ = false;
    DoChanged();
}

void TJEBReplayGainOptions::DoChanged() {
    if (OnChanged) OnChanged(this);
}
