// Fuzz target: a TAK file opened, decoded, sought and decoded again. Input that starts with
// "tBaK" is the file itself; other input damages a small written file (pairs of offset and
// xor byte), which keeps the fuzzer near files the decoder gets far into.

#include "platform/tak/tak.h"
#include "platform/tak/tests/TakWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Mem {
    std::string data;
    int64_t pos = 0;
};

TakBool Yes(void*) {
    return 1;
}
TakBool No(void*) {
    return 0;
}
TakBool Read(void* u, void* buf, int32_t count, int32_t* read) {
    auto* m = static_cast<Mem*>(u);
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(m->data.size()) - m->pos));
    std::memcpy(buf, m->data.data() + m->pos, size_t(n));
    m->pos += n;
    *read = int32_t(n);
    return count >= 0;
}
TakBool Seek(void* u, int64_t to) {
    auto* m = static_cast<Mem*>(u);
    if (to < 0 || to > int64_t(m->data.size())) return 0;
    m->pos = to;
    return 1;
}
TakBool Length(void* u, int64_t* length) {
    *length = int64_t(static_cast<Mem*>(u)->data.size());
    return 1;
}
const TakStreamIo kIo = {&Yes, &No, &Yes, &Read, nullptr, &Seek, &No, &No, &Length};

void Drain(TakDecoder* d, int frameBytes) {
    std::vector<uint8_t> buf(size_t(1000) * size_t(frameBytes));
    for (int i = 0; i < 2000; ++i) {
        int32_t got = 0;
        if (tak_SSD_ReadAudio(d, buf.data(), 1000, &got) != TAK_RES_OK || got == 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = [] {
        taktest::TakSpec spec;
        spec.frames = 2100;
        return taktest::MakeTak(spec).bytes;
    }();
    Mem m;
    if (size >= 4 && std::memcmp(data, "tBaK", 4) == 0) {
        m.data.assign(reinterpret_cast<const char*>(data), size);
    } else {
        m.data = base;
        for (size_t i = 0; i + 2 < size; i += 3) {
            const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % m.data.size();
            m.data[at] = char(m.data[at] ^ data[i + 2]);
        }
        if (size % 3 == 1) m.data.resize(m.data.size() * data[size - 1] / 256); // cut short too
    }
    TakDecoder* d = tak_SSD_Create_FromStream(&kIo, &m, nullptr, nullptr, nullptr);
    if (!d) return 0;
    TakStreamInfo info{};
    tak_SSD_GetStreamInfo(d, &info);
    Drain(d, info.FrameBytes);
    tak_SSD_Seek(d, info.SampleCount / 3);
    Drain(d, info.FrameBytes);
    tak_SSD_Seek(d, 0);
    Drain(d, info.FrameBytes);
    tak_SSD_Destroy(d);
    return 0;
}
