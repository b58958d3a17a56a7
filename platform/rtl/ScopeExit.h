#pragma once
// Runs a clean-up when its scope ends, by any way out (a return, an exception), in place of a
// hand-written finally block (try { ... } catch (...) { clean-up; throw; } clean-up;) or a
// local struct whose destructor cleans up.
//
// While unwinding: a clean-up that raises on a normal way out reaches the caller, as the finally
// block's did; one that raises while another exception is on its way out is dropped and the first
// exception goes on (a destructor cannot replace it, and a local struct's would have ended the
// program), as rtl::UpdateScope does for EndUpdate.

#include <exception>
#include <type_traits>
#include <utility>

namespace rtl {

template <class F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() noexcept(false) {
        if (!armed_) return;
        if (std::uncaught_exceptions() == unwinding_) {
            f_();
            return;
        }
        try {
            f_();
        } catch (...) {
            // The exception that ends the scope is the one the caller must see.
        }
    }

    // The clean-up will not run (the work it undoes was kept).
    void Release() noexcept { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
    int unwinding_ = std::uncaught_exceptions();
};

template <class F> ScopeExit(F) -> ScopeExit<F>;

} // namespace rtl
