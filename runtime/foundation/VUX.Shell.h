#pragma once
// The system's calls into the desktop shell: special folders, shell links, file operations
// (with the Trash), opening documents and web addresses, showing a file in the file manager,
// shutting down or suspending, free disk space, icons, and a small object model of the shell
// namespace (TVUXShellFolder over item identifier lists, TPIDLHelper for the lists).
//
// On Linux (the stand-in in platform/shell does the mapping): special folders are the XDG user
// folders; links are symbolic links; deletion with undo goes to the freedesktop Trash; opening
// goes through xdg-open (http, https, mailto, existing files and folders only); the file
// manager and logind are asked over D-Bus; the namespace is the file system, its root holding
// the home folder, the user folders, "/" and the mounted volumes. There are no drive letters:
// the forms of ShellDriveFree that take one fail, those that take a path ask the file system
// that holds it. There are no libraries: GetLibrarySources stays empty.
//
// Failures are reported by the results (false, -1, empty); only a missing allocator, desktop
// folder or desktop list raises EOleSysError.
//
// Threading: the routines may run on any thread; the root object and ShellLastErrorCode are
// process-wide and unguarded, for the main thread.

#include "platform/rtl/Lists.h"
#include "platform/rtl/Sets.h"
#include "platform/shell/ShlObj.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>

enum TShellOperation { soMove, soCopy, soDelete, soRename };
enum TShellOperationFlag { sofCanUndo, sofNoDialog, sofNoConfirmation };
using TShellOperationFlags = TSet<TShellOperationFlag, Byte>;
enum TShellShutdownMode { sdPowerOff, sdLogOff, sdHibernate, sdSleep, sdReboot };

enum TVUXShellFolderCapability {
    fcCanCopy,
    fcCanDelete,
    fcCanLink,
    fcCanMove,
    fcCanRename,
    fcDropTarget,
    fcHasPropSheet
};
using TVUXShellFolderCapabilities = TSet<TVUXShellFolderCapability, Byte>;
enum TVUXShellFolderStorageCapability {
    fscStorage,
    fscLink,
    fscReadOnly,
    fscStream,
    fscStorageAncestor,
    fscFileSystemAncestor,
    fscFolder,
    fscFileSystem
};
using TVUXShellFolderStorageCapabilities = TSet<TVUXShellFolderStorageCapability, Byte>;

// --- Special folders (each ends with '/') -----------------------------------------------------

// The folder's path, or the temporary folder when the folder has no counterpart.
UnicodeString ShellGetSystemFolder(Integer folderId);
UnicodeString ShellGetAppData();
UnicodeString ShellGetMyDocuments();
UnicodeString ShellGetMyMusic();
UnicodeString ShellGetNetWork();
UnicodeString ShellGetProgramsMenu();
UnicodeString ShellGetDesktop();
UnicodeString ShellSystem32Dir();
UnicodeString ShellGetWindows();

// --- Links --------------------------------------------------------------------------------

// Only when the target exists; an existing link file is replaced only when it is a link.
bool ShellCreateLink(const UnicodeString& linkFileName, const UnicodeString& targetFileName);
bool ShellParseLink(const UnicodeString& linkFileName, UnicodeString& target);
UnicodeString ShellParseLink(const UnicodeString& linkFileName);

// --- File operations (true only when all of it was done) -----------------------------------

bool ShellCopyFiles(TVUXStringList* files, const UnicodeString& destination, TShellOperationFlags flags);
bool ShellMoveFiles(TVUXStringList* files, const UnicodeString& destination, TShellOperationFlags flags);
bool ShellDeleteFiles(TVUXStringList* files, TShellOperationFlags flags);
bool ShellCopyDirectory(const UnicodeString& source, const UnicodeString& destination,
                        TShellOperationFlags flags);
bool ShellMoveDirectory(const UnicodeString& source, const UnicodeString& destination,
                        TShellOperationFlags flags);
bool ShellDeleteDirectory(const UnicodeString& folder, TShellOperationFlags flags);
bool ShellRenameDirectory(const UnicodeString& oldName, const UnicodeString& newName);
// Into the Trash, silently, without questions.
bool ShellDeleteFile(const UnicodeString& fileName);
// The result code of the last file operation of the process.
Integer ShellLastErrorCode();

// --- Opening ------------------------------------------------------------------------------

bool ShellExecute(const UnicodeString& target);
bool ShellExecute(const UnicodeString& target, const UnicodeString& parameters);
// Opened as it is when it holds "//" or names an existing folder, else as "http://" + text.
bool ShellExecuteURL(const UnicodeString& text);
// A URL is opened; a file is shown selected in its folder.
bool ShellJumpToFile(const UnicodeString& fileName);

// --- System -------------------------------------------------------------------------------

bool ShellShutdown(TShellShutdownMode mode);
// Free bytes (for the caller) and total bytes of the file system holding the path.
bool ShellDriveFree(const UnicodeString& path, Int64& freeBytes, Int64& totalBytes);
Int64 ShellDriveFree(const UnicodeString& path);
// Drive letters do not exist here: false and -1.
bool ShellDriveFree(WideChar drive, Int64& freeBytes, Int64& totalBytes);
Int64 ShellDriveFree(WideChar drive);
Cardinal ShellDriveTypeFromFileName(const UnicodeString& fileName);
// The file's small icon (the caller destroys it); null when there is none.
HICON ShellGetIconHandle(const UnicodeString& fileName);
HIMAGELIST ShellGetSystemImageList();
// The value "Hidden" of HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced is 1.
bool ShellShowHiddenByDefault();

// --- The namespace ------------------------------------------------------------------------

// One item of the shell namespace. One with a parent must not outlive it.
class TVUXShellFolder : public TObject {
    ZOLV_CLASS(TVUXShellFolder, TObject)
public:
    // Copies the identifier (relative to the parent; from the desktop without a parent).
    TVUXShellFolder(TVUXShellFolder* parent, LPCITEMIDLIST id);
    ~TVUXShellFolder() override;
    TVUXShellFolder(const TVUXShellFolder&) = delete;
    TVUXShellFolder& operator=(const TVUXShellFolder&) = delete;

    // The desktop, created on first request, freed when the library is finalized.
    static TVUXShellFolder* Root();

    // The folder interface of a child item; false when nothing yields one.
    bool GetChild(LPCITEMIDLIST id, ComPtr<IShellFolder>& folder);
    ComPtr<IShellFolder> ParentShellFolder();
    // Negative, zero or positive, by the parent folder's comparison.
    SmallInt Compare(TVUXShellFolder* other);
    bool GetUIObjectOf(HWND window, const TGUID& iid, void** object);
    bool HasChildren();
    TVUXShellFolderCapabilities GetCapabilities();
    TVUXShellFolderStorageCapabilities GetStorageCapabilities();
    UnicodeString GetDisplayName();
    UnicodeString GetPathForParsing();
    // The file-system path; empty for an item outside the file system (the root).
    UnicodeString GetPath();
    Integer GetImageIndex();
    bool Rename(const UnicodeString& newName);
    TVUXStringList* GetLibrarySources();
    bool GetIsLibrary();

    LPCITEMIDLIST AbsoluteID() const { return FAbsoluteID; }
    LPCITEMIDLIST ID() const { return FID; }
    TVUXShellFolder* Parent() const { return FParent; }
    IShellFolder* ShellFolder() const { return FShellFolder.Get(); }

private:
    SFGAOF Attributes(SFGAOF mask);

    LPITEMIDLIST FAbsoluteID = nullptr;
    std::unique_ptr<TVUXStringList> FLibrarySources;
    TVUXShellFolder* FParent = nullptr;
    LPITEMIDLIST FID = nullptr;
    ComPtr<IShellFolder> FShellFolder;
};

// Item identifier lists, class-level operations only.
class TPIDLHelper {
public:
    TPIDLHelper() = delete;

    // Bytes with the terminator: 2 for the empty list, 0 for none.
    static Integer GetPIDLSize(LPCITEMIDLIST list);
    // The item after the first; null at the end.
    static LPITEMIDLIST GetNextPIDL(LPCITEMIDLIST list);
    // Ends the list before its last item, in place.
    static void StripLastID(LPITEMIDLIST list);
    // Zero-filled, from the shell's allocator.
    static LPITEMIDLIST CreatePIDL(Integer size);
    static LPITEMIDLIST CopyPIDL(LPCITEMIDLIST list);
    // The first's items (the first may be null) followed by the whole second.
    static LPITEMIDLIST ConcatPIDLs(LPCITEMIDLIST first, LPCITEMIDLIST second);
    static void DisposePIDL(LPITEMIDLIST& list);
    static LPITEMIDLIST GetDesktopPIDL();
    // The root's parse of a path; null when it fails.
    static LPITEMIDLIST GetFolderPIDL(HWND window, const UnicodeString& path);
    static UnicodeString GetDisplayName(IShellFolder* folder, LPCITEMIDLIST list, DWORD flags);
    // The returned string by its kind; "?" marks are dropped from texts that begin with "?" and
    // a digit. A wide string is freed.
    static bool StrRetToString(LPCITEMIDLIST list, STRRET& value, UnicodeString& text);
    static bool GetHasChildren(IShellFolder* folder, LPCITEMIDLIST list);
    // New lists of the ancestors: the desktop first, each longer prefix, ending with the parent.
    static TList* CreatePIDLList(LPCITEMIDLIST list);
    static void DestroyPIDLList(TList*& list);
};
