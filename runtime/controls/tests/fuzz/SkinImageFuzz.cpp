// libFuzzer target over the skin-image reader: any bytes either load (and then, up to four
// million pixels, draw, hit-test and save) or raise the image's own exception.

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
        // A tiny RLE bitmap may declare a picture of tens of millions of pixels, which loads (the
        // drawing layer's limits allow it) but costs seconds for every later pass over it: the
        // drawing, hit tests and saves below are what is fuzzed for the small pictures of skins.
        if (Int64(image.Width()) * image.Height() > (Int64(1) << 22)) return 0;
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
