#pragma once
// Little-endian byte writer and a bounded reader for the cross-process tables and frames.
// Every read checks what is left; a short or bad input makes the reader fail, never overrun.

#include "platform/rtl/System.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace win::ipc {

class ByteWriter {
public:
    void U8(std::uint8_t v) { out_.push_back(char(v)); }
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U64(std::uint64_t v) { Put(v, 8); }
    void Bytes(std::string_view b) { out_.append(b); }
    // UTF-16 units as little-endian pairs, preceded by nothing: the caller writes the count.
    void Units(UnicodeStringView s) {
        for (char16_t c : s)
            U16(std::uint16_t(c));
    }
    std::string& Data() { return out_; }

private:
    void Put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    std::string out_;
};

class ByteReader {
public:
    explicit ByteReader(std::string_view in) : in_(in) {}

    bool U8(std::uint8_t& v) { return Get(v, 1); }
    bool U16(std::uint16_t& v) { return Get(v, 2); }
    bool U32(std::uint32_t& v) { return Get(v, 4); }
    bool U64(std::uint64_t& v) { return Get(v, 8); }
    bool Bytes(std::size_t n, std::string_view& v) {
        if (!ok_ || n > Left()) return ok_ = false;
        v = in_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool Units(std::size_t count, UnicodeString& s) {
        if (!ok_ || count > Left() / 2) return ok_ = false;
        s.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            s[i] = char16_t(std::uint8_t(in_[pos_]) | (std::uint8_t(in_[pos_ + 1]) << 8));
            pos_ += 2;
        }
        return true;
    }
    std::size_t Left() const { return in_.size() - pos_; }
    bool Ok() const { return ok_; }

private:
    template <class T> bool Get(T& v, int n) {
        if (!ok_ || std::size_t(n) > Left()) return ok_ = false;
        std::uint64_t r = 0;
        for (int i = 0; i < n; ++i)
            r |= std::uint64_t(std::uint8_t(in_[pos_ + std::size_t(i)])) << (8 * i);
        pos_ += std::size_t(n);
        v = T(r);
        return true;
    }
    std::string_view in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace win::ipc
