/*
 * Implements the shell namespace on top of plain paths: item lists are turned into paths, and
 * paths into item lists, around ordinary file-system calls. Lists come in through ReadItems and
 * ResolveItems and go out through WriteItems, and an empty folder path switches a method to the
 * root's behaviour. Listing a folder hands a snapshot of its items to a separate enumerator, which
 * encodes an item only when it is fetched. The global functions at the end create the root folder,
 * make lists from paths and ask the desktop's file manager over D-Bus to show an item.
 */
#include "platform/shell/NamespaceIds.h"
#include "platform/shell/ShellInternal.h"

// One folder class serves the root (its places) and every file-system folder (its entries).
//
// Threading: a folder object holds only its path; each belongs to one thread at a time.

#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/shell/DBusCall.h"
#include "platform/win/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace shell {
namespace {

HRESULT HResultFromErrno(int err) {
    return HRESULT_FROM_WIN32(win::ErrorFromErrno(err));
}

// Hands the text over in a CoTaskMemAlloc block that the caller must free. The size includes the
// terminating null, so "abc" takes four WideChars. When the allocation fails, out is left
// untouched.
HRESULT ReturnString(const std::string& text, STRRET* out) {
    const UnicodeString w = rtl::Utf8ToUtf16(text);
    auto* s = static_cast<WideChar*>(CoTaskMemAlloc((w.size() + 1) * sizeof(WideChar)));
    if (!s) return E_OUTOFMEMORY;
    std::memcpy(s, w.c_str(), (w.size() + 1) * sizeof(WideChar));
    out->uType = STRRET_WSTR;
    out->pOleStr = s;
    return S_OK;
}

// Stops at the first visible subfolder, so only a folder without one is scanned to its end. A
// folder that can't be opened counts as having none.
bool HasSubFolder(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return false;
    while (dirent* e = ::readdir(dir.get())) {
        if (e->d_name[0] == '.') continue; // hidden ones, "." and ".."
        if (e->d_type == DT_DIR) return true;
        // Some file systems report no entry type, and a link may lead to a folder, so these two
        // cases need a separate look at the path.
        if ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) && IsDirectory(path + "/" + e->d_name))
            return true;
    }
    return false;
}

// Reads the state of the file at each call. item is the last item of the list, or null for the
// folder itself, which then gets no move, rename or delete flag. asked only saves the directory
// scan behind SFGAO_HASSUBFOLDER: other flags come back unasked, so callers must mask the result.
// A path that can't be examined, such as a dangling link, gives 0.
SFGAOF AttributesOf(const std::string& path, const Item* item, SFGAOF asked) {
    if (path.empty()) // the root itself
        return SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGEANCESTOR | SFGAO_HASSUBFOLDER;
    struct stat st, lst;
    if (::stat(path.c_str(), &st) != 0) return 0;
    SFGAOF a = SFGAO_CANCOPY | SFGAO_CANLINK | SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
    if (S_ISDIR(st.st_mode)) {
        a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGE | SFGAO_STORAGEANCESTOR | SFGAO_DROPTARGET;
        if ((asked & SFGAO_HASSUBFOLDER) && HasSubFolder(path)) a |= SFGAO_HASSUBFOLDER;
    } else {
        a |= SFGAO_STREAM;
    }
    // Places stay where they are; entries can go when their folder lets us.
    if (item && item->kind != kPlace && ::access(ParentOf(path).c_str(), W_OK) == 0)
        a |= SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
    if (::access(path.c_str(), W_OK) != 0) a |= SFGAO_READONLY;
    // stat followed the link, so the flags above describe its target; only lstat shows that the
    // path is itself a link.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) a |= SFGAO_LINK;
    if (item && item->kind != kPlace && item->name[0] == '.') a |= SFGAO_HIDDEN;
    return a;
}

// A path that is not among the places still gets a name from its last component, with "/" as a
// special case.
std::string PlaceName(const std::string& path) {
    for (const Place& p : RootPlaces())
        if (p.path == path) return p.name;
    return path == "/" ? std::string("File System") : BaseName(path);
}

// places is read only when two different places are compared (it reads the user's folders and
// the mount table).
int CompareItems(const Item& a, const Item& b, const std::function<const std::vector<Place>&()>& places) {
    if (a.kind == kPlace && b.kind == kPlace) {
        if (a.name == b.name) return 0;
        const std::vector<Place>& list = places();
        auto index = [&](const Item& i) {
            auto it =
                std::find_if(list.begin(), list.end(), [&](const Place& p) { return p.path == i.name; });
            return std::size_t(it - list.begin());
        };
        // A place missing from the list gets list.size() as its index and sorts after those
        // present. Equal indexes therefore mean that both are missing, and comparing their paths
        // still gives a fixed order.
        std::size_t ia = index(a), ib = index(b);
        if (ia != ib) return ia < ib ? -1 : 1;
        return a.name.compare(b.name) < 0 ? -1 : 1;
    }
    if (a.kind != b.kind) { // places, then folders, then files
        auto rank = [](BYTE k) { return k == kPlace ? 0 : k == kFolder ? 1 : 2; };
        return rank(a.kind) < rank(b.kind) ? -1 : 1;
    }
    // Runs of digits compare by value, so "file2" comes before "file10". Names that this
    // comparison calls equal, such as "A" and "a", are different files here, so their bytes
    // decide; 0 is left for identical names.
    const UnicodeString wa = rtl::Utf8ToUtf16(a.name), wb = rtl::Utf8ToUtf16(b.name);
    if (int r = StrCmpLogicalW(wa.c_str(), wb.c_str())) return r < 0 ? -1 : 1;
    int r = a.name.compare(b.name);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Works on its own copy of the items, so later changes in the folder don't show, and a clone moves
// on independently of its source.
class Enumerator final : public TInterfacedObject, public IEnumIDList {
    ZOLV_CLASS(Enumerator, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IEnumIDList)
public:
    explicit Enumerator(std::vector<Item> items) : items_(std::move(items)) {}

    HRESULT Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched) override {
        // Only a request for one item may leave fetched null: with more, S_FALSE alone would not
        // tell the caller how many slots were filled.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            out[n] = WriteItems({items_[next_]});
            // Leaving here skips both increments, so the item that could not be encoded is the
            // first one the next call tries.
            if (!out[n]) break;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Clamped to the end, so a following Next finds no items instead of indexing past the
        // vector.
        next_ = std::min(items_.size(), next_ + count);
        return next_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList** copy) override {
        if (!copy) return E_POINTER;
        auto* e = new Enumerator(items_);
        e->next_ = next_;
        *copy = e;
        // This is the reference the caller receives and has to release.
        e->AddRef();
        return S_OK;
    }

private:
    std::vector<Item> items_;
    std::size_t next_ = 0;
};

// Item lists given to the methods are relative to path_. An empty list means the folder itself,
// which GetAttributesOf and GetDisplayNameOf accept and BindToObject refuses.
class Folder final : public TInterfacedObject, public IShellFolder {
    ZOLV_CLASS(Folder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IShellFolder)
public:
    // An empty path is the root.
    explicit Folder(std::string path) : path_(std::move(path)) {}

    HRESULT ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten, LPITEMIDLIST* list,
                             ULONG* attributes) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!name || !*name) return E_INVALIDARG;
        std::string given = win::NativePath(name);
        // A relative name is taken below this folder; the root has no directory, so there only an
        // absolute path passes the next check. For "/" the prefix is dropped, which makes "etc"
        // into "/etc" and not "//etc".
        if (!path_.empty() && given[0] != '/') given = (path_ == "/" ? "" : path_) + "/" + given;
        if (given[0] != '/') return E_INVALIDARG;
        const std::string path = ExistingAbsolutePath(given);
        if (path.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::vector<Item> items;
        if (!ItemsOfPath(path_, path, items)) return E_INVALIDARG;
        *list = WriteItems(items);
        if (!*list) return E_OUTOFMEMORY;
        // The whole name is consumed, counted in UTF-16 units of the input and not in UTF-8 bytes.
        if (eaten) *eaten = ULONG(UnicodeString(name).size());
        // The caller passes in the flags it wants to know about and gets back those that hold;
        // zero skips the file-system queries.
        if (attributes && *attributes)
            *attributes &= AttributesOf(path, items.empty() ? nullptr : &items.back(), *attributes);
        return S_OK;
    }

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<Item> items;
        // The root has no directory to read. Its places count as folders, so asking for files
        // alone gives an empty enumeration, not an error.
        if (path_.empty()) {
            if (flags & SHCONTF_FOLDERS)
                for (const Place& p : RootPlaces())
                    items.push_back({kPlace, p.path});
        } else {
            std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path_.c_str()), &::closedir);
            if (!dir) return HResultFromErrno(errno);
            while (dirent* e = ::readdir(dir.get())) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                if (name[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
                struct stat st;
                // stat follows links, so a link to a folder is listed as a folder. Dangling links
                // and entries that vanished since readdir are left out, and sockets, pipes and
                // devices match neither branch below.
                if (::stat(((path_ == "/" ? "" : path_) + "/" + name).c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode) && (flags & SHCONTF_FOLDERS))
                    items.push_back({kFolder, name});
                else if (S_ISREG(st.st_mode) && (flags & SHCONTF_NONFOLDERS))
                    items.push_back({kFile, name});
            }
            // readdir promises no order, so sorting by bytes makes listings repeatable. This is
            // not the order of CompareIDs, which puts folders first and compares digits by value.
            std::sort(items.begin(), items.end(),
                      [](const Item& a, const Item& b) { return a.name < b.name; });
        }
        auto* e = new Enumerator(std::move(items));
        e->AddRef();
        *out = e;
        return S_OK;
    }

    HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx*, const TGUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<Item> items;
        std::string path;
        if (!ReadItems(list, items) || items.empty() || !ResolveItems(path_, items, path))
            return E_INVALIDARG;
        if (!IsDirectory(path)) return E_NOINTERFACE;
        ComPtr<IShellFolder> folder(new Folder(path));
        return folder->QueryInterface(iid, out);
    }

    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, const TGUID&, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // Compares level by level up to the first difference. When one list is the beginning of the
    // other, the shorter comes first, so a folder sorts before its contents.
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST list1, LPCITEMIDLIST list2) override {
        std::vector<Item> a, b;
        if (!ReadItems(list1, a) || !ReadItems(list2, b)) return E_INVALIDARG;
        // Filled when two different places are first compared and kept for the rest of this call.
        std::optional<std::vector<Place>> read;
        const auto places = [&]() -> const std::vector<Place>& {
            if (!read) read = path_.empty() ? RootPlaces() : std::vector<Place>();
            return *read;
        };
        int r = 0;
        for (std::size_t i = 0; r == 0 && i < std::min(a.size(), b.size()); ++i)
            r = CompareItems(a[i], b[i], places);
        if (r == 0 && a.size() != b.size()) r = a.size() < b.size() ? -1 : 1;
        // The order travels as a signed 16-bit number in the low word: -1 becomes 0x0000FFFF,
        // which still counts as success, and the caller casts the code back to short.
        return HRESULT(std::uint16_t(std::int16_t(r)));
    }

    HRESULT CreateViewObject(HWND, const TGUID&, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY items, SFGAOF* inOut) override {
        if (!inOut) return E_POINTER;
        // Each item can only clear flags, so what remains holds for the whole selection: for a
        // file and a folder, SFGAO_FOLDER is cleared.
        const SFGAOF asked = *inOut;
        SFGAOF result = asked;
        for (UINT i = 0; i < count; ++i) {
            std::vector<Item> list;
            std::string path;
            if (!items || !ReadItems(items[i], list) || !ResolveItems(path_, list, path)) {
                *inOut = 0;
                return E_INVALIDARG;
            }
            result &= AttributesOf(path, list.empty() ? nullptr : &list.back(), asked);
        }
        *inOut = result;
        return S_OK;
    }

    HRESULT GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, const TGUID&, UINT*, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetDisplayNameOf(PCUITEMID_CHILD item, DWORD flags, STRRET* name) override {
        if (!name) return E_POINTER;
        std::vector<Item> items;
        std::string path;
        if (!ReadItems(item, items) || !ResolveItems(path_, items, path)) return E_INVALIDARG;
        if (items.empty() && path_.empty()) // the root
            return ReturnString((flags & SHGDN_FORPARSING) ? UserDir("DESKTOP") : std::string(kRootName),
                                name);
        if (items.empty()) return ReturnString((flags & SHGDN_FORPARSING) ? path : BaseName(path), name);
        const Item& last = items.back();
        // For a.txt in /home/u, parsing gives "/home/u/a.txt", and with SHGDN_INFOLDER just
        // "a.txt". A place still gives its full path then, because ParseDisplayName at the root
        // accepts only absolute paths.
        if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER)) return ReturnString(path, name);
        if (last.kind == kPlace)
            return ReturnString((flags & SHGDN_FORPARSING) ? path : PlaceName(path), name);
        return ReturnString(last.name, name);
    }

    HRESULT SetNameOf(HWND, PCUITEMID_CHILD item, LPCWSTR newName, DWORD, PITEMID_CHILD* newItem) override {
        if (newItem) *newItem = nullptr;
        std::vector<Item> items;
        // Only a direct child of a real folder can be renamed; deeper lists, the folder itself and
        // places are refused.
        if (!ReadItems(item, items) || items.size() != 1 || items[0].kind == kPlace || path_.empty())
            return E_INVALIDARG;
        if (!newName) return E_POINTER;
        const std::string name = win::NativePath(newName);
        // A slash would turn the rename into a move to another folder. The length is in UTF-8
        // bytes, so 100 characters of three bytes each are too long.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.size() > 255)
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        const std::string dir = path_ == "/" ? "" : path_;
        const std::string from = dir + "/" + items[0].name, to = dir + "/" + name;
        // The kernel checks for an existing target and renames in one step, where a plain rename
        // would silently replace the file. An unchanged name skips the call, since it would fail
        // with EEXIST on the file itself.
        if (from != to && ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                    1u /* RENAME_NOREPLACE */) != 0)
            return errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : HResultFromErrno(errno);
        if (newItem) {
            *newItem = WriteItems({{items[0].kind, name}});
            // The rename has already taken place here, so this error means only that the new item
            // list is missing.
            if (!*newItem) return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    std::string path_;
};

} // namespace
} // namespace shell

ZOLV_CLASS_IMPL(shell::Enumerator)
ZOLV_CLASS_IMPL(shell::Folder)

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    // Each call makes a new root object, so two callers get different pointers and each releases
    // its own.
    if (!folder) return E_POINTER;
    *folder = new shell::Folder(std::string());
    (*folder)->AddRef();
    return S_OK;
}

HRESULT SHGetMalloc(IMalloc** malloc) {
    return CoGetMalloc(1, malloc);
}

HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    // The desktop is the root of the namespace, described by an empty list and not by the path of
    // a directory. The create flag is masked only for this test; csidl goes on unchanged below.
    if ((csidl & ~CSIDL_FLAG_CREATE) == CSIDL_DESKTOP) {
        *list = shell::WriteItems({});
        return *list ? S_OK : E_OUTOFMEMORY;
    }
    WideChar path[MAX_PATH];
    if (!SHGetSpecialFolderPathW(owner, path, csidl, 0)) return E_INVALIDARG;
    *list = ILCreateFromPathW(path);
    return *list ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

LPITEMIDLIST ILCreateFromPathW(LPCWSTR path) {
    return path && *path ? shell::IdListOfPath(win::NativePath(path)) : nullptr;
}

// Also the way to free the lists that SHGetSpecialFolderLocation and ILCreateFromPathW return.
void ILFree(LPITEMIDLIST list) {
    CoTaskMemFree(list);
}

// A file manager started on demand by the bus needs a moment before it answers.
constexpr int kShowItemsTimeoutMs = 10000;

// Accepts only the form in which folder itself names the item to show, without a separate
// selection. If the bus call fails, the item's parent is opened instead, where a result above 32
// means success, as with ShellExecute.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD) {
    std::string path;
    if (count != 0 || items || !shell::PathOfIdList(folder, path)) return E_INVALIDARG;
    using shell::dbus::Value;
    if (shell::dbus::Call(shell::dbus::Bus::Session, "org.freedesktop.FileManager1",
                          "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                          {Value::Strings({shell::FileUri(path)}), Value::String("")}, nullptr,
                          kShowItemsTimeoutMs))
        return S_OK;
    // No file manager that can select: its folder at least.
    return shell::OpenWithDesktop(shell::ParentOf(path)) > 32 ? S_OK : E_FAIL;
}
