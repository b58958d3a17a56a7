// Feeds arbitrary bytes to the Ogg and FLAC readers: the FLAC, Ogg Vorbis and Opus containers, the
// chained Ogg track list with its chapters and a bare Vorbis comment block; whatever loads is
// written back into a copy and read again.

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"
#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"
#include "runtime/audioinfo/QEK.FileFormats.OggVorbis.h"
#include "runtime/audioinfo/tests/fuzz/ContainerRoundTrip.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes bytes(data, data + size);
    RoundTrip<TQEKTagsContainerFLAC>(bytes);
    RoundTrip<TQEKTagsContainerOggVorbis>(bytes);
    RoundTrip<TQEKTagsContainerOpus>(bytes);
    {
        TBytesStream s(bytes);
        TQEKOggVorbisFile chained;
        chained.LoadFromStream(&s);
        for (Integer i = 0; i < chained.GetTrackCount(); ++i)
            chained.GetTrack(i)->GetChapters();
    }
    {
        TBytesStream s(bytes);
        TQEKTagVorbisComments tag(&s);
        TMemoryStream out;
        tag.Write(&out);
    }
    return 0;
}
