#include "runtime/audioinfo/QEK.FileFormats.WAV.h"

#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

ZOLV_CLASS_IMPL(TQEKTagWave)
ZOLV_CLASS_IMPL(TQEKTagsContainerWave)

namespace {

const TQEKTagsRegistration kWAVRegister(220, QEKContainerClass<TQEKTagsContainerWave>());

// The "id3 " (or "ID3 ") chunk's content position, 0 without one. Chunks are padded to even
// sizes here; the walk ends at the first header that is not there.
Int64 FindId3Chunk(TStream* stream) {
    Int64 at = 12;
    const Int64 size = stream->Size();
    for (int i = 0; i < 4096 && at + 8 <= size; ++i) {
        stream->SetPosition(at);
        TWaveChunkHeader h;
        if (!h.Read(stream) || !h.IsValid()) return 0;
        if (h.Is("id3 ") || h.Is("ID3 ")) return at + 8;
        at += 8 + Int64(h.Size) + (h.Size & 1);
    }
    return 0;
}

} // namespace

TQEKTagWave::TQEKTagWave() {
    Name = u"Wave";
    Attributes = {};
}

TQEKTagsContainerWave::TQEKTagsContainerWave()
    : tag_(RegisterTag<TQEKTagWave>()), id3v2_(RegisterTag<TQEKTagID3v2>()) {}

bool TQEKTagsContainerWave::DataRead(TStream* stream) {
    stream->SetPosition(0);
    bool ok;
    {
        const rtl::UpdateScope update(*tag_);
        ok = WaveReadFormat(stream, StreamInfo, tag_);
    }
    if (!ok) return false;
    if (const Int64 id3 = FindId3Chunk(stream)) id3v2_->ReadData(stream, id3);
    return true;
}
