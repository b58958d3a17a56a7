#pragma once
// A library of the system opened the first time one of its functions is wanted, not when the
// program starts: what it brings along (FFmpeg brings over a hundred libraries, libcurl a few
// dozen) would be loaded and bound before the first window for a program that may not need it
// for a while. The functions keep the types of the library's own header: ZOLV_LATE_FUNCTION
// declares, in the namespace where it stands, a function of the same name that calls ::name as
// the library has it (looked up once); ZOLV_LATE_FUNCTION_AS gives it another name (where the
// library's header defines the name as a macro too).
//
// A caller asks Available() (or Open()) before the first call: a function whose library or
// symbol is missing must not be called.
//
// Threading: any thread; the library opens once (the first caller waits for it).

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace rtl {

class LateLibrary {
public:
    // The file names to try in turn (sonames).
    LateLibrary(std::initializer_list<const char*> names) : names_(names) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    bool Open() {
        std::call_once(once_, [this] {
            for (const char* name : names_)
                if ((handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        });
        return handle_ != nullptr;
    }
    // The symbol's address, or null when the library or the symbol is missing.
    void* Symbol(const char* name) { return Open() ? ::dlsym(handle_, name) : nullptr; }

private:
    std::vector<const char*> names_;
    std::once_flag once_;
    void* handle_ = nullptr;
};

} // namespace rtl

#define ZOLV_LATE_FUNCTION_AS(library, local, real)                                                          \
    template <class... Args> inline decltype(auto) local(Args&&... args) {                                   \
        static const auto fn = reinterpret_cast<decltype(&::real)>((library).Symbol(#real));                 \
        return fn(std::forward<Args>(args)...);                                                              \
    }

#define ZOLV_LATE_FUNCTION(library, name) ZOLV_LATE_FUNCTION_AS(library, name, name)
