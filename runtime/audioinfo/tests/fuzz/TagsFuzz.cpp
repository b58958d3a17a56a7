// Feeds arbitrary bytes to the tag readers: the MP3 and Monkey's Audio containers (ID3v1,
// Lyrics3, ID3v2 of every version, APEv2) and the manager's search over a stream, then writes
// the tags back into memory and reads them again.

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes bytes(data, data + size);
    {
        TBytesStream s(bytes);
        std::unique_ptr<TQEKTagsContainer> c;
        if (TagsManager()->Find(&s, c, nullptr, u"", true)) {
            TNUQFileInfo mixed;
            c->GetMixedInfo(&mixed);
            // Write every tag back into a copy and read the result again.
            TBytesStream out(bytes);
            try {
                c->DataWrite(&out);
            } catch (const std::exception&) {
            }
            TQEKTagsContainerMP3 again;
            again.Load(&out, nullptr);
        }
    }
    {
        TBytesStream s(bytes);
        TQEKTagsContainerAPE ape;
        ape.Load(&s, nullptr);
    }
    {
        TBytesStream s(bytes);
        TQEKTagID3v2 tag(&s);
        TMemoryStream built;
        tag.BuildData(&built, tag.Size, true);
        TQEKTagID3v2 back(&built);
    }
    return 0;
}
