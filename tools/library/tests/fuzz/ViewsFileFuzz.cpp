// Fuzzes the reading of the library browser's views file: the header, the record count and the
// records with their whole BMP icons. Any bytes must give some views (or none), never a crash, a
// hang, unbounded memory or a sanitizer report; what was read must save again.

#include "tools/library/ZOLVLib.DataViews.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TZOLVAudioLibraryDataViewList views;
    views.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::string saved = views.SaveToBytes();
    TZOLVAudioLibraryDataViewList again;
    again.LoadFromBytes(saved);
    if (again.Count() != views.Count()) __builtin_trap();
    return 0;
}
