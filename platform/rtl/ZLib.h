#pragma once
// The run-time library's zlib unit: deflate and inflate of zlib streams (RFC 1950) over memory
// blocks and streams. Errors raise EZCompressionError / EZDecompressionError whose message is
// zlib's own text for the error code ("data error", "buffer error" …); a stream that ends before
// its last block is a "buffer error".
//
// Threading: stateless; every call keeps its zlib state on the stack.

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <cstddef>
#include <functional>

class EZLibError : public Exception {
public:
    using Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

// The whole rest of inStream (from its position) deflated onto outStream.
void ZCompressStream(TStream* inStream, TStream* outStream, TZCompressionLevel level = zcDefault);
// A whole block deflated.
TBytes ZCompress(const void* inBuffer, std::size_t inSize, TZCompressionLevel level = zcDefault);

// Inflates one zlib stream from the block, handing the output to sink piece by piece (each at
// most chunkSize bytes); sink returns false to stop early. Bytes after the end of the zlib
// stream are ignored. Returns the number of bytes handed out.
using TZInflateSink = std::function<bool(const Byte* data, std::size_t size)>;
std::size_t ZDecompressChunks(const void* inBuffer, std::size_t inSize, const TZInflateSink& sink,
                              std::size_t chunkSize = 81920);
// The whole block inflated; a stream that would inflate beyond outLimit bytes raises
// EZDecompressionError "output limit exceeded" before anything of that size is allocated.
// Blocks up to kInflateOnceUpTo bytes are inflated once into a buffer that grows (to at most
// outLimit); larger ones are inflated twice, first only measured, and the result is allocated
// once at its exact size.
inline constexpr std::size_t kInflateOnceUpTo = std::size_t(3) << 20;
TBytes ZDecompress(const void* inBuffer, std::size_t inSize, std::size_t outLimit);
