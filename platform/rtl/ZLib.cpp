#include "platform/rtl/ZLib.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace {

int LevelOf(TZCompressionLevel level) {
    switch (level) {
    case zcNone:
        return Z_NO_COMPRESSION;
    case zcFastest:
        return Z_BEST_SPEED;
    case zcMax:
        return Z_BEST_COMPRESSION;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

UnicodeString ErrorText(int code) {
    return rtl::Utf8ToUtf16(zError(code));
}

constexpr std::size_t kChunk = 65536;

// zlib counts in uInt: longer blocks are fed in pieces.
constexpr std::size_t kMaxFeed = std::numeric_limits<uInt>::max();

struct Deflater {
    z_stream z{};
    explicit Deflater(TZCompressionLevel level) {
        const int rc = deflateInit(&z, LevelOf(level));
        if (rc != Z_OK) throw EZCompressionError(ErrorText(rc));
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Feeds a block (the last one with finish) and hands every produced byte to out.
    template <class Out> void Feed(const Byte* data, std::size_t size, bool finish, Out&& out) {
        Byte buffer[kChunk];
        do {
            const std::size_t piece = std::min(size, kMaxFeed);
            z.next_in = const_cast<Byte*>(data);
            z.avail_in = static_cast<uInt>(piece);
            data += piece;
            size -= piece;
            const int flush = finish && size == 0 ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            do {
                z.next_out = buffer;
                z.avail_out = sizeof buffer;
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR) throw EZCompressionError(ErrorText(rc));
                out(buffer, sizeof buffer - z.avail_out);
            } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        } while (size > 0);
    }
};

} // namespace

void ZCompressStream(TStream* inStream, TStream* outStream, TZCompressionLevel level) {
    Deflater d(level);
    auto out = [&](const Byte* p, std::size_t n) {
        if (n) outStream->WriteBuffer(p, static_cast<Int64>(n));
    };
    Byte buffer[kChunk];
    for (;;) {
        const Int64 got = inStream->Read(buffer, sizeof buffer);
        if (got < 0) throw EReadError();
        d.Feed(buffer, static_cast<std::size_t>(got), got == 0, out);
        if (got == 0) break;
    }
}

TBytes ZCompress(const void* inBuffer, std::size_t inSize, TZCompressionLevel level) {
    Deflater d(level);
    TBytes result;
    d.Feed(static_cast<const Byte*>(inBuffer), inSize, true,
           [&](const Byte* p, std::size_t n) { result.insert(result.end(), p, p + n); });
    return result;
}

std::size_t ZDecompressChunks(const void* inBuffer, std::size_t inSize, const TZInflateSink& sink,
                              std::size_t chunkSize) {
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) throw EZDecompressionError(ErrorText(rc));
    const rtl::ScopeExit end([&z] { inflateEnd(&z); });

    TBytes buffer(chunkSize ? chunkSize : kChunk);
    const Byte* in = static_cast<const Byte*>(inBuffer);
    std::size_t left = inSize;
    std::size_t total = 0;
    do {
        if (z.avail_in == 0) {
            const std::size_t piece = std::min(left, kMaxFeed);
            z.next_in = const_cast<Byte*>(in);
            z.avail_in = static_cast<uInt>(piece);
            in += piece;
            left -= piece;
        }
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Z_NEED_DICT is positive but cannot be satisfied: a preset dictionary is not part of the
        // format here. A stream that runs out of input makes no progress and gives Z_BUF_ERROR.
        if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
        if (rc < 0 && !(rc == Z_BUF_ERROR && left > 0 && z.avail_in == 0))
            throw EZDecompressionError(ErrorText(rc));
        const std::size_t produced = buffer.size() - z.avail_out;
        total += produced;
        if (produced && !sink(buffer.data(), produced)) return total;
    } while (rc != Z_STREAM_END);
    return total;
}

TBytes ZDecompress(const void* inBuffer, std::size_t inSize, std::size_t outLimit) {
    auto tooLarge = [] { return EZDecompressionError(u"output limit exceeded"); };
    if (inSize <= kInflateOnceUpTo) {
        // Inflated once into a buffer that grows, never beyond the limit: what such a block
        // holds is read at the speed of one pass (the skins are of this size).
        TBytes result;
        result.reserve(std::min(outLimit, std::max<std::size_t>(inSize * 4, kChunk)));
        ZDecompressChunks(inBuffer, inSize, [&](const Byte* p, std::size_t n) {
            if (n > outLimit - result.size()) throw tooLarge();
            if (result.capacity() - result.size() < n)
                result.reserve(std::min(outLimit, std::max(result.size() + n, result.capacity() * 2)));
            result.insert(result.end(), p, p + n);
            return true;
        });
        return result;
    }
    // A large block is measured first, so it cannot make us hold more than the limit, and the
    // result is allocated once at its exact size.
    const std::size_t size =
        ZDecompressChunks(inBuffer, inSize, [&, seen = std::size_t(0)](const Byte*, std::size_t n) mutable {
            seen += n;
            if (seen > outLimit) throw tooLarge();
            return true;
        });
    TBytes result(size);
    std::size_t at = 0;
    ZDecompressChunks(inBuffer, inSize, [&](const Byte* p, std::size_t n) {
        std::memcpy(result.data() + at, p, n);
        at += n;
        return true;
    });
    return result;
}
