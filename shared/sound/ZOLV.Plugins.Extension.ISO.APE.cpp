/*
 * Presents the APE file inside a disc image as virtual tracks. The expander finds the inner file,
 * has its tags read and completed from the image, and builds tracks from the resulting cue sheet.
 * A track remembers the image's name and the inner file's byte range, so opening its stream needs
 * no second look at the image's folders. Asking a track for its information does reopen the image
 * and read the tags again.
 */
#include "shared/sound/ZOLV.Plugins.Extension.ISO.APE.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/ZOLV.Plugins.Extension.ISO.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerAPEISO)
ZOLV_CLASS_IMPL(TZOLVAPEISOSubTrackInfo)
ZOLV_CLASS_IMPL(TZOLVAPEISOFileExpander)

bool ISO_ReadAPEFileInfo(TNUQISOImage* image, const UnicodeString& innerPath, TNUQCustomFileInfo* info) {
    TNUQISOImageFileItem* item;
    std::unique_ptr<TStream> stream;
    if (!image->FindFile(innerPath, item) || !image->CreateFileStream(item, stream)) return false;
    // The container is virtual, so it is read here rather than through Load.
    TQEKTagsContainerAPEISO container;
    // This is the length of the inner file, not of the image around it.
    container.FileSize = stream->Size();
    stream->SetPosition(0);
    if (!container.DataRead(stream.get())) return false;
    TNUQFileInfo record;
    container.GetMixedInfo(&record);
    // The tag has priority: the image's own sheet and cover just fill gaps. The results are
    // ignored because a rip without them is still valid.
    if (record.GetCueSheet().empty()) ISO_LoadCueSheet(image, innerPath, &record);
    if (!record.GetAlbumArt()) ISO_LoadAlbumArt(image, innerPath, &record);
    // The data is collected in a local record because the cover loader needs a TNUQFileInfo, while
    // the caller may pass another kind. Until this point a failure leaves info untouched.
    info->Assign(&record);
    info->SetStreamInfo(container.StreamInfo);
    return true;
}

// --- TZOLVAPEISOSubTrackInfo ------------------------------------------------------------------

TZOLVAPEISOSubTrackInfo::TZOLVAPEISOSubTrackInfo(const UnicodeString& containerFileName, Integer index,
                                                 const UnicodeString& innerPath, Int64 innerOffset,
                                                 Int64 innerSize, double clipStart, double clipFinish)
    : containerFileName_(containerFileName), innerPath_(innerPath), innerOffset_(innerOffset),
      innerSize_(innerSize) {
    // Index 3 of "rip.iso.ape" gives the address "rip.iso.ape:3".
    address_ = containerFileName + u":" + IntToStr(index);
    indexInSet_ = index;
    clipStart_ = clipStart;
    clipFinish_ = clipFinish;
}

HRESULT TZOLVAPEISOSubTrackInfo::DoCreateStream(ComPtr<IZOLVStream>& stream) {
    return ISO_CreateInnerStream(containerFileName_, innerOffset_, innerSize_, stream);
}

bool TZOLVAPEISOSubTrackInfo::FillFileInfo(TNUQCustomFileInfo* info) {
    TNUQISOImage image(containerFileName_);
    if (!ISO_ReadAPEFileInfo(&image, innerPath_, info)) return false;
    // The record must carry the track's address, since the inner path alone would not tell the
    // tracks of one image apart.
    info->SetFileName(address_);
    return true;
}

bool TZOLVAPEISOSubTrackInfo::DoIsInSameStream(TZOLVCustomVirtualFile* other) {
    // The cast is unchecked, so other must be a track of this class. Tracks made from one image
    // agree in all three fields and differ in their clip times, which are not compared.
    auto* track = static_cast<TZOLVAPEISOSubTrackInfo*>(other);
    return containerFileName_ == track->containerFileName_ && innerOffset_ == track->innerOffset_ &&
           innerSize_ == track->innerSize_;
}

// --- TZOLVAPEISOFileExpander ------------------------------------------------------------------

HRESULT TZOLVAPEISOFileExpander::DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) {
    if (!WideIsOurFile(u"*.iso.ape;", fileName, true)) return E_FAIL;
    TNUQISOImage image(fileName);
    TNUQISOImageFileItem* item;
    if (!ISO_FindAudioFile(&image, u".ape", item)) return E_FAIL;
    const UnicodeString innerPath = item->GetFullPath();
    TNUQFileInfo record;
    if (!ISO_ReadAPEFileInfo(&image, innerPath, &record)) return E_FAIL;
    // The list is created after the last check that can return E_FAIL, so a refused file leaves
    // the caller's list as it was.
    files = CreateList();
    TZOLVCueSheet sheet(UnicodeString(), &record);
    // Without cue entries the whole inner file becomes a single track with index 0, and -1 for
    // both clip times marks it as uncut.
    if (sheet.GetCount() == 0) {
        files->Add(ComPtr<IZOLVVirtualFile>(
                       new TZOLVAPEISOSubTrackInfo(fileName, 0, innerPath, item->Offset, item->Size, -1, -1))
                       .Get());
        return S_OK;
    }
    for (Integer i = 0; i < sheet.GetCount(); ++i) {
        TZOLVCueSheetItem* cue = sheet.GetItem(i);
        // The address is built from the cue entry's own index, not from the loop counter, while
        // the byte range is the same for all entries.
        files->Add(ComPtr<IZOLVVirtualFile>(new TZOLVAPEISOSubTrackInfo(fileName, cue->Index, innerPath,
                                                                        item->Offset, item->Size,
                                                                        cue->StartTime, cue->FinishTime))
                       .Get());
    }
    return S_OK;
}

namespace {
void RegisterISOAPE() {
    TZOLVCustomFileExpander::Register<TZOLVAPEISOFileExpander>();
    ComPtr<IZOLVExtensionAudioDecoder> images(new TZOLVISOImageDecoderExtension());
    SoundOutDecoderManager();
    Core()->RegisterExtension(IZOLVServiceAudioDecoders::IID, images.Get());
}

void InitializeISOAPE() {
    // Unit start-up just queues the registration, because RegisterISOAPE calls Core() and so has
    // to wait for the core to start.
    TZOLVCustomFileExpander::RegisterOnCoreStart(&RegisterISOAPE);
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 432, "ZOLV.Plugins.Extension.ISO.APE", &InitializeISOAPE, nullptr);
