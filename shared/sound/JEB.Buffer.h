#pragma once
// The removable byte buffer under the engine's own name: raw bytes filled at the back and
// consumed from the front (the decoder input of the data adapter). Not thread-safe.

#include "runtime/foundation/VUX.RawData.h"

class TJEBBuffer : public TVUXRemovableByteBuffer {
public:
    using TVUXRemovableByteBuffer::TVUXRemovableByteBuffer;
};
