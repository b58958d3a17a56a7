/*
 * Serves the bytes looked up at construction through a position of its own: reads copy from the
 * module's memory and advance it, while writing and resizing raise.
 */
#include "platform/rtl/ResourceStream.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

ZOLV_CLASS_IMPL(TResourceStream)

TResourceStream::TResourceStream(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type)
    : data_(rtl::LoadResourceData(instance, name, type)) {}

Int64 TResourceStream::Read(void* buffer, Int64 count) {
    const Int64 size = Size();
    if (count <= 0 || position_ >= size) return 0;
    const Int64 n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

Int64 TResourceStream::Write(const void*, Int64) {
    throw EStreamError(u"Can't write to a read-only resource stream");
}

Int64 TResourceStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
    // Tests for overflow before adding. A target past the end is accepted, and Read then returns
    // 0: with 10 bytes, offset 15 from the start gives position 15.
    if ((offset > 0 && base > std::numeric_limits<Int64>::max() - offset) ||
        (offset < 0 && base + offset < 0))
        return -1;
    position_ = base + offset;
    return position_;
}

void TResourceStream::SetSize(Int64) {
    throw EStreamError(u"Can't write to a read-only resource stream");
}
