#pragma once
// Events as object + method pairs ("procedure of object"): callable, testable for null and
// comparable, so that handler lists can remove the first equal entry. A delegate does not keep
// its object alive; whoever sets it clears it before the object goes.
//
//     TNotifyEvent OnChange;
//     OnChange = TNotifyEvent(this, &TForm1::ListChanged);
//     if (OnChange) OnChange(this);
//
// Callable "references" (anonymous procedures) are std::function: TProc, TProcOf<...>, TFunc<...>.

#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

class TObject;

// The two halves of a method pointer, as the class system exposes them.
struct TMethod {
    void* Code = nullptr;
    void* Data = nullptr;
};

template <class Sig> class TDelegate;

template <class R, class... A> class TDelegate<R(A...)> {
public:
    TDelegate() noexcept = default;
    TDelegate(std::nullptr_t) noexcept {}

    template <class C> TDelegate(C* obj, R (C::*method)(A...)) noexcept { Bind(obj, method); }
    template <class C> TDelegate(C* obj, R (C::*method)(A...) const) noexcept { Bind(obj, method); }
    template <class C> TDelegate(const C* obj, R (C::*method)(A...) const) noexcept {
        Bind(const_cast<C*>(obj), method);
    }

    R operator()(A... args) const { return thunk_(obj_, method_, std::forward<A>(args)...); }
    explicit operator bool() const noexcept { return thunk_ != nullptr; }
    bool Assigned() const noexcept { return thunk_ != nullptr; }

    // The object the method runs on (Delphi's TMethod.Data).
    void* Data() const noexcept { return obj_; }
    // Whether the delegate runs on the given object (whatever method).
    bool IsBoundTo(const void* obj) const noexcept { return thunk_ && obj_ == obj; }

    friend bool operator==(const TDelegate& a, const TDelegate& b) noexcept {
        return a.thunk_ == b.thunk_ && a.obj_ == b.obj_ &&
               std::memcmp(a.method_.bytes, b.method_.bytes, sizeof a.method_.bytes) == 0;
    }
    friend bool operator==(const TDelegate& a, std::nullptr_t) noexcept { return !a.thunk_; }

private:
    // Member pointers of every class shape fit in two words on our ABI.
    struct Storage {
        alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};
    };
    using Thunk = R (*)(void*, const Storage&, A&&...);

    template <class C, class M> void Bind(C* obj, M method) noexcept {
        static_assert(sizeof(M) <= sizeof(Storage::bytes), "member pointer too large");
        if (!obj || !method) return;
        obj_ = obj;
        std::memcpy(method_.bytes, &method, sizeof method);
        thunk_ = [](void* o, const Storage& s, A&&... args) -> R {
            M m;
            std::memcpy(&m, s.bytes, sizeof m);
            return (static_cast<C*>(o)->*m)(std::forward<A>(args)...);
        };
    }

    void* obj_ = nullptr;
    Storage method_;
    Thunk thunk_ = nullptr;
};

using TNotifyEvent = TDelegate<void(TObject* Sender)>;

namespace rtl {
// Removes the first handler equal to `handler`; returns whether one was found.
template <class Container, class D> bool RemoveFirstHandler(Container& handlers, const D& handler) {
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
        if (*it == handler) {
            handlers.erase(it);
            return true;
        }
    return false;
}
} // namespace rtl

using TProc = std::function<void()>;
template <class... A> using TProcOf = std::function<void(A...)>;
template <class R, class... A> using TFunc = std::function<R(A...)>;
