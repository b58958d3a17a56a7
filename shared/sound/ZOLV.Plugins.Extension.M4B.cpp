/*
 * Splits an MP4 book into virtual tracks at its chapters. The expander reads the chapter list from
 * the file's tags and makes a track for each entry, which copies the title and clip times. When a
 * track is asked for its information, it fetches the whole book's record through the file manager
 * and then cuts it down to the chapter.
 */
#include "shared/sound/ZOLV.Plugins.Extension.M4B.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.FileFormats.M4A.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"

#include <cmath>
#include <cstdio>

ZOLV_CLASS_IMPL(TZOLVM4BTrackInfo)
ZOLV_CLASS_IMPL(TZOLVM4BContainerExpander)

UnicodeString ZOLVChapterTitle(const UnicodeString& title, Integer index) {
    // Numbers follow the zero-based index, so an untitled first chapter becomes "Chapter #0".
    return title.empty() ? u"Chapter #" + IntToStr(index) : title;
}

void ZOLVApplyChapterInfo(TNUQCustomFileInfo* info, const UnicodeString& chapterTitle, double clipStart,
                          double clipFinish, const UnicodeString& address) {
    const UnicodeString title = info->GetTitle();
    info->SetTitle(title.empty() ? chapterTitle : title + u" - " + chapterTitle);
    const double seconds = std::max(0.0, clipFinish - clipStart);
    // A clip from 60 to 90.5 seconds gives 30500 ms. A finish before the start gives 0, and the
    // upper limit keeps the value within the 32-bit Duration field.
    const Int64 duration = std::min<Int64>(Int64(std::trunc(seconds * 1000)), 0xFFFFFFFFll);
    // This must run before Duration and the file size are overwritten, as it needs the whole
    // book's values. For the same reason the function must be applied just once to a freshly
    // filled record.
    const Int64 fileSize =
        TNUQStreamInfoUtils::CalcFileSize(info->GetFileSize(), info->StreamInfo().Duration, duration);
    info->StreamInfo().Duration = Cardinal(duration);
    info->SetFileSize(fileSize);
    info->StreamInfo().StreamSize = fileSize;
    info->SetFileName(address);
}

// --- TZOLVM4BTrackInfo ------------------------------------------------------------------------

TZOLVM4BTrackInfo::TZOLVM4BTrackInfo(const UnicodeString& containerFileName, const TNUQChapter* chapter,
                                     Integer index)
    : chapterTitle_(ZOLVChapterTitle(chapter->Name, index)), containerFileName_(containerFileName) {
    char part[32];
    // Index 7 gives ":chapter007". Three digits are a minimum, so 1000 gives ":chapter1000", and
    // any int fits the buffer.
    std::snprintf(part, sizeof part, ":chapter%03d", int(index));
    address_ = containerFileName + rtl::Utf8ToUtf16(part);
    indexInSet_ = index;
    clipStart_ = chapter->Start;
    clipFinish_ = chapter->Finish;
}

bool TZOLVM4BTrackInfo::FillFileInfo(TNUQCustomFileInfo* info) {
    // The book's record has to be in info first, because the chapter's title and size are derived
    // from it.
    if (!FileManager()->FileGetInfo(containerFileName_, info, AllFileGetInfoOptions())) return false;
    ZOLVApplyChapterInfo(info, chapterTitle_, clipStart_, clipFinish_, address_);
    return true;
}

// --- TZOLVM4BContainerExpander ----------------------------------------------------------------

HRESULT TZOLVM4BContainerExpander::DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) {
    if (!WideIsOurFile(u"*.m4a;*.m4b;*.m4r;", fileName)) return E_FAIL;
    TVUXFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    if (!stream.GetIsValid()) return E_FAIL;
    TQEKTagsContainerM4A container;
    if (!container.DataRead(&stream)) return E_FAIL;
    TNUQChapters* chapters = container.Chapters();
    // A book with fewer than two chapters gains nothing from splitting, so it is refused before
    // the list is created.
    if (!chapters || chapters->Count() < 2) return E_FAIL;
    files = CreateList();
    // The container goes away when this method returns, so a track copies the chapter's values and
    // does not keep the pointer.
    for (Integer i = 0; i < chapters->Count(); ++i)
        files->Add(ComPtr<IZOLVVirtualFile>(new TZOLVM4BTrackInfo(fileName, chapters->Items(i), i)).Get());
    return S_OK;
}

namespace {
void RegisterM4B() {
    TZOLVCustomFileExpander::Register<TZOLVM4BContainerExpander>();
}

void InitializeM4B() {
    // The expander is registered when the core starts, not while the units are being initialized.
    TZOLVCustomFileExpander::RegisterOnCoreStart(&RegisterM4B);
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 430, "ZOLV.Plugins.Extension.M4B", &InitializeM4B, nullptr);
