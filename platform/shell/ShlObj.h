#pragma once
// The shell namespace, file-system backed, and shell links.
//
// Item identifier lists keep the platform's layout: items that each begin with their 16-bit
// size (the size field included), ended by a zero size; the empty list is the desktop, the
// root of the namespace. Our items are: size, the byte 'Z', a kind byte, then the name in
// UTF-8 (no terminator):
//   kind 'R' (0x52): a place at the root; the name is its absolute path;
//   kind 'D' (0x44) / 'F' (0x46): a folder / file inside its parent; the name is one path part.
// The root holds, in this order, the home folder, the XDG user folders that exist (music first,
// then desktop, documents, downloads, pictures, videos), the file system "/", the mounted volumes
// (block devices below /media, /run/media and /mnt, from /proc/self/mountinfo) and the Trash's
// files folder when it exists. A path parses to the place that is its longest prefix,
// then one item per further part. Items that are not ours, names with '/', "." or "..", and
// sizes that do not fit are refused (E_INVALIDARG), so a list cannot reach outside its places.
//
// Lists and strings handed out are allocated with CoTaskMemAlloc (free them with
// CoTaskMemFree, ILFree or the shell's IMalloc). Folders have no context menus, drop targets
// or views here: GetUIObjectOf and CreateViewObject answer E_NOTIMPL. There are no libraries.
//
// Shell links (CLSID_ShellLink) are symbolic links: Save makes the link file a symbolic link to
// the target's absolute path; Load reads a symbolic link, or a freedesktop link file
// ("[Desktop Entry]" with Type=Link and a file: URL) as other desktops make them.
//
// Threading: the objects have no shared state; each belongs to one thread at a time.

#include "platform/com/ComBase.h"
#include "platform/shell/ShellApi.h"

using USHORT = std::uint16_t;

#pragma pack(push, 1)
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using PCUITEMID_CHILD = const ITEMIDLIST*;
using PITEMID_CHILD = ITEMIDLIST*;
using PCUITEMID_CHILD_ARRAY = const ITEMIDLIST* const*;

struct IBindCtx;

// Returned strings (GetDisplayNameOf).
constexpr UINT STRRET_WSTR = 0x0000;
constexpr UINT STRRET_OFFSET = 0x0001;
constexpr UINT STRRET_CSTR = 0x0002;
struct STRRET {
    UINT uType = STRRET_WSTR;
    union {
        LPWSTR pOleStr;
        UINT uOffset;
        char cStr[MAX_PATH];
    };
    STRRET() : pOleStr(nullptr) {}
};

// Display name forms.
constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_INFOLDER = 0x0001;
constexpr DWORD SHGDN_FOREDITING = 0x1000;
constexpr DWORD SHGDN_FORADDRESSBAR = 0x4000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

// Enumeration flags.
constexpr DWORD SHCONTF_FOLDERS = 0x0020;
constexpr DWORD SHCONTF_NONFOLDERS = 0x0040;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x0080;

// Attributes.
using SFGAOF = ULONG;
constexpr SFGAOF SFGAO_CANCOPY = 0x00000001;
constexpr SFGAOF SFGAO_CANMOVE = 0x00000002;
constexpr SFGAOF SFGAO_CANLINK = 0x00000004;
constexpr SFGAOF SFGAO_STORAGE = 0x00000008;
constexpr SFGAOF SFGAO_CANRENAME = 0x00000010;
constexpr SFGAOF SFGAO_CANDELETE = 0x00000020;
constexpr SFGAOF SFGAO_HASPROPSHEET = 0x00000040;
constexpr SFGAOF SFGAO_DROPTARGET = 0x00000100;
constexpr SFGAOF SFGAO_LINK = 0x00010000;
constexpr SFGAOF SFGAO_READONLY = 0x00040000;
constexpr SFGAOF SFGAO_HIDDEN = 0x00080000;
constexpr SFGAOF SFGAO_STREAM = 0x00400000;
constexpr SFGAOF SFGAO_STORAGEANCESTOR = 0x00800000;
constexpr SFGAOF SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr SFGAOF SFGAO_FOLDER = 0x20000000;
constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;
constexpr SFGAOF SFGAO_HASSUBFOLDER = 0x80000000;

struct IEnumIDList : IUnknown {
    ZOLV_INTERFACE(IEnumIDList, "{000214F2-0000-0000-C000-000000000046}")
    // S_OK when count items were given, S_FALSE when fewer (the end).
    virtual HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** copy) = 0;
};

struct IShellFolder : IUnknown {
    ZOLV_INTERFACE(IShellFolder, "{000214E6-0000-0000-C000-000000000046}")
    virtual HRESULT ParseDisplayName(HWND owner, IBindCtx* bindContext, LPWSTR displayName, ULONG* eaten,
                                     LPITEMIDLIST* idList, ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) = 0;
    virtual HRESULT BindToObject(LPCITEMIDLIST idList, IBindCtx* bindContext, const TGUID& iid,
                                 void** object) = 0;
    virtual HRESULT BindToStorage(LPCITEMIDLIST idList, IBindCtx* bindContext, const TGUID& iid,
                                  void** object) = 0;
    // The low word of the result is the order (negative, zero, positive) as a 16-bit number.
    virtual HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST idList1, LPCITEMIDLIST idList2) = 0;
    virtual HRESULT CreateViewObject(HWND owner, const TGUID& iid, void** object) = 0;
    virtual HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY items, SFGAOF* inOut) = 0;
    virtual HRESULT GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY items, const TGUID& iid,
                                  UINT* reserved, void** object) = 0;
    virtual HRESULT GetDisplayNameOf(PCUITEMID_CHILD item, DWORD flags, STRRET* name) = 0;
    virtual HRESULT SetNameOf(HWND owner, PCUITEMID_CHILD item, LPCWSTR name, DWORD flags,
                              PITEMID_CHILD* newItem) = 0;
};

HRESULT SHGetDesktopFolder(IShellFolder** folder);
HRESULT SHGetMalloc(IMalloc** malloc);
// The desktop's list is the empty one; other folders are their paths parsed.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* idList);
// The path parsed by the desktop; null when it does not exist.
LPITEMIDLIST ILCreateFromPathW(LPCWSTR path);
void ILFree(LPITEMIDLIST idList);
// Shows the item selected in its folder through the file manager (org.freedesktop.FileManager1
// ShowItems on the session bus); without one, the item's folder is opened. The items after the
// folder are not supported: items must be null.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items,
                                   DWORD flags);

// --- Shell links ------------------------------------------------------------------------------

constexpr TGUID CLSID_ShellLink = MakeGUID("{00021401-0000-0000-C000-000000000046}");
constexpr TGUID CLSID_ShellLibrary = MakeGUID("{D9B3211D-E57F-4426-AAEF-30A806ADD397}");

struct WIN32_FIND_DATAW;

struct IShellLinkW : IUnknown {
    ZOLV_INTERFACE(IShellLinkW, "{000214F9-0000-0000-C000-000000000046}")
    virtual HRESULT GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCWSTR file) = 0;
};
