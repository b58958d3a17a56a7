// Round trip of math formulas (skins write back what they compiled): the first byte's lowest bit
// picks folding, the rest is the formula in UTF-8.

#include "RoundTrip.h"

#include "runtime/foundation/VUX.Expressions.Math.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool fold = (data[0] & 1) != 0;
    const UnicodeString text =
        rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    static Variant width = 640;
    roundtrip::Check(text, fold, [] {
        auto e = std::make_unique<TVUXMathExpression>();
        e->RegisterVariable(u"Width", &width);
        return std::unique_ptr<TVUXCustomExpression>(std::move(e));
    });
    return 0;
}
