// A Sonique module: version FIXTURE_VERSION, required data FIXTURE_REQUIRED. Every render notes
// the floating-point state it runs in, copies the data record and the first 256 bytes of the
// picture, then writes the byte values 0..255 over them, paints the rest (0xE03020) and leaves a pending
// division by zero and a changed control word behind. FIXTURE_THROWS: the first render raises.
#include "player/legacy/tests/plugins/LegacyFixture.h"

#include <cstring>
#include <stdexcept>

#define EXPORT __attribute__((visibility("default")))

namespace {
TLegacyFixtureState state;

void Initialize() {
    ++state.starts;
}

void DeInitialize() {
    ++state.stops;
}

void Clicked(int32_t x, int32_t y, int32_t buttons) {
    ++state.clicks;
    state.clickX = x;
    state.clickY = y;
    state.clickButtons = buttons;
}

int32_t Render(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, TSoniqueVisData* data) {
    ++state.renders;
    state.width = width;
    state.height = height;
    state.resizes = pitch;
    __asm__ volatile("fnstcw %0" : "=m"(state.controlWord));
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    std::memcpy(&state.sonique, data, sizeof state.sonique);
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const std::size_t n = count < 256 ? count : 256;
    std::memcpy(state.pixels, bytes, n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // The rest of the picture in the module's colour, for the eye and the screenshots.
    for (std::size_t i = n / 4; i < count / 4; ++i)
        pixels[i] = 0xFFE03020u;
    // Leave the floating-point state the way a careless module would.
    const unsigned short changed = 0x037F & ~0x0004; // zero-divide unmasked
    __asm__ volatile("fldcw %0" : : "m"(changed));
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;
    (void)r;
#ifdef FIXTURE_THROWS
    throw std::runtime_error("render fails");
#endif
    return 1;
}

TSoniqueVisInfo info = {FIXTURE_VERSION, "Fixture Sonique",  FIXTURE_REQUIRED, &Initialize,
                        &Render,         {nullptr, nullptr}, &DeInitialize,    &Clicked};
} // namespace

extern "C" EXPORT TSoniqueVisInfo* QueryModule() {
    return &info;
}

extern "C" EXPORT TLegacyFixtureState* LegacyFixtureState() {
    return &state;
}
