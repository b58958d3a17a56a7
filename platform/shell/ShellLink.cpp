#include "platform/shell/ShellInternal.h"

// The shell link as a symbolic link (see ShlObj.h). A link file name that already exists is
// replaced only when it is a link itself, so saving a link never destroys a user's file.
//
// Threading: a link object belongs to one thread at a time.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

constexpr std::size_t kMaxLinkFile = 64 * 1024;

// The target of a freedesktop link file: the URL of "[Desktop Entry]" when Type=Link and the URL
// is a file URL.
bool ReadDesktopLink(const std::string& file, std::string& target) {
    auto entry = ReadKeyFile(file, kMaxLinkFile)["Desktop Entry"];
    const std::string& url = entry["URL"];
    if (entry["Type"] != "Link" || url.rfind("file://", 0) != 0) return false;
    std::string rest = url.substr(7);
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    return !rest.empty() && rest[0] == '/' && PercentDecode(rest, target);
}

class ShellLink final : public TInterfacedObject, public IShellLinkW, public IPersistFile {
    ZOLV_CLASS(ShellLink, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IShellLinkW, IPersistFile, IPersist)
public:
    HRESULT GetPath(LPWSTR file, int size, WIN32_FIND_DATAW*, DWORD) override {
        if (!file || size <= 0) return E_INVALIDARG;
        const UnicodeString t = rtl::Utf8ToUtf16(target_);
        const std::size_t n = std::min<std::size_t>(t.size(), std::size_t(size) - 1);
        std::memcpy(file, t.data(), n * sizeof(WideChar));
        file[n] = 0;
        return target_.empty() ? S_FALSE : S_OK;
    }
    HRESULT SetPath(LPCWSTR file) override {
        if (!file || !*file) return E_INVALIDARG;
        target_ = win::NativePath(file);
        return S_OK;
    }

    HRESULT GetClassID(TGUID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }

    HRESULT Load(LPCWSTR fileName, DWORD) override {
        if (!fileName || !*fileName) return E_INVALIDARG;
        const std::string link = win::NativePath(fileName);
        struct stat st;
        if (::lstat(link.c_str(), &st) != 0) return HRESULT_FROM_WIN32(win::ErrorFromErrno(errno));
        if (S_ISLNK(st.st_mode)) {
            std::string t(std::size_t(st.st_size) + 1, '\0');
            ssize_t n = ::readlink(link.c_str(), t.data(), t.size());
            if (n <= 0) return E_FAIL;
            t.resize(std::size_t(n));
            target_ = t[0] == '/' ? t : ParentOf(link) + "/" + t; // relative to the link's folder
            file_ = link;
            return S_OK;
        }
        if (S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxLinkFile &&
            ReadDesktopLink(link, target_)) {
            file_ = link;
            return S_OK;
        }
        return E_FAIL;
    }

    HRESULT Save(LPCWSTR fileName, BOOL remember) override {
        const std::string link = fileName && *fileName ? win::NativePath(fileName) : file_;
        if (link.empty() || target_.empty()) return E_INVALIDARG;
        std::string target = target_[0] == '/' ? target_ : ExistingAbsolutePath(target_);
        if (target.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        struct stat st;
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
            // Replaced in one step: a new link beside it, renamed over it.
            std::string temp =
                ParentOf(link) + "/." + BaseName(link) + "." + std::to_string(std::random_device()());
            if (::symlink(target.c_str(), temp.c_str()) != 0)
                return HRESULT_FROM_WIN32(win::ErrorFromErrno(errno));
            if (::rename(temp.c_str(), link.c_str()) != 0) {
                int err = errno;
                ::unlink(temp.c_str());
                return HRESULT_FROM_WIN32(win::ErrorFromErrno(err));
            }
        } else if (::symlink(target.c_str(), link.c_str()) != 0) {
            return HRESULT_FROM_WIN32(win::ErrorFromErrno(errno));
        }
        if (remember) file_ = link;
        return S_OK;
    }
    HRESULT SaveCompleted(LPCWSTR) override { return S_OK; }
    HRESULT GetCurFile(LPWSTR* fileName) override {
        if (!fileName) return E_POINTER;
        *fileName = nullptr;
        if (file_.empty()) return S_FALSE;
        const UnicodeString f = rtl::Utf8ToUtf16(file_);
        *fileName = static_cast<WideChar*>(CoTaskMemAlloc((f.size() + 1) * sizeof(WideChar)));
        if (!*fileName) return E_OUTOFMEMORY;
        std::memcpy(*fileName, f.c_str(), (f.size() + 1) * sizeof(WideChar));
        return S_OK;
    }

private:
    std::string target_;
    std::string file_;
};

IUnknown* MakeShellLink() {
    IUnknown* u = static_cast<IShellLinkW*>(new ShellLink);
    u->AddRef();
    return u;
}

// The shell link is made by CoCreateInstance once this library is loaded, as the registration
// of the shell's classes would have it.
const bool registeredClass = (com::RegisterInProcessClass(CLSID_ShellLink, MakeShellLink), true);

} // namespace

} // namespace shell

ZOLV_CLASS_IMPL(shell::ShellLink)
