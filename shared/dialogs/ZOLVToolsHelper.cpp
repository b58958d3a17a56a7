/*
 * Starts the companion programs, checks that their files exist and passes them file lists. A
 * single table gives the executable and window class for each kind, and a kind outside it ends in
 * an empty string or false. The folder set through SetProgramFolder applies to all later lookups.
 */
#include "shared/dialogs/ZOLVToolsHelper.h"

#include "platform/win/CommandLine.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.GlobalData.h"

#include <memory>

namespace {
struct ZOLVToolSpec {
    const char16_t* executable;
    const char16_t* windowClass;
};
// Linux programs carry no ".exe".
constexpr ZOLVToolSpec kZOLVToolSpecs[] = {{u"ZOLV3ate", u"TZOLVATEForm"},
                                           {u"ZOLV3lib", u"TZOLVLibMainForm"},
                                           {u"ZOLV3ac", u"TZOLVConverterMainForm"}};

UnicodeString& ZOLVToolsFolderOverride() {
    static UnicodeString folder;
    return folder;
}

// The enum value is the table index, so both must keep the same order: atkAudioLibrary is 1 and
// selects ZOLV3lib.
const ZOLVToolSpec* ZOLVToolSpecOf(TZOLVToolKind kind) {
    const int i = int(kind);
    return i >= 0 && i < int(std::size(kZOLVToolSpecs)) ? &kZOLVToolSpecs[i] : nullptr;
}
} // namespace

void TZOLVTools::SetProgramFolder(const UnicodeString& folder) {
    // An empty folder is stored as it is, because FileName takes that as the running program's
    // folder.
    ZOLVToolsFolderOverride() = folder.empty() ? folder : WideIncludeTrailingPathDelimiter(folder);
}

UnicodeString TZOLVTools::FileName(TZOLVToolKind kind) {
    const ZOLVToolSpec* spec = ZOLVToolSpecOf(kind);
    if (!spec) return UnicodeString();
    const UnicodeString& folder = ZOLVToolsFolderOverride();
    return (folder.empty() ? WideExtractFilePath(WideSelfExeName()) : folder) + spec->executable;
}

UnicodeString TZOLVTools::WindowClass(TZOLVToolKind kind) {
    const ZOLVToolSpec* spec = ZOLVToolSpecOf(kind);
    return spec ? UnicodeString(spec->windowClass) : UnicodeString();
}

bool TZOLVTools::Execute(TZOLVToolKind kind) {
    const UnicodeString file = FileName(kind);
    if (file.empty()) return false;
    win::ProcessStartInfo start;
    start.applicationName = file;
    // Quoted so that a path with spaces stays one argument.
    start.commandLine = win::QuoteProgramName(file);
    return win::Process::Start(start) != nullptr;
}

bool TZOLVTools::IsInstalled(TZOLVToolKind kind) {
    const UnicodeString file = FileName(kind);
    return !file.empty() && WideFileExists(file);
}

bool TZOLVTools::SendFilesTo(TZOLVToolKind kind, TStrings* files, bool freeList) {
    // Takes ownership before the checks, so the list is freed on every return, also for an unknown
    // kind.
    std::unique_ptr<TStrings> owned(freeList ? files : nullptr);
    if (!files || files->Count() == 0 || !ZOLVToolSpecOf(kind)) return false;
    UnicodeString text;
    for (Integer i = 0; i < files->Count(); ++i) {
        if (i > 0) text += u"\r\n";
        text += files->Strings(i);
    }
    return SendDataToApplication(FileName(kind), WindowClass(kind), text);
}
