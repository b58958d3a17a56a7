// libFuzzer target over the style stream: any bytes either load into a style source (and what
// loaded then draws and saves again) or raise an exception of the system's own tree.

#include "runtime/controls/VUX.Styles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TVUXStyleSource source(nullptr);
    TBytesStream stream(TBytes(data, data + size));
    try {
        source.LoadFromStream(stream);
    } catch (const Exception&) {
    }
    TVUXAlphaLayer target(48, 32);
    source.StyleButton()->Draw(target.Handle(), target.GetClientRect(), msbsHover, msbpButton);
    source.StylePopup()->DrawMark(target.Handle(), target.GetClientRect(), true, false);
    TBytesStream out;
    try {
        source.SaveToStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
