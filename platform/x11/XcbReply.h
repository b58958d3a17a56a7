#pragma once
// Owns what xcb hands back to be freed (replies, errors): it goes with its holder, on every way
// out of the code that asked for it.

#include <cstdlib>
#include <memory>

namespace x11 {

struct XcbFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

// Takes what an xcb_..._reply (or xcb_request_check) call returned; null stays null.
template <class T> XcbReply<T> Reply(T* reply) noexcept {
    return XcbReply<T>(reply);
}

} // namespace x11
