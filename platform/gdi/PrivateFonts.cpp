// Fonts private to this process: the bytes are written to a file in a private folder (0700) and
// added to fontconfig's application fonts, which the text engine's Pango font maps read.
// fontconfig cannot drop one application font, so removing one rebuilds the set from the files
// still registered. The text engine sees the change through the generation counter.
//
// Threads: the registry is guarded by one mutex; each thread's font map catches up with the
// generation the next time it is used.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"
#include "platform/win/FileOps.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace gdi::text {
namespace {

std::atomic<std::uint64_t> g_generation{0};

struct Registry {
    std::mutex lock;
    std::string dir; // created on first use
    std::uintptr_t nextId = 1;
    std::map<std::uintptr_t, std::string> files;

    ~Registry() {
        for (auto& [id, path] : files)
            ::unlink(path.c_str());
        if (!dir.empty()) ::rmdir(dir.c_str());
    }

    bool EnsureDir() {
        if (!dir.empty()) return true;
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!base || !*base || ::stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
        std::string tmpl = std::string(base) + "/zolv-fonts-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return false; // mkdtemp makes it 0700
        dir = tmpl;
        return true;
    }

    // Rebuilds fontconfig's application fonts from the registered files.
    void Rebuild() {
        FcConfigAppFontClear(nullptr);
        for (auto& [id, path] : files)
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
    }
};

Registry& Reg() {
    static Registry r;
    return r;
}

} // namespace

std::uint64_t FontSetGeneration() {
    return g_generation.load(std::memory_order_acquire);
}

} // namespace gdi::text

HANDLE AddFontMemResourceEx(LPVOID font, DWORD size, LPVOID reserved, DWORD* fonts) {
    using namespace gdi::text;
    if (fonts) *fonts = 0;
    if (!font || size == 0 || reserved || !fonts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.EnsureDir()) {
        win::SetLastErrorFromErrno();
        return nullptr;
    }
    const std::uintptr_t id = r.nextId++;
    const std::string path = r.dir + "/font-" + std::to_string(id);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        win::SetLastErrorFromErrno();
        return nullptr;
    }
    bool written = win::WriteFull(fd, font, size);
    written = ::close(fd) == 0 && written;
    int count = 0;
    if (written) {
        // Every face of the file counts; bytes that are no font give none.
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), static_cast<unsigned>(-1), nullptr,
                           &count, nullptr);
    }
    if (!written || count <= 0 ||
        !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        ::unlink(path.c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    r.files.emplace(id, path);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    *fonts = DWORD(count);
    return reinterpret_cast<HANDLE>(id);
}

BOOL RemoveFontMemResourceEx(HANDLE handle) {
    using namespace gdi::text;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.files.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == r.files.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ::unlink(it->second.c_str());
    r.files.erase(it);
    r.Rebuild();
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    return 1;
}
