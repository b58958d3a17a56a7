#include "shared/playlists/ZOLV.Playlists.FileLink.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.FileUtils.h"

namespace zolvpls {

namespace {

// The container part of "<container>:<part>": the last ':' is neither first nor last and has
// no delimiter or ':' beside it; a name that exists whole is a plain file.
bool SplitVirtualAddress(const UnicodeString& name, UnicodeString& container) {
    if (IsUrlFileName(name)) return false;
    const std::size_t colon = name.rfind(u':');
    if (colon == UnicodeString::npos || colon == 0 || colon + 1 >= name.size()) return false;
    auto bad = [](WideChar c) { return c == u'/' || c == u'\\' || c == u':'; };
    if (bad(name[colon - 1]) || bad(name[colon + 1])) return false;
    if (WideFileExists(name)) return false;
    container = name.substr(0, colon);
    return true;
}

} // namespace

bool FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info, InfoSources sources) {
    return false;
}

bool FileManagerHasStatistics() {
    return false;
}

bool FileGetMark(const UnicodeString& fileName, float& mark, bool& automatic) {
    mark = 0;
    automatic = false;
    return false;
}

bool FileSetMark(const UnicodeString& fileName, float mark) {
    return false;
}

UnicodeString GetAudioSource(const UnicodeString& fileName) {
    UnicodeString container;
    return SplitVirtualAddress(fileName, container) ? container : fileName;
}

bool IsVirtualFileAddress(const UnicodeString& fileName) {
    UnicodeString container;
    return SplitVirtualAddress(fileName, container);
}

void* PublishPlaylistFormats(const UnicodeString& extensions) {
    return nullptr;
}

void UnpublishPlaylistFormats(void*& entry) {
    entry = nullptr;
}

void AddPlaylistExpander() {}

} // namespace zolvpls
