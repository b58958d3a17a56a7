#pragma once
// Runs a clean-up when its scope ends, by any way out (a return, an exception), in place of a
// hand-written finally block or a local struct with a destructor.
//
// The clean-up must not throw: it runs from a destructor, and one that raises while another
// exception is on its way out ends the program, as such a local struct's destructor did. A
// clean-up that may raise (EndUpdate telling listeners) belongs in rtl::UpdateScope instead.

#include <type_traits>
#include <utility>

namespace rtl {

template <class F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) f_();
    }

    // The clean-up will not run (the work it undoes was kept).
    void Release() noexcept { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

template <class F> ScopeExit(F) -> ScopeExit<F>;

} // namespace rtl
