/*
 * Turns a folder or a shortcut into the names behind it and passes those to the file manager's
 * AddObject. A folder is walked depth first, its own files before its subfolders; a shortcut is
 * resolved and its target starts over at AddObject, so expansions can nest on one thread.
 * Thread-local state ties nested calls together: a scan context owned by the outermost folder and
 * a depth counter for shortcuts. The options and the caller's stop flag travel by reference
 * through every level.
 */
#include "shared/core/ZOLV.FileManager.Extensions.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileManager.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

ZOLV_CLASS_IMPL(TZOLVFileManagerExpanderDirectory)
ZOLV_CLASS_IMPL(TZOLVFileManagerExpanderShortcut)

// --- TZOLVFileManagerExpandAttributes -----------------------------------------------------------

void TZOLVFileManagerExpandAttributes::Add(const UnicodeString& name, const Variant& value) {
    values_[name] = value;
}

// The key for a folder is "Recursive" plus its path, such as "Recursive/music". The directory
// expander looks it up with the name it is given, before adding a trailing slash, so both
// spellings must match exactly.
void TZOLVFileManagerExpandAttributes::Add(const std::vector<std::pair<UnicodeString, bool>>& folders,
                                           bool recursive, UnicodeString extList) {
    if (extList.empty()) {
        if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
            extList = manager->KnownFormats()->GetExts({ffcAudio, ffcCompactDisk});
    }
    Add(u"ScanForExts", Variant(extList));
    Add(u"Recursive", Variant(recursive));
    for (const auto& [folder, folderRecursive] : folders)
        Add(u"Recursive" + folder, Variant(folderRecursive));
}

void TZOLVFileManagerExpandAttributes::Assign(const TZOLVFileManagerExpandAttributes* other) {
    values_.clear();
    if (other) values_ = other->values_;
}

// A value that cannot be converted makes AsBoolean throw; the catch turns that into the default,
// so a badly typed option never ends a run.
bool TZOLVFileManagerExpandAttributes::GetAsBool(const UnicodeString& name, bool defaultValue) const {
    auto it = values_.find(name);
    if (it == values_.end()) return defaultValue;
    try {
        return it->second.AsBoolean();
    } catch (...) {
        return defaultValue;
    }
}

UnicodeString TZOLVFileManagerExpandAttributes::GetAsString(const UnicodeString& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return UnicodeString();
    try {
        return it->second.AsString();
    } catch (...) {
        return UnicodeString();
    }
}

// --- Attributes ---------------------------------------------------------------------------------

bool TZOLVFileManagerAttrsHelper::IsDirectory(Integer attributes) {
    // -1 has every bit set, so without the first test a missing file would pass as a directory.
    return attributes != -1 && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TZOLVFileManagerAttrsHelper::IsFile(Integer attributes) {
    return attributes != -1 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

std::string Native(const UnicodeString& path) {
    return rtl::Utf16ToUtf8(path);
}

// Where a folder really is (links resolved); empty when it cannot be resolved.
std::string RealPath(const UnicodeString& path) {
    char buffer[PATH_MAX];
    return ::realpath(Native(path).c_str(), buffer) ? std::string(buffer) : std::string();
}

// Both paths must be real paths without a trailing slash. The character after the root has to be a
// slash: with root "/music", "/music/a" is below but "/music2" is not. Root "/" needs its own case
// because the character after it is already part of a name.
bool IsBelow(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// One expansion of a folder tree on this thread, shared by the expansions nested in it (a
// shortcut inside the tree that leads to a folder), so every folder is read at most once.
struct TScanContext {
    std::set<std::pair<dev_t, ino_t>> visited;
    std::string root; // real path of the outermost folder
};
// Points into the stack frame of the outermost Expand on this thread, so that call must reset it
// before it leaves, by return or by exception.
thread_local TScanContext* currentScan = nullptr;

class TDirectoryScan {
public:
    TDirectoryScan(TScanContext& context, IZOLVFileManagerFilesReceiver* receiver,
                   TZOLVFileManagerExpandAttributes* attributes, bool recursive)
        : context_(context), receiver_(receiver), attributes_(attributes), recursive_(recursive),
          sortChildren_(attributes->GetAsBool(u"SortChildren", false)),
          exts_(attributes->GetAsString(u"ScanForExts")) {
        // The interface is optional; without it the pointer stays null and folders are read
        // unannounced.
        receiver->QueryInterface(IZOLVFileManagerPathReceiver::IID, pathReceiver_.ReleaseAndGetAddressOf());
    }

    // outside: the folder was reached through a link that leads out of the tree.
    void Scan(const UnicodeString& folder, bool outside, bool& stop) {
        struct stat st {};
        // stat follows links, so a folder and a link to it give the same device and inode and
        // count as one. The entry is made before the receiver is asked, so a folder it skips is
        // not offered again in this run.
        if (::stat(Native(folder).c_str(), &st) != 0 ||
            !context_.visited.insert({st.st_dev, st.st_ino}).second)
            return;
        if (pathReceiver_) {
            bool skip = false;
            pathReceiver_->AddPath(folder, skip, stop);
            if (skip || stop) return;
        }
        // Names are collected first and handed on after the listing ends, which allows sorting and
        // puts a folder's files ahead of its subfolders. Subfolders are always sorted, files only
        // when SortChildren is set.
        std::unique_ptr<TVUXStringList> files = std::make_unique<TVUXStringList>();
        std::unique_ptr<TVUXStringList> folders = std::make_unique<TVUXStringList>();
        std::unique_ptr<TVUXFindFileInfo> find;
        TVUXFindFileObjects objects{ffoFile};
        if (recursive_) objects.Include(ffoFolder);
        if (WideFindFileFirst(folder, exts_, objects, find)) {
            do {
                if (find->FileObject == ffoFolder)
                    folders->Add(find->GetFullFileName() + u"/");
                else
                    files->Add(find->GetFullFileName());
            } while (WideFindFileNext(find));
        }
        if (sortChildren_) files->SortLogical();
        TZOLVFileManager* manager = FileManager();
        // Files go through the file manager instead of straight to the receiver, so a shortcut
        // found here can be expanded in turn.
        for (Integer i = 0; i < files->GetCount() && !stop; ++i)
            manager->AddObject(files->GetString(i), 0, nullptr, receiver_, attributes_, stop);
        if (stop) return;
        folders->SortLogical();
        for (Integer i = 0; i < folders->GetCount() && !stop; ++i) {
            const UnicodeString sub = folders->GetString(i);
            bool leadsOut = outside;
            if (IsLink(sub)) {
                const bool below = IsBelow(RealPath(sub), context_.root);
                // A link out of the tree is followed from inside the tree only.
                if (!below && outside) continue;
                // Once outside, the whole branch stays outside. With root "/music", a link to
                // "/mnt/x" is followed; a link inside "/mnt/x" to "/srv" is not, while one back to
                // a folder below "/music" is followed but still counts as outside.
                leadsOut = outside || !below;
            }
            Scan(sub, leadsOut, stop);
        }
    }

private:
    static bool IsLink(const UnicodeString& folder) {
        std::string path = Native(folder);
        // The slash has to go because lstat on "link/" looks at the target, not at the link. The
        // size test keeps "/" intact.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    TScanContext& context_;
    // Borrowed like the options below; both must outlive the scan, which lasts no longer than one
    // Expand call.
    IZOLVFileManagerFilesReceiver* receiver_;
    ComPtr<IZOLVFileManagerPathReceiver> pathReceiver_;
    TZOLVFileManagerExpandAttributes* attributes_;
    bool recursive_;
    bool sortChildren_;
    UnicodeString exts_;
};

// Shortcuts nested in shortcuts end here (a link file that names itself, directly or not).
constexpr int MaxShortcutDepth = 16;
// Counts the shortcut expansions now open on this thread. Values 0 to 15 let another one start; at
// 16 the expander declines.
thread_local int shortcutDepth = 0;

bool IsSymbolicLink(const UnicodeString& name) {
    struct stat st {};
    return ::lstat(Native(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// --- Expanders ----------------------------------------------------------------------------------

bool TZOLVFileManagerExpanderDirectory::Expand(const UnicodeString& name, Integer attributes,
                                               IZOLVFileManagerFilesReceiver* receiver,
                                               TZOLVFileManagerExpandAttributes* expandAttributes,
                                               bool& stop) {
    if (!expandAttributes || !receiver || !TZOLVFileManagerAttrsHelper::IsDirectory(attributes)) return false;
    bool recursive = expandAttributes->GetAsBool(u"Recursive", false);
    // The general flag has to be on before the folder's own flag counts, and a folder without one
    // follows the general flag. General on and "Recursive/music" off reads only the top level of
    // "/music". Subfolders go through Scan, not through here, so the choice made for the starting
    // folder holds for its whole tree.
    if (recursive) recursive = expandAttributes->GetAsBool(u"Recursive" + name, true);
    const UnicodeString folder = WideIncludeTrailingPathDelimiter(name);

    TScanContext own;
    TScanContext* outer = currentScan;
    // A nested expansion uses the outer visited set and root; its own context stays unused. Only
    // the call that set currentScan may clear it, as the outer scan still needs it after a nested
    // one returns.
    TScanContext& context = outer ? *outer : own;
    if (!outer) {
        own.root = RealPath(folder);
        currentScan = &own;
    }
    try {
        TDirectoryScan(context, receiver, expandAttributes, recursive).Scan(folder, false, stop);
    } catch (...) {
        if (!outer) currentScan = nullptr;
        throw;
    }
    if (!outer) currentScan = nullptr;
    return true;
}

bool TZOLVFileManagerExpanderShortcut::Expand(const UnicodeString& name, Integer attributes,
                                              IZOLVFileManagerFilesReceiver* receiver,
                                              TZOLVFileManagerExpandAttributes* expandAttributes,
                                              bool& stop) {
    if (!receiver || !TZOLVFileManagerAttrsHelper::IsFile(attributes)) return false;
    TZOLVFileManager* manager = FileManager();
    const bool isDesktopFile = WideSameText(WideExtractFileExt(name), u".desktop");
    // A link named like a file the system takes stays under its own name.
    if (!isDesktopFile && (!IsSymbolicLink(name) || manager->CanAddObject(name, expandAttributes)))
        return false;
    UnicodeString target;
    if (shortcutDepth >= MaxShortcutDepth || !ShellParseLink(name, target)) return false;
    // The count must go back down on every way out, including exceptions. A missed decrement would
    // cost this thread one level for good, and after 16 of them it would resolve no more
    // shortcuts.
    ++shortcutDepth;
    try {
        manager->AddObject(target, nullptr, receiver, expandAttributes, stop);
    } catch (...) {
        --shortcutDepth;
        throw;
    }
    --shortcutDepth;
    // The name counts as taken once its target was handed on, even if that added nothing.
    return true;
}
