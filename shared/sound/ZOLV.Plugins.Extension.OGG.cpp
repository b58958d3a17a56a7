/*
 * Splits an Ogg file into virtual tracks and lets each one read its own part of that file.
 * DoExpand asks the concrete expander for the parsed container, then makes one
 * TZOLVOggSubTrackInfo per stream or per chapter and hands it the byte range and the codec. From
 * then on the item works without the container object: it goes back to the file by name to deliver
 * data, to read tags or to check that its stream is still in place. The two concrete expanders
 * differ only in file masks, container class and codec, and are registered through a core start
 * callback.
 */
#include "shared/sound/ZOLV.Plugins.Extension.OGG.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"
#include "runtime/audioinfo/QEK.FileFormats.OggVorbis.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/ZOLV.Plugins.Extension.M4B.h"

#include <cstdio>

ZOLV_CLASS_IMPL(TZOLVOggSubTrackInfo)
ZOLV_CLASS_IMPL(TZOLVOggCustomContainerExpander)
ZOLV_CLASS_IMPL(TZOLVOpusContainerExpander)
ZOLV_CLASS_IMPL(TZOLVVorbisContainerExpander)

// --- TZOLVOggSubTrackInfo ---------------------------------------------------------------------

TZOLVOggSubTrackInfo::TZOLVOggSubTrackInfo(const UnicodeString& containerFileName, TZOLVOggCodec codec,
                                           Integer trackIndex, Int64 innerOffset, Int64 innerSize,
                                           const TNUQChapter* chapter, Integer chapterIndex)
    : containerFileName_(containerFileName), codec_(codec), innerOffset_(innerOffset), innerSize_(innerSize),
      trackIndex_(trackIndex) {
    // The second stream of a.ogg, index 1, gets the address a.ogg:1, and its chapter with index 2
    // becomes a.ogg:1_chapter002.
    address_ = containerFileName + u":" + IntToStr(trackIndex);
    if (chapter) {
        char part[32];
        // The prefix takes 8 characters and an int at most 11, so 32 bytes hold the text and its
        // terminator.
        std::snprintf(part, sizeof part, "_chapter%03d", int(chapterIndex));
        address_ += rtl::Utf8ToUtf16(part);
        // Set only for chapters. FillFileInfo takes a non-negative index as the sign that there is
        // a clip to apply.
        indexInSet_ = chapterIndex;
        clipStart_ = chapter->Start;
        clipFinish_ = chapter->Finish;
        // No pointer to the chapter is kept, because it comes from the container, which DoExpand
        // drops when it returns.
        chapterTitle_ = ZOLVChapterTitle(chapter->Name, chapterIndex);
    }
}

std::unique_ptr<TNUQOggTrack> TZOLVOggSubTrackInfo::NewTrack(TZOLVOggCodec codec) {
    if (codec == TZOLVOggCodec::Opus) return std::make_unique<TQEKOpusTrack>();
    return std::make_unique<TQEKOggVorbisTrack>();
}

HRESULT TZOLVOggSubTrackInfo::DoCreateStream(ComPtr<IZOLVStream>& stream) {
    return FileManager()->CreateStreamForFile(containerFileName_, 0, innerOffset_, innerSize_, stream);
}

bool TZOLVOggSubTrackInfo::FillFileInfo(TNUQCustomFileInfo* info) {
    TVUXFileStream stream(containerFileName_, fmOpenRead | fmShareDenyNone);
    if (!stream.GetIsValid()) return false;
    std::unique_ptr<TNUQOggTrack> track = NewTrack(codec_);
    if (!track->LoadFromStream(&stream, innerOffset_) || !track->GetValid()) return false;
    // The tag goes in first, so that the size and name set after it are the ones that stand: the
    // size of this stream rather than of the whole file, and the virtual address.
    info->Assign(track->GetTag());
    info->SetFileSize(innerSize_);
    info->SetFileName(address_);
    if (indexInSet_ >= 0) ZOLVApplyChapterInfo(info, chapterTitle_, clipStart_, clipFinish_, address_);
    return true;
}

bool TZOLVOggSubTrackInfo::DoIsInSameStream(TZOLVCustomVirtualFile* other) {
    // The cast is unchecked, so other must be a TZOLVOggSubTrackInfo too. Chapters of one stream
    // share its offset and size and therefore count as the same stream.
    auto* track = static_cast<TZOLVOggSubTrackInfo*>(other);
    return containerFileName_ == track->containerFileName_ && innerOffset_ == track->innerOffset_ &&
           innerSize_ == track->innerSize_;
}

HRESULT TZOLVOggSubTrackInfo::DoSynchronize() {
    TVUXMappedFileStream stream(containerFileName_);
    if (!stream.GetIsValid()) return E_FAIL;
    if (codec_ == TZOLVOggCodec::Vorbis)
        return OggVorbisIsTrackBeginsAt(&stream, innerOffset_) ? S_OK : E_FAIL;
    // The Opus header pages must start right at the offset, not somewhere after it.
    if (innerOffset_ < 0 || innerOffset_ >= stream.Size()) return E_FAIL;
    TQEKOpusTrack track;
    return track.LoadFromStream(&stream, innerOffset_) && track.StartPosition == innerOffset_ ? S_OK : E_FAIL;
}

// --- Expanders --------------------------------------------------------------------------------

HRESULT TZOLVOggCustomContainerExpander::DoExpand(const UnicodeString& fileName,
                                                  ComPtr<IZOLVObjectList>& files) {
    std::unique_ptr<TNUQOggContainer> container = OpenContainer(fileName);
    if (!container) return E_FAIL;
    const Integer count = container->GetTrackCount();
    // A lone stream without chapters is refused just like an empty container, as splitting it
    // would only give the file again. The caller's list is not touched on this path.
    if (count == 0 || (count == 1 && container->GetTrack(0)->GetChapters()->Count() == 0)) return E_FAIL;
    files = CreateList();
    for (Integer i = 0; i < count; ++i) {
        TNUQOggTrack* track = container->GetTrack(i);
        const Int64 offset = track->StartPosition;
        // A stream from byte 4096 to byte 10240 gives offset 4096 and size 6144.
        const Int64 size = track->EndPosition - track->StartPosition;
        TNUQChapters* chapters = track->GetChapters();
        if (chapters->Count() == 0) {
            files->Add(ComPtr<IZOLVVirtualFile>(
                           new TZOLVOggSubTrackInfo(fileName, Codec(), i, offset, size, nullptr, -1))
                           .Get());
            continue;
        }
        // Chapters get no byte range of their own: each item carries the range of the full stream,
        // and the chapter's start and finish narrow it down.
        for (Integer c = 0; c < chapters->Count(); ++c)
            files->Add(ComPtr<IZOLVVirtualFile>(new TZOLVOggSubTrackInfo(fileName, Codec(), i, offset, size,
                                                                         chapters->Items(c), c))
                           .Get());
    }
    return S_OK;
}

std::unique_ptr<TNUQOggContainer> TZOLVOpusContainerExpander::OpenContainer(const UnicodeString& fileName) {
    if (!WideIsOurFile(u"*.opus;", fileName)) return nullptr;
    auto container = std::make_unique<TQEKOpusFile>();
    // A container that ends up without tracks needs no test here, as DoExpand answers a count of 0
    // with E_FAIL.
    container->LoadFromFile(fileName);
    return container;
}

std::unique_ptr<TNUQOggContainer> TZOLVVorbisContainerExpander::OpenContainer(const UnicodeString& fileName) {
    if (!WideIsOurFile(u"*.ogg;*.oga;", fileName)) return nullptr;
    auto container = std::make_unique<TQEKOggVorbisFile>();
    container->LoadFromFile(fileName);
    return container;
}

namespace {
void RegisterOGG() {
    TZOLVCustomFileExpander::Register<TZOLVOpusContainerExpander>();
    TZOLVCustomFileExpander::Register<TZOLVVorbisContainerExpander>();
}

void InitializeOGG() {
    // Unit initialization only hands over the callback; the expanders are registered when the core
    // runs it.
    TZOLVCustomFileExpander::RegisterOnCoreStart(&RegisterOGG);
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 431, "ZOLV.Plugins.Extension.OGG", &InitializeOGG, nullptr);
