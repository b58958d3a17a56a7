// Fuzzes the schema reader with hostile schema XML (schemas come inside downloaded skins):
// the bytes are read as a schema of a small component tree holding every property kind, the
// tree is written again (the same from a second tree), read into a fresh tree and written once
// more, twice: the last two writes must be the same XML. A refused schema (an exception of the schema's own
// kinds) is fine.

#include "SchemaTree.h"

#include "runtime/foundation/VUX.XML.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <cstdint>
#include <cstdlib>

namespace ruk::fuzz {

namespace {

// Reads the first element's properties into a tree of three items and writes the first item.
RawByteString ReadAndWrite(TVUXXMLDocument& document, TRUKSkinResources& resources) {
    TComponent owner(nullptr);
    auto* first = new TSchemaTestItem(&owner);
    first->SetName(u"First");
    auto* second = new TSchemaTestItem(&owner);
    second->SetName(u"Second");
    TRUKSchema schema(&resources);
    TVUXXMLNode* root = document.GetNode(0);
    schema.LoadObject(first, root);
    if (root) schema.LoadObject(second, root->GetNode(1));
    schema.FixupReferences([&](const UnicodeString& name) { return owner.FindComponent(name); });

    TVUXXMLDocument out;
    TVUXXMLNode* item = out.Add("item");
    schema.SaveObject(first, item);
    return out.SaveToString();
}

} // namespace

int OneSchema(const std::uint8_t* data, std::size_t size) {
    TRUKSkinResources resources;
    RawByteString first, twice;
    try {
        TVUXXMLDocument document;
        document.LoadFromString(RawByteString(reinterpret_cast<const char*>(data), size));
        first = ReadAndWrite(document, resources);
        // The same schema read into another tree writes the same (nothing of a run, such as an
        // object's address, goes into the output).
        twice = ReadAndWrite(document, resources);
    } catch (const Exception&) {
        return 0;
    }
    if (twice != first) std::abort();
    // The first write may leave out what a schema does not store (a name set empty is the
    // default, so it is not written and the fresh tree keeps its own); from then on the writes
    // must be the same.
    TVUXXMLDocument again;
    again.LoadFromString(first);
    const RawByteString second = ReadAndWrite(again, resources);
    TVUXXMLDocument third;
    third.LoadFromString(second);
    if (ReadAndWrite(third, resources) != second) std::abort();
    return 0;
}

} // namespace ruk::fuzz

#ifndef ZOLV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ruk::fuzz::OneSchema(data, size);
}
#endif
