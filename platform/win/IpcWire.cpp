#include "platform/win/IpcWire.h"

#include "platform/win/IpcBytes.h"

namespace win::ipc {
namespace {

std::string WithLength(std::string body) {
    ByteWriter w;
    w.U32(std::uint32_t(body.size()));
    w.Bytes(body);
    return std::move(w.Data());
}

} // namespace

std::string EncodeRequest(const Request& r) {
    ByteWriter w;
    w.Bytes("ZWIN");
    w.U16(kWireVersion);
    w.U16(std::uint16_t(r.kind));
    w.U64(r.target);
    w.U32(r.msg);
    w.U64(r.wParam);
    w.U64(r.lParam);
    w.U32(r.timeoutMs);
    w.U8(r.copyData ? 1 : 0);
    if (r.copyData) {
        w.U64(r.copyData->dwData);
        w.U32(r.copyData->cbData);
        w.U8(r.copyData->hasData ? 1 : 0);
        if (r.copyData->hasData) w.Bytes(r.copyData->bytes);
    }
    return WithLength(std::move(w.Data()));
}

std::string EncodeReply(const Reply& r) {
    ByteWriter w;
    w.Bytes("ZWIR");
    w.U16(kWireVersion);
    w.U16(r.ok ? 0 : 1);
    w.U32(r.error);
    w.U64(std::uint64_t(r.result));
    return WithLength(std::move(w.Data()));
}

std::optional<Request> DecodeRequest(std::string_view body) {
    if (body.size() > kMaxRequest) return std::nullopt;
    ByteReader in(body);
    std::string_view magic;
    std::uint16_t version = 0, kind = 0;
    std::uint8_t hasCopy = 0;
    Request r;
    if (!in.Bytes(4, magic) || magic != "ZWIN" || !in.U16(version) || version != kWireVersion ||
        !in.U16(kind) || (kind != 1 && kind != 2))
        return std::nullopt;
    r.kind = RequestKind(kind);
    if (!in.U64(r.target) || !in.U32(r.msg) || !in.U64(r.wParam) || !in.U64(r.lParam) ||
        !in.U32(r.timeoutMs) || !in.U8(hasCopy) || hasCopy > 1)
        return std::nullopt;
    if (hasCopy) {
        CopyData cd;
        std::uint8_t hasData = 0;
        if (!in.U64(cd.dwData) || !in.U32(cd.cbData) || !in.U8(hasData) || hasData > 1) return std::nullopt;
        cd.hasData = hasData == 1;
        // Without data cbData is only a number (the file form names a file by it).
        if (cd.hasData) {
            if (cd.cbData > kMaxPayload) return std::nullopt;
            std::string_view bytes;
            if (!in.Bytes(cd.cbData, bytes)) return std::nullopt;
            cd.bytes.assign(bytes);
        }
        r.copyData = std::move(cd);
    }
    if (in.Left() != 0) return std::nullopt;
    return r;
}

std::optional<Reply> DecodeReply(std::string_view body) {
    ByteReader in(body);
    std::string_view magic;
    std::uint16_t version = 0, status = 0;
    std::uint64_t result = 0;
    Reply r;
    if (!in.Bytes(4, magic) || magic != "ZWIR" || !in.U16(version) || version != kWireVersion ||
        !in.U16(status) || status > 1 || !in.U32(r.error) || !in.U64(result) || in.Left() != 0)
        return std::nullopt;
    r.ok = status == 0;
    r.result = std::int64_t(result);
    return r;
}

} // namespace win::ipc
