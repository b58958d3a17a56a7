/*
 * Wraps the shell API in free functions for folders, links, file operations, opening and system
 * state, and in objects that stand for items of the shell namespace. Copying, moving, deleting and
 * renaming share one helper, which builds the name lists and stores the result code for a later
 * query. A namespace object holds an id list relative to its parent and the absolute list built
 * from it; questions about the item mostly go to the parent's folder, where the relative list has
 * its meaning. Id lists are allocated and freed with the shell's allocator, so they can pass
 * between this code and the shell.
 */
#include "runtime/foundation/VUX.Shell.h"

// Threading: see the header. The root object is made on first request and freed at
// finalization, both in the main thread.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/shell/ShellApi.h"
#include "platform/win/FileOps.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Registry.h"

#include <atomic>
#include <cstring>

ZOLV_CLASS_IMPL(TVUXShellFolder)

namespace {

// One value for the whole process: a file operation in any thread overwrites it, so a caller reads
// it right after its own failed call.
std::atomic<Integer> g_lastErrorCode{0};
TVUXShellFolder* g_root = nullptr;

void FreeRoot() {
    delete g_root;
    // Cleared so that a later Root() would build a new object instead of returning a dangling
    // pointer.
    g_root = nullptr;
}

// Strips repeated delimiters too, but stops at one character, so a path that is just the delimiter
// stays as it is.
UnicodeString WithoutTrailingDelimiter(UnicodeString path) {
    while (path.size() > 1 && path.back() == PathDelim)
        path.pop_back();
    return path;
}

// The shell's list form of a text: a zero after it, and every CR LF a zero, so a list's text
// (one name a line) becomes a list of names.
UnicodeString DoubleZeroList(const UnicodeString& text) {
    // For "a", CR LF, "b" the result is a, zero, b, zero, and the string's own terminator makes
    // the second closing zero. A CR or LF on its own is copied as part of the name.
    UnicodeString out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += u'\0';
            ++i;
        } else {
            out += text[i];
        }
    }
    out += u'\0';
    return out; // c_str() adds the list's final zero
}

// False also covers an operation the user aborted: the shell can then report 0, so
// ShellLastErrorCode() gives 0 although the call returned false.
bool FileOperation(TShellOperation operation, const UnicodeString& source, const UnicodeString& destination,
                   TShellOperationFlags flags) {
    // Indexed by the operation, so the order here has to follow the values of TShellOperation.
    static constexpr UINT kCodes[] = {FO_MOVE, FO_COPY, FO_DELETE, FO_RENAME};
    // These two strings own the buffers that pFrom and pTo point into and must live until
    // SHFileOperationW returns.
    const UnicodeString from = DoubleZeroList(source), to = DoubleZeroList(destination);
    SHFILEOPSTRUCTW op{};
    op.wFunc = kCodes[operation];
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    if (flags.Contains(sofCanUndo)) op.fFlags |= FOF_ALLOWUNDO;
    if (flags.Contains(sofNoDialog)) op.fFlags |= FOF_SILENT | FOF_NOERRORUI;
    if (flags.Contains(sofNoConfirmation)) op.fFlags |= FOF_NOCONFIRMATION;
    const int result = SHFileOperationW(&op);
    g_lastErrorCode.store(result);
    return result == 0 && !op.fAnyOperationsAborted;
}

ComPtr<IShellFolder> DesktopFolder() {
    ComPtr<IShellFolder> desktop;
    OleCheck(SHGetDesktopFolder(desktop.Out()));
    return desktop;
}

ComPtr<IMalloc> ShellAllocator() {
    ComPtr<IMalloc> malloc;
    OleCheck(SHGetMalloc(malloc.Out()));
    return malloc;
}

constexpr std::pair<TVUXShellFolderCapability, SFGAOF> kCapabilities[] = {
    {fcCanCopy, SFGAO_CANCOPY},          {fcCanDelete, SFGAO_CANDELETE}, {fcCanLink, SFGAO_CANLINK},
    {fcCanMove, SFGAO_CANMOVE},          {fcCanRename, SFGAO_CANRENAME}, {fcDropTarget, SFGAO_DROPTARGET},
    {fcHasPropSheet, SFGAO_HASPROPSHEET}};
constexpr std::pair<TVUXShellFolderStorageCapability, SFGAOF> kStorageCapabilities[] = {
    {fscStorage, SFGAO_STORAGE},
    {fscLink, SFGAO_LINK},
    {fscReadOnly, SFGAO_READONLY},
    {fscStream, SFGAO_STREAM},
    {fscStorageAncestor, SFGAO_STORAGEANCESTOR},
    {fscFileSystemAncestor, SFGAO_FILESYSANCESTOR},
    {fscFolder, SFGAO_FOLDER},
    {fscFileSystem, SFGAO_FILESYSTEM}};
// Has to cover each flag of kCapabilities: Attributes() clears the bits outside its mask, so a
// flag added only to the table would never be seen.
constexpr SFGAOF kCapabilityMask = 0x177;
// The same rule ties this mask to kStorageCapabilities.
constexpr SFGAOF kStorageMask = 0x70C50008;

} // namespace

RTL_REGISTER_UNIT("ZOLV.Runtime", 310, "VUX.Shell", nullptr, &FreeRoot);

// --- Special folders ------------------------------------------------------------------------

UnicodeString ShellGetSystemFolder(Integer folderId) {
    WideChar path[MAX_PATH] = {};
    // The last argument 0 asks for the path without creating the folder. When the lookup fails the
    // temporary directory stands in, and an empty text is returned only if that throws as well.
    if (SHGetSpecialFolderPathW(nullptr, path, folderId, 0)) return WideIncludeTrailingPathDelimiter(path);
    try {
        return WideTempPath();
    } catch (...) {
        return {};
    }
}

UnicodeString ShellGetAppData() {
    return ShellGetSystemFolder(CSIDL_APPDATA);
}
UnicodeString ShellGetMyDocuments() {
    return ShellGetSystemFolder(CSIDL_PERSONAL);
}
UnicodeString ShellGetMyMusic() {
    return ShellGetSystemFolder(CSIDL_MYMUSIC);
}
UnicodeString ShellGetNetWork() {
    return ShellGetSystemFolder(CSIDL_NETHOOD);
}
UnicodeString ShellGetProgramsMenu() {
    return ShellGetSystemFolder(CSIDL_STARTMENU);
}
UnicodeString ShellGetDesktop() {
    return ShellGetSystemFolder(CSIDL_DESKTOP);
}

UnicodeString ShellSystem32Dir() {
    WideChar buf[261] = {};
    return GetSystemDirectoryW(buf, 261) ? WideIncludeTrailingPathDelimiter(buf) : UnicodeString();
}

UnicodeString ShellGetWindows() {
    WideChar buf[261] = {};
    return GetWindowsDirectoryW(buf, 261) ? WideIncludeTrailingPathDelimiter(buf) : UnicodeString();
}

// --- Links ----------------------------------------------------------------------------------

bool ShellCreateLink(const UnicodeString& linkFileName, const UnicodeString& targetFileName) {
    // A link is made only to a file or directory that exists at this moment.
    if (!WideFileExists(targetFileName) && !WideDirectoryExists(targetFileName)) return false;
    try {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IShellLinkW> link;
        bool ok =
            SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                       IShellLinkW::IID, reinterpret_cast<void**>(link.Out())));
        ComPtr<IPersistFile> file;
        // The steps depend on each other: the target is set before the link is saved through its
        // file interface, and the first failure skips the rest, so a null pointer is never used.
        ok = ok && SUCCEEDED(link->SetPath(targetFileName.c_str())) &&
             SUCCEEDED(link->QueryInterface(IPersistFile::IID, reinterpret_cast<void**>(file.Out()))) &&
             SUCCEEDED(file->Save(linkFileName.c_str(), 1));
        CoUninitialize();
        return ok;
    } catch (...) {
        return false;
    }
}

// On failure `target` keeps the value it had; it is assigned only after the path was read.
bool ShellParseLink(const UnicodeString& linkFileName, UnicodeString& target) {
    try {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IShellLinkW> link;
        ComPtr<IPersistFile> file;
        bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IShellLinkW::IID,
                                             reinterpret_cast<void**>(link.Out()))) &&
                  SUCCEEDED(link->QueryInterface(IPersistFile::IID, reinterpret_cast<void**>(file.Out()))) &&
                  SUCCEEDED(file->Load(linkFileName.c_str(), STGM_READ));
        if (ok) {
            UnicodeString buf(32767, u'\0');
            // Compared with S_OK rather than tested with SUCCEEDED, because GetPath answers
            // S_FALSE, also a success code, when the link has no path to give.
            ok = link->GetPath(buf.data(), Integer(buf.size()), nullptr, 0) == S_OK;
            // Going through c_str() cuts the 32767-character buffer at the first zero, so the text
            // has its real length.
            if (ok) target = UnicodeString(buf.c_str());
        }
        CoUninitialize();
        return ok;
    } catch (...) {
        return false;
    }
}

UnicodeString ShellParseLink(const UnicodeString& linkFileName) {
    UnicodeString target;
    // An empty text means the link could not be read; the two-argument form tells that apart by
    // its result.
    return ShellParseLink(linkFileName, target) ? target : UnicodeString();
}

// --- File operations ------------------------------------------------------------------------

bool ShellCopyFiles(TVUXStringList* files, const UnicodeString& destination, TShellOperationFlags flags) {
    // A null list returns false before the shell is called, so the stored error code still belongs
    // to the operation before it. The same holds for moving and deleting lists.
    return files && FileOperation(soCopy, files->GetText(), destination, flags);
}

bool ShellMoveFiles(TVUXStringList* files, const UnicodeString& destination, TShellOperationFlags flags) {
    return files && FileOperation(soMove, files->GetText(), destination, flags);
}

bool ShellDeleteFiles(TVUXStringList* files, TShellOperationFlags flags) {
    return files && FileOperation(soDelete, files->GetText(), UnicodeString(), flags);
}

bool ShellCopyDirectory(const UnicodeString& source, const UnicodeString& destination,
                        TShellOperationFlags flags) {
    return FileOperation(soCopy, source, destination, flags);
}

bool ShellMoveDirectory(const UnicodeString& source, const UnicodeString& destination,
                        TShellOperationFlags flags) {
    return FileOperation(soMove, source, destination, flags);
}

bool ShellDeleteDirectory(const UnicodeString& folder, TShellOperationFlags flags) {
    // Deleting and renaming pass the folder's name without trailing delimiters, while copying and
    // moving pass both paths as given.
    return FileOperation(soDelete, WithoutTrailingDelimiter(folder), UnicodeString(), flags);
}

bool ShellRenameDirectory(const UnicodeString& oldName, const UnicodeString& newName) {
    return FileOperation(soRename, WithoutTrailingDelimiter(oldName), WithoutTrailingDelimiter(newName),
                         {sofCanUndo});
}

bool ShellDeleteFile(const UnicodeString& fileName) {
    // Runs without a progress window, error box or question, and asks for an undoable delete; the
    // result and ShellLastErrorCode() are what the caller has to go by.
    return FileOperation(soDelete, fileName, UnicodeString(), {sofCanUndo, sofNoDialog, sofNoConfirmation});
}

Integer ShellLastErrorCode() {
    return g_lastErrorCode.load();
}

// --- Opening --------------------------------------------------------------------------------

bool ShellExecute(const UnicodeString& target) {
    // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, those up
    // to 32 are error codes.
    return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, u"", 1)) >
           32;
}

bool ShellExecute(const UnicodeString& target, const UnicodeString& parameters) {
    return reinterpret_cast<std::intptr_t>(
               ShellExecuteW(nullptr, u"open", target.c_str(), parameters.c_str(), u"", 1)) > 32;
}

bool ShellExecuteURL(const UnicodeString& text) {
    if (text.empty()) return false;
    // Text that contains "//" anywhere, or names an existing directory, is opened unchanged; other
    // text, such as a bare host name, gets the http scheme in front.
    if (text.find(u"//") != UnicodeString::npos || WideDirectoryExists(text)) return ShellExecute(text);
    return ShellExecute(u"http://" + text);
}

bool ShellJumpToFile(const UnicodeString& fileName) {
    if (fileName.empty()) return false;
    if (IsUrlFileName(fileName)) return ShellExecute(fileName);
    LPITEMIDLIST list = ILCreateFromPathW(fileName.c_str());
    if (!list) return false;
    // With a count of 0 the absolute list names the item itself: the shell opens its parent folder
    // and selects it there.
    const HRESULT hr = SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
    // The list belongs to this function and is freed whether or not the folder opened.
    ILFree(list);
    return SUCCEEDED(hr);
}

// --- System ---------------------------------------------------------------------------------

bool ShellShutdown(TShellShutdownMode mode) {
    // Whether the user may is decided by logind (and polkit), asked by the calls themselves; there
    // is no privilege to take first.
    constexpr DWORD kReason = 0x7FFFFFFF;
    switch (mode) {
    case sdPowerOff:
        return ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, kReason);
    case sdLogOff:
        return ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, kReason);
    case sdReboot:
        return ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, kReason);
    case sdSleep:
        // The first argument chooses the state: 1 suspends to memory, 0 hibernates.
        return SetSystemPowerState(1, 0);
    case sdHibernate:
        return SetSystemPowerState(0, 0);
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Both sizes are zeroed first and stay zero on failure. The free count is what the calling user
// may still use, which can be less than the disk's free space where quotas apply.
bool ShellDriveFree(const UnicodeString& path, Int64& freeBytes, Int64& totalBytes) {
    freeBytes = totalBytes = 0;
    if (path.empty()) return false;
    const UINT previous = vuxSetThreadErrorMode(1 /* SEM_FAILCRITICALERRORS */);
    ULARGE_INTEGER free{}, total{};
    const bool ok = GetDiskFreeSpaceExW(path.c_str(), &free, &total, nullptr);
    // Restored before the result is looked at, so the thread gets its error mode back on failure
    // too.
    vuxSetThreadErrorMode(previous);
    if (!ok) return false;
    freeBytes = Int64(free.QuadPart);
    totalBytes = Int64(total.QuadPart);
    return true;
}

Int64 ShellDriveFree(const UnicodeString& path) {
    Int64 free = 0, total = 0;
    // -1 marks a failure, since 0 is a valid answer for a full disk.
    return ShellDriveFree(path, free, total) ? free : -1;
}

// Drive letters have no space to report here: the sizes are zeroed and the answer is false, and
// the one-argument form below gives the matching -1.
bool ShellDriveFree(WideChar, Int64& freeBytes, Int64& totalBytes) {
    freeBytes = totalBytes = 0;
    return false;
}

Int64 ShellDriveFree(WideChar) {
    return -1;
}

Cardinal ShellDriveTypeFromFileName(const UnicodeString& fileName) {
    const std::size_t colon = fileName.find(u':');
    // A name without a colon gives 0; otherwise the first character is taken as the drive letter.
    return colon == UnicodeString::npos ? 0 : WideDriveType(fileName[0]);
}

HICON ShellGetIconHandle(const UnicodeString& fileName) {
    SHFILEINFOW info;
    // The structure is filled only on success, so the handle is read only then. By the shell's
    // convention the caller destroys the icon.
    return SHGetFileInfoW(fileName.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON) ? info.hIcon
                                                                                                 : nullptr;
}

HIMAGELIST ShellGetSystemImageList() {
    SHFILEINFOW info;
    // Asking by attributes means no real file is needed. The list returned is the shell's shared
    // one and must not be destroyed; GetImageIndex() gives positions in it.
    return reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
        u"", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
}

bool ShellShowHiddenByDefault() {
    HKEY key = WideRegOpenRead(HKEY_CURRENT_USER,
                               u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
    if (!key) return false;
    // Only the value 1 counts as showing hidden files; a missing key gives false as well.
    const bool hidden = WideRegReadInt(key, u"Hidden") == 1;
    WideRegClose(key);
    return hidden;
}

// --- TVUXShellFolder --------------------------------------------------------------------------

TVUXShellFolder::TVUXShellFolder(TVUXShellFolder* parent, LPCITEMIDLIST id) {
    FID = TPIDLHelper::CopyPIDL(id);
    if (parent) {
        FParent = parent;
        // The result is ignored on purpose of flow: an item that cannot be bound keeps a null
        // folder, and GetChild() on it then returns false.
        parent->GetChild(FID, FShellFolder);
        FAbsoluteID = TPIDLHelper::ConcatPIDLs(parent->FAbsoluteID, FID);
    } else {
        FShellFolder = DesktopFolder();
        LPITEMIDLIST desktop = TPIDLHelper::GetDesktopPIDL();
        FAbsoluteID = TPIDLHelper::ConcatPIDLs(desktop, FID);
        TPIDLHelper::DisposePIDL(desktop);
    }
}

TVUXShellFolder::~TVUXShellFolder() {
    TPIDLHelper::DisposePIDL(FAbsoluteID);
    TPIDLHelper::DisposePIDL(FID);
}

// The null parent sends the constructor down its desktop branch, which does not use GetChild();
// that matters because GetChild() itself calls Root() and g_root is not set yet.
TVUXShellFolder* TVUXShellFolder::Root() {
    if (!g_root) {
        LPITEMIDLIST desktop = TPIDLHelper::GetDesktopPIDL();
        g_root = new TVUXShellFolder(nullptr, desktop);
        TPIDLHelper::DisposePIDL(desktop);
    }
    return g_root;
}

// Tries several ways in turn and stops at the first that succeeds. The extra test of `folder`
// rejects a call that reports success but hands back no interface.
bool TVUXShellFolder::GetChild(LPCITEMIDLIST id, ComPtr<IShellFolder>& folder) {
    folder = nullptr;
    if (!FShellFolder || !id) return false;
    void** out = reinterpret_cast<void**>(folder.Out());
    if (SUCCEEDED(FShellFolder->BindToObject(id, nullptr, IShellFolder::IID, out)) && folder) return true;
    if (SUCCEEDED(FShellFolder->GetUIObjectOf(nullptr, 1, &id, IShellFolder::IID, nullptr, out)) && folder)
        return true;
    if (SUCCEEDED(FShellFolder->CreateViewObject(nullptr, IShellFolder::IID, out)) && folder) return true;
    // The last attempt resolves the id against the root's folder instead of this one.
    IShellFolder* root = Root()->FShellFolder.Get();
    return root && SUCCEEDED(root->BindToObject(id, nullptr, IShellFolder::IID, out)) && folder;
}

ComPtr<IShellFolder> TVUXShellFolder::ParentShellFolder() {
    // An object without a parent is asked about through the desktop folder.
    return FParent ? FParent->FShellFolder : DesktopFolder();
}

SmallInt TVUXShellFolder::Compare(TVUXShellFolder* other) {
    ComPtr<IShellFolder> parent = ParentShellFolder();
    if (!other || !parent) return 0;
    // The order sits in the low 16 bits of the result as a signed number: 0xFFFF becomes -1, 0
    // means equal and 1 means after. Both ids are read relative to this item's parent, so the
    // comparison is meaningful for siblings.
    return SmallInt(std::uint16_t(parent->CompareIDs(0, FID, other->FID) & 0xFFFF));
}

bool TVUXShellFolder::GetUIObjectOf(HWND window, const TGUID& iid, void** object) {
    ComPtr<IShellFolder> parent = ParentShellFolder();
    LPCITEMIDLIST id = FID;
    return parent && SUCCEEDED(parent->GetUIObjectOf(window, 1, &id, iid, nullptr, object));
}

bool TVUXShellFolder::HasChildren() {
    ComPtr<IShellFolder> parent = ParentShellFolder();
    return TPIDLHelper::GetHasChildren(parent.Get(), FID);
}

SFGAOF TVUXShellFolder::Attributes(SFGAOF mask) {
    ComPtr<IShellFolder> parent = ParentShellFolder();
    LPCITEMIDLIST id = FID;
    SFGAOF a = mask;
    // GetAttributesOf takes the wanted flags in `a` and returns those that are set. It may set
    // others as well, hence the final mask; a failure gives 0, which reads as no capability at
    // all.
    return parent && SUCCEEDED(parent->GetAttributesOf(1, &id, &a)) ? a & mask : 0;
}

TVUXShellFolderCapabilities TVUXShellFolder::GetCapabilities() {
    const SFGAOF a = Attributes(kCapabilityMask);
    TVUXShellFolderCapabilities caps;
    for (auto [cap, bit] : kCapabilities)
        if (a & bit) caps.Include(cap);
    return caps;
}

TVUXShellFolderStorageCapabilities TVUXShellFolder::GetStorageCapabilities() {
    const SFGAOF a = Attributes(kStorageMask);
    TVUXShellFolderStorageCapabilities caps;
    for (auto [cap, bit] : kStorageCapabilities)
        if (a & bit) caps.Include(cap);
    return caps;
}

UnicodeString TVUXShellFolder::GetDisplayName() {
    ComPtr<IShellFolder> parent = ParentShellFolder();
    return TPIDLHelper::GetDisplayName(parent.Get(), FID, SHGDN_INFOLDER);
}

UnicodeString TVUXShellFolder::GetPathForParsing() {
    // Uses the absolute list with the root's folder, which yields the full parsing name, unlike
    // the short in-folder name above.
    return TPIDLHelper::GetDisplayName(Root()->FShellFolder.Get(), FAbsoluteID, SHGDN_FORPARSING);
}

UnicodeString TVUXShellFolder::GetPath() {
    // Virtual items have a parsing name too, but it is no path, so only items of the file system
    // get one.
    return GetStorageCapabilities().Contains(fscFileSystem) ? GetPathForParsing() : UnicodeString();
}

Integer TVUXShellFolder::GetImageIndex() {
    SHFILEINFOW info;
    // With SHGFI_PIDL the first argument is read as an id list instead of a path, which is why the
    // absolute list is cast to a string pointer.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(FAbsoluteID), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    return info.iIcon;
}

bool TVUXShellFolder::Rename(const UnicodeString& newName) {
    if (!GetCapabilities().Contains(fcCanRename)) return false;
    ComPtr<IShellFolder> parent = ParentShellFolder();
    LPITEMIDLIST renamed = nullptr;
    if (!parent || FAILED(parent->SetNameOf(nullptr, FID, newName.c_str(), SHGDN_NORMAL, &renamed)) ||
        !renamed)
        return false;
    // Renaming changes the id, so the shell's new list is taken over in place of the old one, and
    // the absolute list, which ends with that id, is rebuilt from it. Until SetNameOf has
    // succeeded nothing is touched.
    TPIDLHelper::DisposePIDL(FID);
    FID = renamed;
    TPIDLHelper::DisposePIDL(FAbsoluteID);
    FAbsoluteID = FParent ? TPIDLHelper::ConcatPIDLs(FParent->FAbsoluteID, FID) : TPIDLHelper::CopyPIDL(FID);
    return true;
}

TVUXStringList* TVUXShellFolder::GetLibrarySources() {
    // Libraries (items below the desktop that are file-system ancestors without being in the
    // file system) exist only in the Windows shell; this namespace has none, so the list stays
    // empty for every item.
    if (!FLibrarySources) FLibrarySources = std::make_unique<TVUXStringList>();
    // The object owns the list; callers must not free it.
    return FLibrarySources.get();
}

bool TVUXShellFolder::GetIsLibrary() {
    return GetLibrarySources()->Count() > 0;
}

// --- TPIDLHelper ------------------------------------------------------------------------------

Integer TPIDLHelper::GetPIDLSize(LPCITEMIDLIST list) {
    if (!list) return 0;
    auto p = reinterpret_cast<const Byte*>(list);
    Integer total = 0;
    for (;;) {
        // Read byte by byte, low byte first, since an item may start at an odd address.
        const Integer cb = Integer(p[total]) | Integer(p[total + 1]) << 8;
        if (cb == 0) return total + 2;
        total += cb;
    }
}

// Returns a pointer into the same list, not a copy. After the last item it points at the
// terminator, and only from the terminator does it give null.
LPITEMIDLIST TPIDLHelper::GetNextPIDL(LPCITEMIDLIST list) {
    if (!list || list->mkid.cb == 0) return nullptr;
    return reinterpret_cast<LPITEMIDLIST>(
        const_cast<Byte*>(reinterpret_cast<const Byte*>(list) + list->mkid.cb));
}

void TPIDLHelper::StripLastID(LPITEMIDLIST list) {
    if (!list || list->mkid.cb == 0) return;
    LPITEMIDLIST last = list;
    for (LPITEMIDLIST next = GetNextPIDL(list); next && next->mkid.cb != 0; next = GetNextPIDL(next))
        last = next;
    // Writing a zero size turns the last item into the terminator. The list is shortened in place,
    // its memory block keeps its size, and a list of one item becomes empty.
    last->mkid.cb = 0;
}

// The block comes from the shell's allocator, as DisposePIDL() requires, and is zeroed so that
// unfilled space already reads as a terminator. Running out of memory throws rather than returning
// null.
LPITEMIDLIST TPIDLHelper::CreatePIDL(Integer size) {
    ComPtr<IMalloc> malloc = ShellAllocator();
    void* p = malloc->Alloc(SIZE_T(size > 0 ? size : 0));
    if (!p) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
    std::memset(p, 0, SIZE_T(size > 0 ? size : 0));
    return static_cast<LPITEMIDLIST>(p);
}

LPITEMIDLIST TPIDLHelper::CopyPIDL(LPCITEMIDLIST list) {
    if (!list) return nullptr;
    const Integer size = GetPIDLSize(list);
    LPITEMIDLIST copy = CreatePIDL(size);
    std::memcpy(copy, list, std::size_t(size));
    return copy;
}

LPITEMIDLIST TPIDLHelper::ConcatPIDLs(LPCITEMIDLIST first, LPCITEMIDLIST second) {
    // The first list loses its two-byte terminator so that the second continues it: sizes 22 and
    // 16 give 20 + 16 = 36 bytes. Two null lists give a valid empty list of 2 bytes.
    const Integer size1 = first ? GetPIDLSize(first) - 2 : 0;
    // Without a second list the result still ends with a terminator (the zero fill).
    const Integer size2 = second ? GetPIDLSize(second) : 2;
    LPITEMIDLIST out = CreatePIDL(size1 + size2);
    auto p = reinterpret_cast<Byte*>(out);
    if (first) std::memcpy(p, first, std::size_t(size1));
    if (second) std::memcpy(p + size1, second, std::size_t(size2));
    return out;
}

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing.
void TPIDLHelper::DisposePIDL(LPITEMIDLIST& list) {
    if (list) ShellAllocator()->Free(list);
    list = nullptr;
}

// The caller disposes of the list; a failure throws through OleCheck.
LPITEMIDLIST TPIDLHelper::GetDesktopPIDL() {
    LPITEMIDLIST list = nullptr;
    OleCheck(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &list));
    return list;
}

LPITEMIDLIST TPIDLHelper::GetFolderPIDL(HWND window, const UnicodeString& path) {
    IShellFolder* root = TVUXShellFolder::Root()->ShellFolder();
    if (!root || path.empty()) return nullptr;
    // ParseDisplayName wants a writable buffer, so it gets a copy of the path. The list it returns
    // belongs to the caller.
    UnicodeString name = path;
    LPITEMIDLIST list = nullptr;
    return SUCCEEDED(root->ParseDisplayName(window, nullptr, name.data(), nullptr, &list, nullptr)) ? list
                                                                                                    : nullptr;
}

UnicodeString TPIDLHelper::GetDisplayName(IShellFolder* folder, LPCITEMIDLIST list, DWORD flags) {
    STRRET value;
    UnicodeString text;
    // A failed lookup leaves the text empty. StrRetToString() also releases the string the shell
    // may have allocated, so `value` is not used afterwards.
    if (folder && SUCCEEDED(folder->GetDisplayNameOf(list, flags, &value))) StrRetToString(list, value, text);
    return text;
}

bool TPIDLHelper::StrRetToString(LPCITEMIDLIST list, STRRET& value, UnicodeString& text) {
    text.clear();
    switch (value.uType) {
    case STRRET_WSTR:
        if (value.pOleStr) text = value.pOleStr;
        // In this form the shell allocated the string and the receiver frees it; clearing the
        // pointer keeps it from being freed again.
        CoTaskMemFree(value.pOleStr);
        value.pOleStr = nullptr;
        break;
    case STRRET_OFFSET: {
        const Integer size = list ? Integer(list->mkid.cb) : 0;
        // The offset counts from the start of the item and must lie within it. A null list has
        // size 0, so it is refused here before any byte is read.
        if (Integer(value.uOffset) >= size) return false;
        std::string_view bytes(reinterpret_cast<const char*>(list) + value.uOffset,
                               std::size_t(size) - value.uOffset);
        // The name ends at the first zero or, without one, at the end of the item.
        text = rtl::DecodeCodePage(bytes.substr(0, bytes.find('\0')), GetACP());
        break;
    }
    case STRRET_CSTR: {
        // The view covers the whole fixed array, so a name that fills it without a closing zero is
        // not read past its end.
        std::string_view bytes(value.cStr, sizeof value.cStr);
        text = rtl::DecodeCodePage(bytes.substr(0, bytes.find('\0')), GetACP());
        break;
    }
    default:
        return false;
    }
    // Some names come back as "?" marks around a number.
    if (text.size() >= 2 && text[0] == u'?' && text[1] >= u'0' && text[1] <= u'9') std::erase(text, u'?');
    return true;
}

bool TPIDLHelper::GetHasChildren(IShellFolder* folder, LPCITEMIDLIST list) {
    SFGAOF a = SFGAO_HASSUBFOLDER;
    return folder && SUCCEEDED(folder->GetAttributesOf(1, &list, &a)) && (a & SFGAO_HASSUBFOLDER);
}

// Lists the ancestors from the outermost down, without the item itself: for A, B, C the entries
// are the empty list, A, and A with B. Each one is a separate copy; a null or empty input gives an
// empty TList. DestroyPIDLList() frees the result.
TList* TPIDLHelper::CreatePIDLList(LPCITEMIDLIST list) {
    auto* out = new TList;
    LPITEMIDLIST current = CopyPIDL(list);
    while (current && current->mkid.cb != 0) {
        StripLastID(current);
        // Inserting at the front reverses the walk, which goes from the nearest ancestor outwards.
        out->Insert(0, CopyPIDL(current));
    }
    DisposePIDL(current);
    return out;
}

void TPIDLHelper::DestroyPIDLList(TList*& list) {
    if (!list) return;
    for (Integer i = 0; i < list->Count(); ++i) {
        // The TList holds plain pointers and does not free what they point to, so each id list is
        // disposed of before the container is deleted.
        LPITEMIDLIST item = static_cast<LPITEMIDLIST>(list->Get(i));
        DisposePIDL(item);
    }
    delete list;
    list = nullptr;
}
