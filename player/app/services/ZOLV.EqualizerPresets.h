#pragma once
// Named 18-band equalizer settings: the library of presets the user applies by hand or the
// player chooses for each new track, kept in "EQPresetsLibrary.ini" in the profile folder (one
// section per preset: "Version"=2 and "Band0".."Band17" in dB), a default set carried by the
// program as the INI resource "DEFAULT-EQ-PRESETS" (type "DATA"), and the reading of the binary
// records that older versions kept in the main configuration.
//
// Threading: main thread only.

#include "runtime/foundation/VUX.Classes.h"

#include <memory>
#include <vector>

class TNUQCustomFileInfo;
class TVUXIniFile;

using TZOLVEqualizerBands = double[18];

class TZOLVEqualizerPreset {
public:
    static constexpr Integer BandCount = 18;
    static constexpr Integer Version = 2;

    explicit TZOLVEqualizerPreset(const UnicodeString& name = UnicodeString()) : name_(name) {}

    // Compared ignoring case; the INI section of the preset.
    const UnicodeString& Name() const { return name_; }
    void SetName(const UnicodeString& name) { name_ = name; }
    const TZOLVEqualizerBands& Bands() const { return bands_; }
    TZOLVEqualizerBands& Bands() { return bands_; }

    // The bands, not the name; nil copies nothing.
    void Assign(const TZOLVEqualizerPreset* source);
    void SetBands(const TZOLVEqualizerBands& bands);
    // The 144 bytes of the bands compared as they are.
    bool CompareBands(const TZOLVEqualizerBands& bands) const;

    // "Band0".."Band17" of the section named like the preset; a missing key, or one that is no
    // number, reads as 0, and a gain beyond the equalizer's range is held to it.
    void LoadFromIni(TVUXIniFile* ini);
    // Replaces the section named like the preset.
    void SaveToIni(TVUXIniFile* ini) const;
    // Takes the section's name and bands when its "Version" is 2.
    bool LoadSection(TVUXIniFile* ini, const UnicodeString& section);

private:
    UnicodeString name_;
    TZOLVEqualizerBands bands_ = {};
};

class TZOLVEqualizerPresetsLibrary {
public:
    static constexpr const char16_t* FileName = u"EQPresetsLibrary.ini";
    static constexpr const char16_t* DefaultsResource = u"DEFAULT-EQ-PRESETS";

    // A new preset at the end: no name, 0 dB on every band.
    TZOLVEqualizerPreset* Add();
    // The preset of that name (ignoring case) takes the bands; one is appended when none has it.
    TZOLVEqualizerPreset* AddOrUpdate(const UnicodeString& name, const TZOLVEqualizerBands& bands);
    bool FindByName(const UnicodeString& name, TZOLVEqualizerPreset*& preset) const;
    // The first in list order whose bands equal these bit for bit.
    bool FindByBands(const TZOLVEqualizerBands& bands, TZOLVEqualizerPreset*& preset) const;
    UnicodeString GetNameByBands(const TZOLVEqualizerBands& bands) const;
    // The preset for a track: its genre, its album, its file name (a container's track as
    // "container.ext:part", a plain file without folder and extension), then a default preset
    // for the genre's place in the tag library's genre list.
    bool FindForFileInfo(TNUQCustomFileInfo* info, TZOLVEqualizerPreset*& preset) const;
    // The name a file's own preset has: "container.ext:part" for a track of a container, else
    // the file name without folder and extension.
    static UnicodeString FileNameKey(const UnicodeString& fileName);

    void Clear() { items_.clear(); }
    void Delete(Integer index);
    TZOLVEqualizerPreset* GetItem(Integer index) const;
    Integer GetCount() const { return Integer(items_.size()); }

    // The program's own default set; raises the resource error when the program lacks it.
    void LoadDefaults();
    // A missing or unreadable file gives an empty library.
    void LoadFromFile(const UnicodeString& fileName);
    // Rewrites the whole file (atomically); false when it could not be written.
    bool SaveToFile(const UnicodeString& fileName) const;
    // Every section in file order that is a preset of this version.
    void LoadFromIni(TVUXIniFile* ini);
    // Empties the INI object, then writes every preset in list order.
    void SaveToIni(TVUXIniFile* ini) const;

    // The default preset name for a genre's index in the tag library's list; empty for none.
    static UnicodeString DefaultPresetForGenre(Integer genreIndex);

private:
    // The first preset in list order that matches.
    template <class Match> bool Find(Match match, TZOLVEqualizerPreset*& preset) const;

    std::vector<std::unique_ptr<TZOLVEqualizerPreset>> items_;
};

// Presets as older versions stored them: hexadecimal text of a record (version byte 1, a 16-bit
// count of UTF-16 name characters, the name, 18 little-endian 32-bit floats).
class TZOLVEqualizerPresetConversionHelper {
public:
    TZOLVEqualizerPresetConversionHelper() = delete;

    // False (and the preset unchanged) for a record that is short or of another version; gains
    // are mended as the INI form's are.
    static bool ReadPreset(TZOLVEqualizerPreset* preset, TVUXIniFile* ini, bool takeName,
                           const UnicodeString& key, const UnicodeString& section);
    // Clears the library, then adds each accepted record of the section in key order.
    static void ReadLibrary(TZOLVEqualizerPresetsLibrary* library, TVUXIniFile* ini,
                            const UnicodeString& section);
};
