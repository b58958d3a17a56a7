#pragma once
// Holds an object's BeginUpdate / EndUpdate pair for a scope, so every way out of it (a return,
// an exception) ends the update once.

#include <exception>

namespace rtl {

// T: anything with BeginUpdate() and EndUpdate() (string lists, collections, file information,
// tags, skin images, playlists ...).
template <class T> class UpdateScope {
public:
    explicit UpdateScope(T& object) : object_(object) { object_.BeginUpdate(); }
    explicit UpdateScope(T* object) : UpdateScope(*object) {}
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

    // An EndUpdate that raises (a listener told of the change) reaches the caller as before;
    // while another exception is already on its way out, that one is kept instead.
    ~UpdateScope() noexcept(false) {
        if (std::uncaught_exceptions() == unwinding_) {
            object_.EndUpdate();
            return;
        }
        try {
            object_.EndUpdate();
        } catch (...) {
            // The exception that ends the scope is the one the caller must see.
        }
    }

private:
    T& object_;
    int unwinding_ = std::uncaught_exceptions();
};

template <class T> UpdateScope(T*) -> UpdateScope<T>;

} // namespace rtl
