#pragma once
// A bounded cursor over bytes read from a file. Every read checks what is left first; a read
// past the end fails (and leaves the view failed), so a hostile length can never make a
// parser overrun its buffer. Tag and container parsers take their input through it.

#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

class TQEKByteView {
public:
    TQEKByteView() = default;
    TQEKByteView(const void* data, std::size_t size) : data_(static_cast<const Byte*>(data)), size_(size) {}
    explicit TQEKByteView(std::string_view bytes)
        : data_(reinterpret_cast<const Byte*>(bytes.data())), size_(bytes.size()) {}

    std::size_t Size() const { return size_; }
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return size_ - pos_; }
    bool Ok() const { return ok_; }
    const Byte* Data() const { return data_; }
    const Byte* Here() const { return data_ + pos_; }

    // Moves the cursor; a position past the end fails.
    bool Seek(std::size_t pos) {
        if (pos > size_) return ok_ = false;
        pos_ = pos;
        return true;
    }
    bool Skip(std::size_t count) {
        if (count > Left()) return ok_ = false;
        pos_ += count;
        return true;
    }
    // The byte at an offset from the cursor, or -1 past the end (no failure).
    int PeekAt(std::size_t offset) const { return offset < Left() ? data_[pos_ + offset] : -1; }

    bool U8(Byte& v) {
        if (Left() < 1) return ok_ = false;
        v = data_[pos_++];
        return true;
    }
    bool BE16(Cardinal& v) { return Big(v, 2); }
    bool BE24(Cardinal& v) { return Big(v, 3); }
    bool BE32(Cardinal& v) { return Big(v, 4); }
    bool LE16(Cardinal& v) { return Little(v, 2); }
    bool LE32(Cardinal& v) { return Little(v, 4); }
    // Four 7-bit groups, most significant first; a set top bit fails.
    bool Synchsafe32(Cardinal& v) {
        if (Left() < 4) return ok_ = false;
        Cardinal r = 0;
        for (int i = 0; i < 4; ++i) {
            const Byte b = data_[pos_ + std::size_t(i)];
            if (b & 0x80) return ok_ = false;
            r = (r << 7) | b;
        }
        pos_ += 4;
        v = r;
        return true;
    }
    bool Bytes(std::size_t count, std::string_view& v) {
        if (count > Left()) return ok_ = false;
        v = std::string_view(reinterpret_cast<const char*>(data_ + pos_), count);
        pos_ += count;
        return true;
    }
    // Up to (not including) the next zero byte, which is consumed; without one, the rest.
    std::string_view ZeroTerminated() {
        if (Left() == 0) return {};
        const Byte* start = data_ + pos_;
        const void* z = std::memchr(start, 0, Left());
        const std::size_t n = z ? std::size_t(static_cast<const Byte*>(z) - start) : Left();
        pos_ += n + (z ? 1 : 0);
        return std::string_view(reinterpret_cast<const char*>(start), n);
    }
    std::string_view Rest() {
        std::string_view v(reinterpret_cast<const char*>(data_ + pos_), Left());
        pos_ = size_;
        return v;
    }
    // A view of the next count bytes, consumed.
    bool Sub(std::size_t count, TQEKByteView& v) {
        if (count > Left()) return ok_ = false;
        v = TQEKByteView(data_ + pos_, count);
        pos_ += count;
        return true;
    }
    bool StartsWith(std::string_view text) const {
        return text.size() <= Left() && std::memcmp(data_ + pos_, text.data(), text.size()) == 0;
    }

private:
    bool Big(Cardinal& v, int n) {
        if (Left() < std::size_t(n)) return ok_ = false;
        Cardinal r = 0;
        for (int i = 0; i < n; ++i)
            r = (r << 8) | data_[pos_ + std::size_t(i)];
        pos_ += std::size_t(n);
        v = r;
        return true;
    }
    bool Little(Cardinal& v, int n) {
        if (Left() < std::size_t(n)) return ok_ = false;
        Cardinal r = 0;
        for (int i = n - 1; i >= 0; --i)
            r = (r << 8) | data_[pos_ + std::size_t(i)];
        pos_ += std::size_t(n);
        v = r;
        return true;
    }

    const Byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Big- and little-endian appenders for building tags.
inline void QEKPutBE16(RawByteString& out, Cardinal v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}
inline void QEKPutLE16(RawByteString& out, Cardinal v) {
    out.push_back(char(v));
    out.push_back(char(v >> 8));
}
inline void QEKPutBE32(RawByteString& out, Cardinal v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}
inline void QEKPutLE32(RawByteString& out, Cardinal v) {
    out.push_back(char(v));
    out.push_back(char(v >> 8));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 24));
}
inline void QEKPutSynchsafe32(RawByteString& out, Cardinal v) {
    out.push_back(char((v >> 21) & 0x7F));
    out.push_back(char((v >> 14) & 0x7F));
    out.push_back(char((v >> 7) & 0x7F));
    out.push_back(char(v & 0x7F));
}

// Up to count bytes from the stream's position (fewer at its end, none for a negative count).
inline RawByteString QEKReadUpTo(TStream* stream, Int64 count) {
    RawByteString b(std::size_t(std::max<Int64>(0, std::min(count, stream->Size() - stream->Position()))),
                    '\0');
    const Int64 got = b.empty() ? 0 : std::max<Int64>(0, stream->Read(b.data(), Int64(b.size())));
    b.resize(std::size_t(got));
    return b;
}
