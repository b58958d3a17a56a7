#include "runtime/audioinfo/QEK.FileFormats.Common.h"

#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerCommon)

TQEKTagsContainerCommon::TQEKTagsContainerCommon()
    : id3v1_(RegisterTag<TQEKTagID3v1>()), id3v2_(RegisterTag<TQEKTagID3v2>()),
      apev2_(RegisterTag<TQEKTagAPEv2>()) {}

TQEKTagsContainerAttributes TQEKTagsContainerCommon::ClassAttributes() {
    return {tcaCanCheckByContent, tcaAlbumArtSupports, tcaCueSheetSupports, tcaLyricsSupports};
}

bool TQEKTagsContainerCommon::DataRead(TStream* stream) {
    apev2_->ReadData(stream);
    id3v1_->ReadData(stream);
    id3v2_->ReadData(stream, 0);
    stream->SetPosition(id3v2_->Size);
    return DoReadData(stream);
}

bool TQEKTagsContainerCommon::DataWrite(TStream* stream) {
    apev2_->WriteData(stream);
    WriteID3v1(stream);
    id3v2_->WriteData(stream, OnProgress);
    return true;
}

void TQEKTagsContainerCommon::WriteID3v1(TStream* stream) {
    if (!id3v1_->MarkedForDeletion) {
        if (!id3v1_->HasTag() && !TQEKTagID3v1::GetAddToFilesWithout()) return;
        if (id3v1_->HasTag() && id3v1_->AllAsRead()) return;
    }
    id3v1_->WriteData(stream);
}
