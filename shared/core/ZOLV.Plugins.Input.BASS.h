#pragma once
// Add-on libraries of the decoding library dropped into the plug-ins folder become plug-ins: the
// add-on is handed to the decoding library and its formats are announced to the core, so the
// file manager and the decoders know the extensions. The MIDI add-on also loads a SoundFont for
// every MIDI stream made later ("SoundFont" of section "MIDI", default the first "*.sf2" of the
// plug-ins folder).
//
// Threading: main thread only, as every plug-in.

#include "platform/bass/addons/bass_midi.h"
#include "shared/core/ZOLV.Plugins.Wrapped.h"

#include <functional>

class TZOLVBASSPlugin : public TZOLVCustomWrappedPlugin {
    ZOLV_CLASS(TZOLVBASSPlugin, TZOLVCustomWrappedPlugin)
public:
    TZOLVBASSPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVBASSPlugin() override;

    // Exports "BASSplugin" and is no MIDI add-on.
    static bool IsSupported(HMODULE module);

    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_DECODER; }
    // Registers a file format per format of the add-on.
    HRESULT Initialize(IZOLVCore* core) noexcept override;

    // 0 when the decoding library refused the add-on.
    HPLUGIN PluginHandle() const { return pluginHandle_; }

private:
    HPLUGIN pluginHandle_ = 0;
};

class TZOLVBASSMIDIPlugin : public TZOLVBASSPlugin, public IZOLVExternalSettingsDialog {
    ZOLV_CLASS(TZOLVBASSMIDIPlugin, TZOLVBASSPlugin)
    ZOLV_INTERFACES(TZOLVBASSPlugin, IZOLVExternalSettingsDialog)
public:
    TZOLVBASSMIDIPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVBASSMIDIPlugin() override;

    // Exports "BASSplugin" and the four SoundFont functions.
    static bool IsSupported(HMODULE module);

    void Finalize() noexcept override;
    // Runs the settings window modally (S_OK when confirmed, S_FALSE when not); E_NOTIMPL while
    // no window procedure is set.
    HRESULT ShowDialog(uintptr_t parentWindow) noexcept override;

    // Nothing when the name is the current one (ignoring case); else frees the loaded font,
    // opens the new one as the default of later MIDI streams and saves the setting, whether or
    // not the font could be opened.
    void SetSoundFont(const UnicodeString& name);
    const UnicodeString& SoundFontName() const { return soundFontName_; }
    HSOUNDFONT FontHandle() const { return font_.font; }

    // A file name or a mask: relative names are taken in the plug-ins folder. The first file the
    // mask matches (its folder part kept as given), else the name unchanged.
    static UnicodeString ResolveName(const UnicodeString& name);
    // The name as a file to open: relative names below the plug-ins folder.
    static UnicodeString FullFontFileName(const UnicodeString& name);
    // The font's name and description (comment, two line breaks when there is one, rights
    // notice); false when it cannot be opened.
    bool GetFontInfo(const UnicodeString& name, UnicodeString& fontName, UnicodeString& description);

private:
    void FreeFont();

    decltype(&BASS_MIDI_FontFree) fontFree_ = nullptr;
    decltype(&BASS_MIDI_FontInit) fontInit_ = nullptr;
    decltype(&BASS_MIDI_FontGetInfo) fontGetInfo_ = nullptr;
    decltype(&BASS_MIDI_StreamSetFonts) streamSetFonts_ = nullptr;
    UnicodeString soundFontName_;
    bool nameSet_ = false;
    BASS_MIDI_FONT font_{0, -1, 0};
};

// The SoundFont settings window: shows it for the plug-in over the parent window, true when OK
// closed it. The window's unit (shared/sound/options) sets it when the library starts.
using TZOLVBASSMIDIPluginDialogProc = std::function<bool(TZOLVBASSMIDIPlugin* plugin, HWND parentWindow)>;
TZOLVBASSMIDIPluginDialogProc& BASSMIDIPluginDialogProc();

// The state of the SoundFont settings window (its controls wait for the class library):
// the texts it shows, the file chosen with "..." and what OK does.
class TZOLVBASSMIDIPluginSettingsDialog {
public:
    explicit TZOLVBASSMIDIPluginSettingsDialog(TZOLVBASSMIDIPlugin* plugin);

    static UnicodeString Caption() { return u"BASS MIDI: Settings"; }
    // Message 54 with the masks.
    static UnicodeString CategoryCaption();
    static UnicodeString FileDialogFilter() { return u"Sound Fonts (*.sf2;*.sfz)|"; }

    // The folder the file dialog starts in: the edit text's folder, else the plug-ins folder.
    UnicodeString FileDialogFolder() const;
    // A file chosen with "...": relative to the plug-ins folder when it lies inside it.
    void FileChosen(const UnicodeString& fileName);
    // Reads the labels from the font information.
    void Refresh();
    // OK: the edit text becomes the SoundFont.
    void Ok();

    UnicodeString EditText;
    UnicodeString FontNameLabel; // bold black, or message 111 in grey when unreadable
    bool FontNameGrey = false;
    UnicodeString FileNameLabel; // also its hint
    UnicodeString DescriptionLabel;

private:
    TZOLVBASSMIDIPlugin* plugin_;
};
