/*
 * Keeps named sets of equalizer gains, finds them by name, by gains or by a track's tags and file
 * name, and stores each as an ini section. Files and the built-in resource both load through
 * LoadFromIni, which replaces the whole list. The conversion helper reads another form, packed
 * binary records held in ini values, and fills the library through AddOrUpdate. Gains read from
 * either form pass through SaneGain, while gains handed to SetBands are taken unchanged.
 */
#include "player/app/services/ZOLV.EqualizerPresets.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
UnicodeString BandKey(Integer index) {
    return u"Band" + IntToStr(index);
}

// A stored gain as the equalizer may take it: the equalizer takes a preset's bands as they are,
// and a text such as "nan" or "1e300" would turn the sound into silence or noise. Not a number
// reads as 0 (like a missing key); the rest is held to the range of the equalizer's sliders.
double SaneGain(double gain) {
    // Has to come before the clamp, which cannot catch NaN because it compares false with both
    // limits. Infinity ends as 0 here too, while a finite 1e300 ends at the limit.
    if (!std::isfinite(gain)) return 0;
    constexpr double limit = TJEBCustomEqualizer::MaxGain;
    return std::clamp(gain, -limit, limit);
}
} // namespace

// --- TZOLVEqualizerPreset ------------------------------------------------------------------

void TZOLVEqualizerPreset::Assign(const TZOLVEqualizerPreset* source) {
    // Copies the gains only; the preset keeps its own name.
    if (source != nullptr) SetBands(source->bands_);
}

void TZOLVEqualizerPreset::SetBands(const TZOLVEqualizerBands& bands) {
    std::memcpy(bands_, bands, sizeof bands_);
}

bool TZOLVEqualizerPreset::CompareBands(const TZOLVEqualizerBands& bands) const {
    // Compares bytes, not values, so gains match only when identical to the last bit; 0.0 and -0.0
    // count as different.
    return std::memcmp(bands_, bands, sizeof bands_) == 0;
}

// The preset's name is the section to read, so it must be set first. A missing band reads as 0.
void TZOLVEqualizerPreset::LoadFromIni(TVUXIniFile* ini) {
    for (Integer i = 0; i < BandCount; ++i)
        bands_[i] = SaneGain(ini->ReadFloat(name_, BandKey(i), 0));
}

void TZOLVEqualizerPreset::SaveToIni(TVUXIniFile* ini) const {
    // Keys left in the section by an earlier save must not survive beside the new ones.
    ini->ClearSection(name_);
    ini->WriteInteger(name_, u"Version", Version);
    for (Integer i = 0; i < BandCount; ++i)
        ini->WriteFloat(name_, BandKey(i), bands_[i]);
}

bool TZOLVEqualizerPreset::LoadSection(TVUXIniFile* ini, const UnicodeString& section) {
    // A section without the key reads as -1 and is refused like one of another version; name and
    // gains then stay as they were.
    if (ini->ReadInteger(section, u"Version", -1) != Version) return false;
    name_ = section;
    LoadFromIni(ini);
    return true;
}

// --- TZOLVEqualizerPresetsLibrary ----------------------------------------------------------

TZOLVEqualizerPreset* TZOLVEqualizerPresetsLibrary::Add() {
    // Each preset is allocated on its own, so pointers handed out earlier stay valid when the
    // vector grows.
    items_.push_back(std::make_unique<TZOLVEqualizerPreset>());
    return items_.back().get();
}

TZOLVEqualizerPreset* TZOLVEqualizerPresetsLibrary::AddOrUpdate(const UnicodeString& name,
                                                                const TZOLVEqualizerBands& bands) {
    TZOLVEqualizerPreset* preset = nullptr;
    // The name is matched without case and an existing preset keeps its spelling: updating "rock"
    // changes the gains of "Rock" and leaves it named "Rock".
    if (!FindByName(name, preset)) {
        preset = Add();
        preset->SetName(name);
    }
    preset->SetBands(bands);
    return preset;
}

// The search runs in list order, so the earliest preset wins when several match. A miss sets the
// result to nil.
template <class Match>
bool TZOLVEqualizerPresetsLibrary::Find(Match match, TZOLVEqualizerPreset*& preset) const {
    for (const auto& item : items_)
        if (match(*item)) {
            preset = item.get();
            return true;
        }
    preset = nullptr;
    return false;
}

bool TZOLVEqualizerPresetsLibrary::FindByName(const UnicodeString& name,
                                              TZOLVEqualizerPreset*& preset) const {
    return Find([&](const TZOLVEqualizerPreset& p) { return rtl::SameText(p.Name(), name); }, preset);
}

bool TZOLVEqualizerPresetsLibrary::FindByBands(const TZOLVEqualizerBands& bands,
                                               TZOLVEqualizerPreset*& preset) const {
    return Find([&](const TZOLVEqualizerPreset& p) { return p.CompareBands(bands); }, preset);
}

UnicodeString TZOLVEqualizerPresetsLibrary::GetNameByBands(const TZOLVEqualizerBands& bands) const {
    TZOLVEqualizerPreset* preset = nullptr;
    // An empty result can mean no match or a matching preset that has no name.
    return FindByBands(bands, preset) ? preset->Name() : UnicodeString();
}

UnicodeString TZOLVEqualizerPresetsLibrary::DefaultPresetForGenre(Integer genreIndex) {
    struct TRange {
        Integer first, last;
        const char16_t* preset;
    };
    static constexpr TRange table[] = {
        {32, 32, u"Classic"},     {75, 76, u"Classic"},   {103, 103, u"Classic"},   {105, 106, u"Classic"},
        {0, 0, u"Jazz"},          {8, 8, u"Jazz"},        {29, 30, u"Jazz"},        {74, 74, u"Jazz"},
        {77, 77, u"Jazz"},        {80, 82, u"Jazz"},      {43, 43, u"Soft Rock"},   {73, 73, u"Soft Rock"},
        {78, 78, u"Soft Rock"},   {94, 95, u"Soft Rock"}, {121, 121, u"Soft Rock"}, {134, 134, u"Soft Rock"},
        {141, 141, u"Soft Rock"}, {1, 1, u"Rock"},        {9, 9, u"Rock"},          {17, 17, u"Rock"},
        {20, 20, u"Rock"},        {22, 22, u"Rock"},      {40, 40, u"Rock"},        {47, 50, u"Rock"},
        {56, 56, u"Rock"},        {79, 79, u"Rock"},      {91, 93, u"Rock"},        {137, 138, u"Rock"},
        {144, 144, u"Rock"},      {2, 2, u"Live"},        {19, 19, u"Live"},        {42, 42, u"Live"},
        {44, 45, u"Live"},        {3, 5, u"Dance"},       {18, 18, u"Dance"},       {25, 25, u"Dance"},
        {31, 31, u"Dance"},       {33, 33, u"Dance"},     {51, 55, u"Dance"},       {112, 114, u"Dance"},
        {124, 129, u"Dance"},     {7, 7, u"Full Bass"},   {14, 15, u"Full Bass"},   {27, 27, u"Full Bass"},
        {41, 41, u"Full Bass"},   {59, 59, u"Full Bass"}, {61, 61, u"Full Bass"},   {119, 119, u"Full Bass"},
        {136, 136, u"Full Bass"}, {13, 13, u"Pop"},       {46, 46, u"Pop"},         {60, 60, u"Pop"},
        {62, 72, u"Pop"},         {132, 132, u"Pop"},     {145, 147, u"Pop"},
    };
    // Both ends of a range are included and no two ranges overlap, so their order does not matter.
    // Genre 81 lies in 80 to 82 and gives "Jazz"; genre 6 lies in none and gives an empty name.
    for (const TRange& r : table)
        if (genreIndex >= r.first && genreIndex <= r.last) return r.preset;
    return UnicodeString();
}

bool TZOLVEqualizerPresetsLibrary::FindForFileInfo(TNUQCustomFileInfo* info,
                                                   TZOLVEqualizerPreset*& preset) const {
    // The lambda below skips FindByName for an empty text, which would otherwise leave the
    // caller's old pointer in place.
    preset = nullptr;
    if (info == nullptr) return false;
    // An empty text would find a preset that was never named.
    auto find = [&](const UnicodeString& name) { return !name.empty() && FindByName(name, preset); };
    // The order sets the priority: a preset named after the genre itself beats one named after the
    // album, then comes the file name, and the general preset mapped from the genre is the last
    // resort.
    if (find(info->GetGenre()) || find(info->GetAlbum())) return true;
    if (find(FileNameKey(info->GetFileName()))) return true;
    return find(DefaultPresetForGenre(TagsGetGenreID(info->GetGenre())));
}

UnicodeString TZOLVEqualizerPresetsLibrary::FileNameKey(const UnicodeString& fileName) {
    // A part inside a container gets a key of both names, such as "set.zip:a.mp3", while a plain
    // "a.mp3" in some folder gives "a". The folder is dropped, so files of the same name in
    // different folders share a key.
    UnicodeString container, part;
    return TZOLVFileURI::Parse(fileName, container, part) ? WideExtractFileName(container) + u":" + part
                                                          : WideExtractFileNameWithoutExt(fileName);
}

void TZOLVEqualizerPresetsLibrary::Delete(Integer index) {
    // Erasing frees the preset, so a pointer to it from GetItem or a finder must not be used
    // afterwards.
    if (index >= 0 && index < GetCount()) items_.erase(items_.begin() + index);
}

TZOLVEqualizerPreset* TZOLVEqualizerPresetsLibrary::GetItem(Integer index) const {
    return index >= 0 && index < GetCount() ? items_[std::size_t(index)].get() : nullptr;
}

void TZOLVEqualizerPresetsLibrary::LoadDefaults() {
    TVUXIniFile ini;
    ini.LoadFromResources(rtl::MainInstance(), DefaultsResource, u"DATA");
    LoadFromIni(&ini);
}

void TZOLVEqualizerPresetsLibrary::LoadFromFile(const UnicodeString& fileName) {
    TVUXIniFile ini(fileName, false);
    LoadFromIni(&ini);
}

bool TZOLVEqualizerPresetsLibrary::SaveToFile(const UnicodeString& fileName) const {
    // The content is built from an empty ini, not from what the file holds now.
    TVUXIniFile ini;
    SaveToIni(&ini);
    return ini.SaveToFile(fileName, stUnicode);
}

void TZOLVEqualizerPresetsLibrary::LoadFromIni(TVUXIniFile* ini) {
    Clear();
    for (Integer i = 0; i < ini->GetSectionCount(); ++i) {
        // Built outside the list, so a refused section leaves no half-filled preset behind.
        auto preset = std::make_unique<TZOLVEqualizerPreset>();
        if (preset->LoadSection(ini, ini->GetSectionName(i))) items_.push_back(std::move(preset));
    }
}

void TZOLVEqualizerPresetsLibrary::SaveToIni(TVUXIniFile* ini) const {
    // Drops every section, so the ini must not be one that also carries other settings.
    ini->Clear();
    // Presets of equal name share one section, and the later one clears what the earlier wrote.
    for (const auto& item : items_)
        item->SaveToIni(ini);
}

// --- TZOLVEqualizerPresetConversionHelper --------------------------------------------------

bool TZOLVEqualizerPresetConversionHelper::ReadPreset(TZOLVEqualizerPreset* preset, TVUXIniFile* ini,
                                                      bool takeName, const UnicodeString& key,
                                                      const UnicodeString& section) {
    TMemoryStream stream;
    if (!ini->ReadStream(section, key, &stream)) return false;
    // The record is a byte that must be 1, a two-byte character count, the name in two-byte
    // characters and then one four-byte float per band, all low byte first. With a name of 4
    // characters the gains start at offset 3 + 8 = 11.
    const auto* data = static_cast<const Byte*>(stream.Memory());
    const std::size_t size = std::size_t(stream.Size());
    constexpr std::size_t gainsSize = TZOLVEqualizerPreset::BandCount * 4;
    if (size < 3 || data[0] != 1) return false;
    const std::size_t chars = std::size_t(data[1]) | (std::size_t(data[2]) << 8);
    // The sizes are unsigned, so the order matters: size is at least 3 by now, and the second
    // subtraction runs only once the name is known to fit. Extra bytes at the end are ignored.
    if (size - 3 < 2 * chars || size - 3 - 2 * chars < gainsSize) return false;
    UnicodeString name(chars, u'\0');
    for (std::size_t i = 0; i < chars; ++i)
        name[i] = char16_t(data[3 + 2 * i] | (data[4 + 2 * i] << 8));
    const Byte* gains = data + 3 + 2 * chars;
    TZOLVEqualizerBands bands;
    for (Integer i = 0; i < TZOLVEqualizerPreset::BandCount; ++i) {
        // The gains start at an odd offset, so they are put together byte by byte instead of being
        // read through a float pointer. The bytes 00 00 C0 40 become 0x40C00000, which is 6.0.
        const uint32_t bits = uint32_t(gains[4 * i]) | (uint32_t(gains[4 * i + 1]) << 8) |
                              (uint32_t(gains[4 * i + 2]) << 16) | (uint32_t(gains[4 * i + 3]) << 24);
        float gain;
        std::memcpy(&gain, &bits, sizeof gain);
        bands[i] = SaneGain(gain);
    }
    // The preset is touched only after the whole record has been decoded, so a false result leaves
    // it unchanged.
    preset->SetBands(bands);
    if (takeName) preset->SetName(name);
    return true;
}

void TZOLVEqualizerPresetConversionHelper::ReadLibrary(TZOLVEqualizerPresetsLibrary* library,
                                                       TVUXIniFile* ini, const UnicodeString& section) {
    library->Clear();
    TVUXStringList keys;
    ini->ReadKeys(section, &keys);
    for (Integer i = 0; i < keys.GetCount(); ++i) {
        // The preset is named by the record, not by the ini key. When two records carry the same
        // name, the later one's gains replace the earlier's, and records that cannot be read are
        // skipped.
        TZOLVEqualizerPreset scratch;
        if (ReadPreset(&scratch, ini, true, keys.GetString(i), section))
            library->AddOrUpdate(scratch.Name(), scratch.Bands());
    }
}
