// Round trip of text templates: the first byte's second bit turns the macro closing tag on, the
// rest is the template in UTF-8, with two macros registered besides the built-in functions.

#include "RoundTrip.h"

#include "runtime/foundation/VUX.Expressions.FormatString.h"

#include <cstdint>
#include <string_view>

namespace {

class TRoundTripFormat : public TVUXFormatString {
protected:
    void RegisterMacros() override {
        TVUXFormatString::RegisterMacros();
        RegisterMacro(u"A", TVUXFormatStringMacroProc(this, &TRoundTripFormat::Artist));
        RegisterMacro(u"Title", TVUXFormatStringMacroProc(this, &TRoundTripFormat::Title));
    }

private:
    UnicodeString Artist() { return u"Artist"; }
    UnicodeString Title() { return u"10 Title"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool closingTag = (data[0] & 2) != 0;
    const UnicodeString text =
        rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    roundtrip::Check(text, false, [closingTag] {
        std::unique_ptr<TRoundTripFormat> f = rtl::Create<TRoundTripFormat>();
        f->MacroClosingTag = closingTag;
        return std::unique_ptr<TVUXCustomExpression>(std::move(f));
    });
    return 0;
}
