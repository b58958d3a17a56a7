// Fuzzes the XML reader with hostile documents (skins, playlists and settings come from anywhere).
// The first byte picks the switches; the rest is the document. Reading may fail only with the
// document's own error, and what was read must save. Our own output must read back, and once
// read back it must save unchanged: a value or attribute that changes on every save and load is
// a finding, as is anything else (another exception, a crash, a hang, a sanitizer report). The
// first round may still drop things the model holds but XML cannot (repeated attribute names).

#include "runtime/foundation/VUX.XML.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

RawByteString Resave(const RawByteString& text, bool singleRoot) {
    TVUXXMLDocument doc;
    doc.SingleRoot = singleRoot;
    try {
        doc.LoadFromString(text);
    } catch (const EACXMLDocument&) {
        std::fprintf(stderr, "our own output does not read back:\n%s\n", text.c_str());
        std::abort();
    }
    return doc.SaveToString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const RawByteString text(reinterpret_cast<const char*>(data + 1), size - 1);

    TVUXXMLDocument doc;
    doc.SingleRoot = (flags & 1) != 0;
    if (flags & 2) {
        doc.EncodingType = mxeWindows;
        doc.CodePage = 1251;
    }
    try {
        doc.LoadFromString(text);
    } catch (const EACXMLDocument&) {
        return 0;
    }
    const RawByteString second = Resave(doc.SaveToString(), doc.SingleRoot);
    const RawByteString third = Resave(second, doc.SingleRoot);
    if (third != second) {
        std::fprintf(stderr, "changes on every save:\n%s\n---\n%s\n", second.c_str(), third.c_str());
        std::abort();
    }
    return 0;
}
