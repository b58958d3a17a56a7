// libdca's header is seen here only; the state is libdca's, cast at this edge.
#include "plugins/inputdts/ZOLV.InputDTS.LibDCA.h"

// The header declares no C linkage of its own.
extern "C" {
#include <dca.h>
}

#include <type_traits>

// dca_samples hands out libdca's buffer as const float* without converting it, so any other sample
// type must stop the build.
static_assert(std::is_same_v<sample_t, float>, "libdca built for float samples");
// The plug-in's header repeats these values to keep dca.h out of its users; a mismatch shows up
// here at compile time.
static_assert(DCA_CHANNEL_MASK == dts::kDcaChannelMask && DCA_LFE == dts::kDcaLfe &&
              DCA_ADJUST_LEVEL == dts::kDcaAdjustLevel && DCA_MONO == dts::kDcaMono &&
              DCA_STEREO == dts::kDcaStereo && DCA_3F2R == dts::kDca3f2r && DCA_4F2R == dts::kDca4f2r);

namespace dts {
namespace {
// TDCAState is only a name for the pointer and is never read through; it is cast back before each
// use.
dca_state_t* Lib(TDCAState* s) {
    return reinterpret_cast<dca_state_t*>(s);
}
} // namespace

TDCAState* dca_init(uint32_t accel) {
    return reinterpret_cast<TDCAState*>(::dca_init(accel));
}
void dca_free(TDCAState* state) {
    if (state) ::dca_free(Lib(state));
}
int32_t dca_syncinfo(TDCAState* state, uint8_t* buf, int32_t& flags, int32_t& sampleRate, int32_t& bitRate) {
    // Zeroed first, so the outputs hold defined values even if libdca finds no sync and writes
    // nothing.
    int f = 0, rate = 0, bits = 0, samples = 0;
    const int size = ::dca_syncinfo(Lib(state), buf, &f, &rate, &bits, &samples);
    flags = f;
    sampleRate = rate;
    bitRate = bits;
    return size;
}
int32_t dca_frame(TDCAState* state, uint8_t* buf, int32_t& flags, float level, float bias) {
    int f = flags;
    // libdca takes the level by pointer and may change it; the changed value stays in this copy
    // and does not reach the caller.
    level_t l = level;
    const int r = ::dca_frame(Lib(state), buf, &f, &l, bias);
    flags = f;
    return r;
}
int32_t dca_blocks_num(TDCAState* state) {
    return ::dca_blocks_num(Lib(state));
}
int32_t dca_block(TDCAState* state) {
    return ::dca_block(Lib(state));
}
const float* dca_samples(TDCAState* state) {
    return ::dca_samples(Lib(state));
}
} // namespace dts
