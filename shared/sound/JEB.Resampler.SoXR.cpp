/*
 * Wraps a libsoxr stream that is created for one rate pair, channel count and quality, then fed
 * block by block. Process runs while input arrives, ProcessGetLeftData drains the tail once input
 * has ended, and Clear readies the same handle for a new signal. The drained flag links them,
 * since input after a drain must begin with a clear.
 */
#include "shared/sound/JEB.Resampler.SoXR.h"

#include "platform/rtl/UnicodeConv.h"
#include "shared/sound/JEB.Types.h"

#include <soxr.h>

namespace {

unsigned long Recipe(TJEBResamplingQuality quality) {
    switch (quality) {
    case rqLowest:
        return SOXR_QQ;
    case rqLow:
        return SOXR_LQ;
    case rqMedium:
        return SOXR_MQ;
    case rqHigh:
        return SOXR_HQ;
    case rqHighest:
        return SOXR_VHQ;
    }
    // A value outside the listed cases falls back to the high-quality recipe.
    return SOXR_HQ;
}

} // namespace

TJEBSOXRResampler::TJEBSOXRResampler(Integer channels, Integer inputRate, Integer outputRate,
                                     TJEBResamplingQuality quality)
    : TJEBCustomResampler(channels, inputRate, outputRate) {
    const soxr_quality_spec_t q = soxr_quality_spec(Recipe(quality), 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    if (channels <= 0 || inputRate <= 0 || outputRate <= 0)
        error = "invalid rate or channel count";
    else
        handle_ =
            soxr_create(double(inputRate), double(outputRate), unsigned(channels), &error, &io, &q, nullptr);
    // The destructor does not run when a constructor throws, so a handle created alongside an
    // error has to be released here.
    if (error || !handle_) {
        if (handle_) soxr_delete(static_cast<soxr_t>(handle_));
        handle_ = nullptr;
        throw EZOLVOutSystemException(u"TJEBSOXRResampler: " +
                                      rtl::Utf8ToUtf16(error ? error : "cannot create"));
    }
}

TJEBSOXRResampler::~TJEBSOXRResampler() {
    soxr_delete(static_cast<soxr_t>(handle_));
}

void TJEBSOXRResampler::Process(TJEBSamples& input, TJEBSamples& output) {
    // Once drained, libsoxr takes no more input: it starts anew when input resumes (a seek
    // after the end), as a fresh resampler would.
    if (drained_) Clear();
    hasData_ = true;
    std::size_t used = 0, produced = 0;
    // A null input would start libsoxr's end-of-input drain.
    static const float none[8] = {};
    const float* in = input.Items() ? input.Items() : none;
    soxr_process(static_cast<soxr_t>(handle_), in, std::size_t(input.Count()), &used, output.FreeRoom(),
                 std::size_t(output.GetUnused()), &produced);
    output.AddCount(Integer(produced));
    input.Remove(Integer(used));
}

bool TJEBSOXRResampler::ProcessGetLeftData(TJEBSamples& output) {
    drained_ = true;
    std::size_t produced = 0;
    // Null input tells libsoxr that the signal has ended, so it gives out the frames still held
    // back by its filter delay.
    soxr_process(static_cast<soxr_t>(handle_), nullptr, 0, nullptr, output.FreeRoom(),
                 std::size_t(output.GetUnused()), &produced);
    output.AddCount(Integer(produced));
    // A completely filled buffer may mean more is waiting: with room for 512 frames, 512 produced
    // asks for another call, while 300 ends the drain.
    hasData_ = output.GetUnused() == 0;
    return hasData_;
}

void TJEBSOXRResampler::Clear() {
    soxr_clear(static_cast<soxr_t>(handle_));
    hasData_ = false;
    drained_ = false;
}
