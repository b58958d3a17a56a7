// Threading: the set of handed-out handles is guarded by its mutex; the loader calls themselves
// are thread-safe.
#include "platform/win/Modules.h"

#include "platform/rtl/Resources.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/NativePath.h"
#include "platform/win/WinResources.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct LoadedModules {
    std::mutex lock;
    std::unordered_map<void*, int> counts; // handle -> LoadLibraryW calls not yet freed
};

LoadedModules& Loaded() {
    static auto* m = new LoadedModules; // outlives the statics of modules that free late
    return *m;
}

std::string ExePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (std::size_t(n) < buf.size()) return std::string(buf.data(), std::size_t(n));
        buf.resize(buf.size() * 2);
    }
}

std::string BaseName(const std::string& p) {
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

struct PhdrSearch {
    std::string wanted;
    std::string found;
};

struct HandleSearch {
    const void* handle;
    const void* dynamic = nullptr;
};

// A loader handle is the module's link map: looked for among the loaded ones while the loader's
// list cannot change (dl_iterate_phdr holds its lock while it calls), so no pointer is followed
// that is not one.
int MatchLinkMap(dl_phdr_info*, size_t, void* data) {
    auto* s = static_cast<HandleSearch*>(data);
    for (const link_map* l = _r_debug.r_map; l; l = l->l_next)
        if (l == s->handle) {
            s->dynamic = l->l_ld;
            break;
        }
    return 1;
}

int MatchByFileName(dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<PhdrSearch*>(data);
    if (info->dlpi_name && *info->dlpi_name && BaseName(info->dlpi_name) == s->wanted) {
        s->found = info->dlpi_name;
        return 1;
    }
    return 0;
}

// Libraries of the platform that a stand-in answers, by their bare names (case ignored, with or
// without ".dll"): the stand-in's soname, found beside this library.
std::string StandInLibrary(const std::string& name) {
    std::string key;
    for (char c : name)
        key += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
    if (key == "msftedit" || key == "riched20") return "libZOLV.Platform.RichEdit.so";
    return name;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = win::NativePath(fileName);
    if (name.find('/') != std::string::npos && name[0] != '/') {
        SetLastError(ERROR_MOD_NOT_FOUND); // relative paths would resolve from the current folder
        return nullptr;
    }
    if (name.find('/') == std::string::npos) name = StandInLibrary(name);
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        bool exists = name[0] == '/' && ::access(name.c_str(), F_OK) == 0;
        SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& m = Loaded();
    std::lock_guard<std::mutex> g(m.lock);
    ++m.counts[h];
    return h;
}

BOOL FreeLibrary(HMODULE module) {
    auto& m = Loaded();
    {
        std::lock_guard<std::mutex> g(m.lock);
        auto it = m.counts.find(module);
        if (it == m.counts.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (--it->second == 0) m.counts.erase(it);
    }
    ::dlclose(module);
    return 1;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(module, procName);
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC f;
    static_assert(sizeof f == sizeof p);
    std::memcpy(&f, &p, sizeof f);
    return f;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) {
        // The program's own handle; dlopen counts a reference, which the program holds anyway.
        static void* self = [] {
            void* h = ::dlopen(nullptr, RTLD_NOW);
            return h;
        }();
        return self;
    }
    std::string name = win::NativePath(moduleName);
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (name.find('/') == std::string::npos) name = StandInLibrary(name);
    if (name.find('/') == std::string::npos || name[0] == '/') {
        if (void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(h); // NOLOAD counted a reference; the module stays loaded by its owner
            return h;
        }
    }
    PhdrSearch s{BaseName(name), {}};
    ::dl_iterate_phdr(MatchByFileName, &s);
    if (!s.found.empty()) {
        if (void* h = ::dlopen(s.found.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(h);
            return h;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    UnicodeString name = win::ModuleFileName(module);
    if (name.empty()) {
        if (fileName && size) fileName[0] = 0;
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() + 1 > size) {
        std::memcpy(fileName, name.data(), (size - 1) * sizeof(WideChar));
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, name.c_str(), (name.size() + 1) * sizeof(WideChar));
    SetLastError(ERROR_SUCCESS);
    return DWORD(name.size());
}

namespace win {

UnicodeString ModuleFileName(HMODULE module) {
    if (!module || module == GetModuleHandleW(nullptr)) {
        std::string exe = ExePath();
        if (exe.empty()) SetLastErrorFromErrno();
        return rtl::Utf8ToUtf16(exe);
    }
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    if (!map->l_name || !*map->l_name) return rtl::Utf8ToUtf16(ExePath());
    std::string path = map->l_name;
    if (path[0] != '/') {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            path = real;
            std::free(real);
        }
    }
    return rtl::Utf8ToUtf16(path);
}

UnicodeString ProgramFolder() {
    UnicodeString exe = ModuleFileName(nullptr);
    auto slash = exe.find_last_of(u'/');
    return slash == UnicodeString::npos ? UnicodeString() : exe.substr(0, slash + 1);
}

HINSTANCE ResourceModule(HMODULE module) {
    if (!module) return rtl::MainInstance();
    HandleSearch s{module};
    ::dl_iterate_phdr(MatchLinkMap, &s);
    if (!s.dynamic) return module; // already a load address
    const HINSTANCE base = rtl::ModuleHandleOf(s.dynamic);
    return base ? base : module;
}

HMODULE ModuleOfAddress(const void* address) {
    Dl_info info;
    if (!::dladdr(address, &info) || !info.dli_fname) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* h = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        // The program itself is not found again by its path.
        if (info.dli_fname == ExePath()) return GetModuleHandleW(nullptr);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ::dlclose(h);
    return h;
}

} // namespace win
