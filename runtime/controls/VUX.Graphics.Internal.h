#pragma once
// Pieces the drawing sources share inside the library.

#include "platform/gdi/Gdi.h"

namespace vux::graphics {

// Restores a DC's state when it goes, also on failure.
class SavedDC {
public:
    explicit SavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~SavedDC() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    SavedDC(const SavedDC&) = delete;
    SavedDC& operator=(const SavedDC&) = delete;

private:
    HDC dc_;
    int saved_;
};

} // namespace vux::graphics
