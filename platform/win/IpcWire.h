#pragma once
// The wire format of messages between processes of the user, over the Unix socket of a
// published window. One request and one reply per connection, little-endian, length-prefixed:
//
//   request: u32 length (of what follows), "ZWIN", u16 version (1), u16 kind (1 send, 2 post),
//            u64 target window, u32 message, u64 wParam, u64 lParam, u32 time-out (ms),
//            u8 copy-data flag; with the flag: u64 dwData, u32 cbData, u8 has-data, then cbData
//            payload bytes when has-data is 1 (WM_COPYDATA with lpData nil and cbData N
//            travels without payload).
//   reply:   u32 length, "ZWIR", u16 version (1), u16 status (0 ok, 1 failed), u32 error code,
//            u64 result.
//
// Pointers in wParam/lParam mean nothing in another process, so only WM_COPYDATA carries data,
// copied. The payload is capped at kMaxPayload (16 MiB); every length is checked before use.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace win::ipc {

constexpr std::uint16_t kWireVersion = 1;
constexpr std::uint32_t kMaxPayload = 16u * 1024 * 1024;
constexpr std::uint32_t kRequestFixed = 4 + 2 + 2 + 8 + 4 + 8 + 8 + 4 + 1;
constexpr std::uint32_t kCopyDataFixed = 8 + 4 + 1;
constexpr std::uint32_t kMaxRequest = kRequestFixed + kCopyDataFixed + kMaxPayload;
constexpr std::uint32_t kReplySize = 4 + 2 + 2 + 4 + 8;

enum class RequestKind : std::uint16_t { Send = 1, Post = 2 };

struct CopyData {
    std::uint64_t dwData = 0;
    std::uint32_t cbData = 0;
    bool hasData = false;
    std::string bytes; // cbData bytes when hasData
};

struct Request {
    RequestKind kind = RequestKind::Send;
    std::uint64_t target = 0;
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::uint32_t timeoutMs = 0;
    std::optional<CopyData> copyData;
};

struct Reply {
    bool ok = false;
    std::uint32_t error = 0;
    std::int64_t result = 0;
};

// The whole frame, length prefix included.
std::string EncodeRequest(const Request& r);
std::string EncodeReply(const Reply& r);

// Decode the body (what follows the length prefix). nullopt for anything malformed: bad magic,
// version or kind, a short body, trailing bytes, a payload length that does not match.
std::optional<Request> DecodeRequest(std::string_view body);
std::optional<Reply> DecodeReply(std::string_view body);

// Checks a request's length prefix before anything is allocated for the body.
inline bool RequestLengthOk(std::uint32_t length) {
    return length >= kRequestFixed && length <= kMaxRequest;
}

} // namespace win::ipc
