/*
 * Runs outside command line programs as encoders. Once the core has started, the loader reads
 * Encoders.xml and turns its encoder nodes into encoder objects with presets and input formats,
 * keeping those that are ready and have a new name. A stream starts the program with the chosen
 * preset's arguments, sends a WAVE header and then the sound to its standard input, and lets it
 * write a temporary file beside the target. The stream's destructor settles the outcome: it ends
 * the input, waits for the exit code, and either puts the file in place and tags it or deletes it.
 */
#include "shared/sound/JEB.Encoders.CmdLine.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Process.h"
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/core/QEK.Editor.Tools.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/sound/JEB.Encoders.Helpers.h"

#include <algorithm>
#include <random>

ZOLV_CLASS_IMPL(TJEBCmdLineEncoderPreset)
ZOLV_CLASS_IMPL(TJEBCmdLineEncoder)
ZOLV_CLASS_IMPL(TJEBCmdLineEncoderSettings)
ZOLV_CLASS_IMPL(TJEBCmdLineEncoderStream)

namespace {

bool SameName(const RawByteString& a, const char* b) {
    return WideSameText(U16(a), U16(b));
}

std::vector<UnicodeString> SplitList(const UnicodeString& text) {
    std::vector<UnicodeString> parts;
    std::size_t start = 0;
    // The test is <= so that the piece after the last semicolon is taken too: "44100; 48000;"
    // gives 44100 and 48000, and the empty tail is dropped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(u';', start), text.size());
        UnicodeString part = WideTrim(text.substr(start, end - start));
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Reads the leading number and ignores what follows, so "16bit" gives 16. The fallback comes back
// when std::stol throws: no leading number, or one out of range.
Integer ToInt(const UnicodeString& text, Integer fallback) {
    try {
        std::size_t used = 0;
        const long v = std::stol(U8(WideTrim(text)), &used);
        return Integer(v);
    } catch (...) {
        return fallback;
    }
}

} // namespace

// --- Presets and formats

TJEBCmdLineEncoderPreset* TJEBCmdLineEncoderPresets::Add() {
    items_.push_back(std::make_unique<TJEBCmdLineEncoderPreset>());
    // The pointer stays valid while the list grows, since the list owns its presets through
    // unique_ptr.
    return items_.back().get();
}

TJEBCmdLineEncoderPreset* TJEBCmdLineEncoderPresets::GetDefaultPreset() const {
    for (const auto& p : items_)
        if (p->Default) return p.get();
    return nullptr;
}

// Tries the name without regard to case, then the preset marked default, then the first one, so
// null comes back only from an empty list. A saved name that the definitions no longer have
// therefore falls back instead of failing.
TJEBCmdLineEncoderPreset* TJEBCmdLineEncoderPresets::GetActualPreset(const UnicodeString& name) const {
    for (const auto& p : items_)
        if (WideSameText(p->Name, name)) return p.get();
    if (auto* p = GetDefaultPreset()) return p;
    return items_.empty() ? nullptr : items_.front().get();
}

// Kind is left as it was; with the lists empty GetValid is false for either kind.
void TJEBCmdLineEncoderFormats::Clear() {
    Channels.clear();
    SampleRates.clear();
    SampleFormats = {};
    Formats.Clear();
}

bool TJEBCmdLineEncoderFormats::GetValid() const {
    // A list needs one entry, while autogen needs all three sets, since an empty one would leave
    // no combinations.
    if (Kind == cleftList) return Formats.Count() > 0;
    return !Channels.empty() && !SampleRates.empty() && !SampleFormats.Empty();
}

// --- Settings

UnicodeString TJEBCmdLineEncoderSettings::GetParamsInfo() const {
    auto* preset = Encoder->Presets.GetActualPreset(Preset);
    return preset ? preset->Name : UnicodeString();
}

void TJEBCmdLineEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigLoad(ini, section);
    Preset = ini->ReadString(section, u"Preset", u"");
    FormatIndex = ini->ReadInteger(section, u"FormatIndex", -1);
}

void TJEBCmdLineEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    // Saves the preset in effect rather than the raw Preset, so a stale name is replaced by the
    // one GetActualPreset falls back to.
    ini->WriteString(section, u"Preset", GetParamsInfo());
    // Negative means that no single format is chosen; ConfigLoad turns the missing key back into
    // -1.
    if (FormatIndex < 0)
        ini->DeleteKey(section, u"FormatIndex");
    else
        ini->WriteInteger(section, u"FormatIndex", FormatIndex);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBCmdLineEncoder::CreateSettings() {
    // The settings look up presets through this encoder, so they must not outlive it.
    return std::make_unique<TJEBCmdLineEncoderSettings>(this);
}

TJEBCmdLineEncoderSettings* TJEBCmdLineEncoder::Settings() const {
    return static_cast<TJEBCmdLineEncoderSettings*>(GetSettings());
}

void TJEBCmdLineEncoder::PopulateFormatList() {
    formats_.Clear();
    const TJEBCmdLineEncoderSettings* s = Settings();
    // Autogen tries each combination of the three sets: 2 rates, 2 channel counts and 3 sample
    // formats give up to 12 entries, less those that Matches turns down.
    if (Formats.Kind == cleftAutogen) {
        for (Integer rate : Formats.SampleRates)
            for (Integer channels : Formats.Channels)
                for (Integer f = sf08; f <= sf32Float; ++f)
                    if (Formats.SampleFormats.Contains(TJEBSampleFormat(f)) &&
                        s->Matches(TJEBSampleFormat(f), channels, rate))
                        formats_.Add(TJEBSampleFormat(f), channels, rate);
        return;
    }
    // An index in range narrows the list to that one entry: with 3 entries, 2 gives the last,
    // while 3 or -1 gives them all.
    if (s->FormatIndex >= 0 && s->FormatIndex < Formats.Formats.Count())
        formats_.Add(Formats.Formats[s->FormatIndex]);
    else
        formats_.Assign(Formats.Formats);
}

// Fills the encoder from one encoder node, clearing the old definition first. The list of offered
// formats isn't rebuilt here: PopulateFormatList has to run afterwards, as it does in
// CmdLineEncodersLoad.
void TJEBCmdLineEncoder::Load(TVUXXMLNode* node) {
    Presets.Clear();
    Formats.Clear();
    App.clear();
    Ext.clear();
    InputMegaByteMax = OutputMegaBytesMax = 0;
    Name = node->Attributes()->GetValue("Name");
    App = node->Attributes()->GetValue("App");
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        if (SameName(child->NodeName, "description")) {
            for (Integer j = 0; j < child->GetCount(); ++j) {
                TVUXXMLNode* item = child->GetNode(j);
                if (SameName(item->NodeName, "property")) {
                    const UnicodeString key = item->Attributes()->GetValue("Name");
                    const UnicodeString value = item->Attributes()->GetValue("Value");
                    if (WideSameText(key, u"Ext"))
                        Ext = value;
                    else if (WideSameText(key, u"InputMegaByteMax"))
                        InputMegaByteMax = std::max(0, ToInt(value, 0));
                    else if (WideSameText(key, u"OutputMegaBytesMax"))
                        OutputMegaBytesMax = std::max(0, ToInt(value, 0));
                } else if (SameName(item->NodeName, "inputformats")) {
                    // A later inputformats node replaces an earlier one, whereas several presets
                    // nodes add up.
                    Formats.Clear();
                    const bool autogen = WideSameText(item->Attributes()->GetValue("type"), u"autogen");
                    Formats.Kind = autogen ? cleftAutogen : cleftList;
                    for (Integer k = 0; k < item->GetCount(); ++k) {
                        TVUXXMLNode* f = item->GetNode(k);
                        if (autogen) {
                            if (!SameName(f->NodeName, "autogen")) continue;
                            for (const auto& v : SplitList(f->Attributes()->GetValue("SampleRates")))
                                if (Integer r = ToInt(v, 0); r > 0) Formats.SampleRates.push_back(r);
                            for (const auto& v : SplitList(f->Attributes()->GetValue("Channels")))
                                if (Integer c = ToInt(v, 0); c > 0) Formats.Channels.push_back(c);
                            // The position in this table is cast to TJEBSampleFormat, so its order
                            // must follow the enum, and the loop bound below its length: "24i32"
                            // stands for value 3.
                            static const char16_t* names[] = {u"8", u"16", u"24", u"24i32", u"32", u"32f"};
                            for (const auto& v : SplitList(f->Attributes()->GetValue("SampleFormats")))
                                for (Integer n = 0; n < 6; ++n)
                                    if (WideSameText(v, names[n]))
                                        Formats.SampleFormats.Include(TJEBSampleFormat(n));
                        } else {
                            const Integer rate = ToInt(f->Attributes()->GetValue("SampleRate"), 0);
                            const Integer channels = ToInt(f->Attributes()->GetValue("Channels"), 0);
                            const Integer bits = ToInt(f->Attributes()->GetValue("SampleFormat"), 0);
                            // ToInt gives 0 for a missing or unreadable number, so such an entry
                            // is dropped here.
                            if (rate <= 0 || channels <= 0) continue;
                            try {
                                Formats.Formats.Add(CreateSampleFormat(bits), channels, rate);
                            } catch (const Exception&) {
                                // A bit depth the engine has no format for: the entry is skipped.
                            }
                        }
                    }
                }
            }
        } else if (SameName(child->NodeName, "presets")) {
            for (Integer j = 0; j < child->GetCount(); ++j) {
                TVUXXMLNode* item = child->GetNode(j);
                TJEBCmdLineEncoderPreset* p = Presets.Add();
                p->Name = item->Attributes()->GetValue("Name");
                p->CmdParams = item->Attributes()->GetValue("CmdParams");
                const UnicodeString d = WideTrim(item->Attributes()->GetValue("Default"));
                p->Default = WideSameText(d, u"true") || d == u"1" || WideSameText(d, u"yes");
            }
        }
    }
}

bool TJEBCmdLineEncoder::GetReady() const {
    // The file test reads the disk at each call, so an encoder stops being ready when its program
    // is removed.
    return Presets.Count() > 0 && Formats.GetValid() && !App.empty() && WideFileExists(ProgramFile());
}

std::unique_ptr<TJEBCustomEncoderStream>
TJEBCmdLineEncoder::CreateEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                        TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBCmdLineEncoderStream>(fileName, format, fileInfo, this);
}

// --- Stream

std::vector<UnicodeString> CmdLineEncoderArguments(const UnicodeString& program,
                                                   const UnicodeString& cmdParams,
                                                   const UnicodeString& outputName) {
    // The name goes in after the split, so one with spaces stays a single argument: -o %OUTPUT%
    // with "a b.mp3" gives the program, -o and a b.mp3. Only the first placeholder is replaced;
    // without one the name is not passed at all.
    std::vector<UnicodeString> argv{program};
    bool replaced = false;
    for (UnicodeString& arg : win::SplitCommandLine(cmdParams)) {
        if (!replaced) {
            // The search runs on an upper-case copy so that any casing matches. The position found
            // is used on arg itself, which relies on both having the same length; 8 is the length
            // of %OUTPUT%.
            const UnicodeString upper = vuxUpperCase(arg);
            if (const std::size_t at = upper.find(u"%OUTPUT%"); at != UnicodeString::npos) {
                arg.replace(at, 8, outputName);
                replaced = true;
            }
        }
        argv.push_back(std::move(arg));
    }
    return argv;
}

namespace {

// A name for the program's output beside the target that no file has yet: the target's name
// with "-" made "_" (some programs read a leading "-" as an option), or with a random suffix.
UnicodeString FreeTempName(const UnicodeString& folder, const UnicodeString& fileName) {
    UnicodeString name = fileName;
    // Turns -a-b.mp3 into _a_b.mp3; if that is taken, the loop below tries names such as
    // _a_b.0012ABCD.mp3 until one is free.
    std::replace(name.begin(), name.end(), u'-', u'_');
    if (!WideFileExists(folder + name)) return name;
    static std::mt19937 generator{std::random_device{}()};
    const UnicodeString ext = WideExtractFileExt(name);
    const UnicodeString stem = name.substr(0, name.size() - ext.size());
    for (;;) {
        UnicodeString candidate = stem + u"." + IntToHex(Cardinal(generator()), 8) + ext;
        if (!WideFileExists(folder + candidate)) return candidate;
    }
}

} // namespace

TJEBCmdLineEncoderStream::TJEBCmdLineEncoderStream(const UnicodeString& fileName,
                                                   const TJEBStreamFormat& format, TNUQFileInfo* fileInfo,
                                                   TJEBCmdLineEncoder* encoder)
    : TJEBCustomEncoderStream(fileName, format, fileInfo) {
    WorkFolder = WideExtractFilePath(fileName);
    // Holds no folder: the program finds the place because it is started in WorkFolder. It equals
    // the target's own name when that is free and has no dash.
    TempName = FreeTempName(WorkFolder, WideExtractFileName(fileName));
    BufferSize = Cardinal(format.FrameSize * 4096);
    MaxOutputBytes = encoder->OutputMegaBytesMax * 1048576;
    MaxInputBytes = 4294967296LL;
    // A configured limit can only lower the 4 GiB ceiling: 100 gives 104857600, while 5000 would
    // be 5242880000 and is cut to 4294967296.
    if (encoder->InputMegaByteMax > 0)
        MaxInputBytes = std::min(encoder->InputMegaByteMax * 1048576, MaxInputBytes);

    auto* preset = encoder->Presets.GetActualPreset(encoder->Settings()->Preset);
    win::ProcessStartInfo info;
    info.applicationName = encoder->ProgramFile();
    info.commandLine = win::JoinCommandLine(CmdLineEncoderArguments(
        encoder->ProgramFile(), preset ? preset->CmdParams : UnicodeString(), TempName));
    info.currentDirectory = WorkFolder;
    info.hidden = true;
    info.redirectStdin = true;
    process_ = win::Process::Start(info);
    if (!process_)
        throw Exception(u"Cannot create command line encoder process, reason: %d", {Integer(GetLastError())});

    // The same header as a WAVE file of ours, so the program reads float samples as float.
    TWaveFileHeader header;
    header.Build(Cardinal(format.SampleRate), Word(format.Channels), Word(format.BitDepth()),
                 format.SampleFormat == sf32Float ? 3 : 1);
    // The header has to be the first thing the program reads, so it goes out before any Write.
    if (!process_->WriteStdin(header.Data, std::size_t(header.Size))) throw Exception(u"Write headers fails");
    // True means the program has already ended, for instance because it refused its arguments, so
    // the failure shows up here and not at a later block.
    if (process_->Wait(300)) throw Exception(u"Command line encoder process is terminated");
    started_ = true;
}

TJEBCmdLineEncoderStream::~TJEBCmdLineEncoderStream() {
    if (!process_) return;
    // Closing the input tells the program that the sound has ended; one that reads to the end
    // would otherwise wait for more until the timeout.
    process_->CloseStdin();
    // The output counts only when the program ended by itself and said it succeeded.
    bool finished = process_->Wait(started_ ? FinishTimeoutMs : 0);
    // After a forced end the second wait gives the process time to go before its file is deleted.
    if (!finished) {
        process_->Terminate(1);
        process_->Wait(5000);
    }
    const bool succeeded = finished && process_->ExitCode() == 0;
    process_.reset();
    const UnicodeString temp = WorkFolder + TempName;
    if (!started_ || !succeeded) {
        WideDeleteFile(temp);
        return;
    }
    // Equal names mean the program wrote straight to the target and nothing has to move; otherwise
    // a failed move discards the output.
    if (temp != FileName && !WideMoveFile(temp, FileName)) {
        WideDeleteFile(temp);
        return;
    }
    TagsSaveToFile(FileName, FileInfo.get());
}

bool TJEBCmdLineEncoderStream::Write(const void* data, Integer length) {
    return process_ && length >= 0 && process_->WriteStdin(data, std::size_t(length));
}

Int64 TJEBCmdLineEncoderStream::GetOutputBytes() {
    // The target may not exist until the destructor moves the file, so the size is taken from the
    // temporary one.
    return WideFileSize(WorkFolder + TempName);
}

// --- Loading

Integer CmdLineEncodersLoad(const UnicodeString& xmlFileName, const UnicodeString& encodersFolder) {
    // A missing, unreadable or foreign file counts as no encoders and gives 0 rather than an
    // exception.
    if (!WideFileExists(xmlFileName)) return 0;
    TVUXXMLDocument document;
    try {
        document.LoadFromFile(xmlFileName);
    } catch (const Exception&) {
        return 0;
    }
    if (document.GetCount() == 0) return 0;
    TVUXXMLNode* root = document.GetNode(0);
    if (!WideSameText(root->Attributes()->GetValue("generator"), u"ZOLV") ||
        ToInt(root->Attributes()->GetValue("version"), 0) != 1000)
        return 0;
    Integer added = 0;
    for (Integer i = 0; i < root->GetCount(); ++i) {
        TVUXXMLNode* node = root->GetNode(i);
        if (!SameName(node->NodeName, "encoder")) continue;
        auto encoder = rtl::Create<TJEBCmdLineEncoder>(WideIncludeTrailingPathDelimiter(encodersFolder));
        encoder->Load(node);
        encoder->PopulateFormatList();
        // The name test runs against encoders already in the manager, those added by earlier turns
        // of this loop included, so the first of two with the same name stays.
        if (!encoder->GetReady() || EncoderManager()->FindByName(encoder->Name)) continue;
        EncoderManager()->Add(std::move(encoder));
        ++added;
    }
    return added;
}

namespace {
// Runs once the core has started, when the program's folders are known.
struct TDefinitionsLoader {
    void Load() {
        // A core started without a profile (tools, tests) has no encoders folder.
        if (!ConfigIsInitialized()) return;
        try {
            const UnicodeString folder = ConfigGetPath(ZOLV_PATH_ENCODERS);
            CmdLineEncodersLoad(folder + u"Encoders.xml", folder);
        } catch (const Exception&) {
            // A broken definitions file adds no encoder; the core starts all the same.
        }
    }
};
// Registered by address below, so it has to live as long as the core may call it.
TDefinitionsLoader loader;
void InitializeCmdLine() {
    Core()->RegisterDependency(TZOLVCoreSimpleProc(&loader, &TDefinitionsLoader::Load),
                               TZOLVCoreSimpleProc());
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 615, "JEB.Encoders.CmdLine", &InitializeCmdLine, nullptr);
