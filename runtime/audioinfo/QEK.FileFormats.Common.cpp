/*
 * Reads and writes the three tags around the audio data and leaves the audio header to the
 * format's DoReadData. Reading ends with the tag sizes known and the stream placed for that call;
 * writing passes ID3v1 and ID3v2 through checks that may leave the file's tag alone.
 */
#include "runtime/audioinfo/QEK.FileFormats.Common.h"

#include "runtime/audioinfo/QEK.Core.Saving.h"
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
    id3v2_->ReadData(stream, FindID3v2(stream));
    // A Size of 0 means no ID3v2 tag was found, so the header is looked for at the file's start.
    stream->SetPosition(id3v2_->Size > 0 ? id3v2_->GetOffset() + id3v2_->Size : 0);
    return DoReadData(stream);
}

bool TQEKTagsContainerCommon::DataWrite(TStream* stream) {
    apev2_->WriteData(stream);
    WriteID3v1(stream);
    WriteID3v2(stream);
    return true;
}

void TQEKTagsContainerCommon::WriteID3v1(TStream* stream) {
    // Deletion skips both tests below, so even an unedited tag reaches WriteData.
    if (!id3v1_->MarkedForDeletion) {
        if (!id3v1_->HasTag() && !id3v1_->Requested && !TQEKTagID3v1::GetAddToFilesWithout()) return;
        if (id3v1_->HasTag() && id3v1_->AllAsRead()) return;
    }
    id3v1_->WriteData(stream);
}

void TQEKTagsContainerCommon::WriteID3v2(TStream* stream) {
    // A tag the file already had is written whatever CanAddID3v2 says; a new one nobody asked for
    // is dropped silently.
    if (id3v2_->Size == 0 && !CanAddID3v2()) {
        if (id3v2_->Requested)
            QEKRefuseSave(
                stream, u"its format takes no ID3v2 tag that it did not have (its own tools and other "
                        u"players would no longer read the file); type the values into its APE tag instead.");
        return;
    }
    id3v2_->WriteData(stream, OnProgress);
}
