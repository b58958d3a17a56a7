// Feeds arbitrary bytes to the container readers: the MP4 atom tree and the M4A container, the
// ASF header of WMA files, RIFF WAVE (and the legacy WavPack and AIFF chunk walks), the other
// audio headers and ISO images; the tags of what was read are written back into memory and the
// result read again.

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.FileFormats.ISO.h"
#include "runtime/audioinfo/NUQ.FileFormats.MP4.h"
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.FileFormats.AIFF.h"
#include "runtime/audioinfo/QEK.FileFormats.M4A.h"
#include "runtime/audioinfo/QEK.FileFormats.MPC.h"
#include "runtime/audioinfo/QEK.FileFormats.OFR.h"
#include "runtime/audioinfo/QEK.FileFormats.TAK.h"
#include "runtime/audioinfo/QEK.FileFormats.TTA.h"
#include "runtime/audioinfo/QEK.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.FileFormats.WMA.h"
#include "runtime/audioinfo/QEK.FileFormats.WV.h"
#include "runtime/audioinfo/tests/fuzz/ContainerRoundTrip.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes bytes(data, data + size);
    {
        TBytesStream s(bytes);
        TMP4Container tree;
        tree.Load(&s);
        tree.AdjustPadding(tree.CalculateSize() + 100);
        TMemoryStream m;
        tree.Save(&m);
    }
    {
        TBytesStream s(bytes);
        TNUQStreamInfo info;
        TNUQFileInfo record;
        WaveReadFormat(&s, info, &record);
    }
    {
        TNUQISOImage image(new TBytesStream(bytes), true);
        for (Integer i = 0; i < image.Root()->GetAbsoluteFilesCount() && i < 4; ++i) {
            std::unique_ptr<TStream> f;
            char buffer[4096];
            if (image.CreateFileStream(image.Root()->GetAbsoluteFiles(i), f)) f->Read(buffer, sizeof(buffer));
        }
    }
    RoundTrip<TQEKTagsContainerM4A>(bytes, true);
    RoundTrip<TQEKTagsContainerWMA>(bytes, true);
    RoundTrip<TQEKTagsContainerWave>(bytes, true);
    RoundTrip<TQEKFileContainerAIFF>(bytes, true);
    RoundTrip<TQEKTagsContainerMusePack>(bytes, true);
    RoundTrip<TQEKTagsContainerOptimFROG>(bytes, true);
    RoundTrip<TQEKTagsContainerTTA>(bytes, true);
    RoundTrip<TQEKTagsContainerWavePack>(bytes, true);
    RoundTrip<TQEKTagsContainerTAK>(bytes, true);
    return 0;
}
