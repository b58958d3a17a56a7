#pragma once
// Chained Ogg files (several logical streams one after the other) become one virtual track per
// stream, addressed "<file>:<stream index>", each reading only its own byte range; a stream with
// CHAPTERnnn comments becomes one track per chapter, "<file>:<stream>_chapterNNN", clipped from
// the stream's range. A single stream without chapters stays the plain file.
//
// Threading: as the M4B expander.

#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

#include <memory>

class TNUQChapter;
class TNUQOggContainer;
class TNUQOggTrack;

// Which codec's track reader reads the streams of a file.
enum class TZOLVOggCodec : Byte { Vorbis, Opus };

class TZOLVOggSubTrackInfo : public TZOLVCustomVirtualFile {
    ZOLV_CLASS(TZOLVOggSubTrackInfo, TZOLVCustomVirtualFile)
public:
    // A whole stream when chapter is nil.
    TZOLVOggSubTrackInfo(const UnicodeString& containerFileName, TZOLVOggCodec codec, Integer trackIndex,
                         Int64 innerOffset, Int64 innerSize, const TNUQChapter* chapter,
                         Integer chapterIndex);

    Int64 InnerOffset() const { return innerOffset_; }
    Int64 InnerSize() const { return innerSize_; }
    Integer TrackIndex() const { return trackIndex_; }
    const UnicodeString& ChapterTitle() const { return chapterTitle_; }

    // A new reader of the codec's tracks.
    static std::unique_ptr<TNUQOggTrack> NewTrack(TZOLVOggCodec codec);

protected:
    // A read-only stream over the stream's byte range of the container.
    HRESULT DoCreateStream(ComPtr<IZOLVStream>& stream) override;
    bool FillFileInfo(TNUQCustomFileInfo* info) override;
    // Same container file, same byte range.
    bool DoIsInSameStream(TZOLVCustomVirtualFile* other) override;
    // S_OK while a stream of the codec still begins at the stored offset.
    HRESULT DoSynchronize() override;

private:
    UnicodeString containerFileName_;
    TZOLVOggCodec codec_;
    Int64 innerOffset_;
    Int64 innerSize_;
    Integer trackIndex_;
    UnicodeString chapterTitle_;
};

class TZOLVOggCustomContainerExpander : public TZOLVCustomFileExpander {
    ZOLV_CLASS(TZOLVOggCustomContainerExpander, TZOLVCustomFileExpander)
protected:
    HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) override;
    // The file's streams; nil when the name is not one of the expander's.
    virtual std::unique_ptr<TNUQOggContainer> OpenContainer(const UnicodeString& fileName) = 0;
    virtual TZOLVOggCodec Codec() const = 0;
};

// "*.opus;" files.
class TZOLVOpusContainerExpander : public TZOLVOggCustomContainerExpander {
    ZOLV_CLASS(TZOLVOpusContainerExpander, TZOLVOggCustomContainerExpander)
protected:
    std::unique_ptr<TNUQOggContainer> OpenContainer(const UnicodeString& fileName) override;
    TZOLVOggCodec Codec() const override { return TZOLVOggCodec::Opus; }
};

// "*.ogg;*.oga;" files.
class TZOLVVorbisContainerExpander : public TZOLVOggCustomContainerExpander {
    ZOLV_CLASS(TZOLVVorbisContainerExpander, TZOLVOggCustomContainerExpander)
protected:
    std::unique_ptr<TNUQOggContainer> OpenContainer(const UnicodeString& fileName) override;
    TZOLVOggCodec Codec() const override { return TZOLVOggCodec::Vorbis; }
};
