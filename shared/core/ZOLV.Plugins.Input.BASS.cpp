/*
 * Wraps BASS add-on libraries as plug-ins and manages the SoundFont for MIDI playback, including
 * the state behind its settings window. The constructor loads the add-on, Initialize reads its
 * formats through that handle and registers them with the core, and the destructor finalizes the
 * plug-in before freeing the add-on. The MIDI class adds one font handle. A font name passes
 * through ResolveName (mask to file) and FullFontFileName (relative to absolute) before it is
 * opened. The dialog state previews a name with GetFontInfo and applies it only in Ok.
 */
#include "shared/core/ZOLV.Plugins.Input.BASS.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.KnownFormats.h"
#include "zolv/apiWrappers.h"

ZOLV_CLASS_IMPL(TZOLVBASSPlugin)
ZOLV_CLASS_IMPL(TZOLVBASSMIDIPlugin)

namespace {
const char16_t kSectionMIDI[] = u"MIDI";
const char16_t kKeySoundFont[] = u"SoundFont";
const char16_t kDefaultSoundFont[] = u"*.sf2";

// An add-on counts as the MIDI one only when it exports all of these. With one missing,
// TZOLVBASSPlugin takes it as an ordinary add-on, so a library passes at most one of the two
// IsSupported tests.
const char* const kMIDIFunctions[] = {"BASS_MIDI_FontInit", "BASS_MIDI_FontFree", "BASS_MIDI_FontGetInfo",
                                      "BASS_MIDI_StreamSetFonts"};

bool IsMIDIAddon(HMODULE module) {
    if (!GetProcAddress(module, "BASSplugin")) return false;
    for (const char* name : kMIDIFunctions)
        if (!GetProcAddress(module, name)) return false;
    return true;
}

// Callers append names directly, so the folder has to end with a slash.
UnicodeString PluginsFolder() {
    return ConfigIsInitialized() ? ConfigGetPath(ZOLV_PATH_PLUGINS) : ConfigProgramPath() + u"Plugins/";
}

bool IsAbsolute(const UnicodeString& name) {
    return !name.empty() && name.front() == u'/';
}

UnicodeString FromUtf8(const char* text) {
    return text ? rtl::Utf8ToUtf16(text) : UnicodeString();
}
} // namespace

// --- TZOLVBASSPlugin --------------------------------------------------------------------------

TZOLVBASSPlugin::TZOLVBASSPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager)
    : TZOLVCustomWrappedPlugin(module, fileName, manager) {
    pluginHandle_ = BASS_PluginLoad(fileName.c_str(), BASS_UNICODE);
    if (const BASS_PLUGININFO* info = pluginHandle_ ? BASS_PluginGetInfo(pluginHandle_) : nullptr)
        if (info->formatc > 0 && info->formats) FName = FromUtf8(info->formats[0].name);
    if (!PluginGetFileDetails(module, FAuthor, FDescription)) {
        FAuthor = u"Unknown";
        FDescription.clear();
    }
}

TZOLVBASSPlugin::~TZOLVBASSPlugin() {
    // The formats are withdrawn before the decoding library lets the add-on go.
    try {
        // The qualified call skips virtual dispatch; what a derived class holds has already been
        // released by its own destructor.
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the add-on is let go regardless.
    }
    if (pluginHandle_) BASS_PluginFree(pluginHandle_);
}

bool TZOLVBASSPlugin::IsSupported(HMODULE module) {
    return GetProcAddress(module, "BASSplugin") != nullptr && !IsMIDIAddon(module);
}

HRESULT TZOLVBASSPlugin::Initialize(IZOLVCore* core) noexcept {
    const HRESULT result = TZOLVCustomWrappedPlugin::Initialize(core);
    if (FAILED(result)) return result;
    return ApiGuard([&]() -> HRESULT {
        FFullDescription.clear(); // a second start lists the formats once
        const BASS_PLUGININFO* info = pluginHandle_ ? BASS_PluginGetInfo(pluginHandle_) : nullptr;
        // A refused add-on registers no formats but still returns the base class's success code.
        if (!info || !info->formats) return result;
        for (DWORD i = 0; i < info->formatc; ++i) {
            const BASS_PLUGINFORM& form = info->formats[i];
            const UnicodeString exts = WideValidateExtList(FromUtf8(form.exts));
            FFullDescription += exts;
            ComPtr<IZOLVExtensionFileFormat> format =
                new TZOLVExtensionFileFormat(FromUtf8(form.name), exts, ZOLV_FILEFORMAT_AUDIO);
            core->RegisterExtension(IZOLVServiceFileFormats::IID, format.Get());
        }
        return result;
    });
}

// --- TZOLVBASSMIDIPlugin ----------------------------------------------------------------------

TZOLVBASSMIDIPlugin::TZOLVBASSMIDIPlugin(HMODULE module, const UnicodeString& fileName,
                                         TZOLVPluginManager* manager)
    : TZOLVBASSPlugin(module, fileName, manager) {
    fontFree_ = reinterpret_cast<decltype(fontFree_)>(GetProcAddress(module, "BASS_MIDI_FontFree"));
    fontInit_ = reinterpret_cast<decltype(fontInit_)>(GetProcAddress(module, "BASS_MIDI_FontInit"));
    fontGetInfo_ = reinterpret_cast<decltype(fontGetInfo_)>(GetProcAddress(module, "BASS_MIDI_FontGetInfo"));
    streamSetFonts_ =
        reinterpret_cast<decltype(streamSetFonts_)>(GetProcAddress(module, "BASS_MIDI_StreamSetFonts"));
    UnicodeString name = kDefaultSoundFont;
    if (ConfigIsInitialized())
        name = GlobalConfig()->ReadString(kSectionMIDI, kKeySoundFont, kDefaultSoundFont);
    SetSoundFont(name);
}

TZOLVBASSMIDIPlugin::~TZOLVBASSMIDIPlugin() {
    // Finalize runs here and once more in the base destructor, so it has to bear repeated calls.
    // The font must go before the base destructor frees the add-on.
    try {
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the font is freed regardless.
    }
    FreeFont();
}

bool TZOLVBASSMIDIPlugin::IsSupported(HMODULE module) {
    return IsMIDIAddon(module);
}

void TZOLVBASSMIDIPlugin::FreeFont() {
    // Zeroing the handle makes a second call do nothing, which matters because both Finalize and
    // the destructor come here.
    if (font_.font && fontFree_) fontFree_(font_.font);
    font_.font = 0;
}

void TZOLVBASSMIDIPlugin::Finalize() noexcept {
    FreeFont();
    TZOLVBASSPlugin::Finalize();
}

TZOLVBASSMIDIPluginDialogProc& BASSMIDIPluginDialogProc() {
    // Created on first use, so another unit can set it during its own static initialization,
    // whatever the order.
    static TZOLVBASSMIDIPluginDialogProc proc;
    return proc;
}

HRESULT TZOLVBASSMIDIPlugin::ShowDialog(uintptr_t parentWindow) noexcept {
    if (!BASSMIDIPluginDialogProc()) return E_NOTIMPL;
    try {
        return BASSMIDIPluginDialogProc()(this, reinterpret_cast<HWND>(parentWindow)) ? S_OK : S_FALSE;
    } catch (...) {
        return E_FAIL;
    }
}

UnicodeString TZOLVBASSMIDIPlugin::FullFontFileName(const UnicodeString& name) {
    return IsAbsolute(name) ? name : PluginsFolder() + name;
}

UnicodeString TZOLVBASSMIDIPlugin::ResolveName(const UnicodeString& name) {
    const UnicodeString folder = WideExtractFilePath(name);
    const UnicodeString mask = WideExtractFileName(name);
    if (mask.empty()) return name;
    // The folder is searched where it lies, so the process's working folder stays as it is. The
    // first name in ordinal order, so the choice does not depend on the file system's listing.
    std::unique_ptr<TVUXFindFileInfo> info;
    UnicodeString first;
    if (WideFindFileFirstMasked(FullFontFileName(folder), {}, mask, info, {ffoFile})) {
        do {
            if (first.empty() || info->FileName < first) first = info->FileName;
        } while (WideFindFileNext(info));
    }
    return first.empty() ? name : folder + first;
}

void TZOLVBASSMIDIPlugin::SetSoundFont(const UnicodeString& name) {
    // nameSet_ lets the first call through even for an empty name, which would otherwise equal the
    // still empty soundFontName_ and be skipped.
    if (nameSet_ && WideSameText(name, soundFontName_)) return;
    nameSet_ = true;
    // The old font goes first, so when the new one cannot be opened none stays loaded and
    // FontHandle gives 0.
    FreeFont();
    soundFontName_ = name;
    if (fontInit_ && streamSetFonts_) {
        const UnicodeString file = FullFontFileName(ResolveName(name));
        if (HSOUNDFONT handle = fontInit_(file.c_str(), BASS_UNICODE)) {
            // Preset -1 with bank 0 takes all presets of the font. Stream 0 in the next call means
            // the default for streams created later; if that is refused, the font is freed again
            // rather than kept unused.
            font_ = {handle, -1, 0};
            if (!streamSetFonts_(0, &font_, 1)) FreeFont();
        }
    }
    // Saved as given, not as resolved: a mask stays a mask and may pick another file at the next
    // start.
    if (ConfigIsInitialized()) GlobalConfig()->WriteString(kSectionMIDI, kKeySoundFont, name);
}

bool TZOLVBASSMIDIPlugin::GetFontInfo(const UnicodeString& name, UnicodeString& fontName,
                                      UnicodeString& description) {
    fontName.clear();
    description.clear();
    if (!fontInit_ || !fontGetInfo_ || !fontFree_) return false;
    const UnicodeString file = FullFontFileName(ResolveName(name));
    const HSOUNDFONT handle = fontInit_(file.c_str(), BASS_UNICODE);
    if (!handle) return false;
    BASS_MIDI_FONTINFO info{};
    const bool read = fontGetInfo_(handle, &info) != 0;
    if (read) {
        // Converted while the handle is still open. A comment "Grand" and a notice "Free" are
        // joined with an empty line between them; without a comment the notice stands alone.
        fontName = FromUtf8(info.name);
        description = FromUtf8(info.comment);
        if (!description.empty()) description += u"\r\n\r\n";
        description += FromUtf8(info.copyright);
    }
    // Any other handle was opened just for this query and is freed even when reading failed; the
    // comparison spares the font in use.
    if (handle != font_.font) fontFree_(handle);
    return read;
}

// --- TZOLVBASSMIDIPluginSettingsDialog --------------------------------------------------------

TZOLVBASSMIDIPluginSettingsDialog::TZOLVBASSMIDIPluginSettingsDialog(TZOLVBASSMIDIPlugin* plugin)
    : EditText(plugin->SoundFontName()), plugin_(plugin) {
    // plugin_ is not owned and must outlive this object, since Refresh and Ok call it.
    Refresh();
}

UnicodeString TZOLVBASSMIDIPluginSettingsDialog::CategoryCaption() {
    return LangGetMsg(54) + u" (" + u"*.sf2;*.sfz" + u")";
}

UnicodeString TZOLVBASSMIDIPluginSettingsDialog::FileDialogFolder() const {
    const UnicodeString folder = WideExtractFilePath(EditText);
    return folder.empty() ? PluginsFolder() : TZOLVBASSMIDIPlugin::FullFontFileName(folder);
}

void TZOLVBASSMIDIPluginSettingsDialog::FileChosen(const UnicodeString& fileName) {
    const UnicodeString folder = PluginsFolder();
    // With the folder "/app/Plugins/", "/app/Plugins/a.sf2" becomes "a.sf2", while "/music/a.sf2"
    // stays absolute. The comparison is case-sensitive.
    EditText = fileName.compare(0, folder.size(), folder) == 0 ? fileName.substr(folder.size()) : fileName;
    Refresh();
}

void TZOLVBASSMIDIPluginSettingsDialog::Refresh() {
    UnicodeString name, description;
    if (plugin_->GetFontInfo(EditText, name, description)) {
        FontNameLabel = name;
        FontNameGrey = false;
        FileNameLabel = TZOLVBASSMIDIPlugin::ResolveName(EditText);
        DescriptionLabel = description;
    } else {
        FontNameLabel = LangGetMsg(111);
        FontNameGrey = true;
        FileNameLabel.clear();
        DescriptionLabel.clear();
    }
}

void TZOLVBASSMIDIPluginSettingsDialog::Ok() {
    plugin_->SetSoundFont(EditText);
}

namespace {
// Runs during static initialization. The order of the two kinds does not matter, as their
// IsSupported tests exclude each other.
const bool kBassInputRegistered = [] {
    PluginRegisterDefaultKind(PluginKindOf<TZOLVBASSPlugin>(u"TZOLVBASSPlugin"));
    PluginRegisterDefaultKind(PluginKindOf<TZOLVBASSMIDIPlugin>(u"TZOLVBASSMIDIPlugin"));
    return true;
}();
} // namespace
