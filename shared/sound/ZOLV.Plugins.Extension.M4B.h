#pragma once
// MP4 audio books with chapters become one virtual track per chapter, addressed
// "<book>:chapterNNN" (from 000). The tracks have no stream of their own: the player plays the
// chapter's clip from the book.
//
// Threading: expanders and tracks are called from any thread, one call at a time per object;
// they keep no state beyond what their constructor sets.

#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

class TNUQChapter;

// "Chapter #<index>" for a chapter without a title.
UnicodeString ZOLVChapterTitle(const UnicodeString& title, Integer index);
// A chapter track's record from its container's: the title ("<container title> - <chapter>"),
// the clip's duration, its share of the file size (and as stream size) and the address.
void ZOLVApplyChapterInfo(TNUQCustomFileInfo* info, const UnicodeString& chapterTitle, double clipStart,
                          double clipFinish, const UnicodeString& address);

class TZOLVM4BTrackInfo : public TZOLVCustomVirtualFile {
    ZOLV_CLASS(TZOLVM4BTrackInfo, TZOLVCustomVirtualFile)
public:
    TZOLVM4BTrackInfo(const UnicodeString& containerFileName, const TNUQChapter* chapter, Integer index);

    const UnicodeString& ChapterTitle() const { return chapterTitle_; }

protected:
    // The book's information through the file manager, cut to the chapter.
    bool FillFileInfo(TNUQCustomFileInfo* info) override;

private:
    UnicodeString chapterTitle_;
    UnicodeString containerFileName_;
};

class TZOLVM4BContainerExpander : public TZOLVCustomFileExpander {
    ZOLV_CLASS(TZOLVM4BContainerExpander, TZOLVCustomFileExpander)
protected:
    // "*.m4a;*.m4b;*.m4r;" files with at least two chapters.
    HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) override;
};
