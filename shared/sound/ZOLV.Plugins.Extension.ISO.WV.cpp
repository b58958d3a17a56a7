/*
 * Lets a disc image be read as the WavPack file inside it. The registered container opens the
 * inner file, passes it to the common tag reader and then completes the tags from the image.
 */
#include "shared/sound/ZOLV.Plugins.Extension.ISO.WV.h"

#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "shared/sound/ZOLV.Plugins.Extension.ISO.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerWavePackISO)

namespace {
const TQEKTagsRegistration kRegister(245, QEKContainerClass<TQEKTagsContainerWavePackISO>());
} // namespace

bool TQEKTagsContainerWavePackISO::DataRead(TStream* stream) {
    TNUQISOImage image(stream, false);
    TNUQISOImageFileItem* item;
    std::unique_ptr<TStream> inner;
    if (!ISO_FindAudioFile(&image, u".wv", item) || !image.CreateFileStream(item, inner)) return false;
    if (!TQEKTagsContainerCommon::DataRead(inner.get())) return false;
    // What the image adds goes into the APEv2 tag, the one a WavPack file carries.
    TNUQFileInfo mixed;
    // This snapshot is taken after the tags are read, so a cover or sheet from the image never
    // replaces one already present.
    GetMixedInfo(&mixed);
    const UnicodeString innerPath = item->GetFullPath();
    if (!mixed.GetAlbumArt()) ISO_LoadAlbumArt(&image, innerPath, APEv2());
    if (mixed.GetCueSheet().empty()) ISO_LoadCueSheet(&image, innerPath, APEv2());
    return true;
}
