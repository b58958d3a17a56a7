// libFuzzer target over the skin-image reader: any bytes either load (and then draw, hit-test
// and save) or raise the image's own exception.

#include "runtime/controls/VUX.SkinImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto mode : {icmDraw, icmDrawAndEdit}) {
        TVUXSkinImage image(mode);
        TBytesStream stream(TBytes(data, data + size));
        try {
            image.LoadFromStream(stream);
        } catch (const EVUXSkinImageException&) {
            continue;
        }
        if (image.GetEmpty()) continue;
        TVUXAlphaLayer target(48, 32);
        image.HitTestMode = htmMask;
        image.Draw(target.Handle(), target.GetClientRect(), 0, 200);
        image.Draw(target.Handle(), TRect(3, 2, 40, 30), 0, image.FrameCount() - 1, 100);
        image.HitTest(target.GetClientRect(), 7, 5);
        TBytesStream out;
        try {
            image.SaveToStream(out, icmDefault);
        } catch (const EVUXSkinImageException&) {
        }
    }
    return 0;
}
