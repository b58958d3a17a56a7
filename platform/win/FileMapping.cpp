/*
 * Backs Windows-style shared memory with mmap. CreateFileMappingW and OpenFileMappingW end in a
 * handle to a MappingObject, which holds a descriptor, a size and a page protection. MapViewOfFile
 * checks a request against that object and maps the descriptor. The length of a new view goes into
 * a table under its address, because UnmapViewOfFile gets just the address while munmap needs the
 * length too. Failures return null or 0 with the last error set.
 */
#include "platform/win/FileMapping.h"

#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "platform/win/NamedMappings.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// MapViewOfFile tests offsets against this value: 131072 passes, while 4096 is refused even where
// mmap itself would take it.
constexpr DWORD kGranularity = 65536;

// Owns fd and closes it when the last shared reference goes. A view mapped from it stays usable
// after that, since mmap keeps its own hold on the memory.
class MappingObject : public win::KernelObject {
public:
    MappingObject(int fd, ULONGLONG size, DWORD protect, std::string named = {})
        : fd(fd), size(size), protect(protect), named(std::move(named)) {}
    ~MappingObject() override {
        ::close(fd);
        // Mappings made without a name leave this string empty and have nothing to release.
        if (!named.empty()) win::ipc::ReleaseNamedMapping(named);
    }
    int fd;
    // The limit for views, fixed when the object is made; a file that grows later does not raise
    // it.
    ULONGLONG size;
    DWORD protect;
    std::string named; // the file of a named mapping
};

// Stores the size that AcquireNamedMapping reports, not the one asked for, since an existing
// mapping keeps its own. The last error is set after AddHandle so that nothing in that call can
// replace the ERROR_ALREADY_EXISTS a creator looks for.
HANDLE OpenNamed(const std::string& file, bool create, ULONGLONG size, DWORD page) {
    win::ipc::NamedMappingFile f;
    if (!win::ipc::AcquireNamedMapping(file, create, size, page == PAGE_READWRITE, f)) return nullptr;
    HANDLE h = win::AddHandle(std::make_shared<MappingObject>(f.fd, f.size, page, file));
    SetLastError(f.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Maps the start address of a live view to its length in bytes. Hold the lock for every access to
// lengths.
struct Views {
    std::mutex lock;
    std::unordered_map<const void*, std::size_t> lengths;
};

Views& AllViews() {
    static auto* v = new Views; // views may be unmapped during other statics' destruction
    return *v;
}

} // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
#if defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
#endif
    info->dwPageSize = DWORD(::sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t(kGranularity));
    // With 64-bit pointers the shift leaves 47 one bits, 0x7FFFFFFFFFFF.
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(~std::uintptr_t(0) >> 17);
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = DWORD(cpus > 0 ? cpus : 1);
    // One bit per processor: 8 give (1 << 8) - 1 = 0xFF. From 64 on the mask is all ones, because
    // shifting a 64-bit value by 64 is undefined.
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    // Views are placed at this granularity; it is also a multiple of every page size in use.
    info->dwAllocationGranularity = kGranularity > info->dwPageSize ? kGranularity : info->dwPageSize;
}

HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maxHigh, DWORD maxLow,
                          LPCWSTR name) {
    // The page protection sits in the low byte; higher bits of protect are dropped without an
    // error.
    DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The two halves form one 64-bit size: high 1 and low 0 ask for 4294967296 bytes.
    ULONGLONG wanted = (ULONGLONG(maxHigh) << 32) | maxLow;
    if (name && *name) {
        // Named memory shared with the user's other processes; a name on a file's mapping is not.
        if (file != INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        std::string fileName;
        if (!win::ipc::MappingFileName(name, fileName)) return nullptr;
        if (wanted == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return OpenNamed(fileName, true, wanted, page);
    }
    int fd = -1;
    ULONGLONG size = 0;
    if (file == INVALID_HANDLE_VALUE) {
        // Memory backed by no file: an anonymous memfd of the asked size.
        if (wanted == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        fd = ::memfd_create("zolv-mapping", MFD_CLOEXEC);
        // A new memfd is empty, so ftruncate gives it its size. On failure errno is turned into
        // the last error before close, which could change it.
        if (fd < 0 || ::ftruncate(fd, off_t(wanted)) != 0) {
            win::SetLastErrorFromErrno();
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        size = wanted;
    } else {
        auto f = win::LookupHandleAs<win::FileObject>(file);
        if (!f) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        bool fileWritable = f->Access() & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
        bool fileReadable = f->Access() & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
        // Read access is needed for each protection, because every view is mapped readable.
        // PAGE_WRITECOPY does not need a writable file: its changes stay in private pages.
        if (!fileReadable || (page == PAGE_READWRITE && !fileWritable)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st;
        if (::fstat(f->Fd(), &st) != 0) {
            win::SetLastErrorFromErrno();
            return nullptr;
        }
        size = ULONGLONG(st.st_size);
        if (wanted == 0) {
            if (size == 0) {
                SetLastError(ERROR_FILE_INVALID);
                return nullptr;
            }
        } else if (wanted > size) {
            if (page != PAGE_READWRITE) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (::ftruncate(f->Fd(), off_t(wanted)) != 0) {
                win::SetLastErrorFromErrno();
                return nullptr;
            }
            size = wanted;
        } else {
            // A smaller size limits the views and leaves the file's length alone.
            size = wanted;
        }
        // The duplicate gives the mapping a lifetime of its own, so closing the file handle does
        // not affect it.
        fd = ::fcntl(f->Fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            win::SetLastErrorFromErrno();
            return nullptr;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(std::make_shared<MappingObject>(fd, size, page));
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    std::string fileName;
    if (!win::ipc::MappingFileName(name, fileName)) return nullptr;
    const bool write = (desiredAccess & FILE_MAP_WRITE) || desiredAccess == FILE_MAP_ALL_ACCESS;
    return OpenNamed(fileName, false, 0, write ? PAGE_READWRITE : PAGE_READONLY);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offHigh, DWORD offLow, SIZE_T bytes) {
    auto m = win::LookupHandleAs<MappingObject>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ULONGLONG offset = (ULONGLONG(offHigh) << 32) | offLow;
    if (offset % kGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow in offset + bytes. With a size of 100000 and an offset of 65536, 34464 bytes
    // remain: asking for 0 maps them, asking for 40000 fails.
    if (offset >= m->size || (bytes != 0 && bytes > m->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::size_t length = bytes ? bytes : std::size_t(m->size - offset);
    int prot = PROT_READ;
    int flags = MAP_SHARED;
    // FILE_MAP_COPY shares its bit with the query right inside FILE_MAP_ALL_ACCESS: it means
    // copy-on-write only without the write right.
    if ((access & FILE_MAP_COPY) && !(access & FILE_MAP_WRITE)) {
        // Writes to a private view stay in this process, so this works on a read-only mapping too.
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if (access & FILE_MAP_WRITE) {
        // A shared writable view changes the underlying memory, so the mapping itself must have
        // been made read-write.
        if (m->protect != PAGE_READWRITE) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        prot |= PROT_WRITE;
    }
    void* p = ::mmap(nullptr, length, prot, flags, m->fd, off_t(offset));
    if (p == MAP_FAILED) {
        win::SetLastErrorFromErrno();
        return nullptr;
    }
    auto& v = AllViews();
    std::lock_guard<std::mutex> g(v.lock);
    v.lengths[p] = length;
    return p;
}

BOOL UnmapViewOfFile(LPCVOID base) {
    std::size_t length = 0;
    {
        auto& v = AllViews();
        std::lock_guard<std::mutex> g(v.lock);
        // The address must be exactly the one MapViewOfFile returned; one inside a view is not
        // found.
        auto it = v.lengths.find(base);
        if (it == v.lengths.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        length = it->second;
        // The entry goes before munmap. Afterwards another thread could be given the same address
        // and record its view, and a late erase would remove that new entry.
        v.lengths.erase(it);
    }
    ::munmap(const_cast<void*>(base), length);
    return 1;
}
