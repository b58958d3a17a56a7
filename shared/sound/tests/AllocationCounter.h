#pragma once
// Counts heap allocations made by the calling thread while armed, through the sanitizers' malloc
// hooks (which see libsoxr's mallocs too). Without a sanitizer there is nothing to hook.

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <cstddef>
// The sanitizer runtimes export it; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define ZOLV_HAVE_MALLOC_HOOKS 1
#else
#define ZOLV_HAVE_MALLOC_HOOKS 0
#endif

namespace alloc_count {

inline thread_local bool armed = false;
inline thread_local long count = 0;

#if ZOLV_HAVE_MALLOC_HOOKS
inline void OnMalloc(const volatile void*, std::size_t) {
    if (armed) ++count;
}
inline void OnFree(const volatile void*) {}
inline bool Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}
#else
inline bool Install() {
    return false;
}
#endif

// Allocations made by fn on this thread.
template <class F> long During(F&& fn) {
    count = 0;
    armed = true;
    fn();
    armed = false;
    return count;
}

} // namespace alloc_count
