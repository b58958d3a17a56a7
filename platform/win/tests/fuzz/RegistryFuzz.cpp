// Fuzzes the registry file reader with hostile files (the file is the user's to edit). The whole
// input is the file. What parses must serialize, parse back and serialize to the same text: a
// well-formed file is read whole or refused whole. Anything else (a crash, a hang, unbounded
// memory, a sanitizer report) is a finding.

#include "platform/win/RegistryFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    win::reg::Key root;
    if (!win::reg::Parse(std::string_view(reinterpret_cast<const char*>(data), size), root)) return 0;
    const std::string text = win::reg::Serialize(root);
    win::reg::Key again;
    if (!win::reg::Parse(text, again)) {
        std::fprintf(stderr, "our own file does not read back:\n%s\n", text.c_str());
        std::abort();
    }
    if (win::reg::Serialize(again) != text) {
        std::fprintf(stderr, "changes on every save:\n%s\n", text.c_str());
        std::abort();
    }
    return 0;
}
