/*
 * Finds a tempo by correlating a loudness envelope with itself and looking for the lag at which
 * beats repeat. PutData cuts the input into pieces, ProcessBlock appends envelope values to a
 * buffer, and values with a full window behind them are folded into the autocorrelation and then
 * dropped. Calculate levels the sums, lets the peak analyser pick a lag and converts it to a
 * tempo. Envelope and decimation state carries over between blocks until Reset.
 */
#include "shared/sound/JEB.Analysis.BPM.h"

#include "shared/sound/JEB.Types.h"

#include <algorithm>
#include <cmath>

namespace {

// One piece yields at most 2048 / 8 = 256 envelope values, which fit in the half of the buffer
// that PutData keeps free.
constexpr Integer kPiece = 2048;
// The envelope's running mean square starts as if at 0.045 RMS.
constexpr double kInitialRms = 0.045 * 0.045 / 0.00014;

} // namespace

// --- TJEBAutoCorrelationFunction

TJEBAutoCorrelationFunction::TJEBAutoCorrelationFunction(Integer windowLength, Integer windowStart)
    : TJEBSamples(1, windowLength), start_(windowStart) {
    Clear();
}

void TJEBAutoCorrelationFunction::Clear() {
    Flush(true);
    AddCount(Capacity());
}

void TJEBAutoCorrelationFunction::Update(const TJEBSamples& buffer, Integer n) {
    const float* b = buffer.Items();
    float* values = Items();
    for (Integer lag = start_; lag < Capacity(); ++lag) {
        double sum = 0;
        for (Integer j = 0; j < n; ++j)
            sum += double(b[j]) * b[j + lag];
        values[lag] = float(values[lag] + sum);
    }
}

void TJEBAutoCorrelationFunction::RemoveBias() {
    float* values = Items();
    // On an empty range min_element returns the end, which must not be read.
    if (start_ >= Capacity()) return;
    const float m = *std::min_element(values + start_, values + Capacity());
    for (Integer lag = start_; lag < Capacity(); ++lag)
        values[lag] -= m;
}

// --- TJEBPeakAnalyser

Integer TJEBPeakAnalyser::FindGround(Integer peak, Integer direction) const {
    Integer pos = peak, lowestPos = peak, climb = 0;
    double lowest = values_[peak];
    while (minPos_ + 1 < pos && pos < maxPos_ - 1) {
        const double prev = values_[pos];
        pos += direction;
        const double v = values_[pos];
        if (v <= prev) {
            // A falling or level step takes back one rise instead of clearing the count, so
            // ripples do not hide the valley's end: after 5 rises and 2 falls the count is 3, and
            // 3 more rises stop the walk.
            if (climb > 0) --climb;
            if (v < lowest) {
                lowest = v;
                lowestPos = pos;
            }
        } else if (++climb > 5) {
            break;
        }
    }
    return lowestPos;
}

Integer TJEBPeakAnalyser::FindCrossingPosition(Integer peak, Integer direction, double level) const {
    Integer pos = peak;
    for (;;) {
        const Integer next = pos + direction;
        if (next < minPos_ || next > maxPos_ - 1) return -1;
        if (values_[next] < level) return pos;
        pos = next;
    }
}

Integer TJEBPeakAnalyser::FindTop(Integer k) const {
    const Integer first = std::max(k - 10, minPos_), last = std::min(k + 10, maxPos_ - 1);
    Integer best = k;
    for (Integer i = first; i <= last; ++i)
        if (values_[i] > values_[best]) best = i;
    // A best value at the edge may still be rising beyond it, so it does not count as a top.
    return best == first || best == last ? 0 : best;
}

double TJEBPeakAnalyser::CalculateMassCenter(Integer first, Integer last) const {
    double sum = 0, moment = 0;
    for (Integer i = first; i <= last; ++i) {
        sum += values_[i];
        moment += double(i) * values_[i];
    }
    return sum > 1e-6 ? moment / sum : 0;
}

double TJEBPeakAnalyser::FindCenter(Integer peak) const {
    const Integer g1 = FindGround(peak, -1), g2 = FindGround(peak, +1);
    // Grounds of 10 and 20 with a peak of 100 give 4.5 + 70 = 74.5.
    const double level = (double(values_[g1]) + values_[g2]) * 0.3 / 2 + values_[peak] * 0.7;
    const Integer x1 = FindCrossingPosition(peak, -1, level), x2 = FindCrossingPosition(peak, +1, level);
    if (x1 == -1 || x2 == -1) return 0;
    return CalculateMassCenter(x1, x2);
}

double TJEBPeakAnalyser::CalculatePeak() const {
    if (minPos_ >= maxPos_) return 0;
    const Integer top = Integer(std::max_element(values_ + minPos_, values_ + maxPos_) - values_);
    const double c = FindCenter(top);
    double result = c;
    if (c <= 0) return result;
    // A harmonic at a fraction of the lag wins when it is nearly as strong.
    for (Integer i = 3; i <= 9; ++i) {
        // At 44100 Hz, c = 1000 and h = 2 search around lag 500. A centre of 501 gives the ratio
        // 1.002 and, if strong enough, moves the tempo from 60 to 120 BPM. Later hits have shorter
        // lags and overwrite earlier ones.
        const double h = i * 0.5;
        const Integer k = Integer(c / h + 0.5);
        if (k < minPos_) break;
        const Integer t = FindTop(k);
        if (t == 0) continue;
        const double c2 = FindCenter(t);
        const double ratio = h * c2 / c;
        if (ratio < 0.96 || ratio > 1.04) continue;
        if (values_[Integer(c2 + 0.5)] >= 0.4 * values_[Integer(c + 0.5)]) result = c2;
    }
    return result;
}

// --- TJEBBPMCalculator

TJEBBPMCalculator::TJEBBPMCalculator(Integer sampleRate) : decimation_(sampleRate / 1000) {
    if (decimation_ < 8) throw EZOLVOutSystemException(u"Unsupported SampleRate");
    scale_ = 60.0 * sampleRate / decimation_;
    // At 44100 Hz the decimation is 44, so the lags run from 300 to 2072.
    const Integer window = (60 * sampleRate) / (decimation_ * 29);
    const Integer start = (60 * sampleRate) / (decimation_ * 200);
    acf_ = std::make_unique<TJEBAutoCorrelationFunction>(window, start);
    buffer_ = std::make_unique<TJEBSamples>(1, 2 * window);
    Reset();
}

TJEBBPMCalculator::~TJEBBPMCalculator() = default;

void TJEBBPMCalculator::Reset() {
    rms_ = kInitialRms;
    envelope_ = 0;
    decimationCount_ = 0;
    decimationSum_ = 0;
    acf_->Clear();
    buffer_->Flush(true);
}

void TJEBBPMCalculator::ProcessBlock(const float* frames, Integer count, Integer channels) {
    float* out = buffer_->FreeRoom();
    Integer produced = 0;
    for (Integer f = 0; f < count; ++f, frames += channels) {
        for (Integer c = 0; c < channels; ++c)
            decimationSum_ += frames[c];
        if (++decimationCount_ < decimation_) continue;
        double v = std::fabs(decimationSum_ / (double(channels) * decimation_));
        // This is a decaying sum, not a mean: a steady v settles at v * v / 0.00014, hence that
        // factor in the gate below. With the starting value the gate is about 0.5 * 0.045 =
        // 0.0225.
        rms_ = rms_ * 0.99986 + v * v;
        if (v < 0.5 * std::sqrt(rms_ * 0.00014)) v = 0;
        envelope_ = envelope_ * 0.7 + v;
        // A steady v makes the envelope settle at v / 0.3, so the factor brings it back to v.
        out[produced++] = float(envelope_ * 0.3);
        decimationCount_ = 0;
        decimationSum_ = 0;
    }
    buffer_->AddCount(produced);
}

void TJEBBPMCalculator::PutData(const TJEBSamples& samples) {
    const Integer window = acf_->WindowLength();
    const float* p = samples.Items();
    for (Integer left = samples.Count(); left > 0;) {
        const Integer n = std::min(kPiece, left);
        ProcessBlock(p, n, samples.Channels());
        p += std::size_t(n) * std::size_t(samples.Channels());
        left -= n;
        const Integer filled = buffer_->Count();
        if (filled > window) {
            // Update reads almost a window past each start value, so it must run before Remove,
            // and the last window of values waits for more audio.
            acf_->Update(*buffer_, filled - window);
            buffer_->Remove(filled - window);
        }
    }
}

double TJEBBPMCalculator::Calculate() {
    // The analyser's 40 % and 70 % thresholds need a floor of zero. The shift is the same for
    // every lag in use, so more audio can still be fed afterwards.
    acf_->RemoveBias();
    const double peak =
        TJEBPeakAnalyser(acf_->Items(), acf_->WindowStart(), acf_->WindowLength()).CalculatePeak();
    return peak <= 1e-9 ? 0 : scale_ / peak;
}
