// A stand-in for the Monkey's Audio library with its C compress calls: it writes "MAC ", the
// wave format, the compression level, the audio as given and the terminating data.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {
// The handle behind the C calls; file stays null until a start succeeds.
struct Compressor {
    std::FILE* file = nullptr;
};
} // namespace

extern "C" {

__attribute__((visibility("default"))) void* c_APECompress_Create(int* error) {
    if (error) *error = 0;
    return new Compressor;
}

// Accepts null. The file is closed here, not in Finish, so its buffered tail may reach the disk
// only now.
__attribute__((visibility("default"))) void c_APECompress_Destroy(void* handle) {
    auto* c = static_cast<Compressor*>(handle);
    if (c && c->file) std::fclose(c->file);
    delete c;
}

// Writes a 30-byte header: 4 for the mark, 18 for the format, 4 for the level, 4 for
// maxAudioBytes. The format must therefore point to at least 18 readable bytes.
__attribute__((visibility("default"))) int c_APECompress_StartW(void* handle, const wchar_t* name,
                                                                const void* format, int maxAudioBytes,
                                                                int level, const void*, int) {
    auto* c = static_cast<Compressor*>(handle);
    std::string narrow;
    // Characters outside ASCII become '_', so the file lands under another name than asked. A null
    // name stays empty and the open fails.
    for (const wchar_t* p = name; p && *p; ++p)
        narrow += *p < 0x80 ? char(*p) : '_';
    c->file = std::fopen(narrow.c_str(), "wb");
    if (!c->file) return 1000;
    std::fwrite("MAC ", 1, 4, c->file);
    std::fwrite(format, 1, 18, c->file);
    std::fwrite(&level, 1, 4, c->file);
    std::fwrite(&maxAudioBytes, 1, 4, c->file);
    return 0;
}

// Returns 0 on success, 1 before a successful start or on a short write.
__attribute__((visibility("default"))) int c_APECompress_AddData(void* handle, unsigned char* data,
                                                                 int bytes) {
    auto* c = static_cast<Compressor*>(handle);
    return c->file && std::fwrite(data, 1, std::size_t(bytes), c->file) == std::size_t(bytes) ? 0 : 1;
}

// The terminating data is optional; without it only the open file is checked.
__attribute__((visibility("default"))) int c_APECompress_Finish(void* handle, unsigned char* data, int bytes,
                                                                int) {
    auto* c = static_cast<Compressor*>(handle);
    if (!c->file) return 1;
    if (data && bytes > 0) std::fwrite(data, 1, std::size_t(bytes), c->file);
    return 0;
}
}
