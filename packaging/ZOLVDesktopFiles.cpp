// zolv_desktop_files PROGRAM-FOLDER INSTALLED-PROGRAM SHARE-FOLDER
// Writes below SHARE-FOLDER what an install puts in the desktop's share folder: the desktop entry
// for INSTALLED-PROGRAM, the program's icon, the icons of the player's own file types and the MIME
// package. The registration writes the user's copies of the same files with the same code; the
// file types' icons come from the icon library of PROGRAM-FOLDER.

#include "platform/rtl/UnicodeConv.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Config.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zolv_desktop_files PROGRAM-FOLDER INSTALLED-PROGRAM SHARE-FOLDER\n");
        return 2;
    }
    const UnicodeString share = rtl::Utf8ToUtf16(argv[3]);
    ConfigSetProgramPath(rtl::Utf8ToUtf16(argv[1]));
    // No profile is read or written: none of its folders is made.
    ConfigInitialize(share, {});
    ZOLVShellExecutableOverride() = rtl::Utf8ToUtf16(argv[2]);
    if (FileTypeIconsLibrary()->FileName().empty()) {
        std::fprintf(stderr, "zolv_desktop_files: no icon library %s in %sIcons/\n",
                     rtl::Utf16ToUtf8(IconsLibrary).c_str(), argv[1]);
        return 1;
    }
    zolvshell::WriteDesktopFiles(share, false);
    ConfigFinalize();
    for (const char16_t* file : {u"/applications/ZOLV3.desktop", u"/mime/packages/ZOLV3.xml"})
        if (!WideFileExists(share + file)) {
            std::fprintf(stderr, "zolv_desktop_files: %s was not written\n",
                         rtl::Utf16ToUtf8(share + file).c_str());
            return 1;
        }
    return 0;
}
