#pragma once
// "*.iso.ape" images: the Monkey's Audio file inside becomes one virtual track per entry of its
// cue sheet (the APE tag's, else the ".cue" file beside it in the image), or one track for the
// whole file; each track reads the inner file's bytes straight from the image.
//
// Threading: as the other expanders.

#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

class TNUQISOImage;

// APE tags read from a stream inside an image: never written.
class TQEKTagsContainerAPEISO : public TQEKTagsContainerAPE {
    ZOLV_CLASS(TQEKTagsContainerAPEISO, TQEKTagsContainerAPE)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerAPEISO";
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaVirtual, tcaReadOnly}; }
};

// The inner ".ape" file's record with the image's cue sheet and cover where its tag has none;
// false when the tags cannot be read.
bool ISO_ReadAPEFileInfo(TNUQISOImage* image, const UnicodeString& innerPath, TNUQCustomFileInfo* info);

class TZOLVAPEISOSubTrackInfo : public TZOLVCustomVirtualFile {
    ZOLV_CLASS(TZOLVAPEISOSubTrackInfo, TZOLVCustomVirtualFile)
public:
    // clipStart and clipFinish -1 for the whole inner file.
    TZOLVAPEISOSubTrackInfo(const UnicodeString& containerFileName, Integer index,
                            const UnicodeString& innerPath, Int64 innerOffset, Int64 innerSize,
                            double clipStart, double clipFinish);

    const UnicodeString& InnerPath() const { return innerPath_; }
    Int64 InnerOffset() const { return innerOffset_; }
    Int64 InnerSize() const { return innerSize_; }

protected:
    HRESULT DoCreateStream(ComPtr<IZOLVStream>& stream) override;
    bool FillFileInfo(TNUQCustomFileInfo* info) override;
    bool DoIsInSameStream(TZOLVCustomVirtualFile* other) override;

private:
    UnicodeString containerFileName_;
    UnicodeString innerPath_;
    Int64 innerOffset_;
    Int64 innerSize_;
};

class TZOLVAPEISOFileExpander : public TZOLVCustomFileExpander {
    ZOLV_CLASS(TZOLVAPEISOFileExpander, TZOLVCustomFileExpander)
protected:
    HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) override;
};
