// Fuzzes the reading of the encoder definitions ("Encoders.xml": programs, their presets and
// input formats) with hostile files. The whole input is the file. Every "encoder" element is
// loaded as the definitions loader does, its format list built, its presets looked up and
// their command lines split. Anything but a refusal (an exception other than the XML reader's, a
// crash, a hang, unbounded memory, a sanitizer report) is a finding.

#include "shared/sound/JEB.Encoders.CmdLine.h"

#include "runtime/foundation/VUX.XML.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TVUXXMLDocument document;
    try {
        document.LoadFromString(RawByteString(reinterpret_cast<const char*>(data), size));
    } catch (const EACXMLDocument&) {
        return 0;
    }
    if (document.GetCount() == 0) return 0;
    TVUXXMLNode* root = document.GetNode(0);
    for (Integer i = 0; i < root->GetCount() && i < 16; ++i) {
        TVUXXMLNode* node = root->GetNode(i);
        auto encoder = rtl::Create<TJEBCmdLineEncoder>(u"/nonexistent/encoders/");
        encoder->Load(node);
        encoder->PopulateFormatList();
        (void)encoder->GetReady();
        (void)encoder->Settings()->GetParamsInfo();
        for (const char16_t* name : {u"", u"Standard", u"fast"})
            if (TJEBCmdLineEncoderPreset* p = encoder->Presets.GetActualPreset(name))
                (void)CmdLineEncoderArguments(encoder->ProgramFile(), p->CmdParams, u"/out/track.mp3");
    }
    return 0;
}
