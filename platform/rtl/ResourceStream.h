#pragma once
// A read-only stream over a resource compiled into a module (platform/rtl/Resources.h).
// The bytes are the module's own: the stream stays valid while the module is loaded.

#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"

class TResourceStream : public TStream {
    ZOLV_CLASS(TResourceStream, TStream)
public:
    // Raises EResNotFound "Resource <name> not found" when the module has no such resource.
    TResourceStream(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type);

    Int64 Read(void* buffer, Int64 count) override;
    // Raises EStreamError "Can't write to a read-only resource stream".
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override { return static_cast<Int64>(data_.size); }
    // Raises EStreamError: a resource cannot change size.
    void SetSize(Int64 newSize) override;

    const void* Memory() const { return data_.data; }

private:
    rtl::ResourceData data_;
    Int64 position_ = 0;
};
