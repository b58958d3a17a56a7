// Fuzzes the file list of skin packages (the list form: a count, then each file's name, size
// and bytes), which comes inside downloaded skins: a list either loads or is refused with the
// stream's error, and what loads writes back to the same bytes of a list that loads the same.

#include "platform/rtl/Streams.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Bytes(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), std::size_t(s.Size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBytesStream in(TBytes(data, data + size));
    TRUKSkinFiles files;
    try {
        files.LoadFromStream(&in);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream first;
    files.SaveToStream(&first);
    first.SetPosition(0);
    TRUKSkinFiles again;
    again.LoadFromStream(&first);
    TMemoryStream second;
    again.SaveToStream(&second);
    if (again.Count() != files.Count() || Bytes(first) != Bytes(second)) std::abort();
    return 0;
}
