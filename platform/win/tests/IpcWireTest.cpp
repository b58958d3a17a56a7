/*
 * Checks the wire form of requests and replies by encoding sample values, cutting the four-byte
 * head off the frame and decoding the rest. One valid request with copied data feeds the tests.
 * They expect its fields back, or shorten, lengthen or damage the body and expect no result. The
 * decoders take a body without the head, so frames pass through Body first.
 */
#include "platform/win/IpcWire.h"

#include <gtest/gtest.h>

using namespace win::ipc;

namespace {
Request CopyRequest() {
    Request r;
    r.kind = RequestKind::Send;
    r.target = 0x0000123400000007ull;
    r.msg = 0x4A;
    r.wParam = 0xFFFFFFFFFFFFFFFFull;
    r.lParam = 0;
    r.timeoutMs = 30000;
    // The length 6 is explicit because the text holds null bytes; from the pointer alone the
    // string would end after one byte, "a".
    r.copyData = CopyData{753, 6, true, std::string("a\0b\0c\0", 6)};
    return r;
}
std::string Body(const std::string& frame) {
    return frame.substr(4);
}
} // namespace

TEST(IpcWire, RequestsAndRepliesRoundTrip) {
    Request file = CopyRequest();
    file.copyData = CopyData{753, 0xFFu, false, {}}; // the file form: no data, only a count
    for (const Request& r : {CopyRequest(), file}) {
        std::string frame = EncodeRequest(r);
        ASSERT_EQ(frame.size(), 4 + Body(frame).size());
        auto d = DecodeRequest(Body(frame));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->target, r.target);
        EXPECT_EQ(d->wParam, r.wParam);
        ASSERT_TRUE(d->copyData);
        EXPECT_EQ(d->copyData->cbData, r.copyData->cbData);
        EXPECT_EQ(d->copyData->hasData, r.copyData->hasData);
        EXPECT_EQ(d->copyData->bytes, r.copyData->bytes);
    }
    auto reply = DecodeReply(Body(EncodeReply(Reply{true, 0, -42})));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->result, -42);
}

TEST(IpcWire, EveryTruncationAndTrailingByteIsRefused) {
    std::string body = Body(EncodeRequest(CopyRequest()));
    for (std::size_t n = 0; n < body.size(); ++n)
        EXPECT_FALSE(DecodeRequest(body.substr(0, n))) << n;
    // One byte past a complete request is refused too, so a body must be used up exactly.
    EXPECT_FALSE(DecodeRequest(body + '\0'));
    std::string reply = Body(EncodeReply(Reply{}));
    for (std::size_t n = 0; n < reply.size(); ++n)
        EXPECT_FALSE(DecodeReply(reply.substr(0, n)));
}

TEST(IpcWire, BadFieldsAreRefused) {
    std::string body = Body(EncodeRequest(CopyRequest()));
    struct Case {
        const char* what;
        std::size_t at;
        char value;
    } cases[] = {
        {"magic", 0, 'X'}, {"version", 4, 9}, {"kind", 6, 7}, {"copy flag", 40, 2}, {"has-data flag", 53, 3}};
    for (const auto& c : cases) {
        // A fresh copy per case means a refusal comes from that one byte alone.
        std::string bad = body;
        bad[c.at] = c.value;
        EXPECT_FALSE(DecodeRequest(bad)) << c.what;
    }
    // A cbData that claims more than the payload (or more than the cap) never allocates it.
    std::string big = body;
    // Read as little-endian, the four bytes give 0x7FFFFFFF, while the body still carries six
    // bytes of data.
    big[49] = char(0xFF);
    big[50] = char(0xFF);
    big[51] = char(0xFF);
    big[52] = char(0x7F);
    EXPECT_FALSE(DecodeRequest(big));
    EXPECT_FALSE(RequestLengthOk(kMaxRequest + 1));
    EXPECT_FALSE(RequestLengthOk(kRequestFixed - 1));
    EXPECT_TRUE(RequestLengthOk(kMaxRequest));
}
