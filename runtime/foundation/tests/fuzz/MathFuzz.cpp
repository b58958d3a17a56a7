// Fuzzes the math compiler and evaluator with hostile formulas (skins supply them). The first
// byte picks folding; the rest is the formula in UTF-8. Failures must be the system's own
// exceptions; anything else (a crash, a hang, a sanitizer report) is a finding.

#include "runtime/foundation/VUX.Expressions.Math.h"

#include "platform/rtl/UnicodeConv.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool fold = (data[0] & 1) != 0;
    const UnicodeString text =
        rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    static Variant width = 640;
    TVUXMathExpression e;
    e.RegisterVariable(u"Width", &width);
    e.SetCacheSize(fold ? 1 : 0);
    try {
        e.Compile(text, fold);
        (void)e.Evaluate();
        (void)e.ToString();
    } catch (const Exception&) {
    }
    return 0;
}
