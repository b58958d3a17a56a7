/*
 * Converts skins of an older ini-and-layout format into a schema document plus one layout per
 * form. Convert loads Main.ini into memory and drops it from the skin; the later steps read their
 * settings from that copy, while pictures are renamed or redrawn among the skin's files. The
 * general schema is built first and the layouts follow, because the first step still reads an old
 * layout that the second replaces. The layout pass walks the old item tree, and each container
 * takes over the controls that name it as parent. A table, followed through clones and custom
 * objects, decides what each control becomes and what it is linked to.
 */
#include "shared/skins/converters/RUK.Skins.Converters.h"

#include "platform/rtl/Component.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/base/RUK.Schema.h"

#include <algorithm>
#include <array>
#include <cmath>

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v2Converter)

namespace {

// One row of the control table. The strings are literals, and an empty one means that the
// attribute or property is left out of the result.
struct TControlRow {
    // The old element name, compared as a whole and without case. A suffix such as ";4" belongs to
    // the key, so "ClassDigitsLabel;4" and "ClassDigitsLabel;5" are separate rows.
    const char16_t* Element;
    // Usually the final class. "Slider" and "Gauge" are starting points: ConvertControl picks a
    // concrete slider class from the orientation, and the gauge's source and pins from the
    // element's settings.
    const char16_t* ClassName;
    // The object the control is linked to. It may come without pins, and the link is then written
    // with its source alone.
    const char16_t* Source;
    const char16_t* SourcePin;
    const char16_t* TargetPin;
    const char16_t* PopupMenu;
};

// Searched from the top, and the first match wins. A name that is not here may still resolve
// through the skin's own Clones and CustomObjects sections, which lead back to a row of this
// table.
const TControlRow controlTable[] = {
    {u"ACBtn", u"Button", u"acUtilsAudioConverter", u"", u"", u""},
    {u"AddBtn", u"Button", u"", u"", u"", u"pmAdd"},
    {u"DelBtn", u"Button", u"", u"", u"", u"pmDelete"},
    {u"btnPlaylistsListMenu", u"Button", u"", u"", u"", u"pmPlaylistList"},
    {u"LiB", u"Button", u"", u"", u"", u"pmEqualizer"},
    {u"MenuBtn", u"Button", u"", u"", u"", u"pmMainMenu"},
    {u"MiscBtn", u"Button", u"", u"", u"", u"pmMisc"},
    {u"PlsManBtn", u"Button", u"", u"", u"", u"pmManagePlaylist"},
    {u"PlsMenu", u"Button", u"", u"", u"", u"pmMainMenu"},
    {u"PlsOpt", u"Button", u"", u"", u"", u"pmQuickOptions"},
    {u"SortBtn", u"Button", u"", u"", u"", u"pmSorting"},
    {u"Utils", u"Button", u"", u"", u"", u"pmUtilities"},
    {u"ZOLVOptions", u"Button", u"acOptions", u"", u"", u""},
    {u"Bookmarks", u"Button", u"prvBookmarks", u"", u"", u""},
    {u"btnABRepeat", u"Button", u"acPlayerRepeatPartAB", u"", u"", u""},
    {u"CloseBtn", u"Button", u"acMainExit", u"", u"", u""},
    {u"DSPBtn", u"Button", u"acMainDSPManager", u"", u"", u""},
    {u"DSPCfg", u"Button", u"DSPPluginInfo", u"Action", u"Action", u""},
    {u"EQBtn", u"Button", u"EqualizerFrame", u"Visible", u"Action", u"pmEqualizer"},
    {u"FileCopy", u"Button", u"acPlayableFileCopyFileToClipboard", u"", u"", u""},
    {u"FileInfo", u"Button", u"acPlayableFileShowFileInfo", u"", u"", u""},
    {u"FindBtn", u"Button", u"acSearchAdvanced", u"", u"", u""},
    {u"HelpBtn", u"Button", u"acHelp", u"", u"", u""},
    {u"HideBtn", u"Button", u"EqualizerFrame", u"Visible", u"Action", u""},
    {u"NextBtn", u"Button", u"acPlayerNextTrack", u"", u"", u""},
    {u"NextPLS", u"Button", u"acPlaylistNext", u"", u"", u""},
    {u"OpenBtn", u"Button", u"acMainOpenFiles", u"", u"", u""},
    {u"PauseBtn", u"Button", u"acPlayerPause", u"", u"", u""},
    {u"PlayBtn", u"Button", u"acPlayerPlay", u"", u"", u""},
    {u"PlaylistScroll_down", u"Button", u"", u"", u"", u""},
    {u"PlaylistScroll_up", u"Button", u"", u"", u"", u""},
    {u"PlayPauseBtn", u"Button", u"acPlayerPlayPause", u"", u"", u""},
    {u"PlsBtn", u"Button", u"PlaylistFrame", u"Visible", u"Action", u"pmQuickOptions"},
    {u"PlsClose", u"Button", u"PlaylistFrame", u"Visible", u"Action", u""},
    {u"PrevBtn", u"Button", u"acPlayerPrevTrack", u"", u"", u""},
    {u"PrevPLS", u"Button", u"acPlaylistPrev", u"", u"", u""},
    {u"QuickSearchBtn", u"Button", u"acSearchQuick", u"", u"", u""},
    {u"SleepBtn", u"Button", u"acOptionShutdown", u"", u"", u""},
    {u"StopBtn", u"Button", u"acPlayerStop", u"", u"", u""},
    {u"TagEdit", u"Button", u"acPlaylistFocusedItemShowQTE", u"", u"", u""},
    {u"TagEditBtn", u"Button", u"acUtilsTagEditor", u"", u"", u""},
    {u"TCN", u"Button", u"PlaylistTabs", u"ScrollUp", u"Action", u""},
    {u"TCP", u"Button", u"PlaylistTabs", u"ScrollDown", u"Action", u""},
    {u"ToTrayBtn", u"Button", u"ZOLVMainForm", u"Minimize", u"Action", u""},
    {u"TrayCPY", u"Button", u"acPlayableFileCopyFileToClipboard", u"", u"", u""},
    {u"TrayRoll", u"Button", u"TrayControl", u"RestoreFromTray", u"Action", u""},
    {u"VisNext", u"Button", u"acVisualNext", u"", u"", u""},
    {u"VisPrev", u"Button", u"acVisualPrev", u"", u"", u""},
    {u"VisualBtn", u"Button", u"prvVisual", u"ContextMenu", u"ContextMenu", u""},
    {u"CapRadio", u"Switch", u"acPlayerRadioCapture", u"", u"", u""},
    {u"EQSwitch", u"Switch", u"acEqualizerSwitch", u"", u"", u""},
    {u"MuteBtn", u"Switch", u"acPlayerVolumeMute", u"", u"", u""},
    {u"Repeat_", u"Switch", u"acPlayerRepeat", u"", u"", u""},
    {u"Shuffle", u"Switch", u"acPlayerShuffle", u"", u"", u""},
    {u"StayOnTop", u"Switch", u"acMainStayOnTop", u"", u"", u""},
    {u"TrayDHFI", u"Switch", u"TrayControl", u"PinChildren", u"Action", u""},
    {u"TraySot", u"Switch", u"TrayControl", u"StayOnTop", u"Action", u""},
    {u"BalanceSlider", u"Slider", u"prvBalance", u"Action", u"Action", u""},
    {u"Chorus", u"Slider", u"prvChorus", u"Action", u"Action", u""},
    {u"Echo", u"Slider", u"prvEcho", u"Action", u"Action", u""},
    {u"Flanger", u"Slider", u"prvFlanger", u"Action", u"Action", u""},
    {u"PitchSlider", u"Slider", u"prvPitch", u"Action", u"Action", u""},
    {u"Reverb", u"Slider", u"prvReverb", u"Action", u"Action", u""},
    {u"ClassSeekBar", u"Slider", u"prvPlayerState", u"Action", u"Action", u"pmJump"},
    {u"SpeedSlider", u"Slider", u"prvSpeed", u"Action", u"Action", u""},
    {u"TempoSlider", u"Slider", u"prvTempo", u"Action", u"Action", u""},
    {u"VolumeBar", u"Slider", u"prvVolume", u"Action", u"Action", u""},
    {u"ClassDigitsLabel;1", u"TimeDisplay", u"prvSleepTime", u"Time", u"DisplayValue", u""},
    {u"SleepTime", u"TimeDisplay", u"prvSleepTime", u"Time", u"DisplayValue", u""},
    {u"ClassDigitsLabel;7", u"TimeDisplay", u"prvSystemTime", u"Time", u"DisplayValue", u""},
    {u"ClassDigitsLabel;4", u"TimeDisplay", u"prvPlayerState", u"TrackPosition", u"DisplayValue", u""},
    {u"ClassDigitsLabel;5", u"DigitsDisplay", u"prvPlayingFileInfo", u"BitRate", u"DisplayValue", u""},
    {u"ClassDigitsLabel;6", u"DigitsDisplay", u"prvPlayingFileInfo", u"SampleRate", u"DisplayValue", u""},
    {u"ClassDigitsLabel;2", u"DigitsDisplay", u"prvPlayerState", u"State", u"DisplayValue", u""},
    {u"ClassDigitsLabel;3", u"DigitsDisplay", u"prvPlayingFileInfo", u"Source", u"DisplayValue", u""},
    {u"ClassCoverArt", u"CoverArtDisplay", u"prvPlayingFileInfo", u"CoverArt", u"DisplayValue", u""},
    {u"ClassRating", u"Rating", u"prvPlayingFileInfo", u"Mark", u"DisplayValue", u""},
    {u"ClassLevelGauge", u"Gauge", u"", u"", u"", u"pmDisplay"},
    {u"TrayLC", u"Gauge", u"prvVisual", u"LevelL", u"DisplayValue", u"pmDisplay"},
    {u"TrayRC", u"Gauge", u"prvVisual", u"LevelR", u"DisplayValue", u"pmDisplay"},
    {u"ClassAnimator", u"Animator", u"", u"", u"", u"pmDisplay"},
    {u"PlaylistBox", u"PlaylistBox", u"", u"", u"", u"pmPlaylistTabs"},
    {u"Infobar", u"RunningLine", u"", u"", u"", u""},
    {u"TrayRS", u"RunningLine", u"", u"", u"", u""},
    {u"ClassTextLabel", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;0", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;1", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;2", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;3", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;4", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"ClassTextLabel;5", u"TextDisplay", u"prvPlayingFileInfo", u"FileInfo", u"DisplayValue", u""},
    {u"CountLabel", u"TextDisplay", u"Playlist", u"Count", u"DisplayValue", u""},
    {u"DSPBox", u"TextDisplay", u"DSPPluginInfo", u"Info", u"DisplayValue", u""},
    {u"LengthLabel", u"TextDisplay", u"Playlist", u"Duration", u"DisplayValue", u""},
    {u"SizeLabel", u"TextDisplay", u"Playlist", u"Size", u"DisplayValue", u""},
    {u"ZOLVSlider1", u"Slider", u"prvEqualizer", u"Band1", u"Action", u""},
    {u"ZOLVSlider2", u"Slider", u"prvEqualizer", u"Band2", u"Action", u""},
    {u"ZOLVSlider3", u"Slider", u"prvEqualizer", u"Band3", u"Action", u""},
    {u"ZOLVSlider4", u"Slider", u"prvEqualizer", u"Band4", u"Action", u""},
    {u"ZOLVSlider5", u"Slider", u"prvEqualizer", u"Band5", u"Action", u""},
    {u"ZOLVSlider6", u"Slider", u"prvEqualizer", u"Band6", u"Action", u""},
    {u"ZOLVSlider7", u"Slider", u"prvEqualizer", u"Band7", u"Action", u""},
    {u"ZOLVSlider8", u"Slider", u"prvEqualizer", u"Band8", u"Action", u""},
    {u"ZOLVSlider9", u"Slider", u"prvEqualizer", u"Band9", u"Action", u""},
    {u"ZOLVSlider10", u"Slider", u"prvEqualizer", u"Band10", u"Action", u""},
    {u"ZOLVSlider11", u"Slider", u"prvEqualizer", u"Band11", u"Action", u""},
    {u"ZOLVSlider12", u"Slider", u"prvEqualizer", u"Band12", u"Action", u""},
    {u"ZOLVSlider13", u"Slider", u"prvEqualizer", u"Band13", u"Action", u""},
    {u"ZOLVSlider14", u"Slider", u"prvEqualizer", u"Band14", u"Action", u""},
    {u"ZOLVSlider15", u"Slider", u"prvEqualizer", u"Band15", u"Action", u""},
    {u"ZOLVSlider16", u"Slider", u"prvEqualizer", u"Band16", u"Action", u""},
    {u"ZOLVSlider17", u"Slider", u"prvEqualizer", u"Band17", u"Action", u""},
    {u"ZOLVSlider18", u"Slider", u"prvEqualizer", u"Band18", u"Action", u""},
    {u"PreAmp", u"Slider", u"prvEqualizer", u"Preamp", u"Action", u""},
    {u"ZOLVEQDisplay", u"EqualizerDisplay", u"prvEqualizer", u"Curve", u"Action", u""},
    {u"QFIClose", u"Button", u"prvQFI", u"ActionClose", u"Action", u""},
    {u"QFICopyFile", u"Button", u"prvQFI", u"ActionCopyFile", u"Action", u""},
    {u"QFICopyFileInfo", u"Button", u"prvQFI", u"ActionCopyInfo", u"Action", u""},
    {u"QFIEditTags", u"Button", u"prvQFI", u"ActionEditInfo", u"Action", u""},
    {u"QFICover", u"CoverArtDisplay", u"prvQFI", u"CoverArt", u"DisplayValue", u""},
    {u"QFIRating", u"Rating", u"prvQFI", u"Mark", u"DisplayValue", u""},
    {u"QFIAlbum", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFIArtist", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFIDuration", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFIFileInfo", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFIFileName", u"TextDisplay", u"prvQFI", u"FileName", u"DisplayValue", u""},
    {u"QFIGenre", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFITitle", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"QFIYear", u"TextDisplay", u"prvQFI", u"FileInfo", u"DisplayValue", u""},
    {u"ClassSpectrum", u"SpectrumDisplay", u"prvVisual", u"", u"", u"pmDisplay"},
    {u"Spectrum", u"SpectrumDisplay", u"prvVisual", u"", u"", u"pmDisplay"},
    {u"MultiDisplay", u"VisualDisplay", u"prvVisual", u"DisplayValue", u"DisplayValue", u"pmDisplay"},
};

// Clones and custom objects may name each other; a chain longer than this is a loop.
constexpr Integer maxLookupDepth = 32;

UnicodeString Str(const char16_t* s) {
    return UnicodeString(s);
}

// Adds a link under the Bindings property, which is created on first use, so several calls for one
// control collect in a single node. Empty pins and an empty expression are left out and not
// written as empty attributes.
TVUXXMLNode* AddLink(TVUXXMLNode* properties, const UnicodeString& source, const UnicodeString& sourcePin,
                     const UnicodeString& targetPin, const UnicodeString& expression = UnicodeString()) {
    TVUXXMLNode* bindings = nullptr;
    if (!SchemaFindProperty(properties, u"Bindings", bindings))
        bindings = SchemaAddProperty(properties, u"Bindings");
    TVUXXMLNode* link = bindings->Add("link");
    link->Attributes()->Add("Source", source);
    if (!expression.empty()) link->Attributes()->Add("Expression", expression);
    if (!sourcePin.empty()) link->Attributes()->Add("SourcePin", sourcePin);
    if (!targetPin.empty()) link->Attributes()->Add("TargetPin", targetPin);
    return link;
}

// Returns the existing node where there is one. A layout item already has its properties when the
// tabs are built, and a plain Add would give it a second set.
TVUXXMLNode* Properties(TVUXXMLNode* node) {
    TVUXXMLNode* properties = node->FindNode("properties");
    return properties ? properties : node->Add("properties");
}

// "family,colour,height,style" with the colour and style replaced.
UnicodeString FontWith(const UnicodeString& font, const UnicodeString& color, const UnicodeString& style) {
    // Splits at each comma, keeping empty fields, replaces the second and fourth field and joins
    // the parts again. "Arial,0,11,1" with colour "255" and no style gives "Arial,255,11,1".
    std::vector<UnicodeString> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = font.find(u',', start);
        parts.push_back(
            font.substr(start, comma == UnicodeString::npos ? UnicodeString::npos : comma - start));
        if (comma == UnicodeString::npos) break;
        start = comma + 1;
    }
    // Short descriptions are padded so that fields 1 and 3 exist: "Arial" becomes "Arial,0,0,0".
    // Fields beyond the fourth are kept as they are.
    while (parts.size() < 4)
        parts.push_back(u"0");
    // An empty replacement means that the skin does not set it, and the base font's own value
    // stays.
    if (!color.empty()) parts[1] = color;
    if (!style.empty()) parts[3] = style;
    UnicodeString result;
    for (std::size_t i = 0; i < parts.size(); ++i)
        result += (i ? u"," : u"") + parts[i];
    return result;
}

// 0x00BBGGRR with alpha as 0xAARRGGBB.
Integer ColorToArgb(Integer color, Integer alpha) {
    // Red and blue change places and the alpha goes on top: 0x123456 with alpha 255 becomes
    // 0xFF563412. The work is done unsigned, so that shifting the alpha into the top bit is well
    // defined.
    const Cardinal c = static_cast<Cardinal>(color);
    const Cardinal argb = (static_cast<Cardinal>(std::clamp(alpha, 0, 255)) << 24) | ((c & 0xFF) << 16) |
                          (c & 0xFF00) | ((c >> 16) & 0xFF);
    return static_cast<Integer>(argb);
}

UnicodeString AlignmentName(Integer value) {
    static const char16_t* const names[] = {u"taLeftJustify", u"taRightJustify", u"taCenter"};
    // Numbers outside the table fall back to the nearest end: -1 gives taLeftJustify and 5 gives
    // taCenter.
    return names[std::clamp(value, 0, 2)];
}

bool HasAttribute(TVUXXMLNode* node, std::string_view name, UnicodeString& value) {
    return node->Attributes()->GetValue(name, value);
}

} // namespace

// Looks in the table alone, without following clones. The info is written only on a match, so a
// caller that gets false finds it unchanged.
bool rukFindControlInfo(const UnicodeString& element, TRUKControlInfo& info) {
    for (const TControlRow& row : controlTable)
        if (WideSameText(element, row.Element)) {
            info = {Str(row.ClassName), Str(row.Source), Str(row.SourcePin), Str(row.TargetPin),
                    Str(row.PopupMenu)};
            return true;
        }
    return false;
}

// Makes a legal component name: "Play+Btn" becomes "Play_Btn". When the result still is no
// identifier, as with an empty name or one that begins with a digit, a generated name takes its
// place and has no relation to the old one.
UnicodeString rukConverterMakeName(const UnicodeString& name) {
    static const std::u16string_view bad = u"%=:+-\\/*;,|(){}<>[].#$^&?!@\"\u201C\u201D' \r\n\t";
    UnicodeString result = name;
    // The zero character needs its own test, because the list is built from a literal that ends at
    // its first zero and so cannot contain one.
    for (char16_t& c : result)
        if (c == 0 || bad.find(c) != std::u16string_view::npos) c = u'_';
    if (!rtl::IsValidIdent(result)) result = SchemaGenerateName();
    return result;
}

// ---- 3.0 family to 350.0

bool TRUKSkinFormatTUZ3v2Converter::MovePropertyFromConfig(TVUXXMLNode* node, const UnicodeString& section,
                                                           const UnicodeString& key,
                                                           const UnicodeString& propertyName) {
    // Copies the text as it stands and leaves the key in the settings, so one key can feed several
    // properties. False means that the key is absent and nothing was added, which callers use to
    // supply a default or a substitute.
    UnicodeString value;
    if (!ini_->ReadStringEx(section, key, value)) return false;
    SchemaAddProperty(node, propertyName, value);
    return true;
}

// Moves the first of the two picture kinds that exists and reports whether there was one. Callers
// add the matching Skin property only on true, so the schema does not point at a picture the skin
// lacks.
bool TRUKSkinFormatTUZ3v2Converter::RenameImage(const UnicodeString& oldName, const UnicodeString& newName) {
    TRUKSkinFiles& files = Skin()->Files();
    for (const char16_t* ext : {u".bmp", u".vdimg"}) {
        if (!files.Exists(oldName + ext)) continue;
        // With equal names this is just a test for existence. It has to return before the removal
        // below, which would otherwise delete the very picture it was asked about.
        if (WideSameText(oldName, newName)) return true;
        // Clears a picture that already has the new name and the same extension, so that the
        // rename finds its place free.
        files.Remove(newName + ext);
        files.Rename(oldName + ext, newName + ext);
        return true;
    }
    return false;
}

TSize TRUKSkinFormatTUZ3v2Converter::GetImageFrameSize(const UnicodeString& name) const {
    // A .vdimg knows its frames, so the size of one frame is returned; a plain bitmap counts as a
    // single frame of its full size.
    if (Skin()->Files().Exists(name + u".vdimg")) {
        TVUXSkinImage image;
        Resources()->LoadImage(name, image);
        return image.GetFrameSize();
    }
    TVUXBitmap bitmap;
    Resources()->LoadBitmap(name, bitmap);
    return {bitmap.Width(), bitmap.Height()};
}

void TRUKSkinFormatTUZ3v2Converter::Convert() {
    // The skeleton comes first: the later steps look up forms, properties and the three groups by
    // name and use the nodes without a check.
    document_ = std::make_unique<TVUXXMLDocument>();
    TVUXXMLNode* root = document_->Add("skin");
    root->Add("forms");
    TVUXXMLNode* properties = root->Add("properties");
    for (const char* name : {"blur", "Menu", "Hint"})
        properties->Add(name);

    ini_ = std::make_unique<TVUXIniFile>();
    // Drops the settings on each way out, an exception included. The schema document is not
    // released here.
    struct TFree {
        TRUKSkinFormatTUZ3v2Converter* Self;
        ~TFree() { Self->ini_.reset(); }
    } free{this};
    TMemoryStream* data;
    // A skin without Main.ini goes on with empty settings, so the defaults passed to the reads
    // take effect.
    if (Skin()->Files().Find(u"Main.ini", data)) {
        ini_->LoadFromStream(data);
        // Removed only after it has been read, since the stream came from the same file list.
        Skin()->Files().Remove(u"Main.ini");
    }
    // The renames have to happen before anything else reads the settings, because the later steps
    // look up sections and files by their new names.
    ConvertConfig();
    // Read before the forms and layouts are built: it decides whether the playlist and equalizer
    // become forms of their own or parts of the main window.
    allInOne_ = ini_->ReadBool(u"FILE", u"AllInOneMode", false);
    TVUXStringList keys;
    ini_->ReadKeys(u"Parents", &keys);
    // Starts from an empty list, so that elements left unclaimed by an earlier conversion cannot
    // slip into this one.
    children_.clear();
    for (Integer i = 0; i < keys.Count(); ++i)
        children_.push_back(keys.GetString(i));
    // Must run before the layouts: placing the equalizer form reads the old EqualizerFrame.xml,
    // which ConvertLayouts then replaces with the new kind.
    ConvertSchema();
    ConvertLayouts();
    Resources()->SaveSchema(u"Schema", *document_);
    // The version is set last, so a conversion that ends in an exception does not mark the skin as
    // converted.
    Skin()->Details().Version = TargetVersion();
}

// Brings one file and one section to the names the rest of the code expects. The form settings are
// looked up by form name, hence ZOLVMainForm; the layout file keeps the name MainFrame until
// ConvertLayouts maps it.
void TRUKSkinFormatTUZ3v2Converter::ConvertConfig() {
    Skin()->Files().Rename(u"EqFrame.xml", u"EqualizerFrame.xml");
    if (ini_->ExistsSection(u"MainFrame")) ini_->RenameSection(u"MainFrame", u"ZOLVMainForm");
}

void TRUKSkinFormatTUZ3v2Converter::ConvertSchema() {
    // Any pictures of the right kind serve as the float arrows: a small filled triangle.
    for (const bool vertical : {false, true}) {
        TVUXSkinImage arrow;
        // The horizontal picture is 9 x 5 and the vertical one 5 x 9, so the base of the triangle
        // always has nine pixels and its depth is five.
        const Integer w = vertical ? 5 : 9, h = vertical ? 9 : 5;
        arrow.InitializeBitmap(w, h);
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x) {
                // The depth into the triangle is "along" and the position on its base "across";
                // each step inwards loses one pixel at both ends. Row 0 of the first picture is
                // filled from 0 to 8 and row 4 only at 4, so it points down, while the vertical
                // one narrows to the right.
                const Integer along = vertical ? x : y, across = vertical ? y : x, size = vertical ? h : w;
                const bool on = across >= along && across < size - along;
                arrow.Bits()[y * w + x] = on ? TRGBQuad{0x40, 0x40, 0x40, 0xFF} : TRGBQuad{0, 0, 0, 0};
            }
        Resources()->SaveImage(vertical ? u"FloatArrowVert" : u"FloatArrow", arrow);
    }
    TVUXXMLNode* properties = document_->GetNode(0)->FindNode("properties");
    ConvertSchemaMenu(properties->FindNode("Menu"));
    ConvertSchemaHint(properties->FindNode("Hint"));
    TVUXXMLNode* blur = properties->FindNode("blur");
    SchemaAddProperty(blur, u"Enabled", ini_->ReadBool(u"FILE", u"Blur", false));
    SchemaAddProperty(blur, u"MaskSensitivity", ini_->ReadInteger(u"FILE", u"BlurMaskSensitivity", 128));
    ConvertForms(document_->GetNode(0)->FindNode("forms"));
}

// The menu's values come from the Fonts section. Most keys are passed on only when present; the
// selected and disabled fonts and the list's selection colour are derived here.
void TRUKSkinFormatTUZ3v2Converter::ConvertSchemaMenu(TVUXXMLNode* node) {
    RenameImage(u"ImgList", u"MenuImages");
    const UnicodeString fonts = u"Fonts";
    MovePropertyFromConfig(node, fonts, u"MenuFont", u"Font");
    // The colour of a menu bar on the desktop the skins were made for.
    if (!MovePropertyFromConfig(node, fonts, u"BorderColor", u"ColorBorder1"))
        SchemaAddProperty(node, u"ColorBorder", Integer(0xF0F0F0));
    if (!MovePropertyFromConfig(node, fonts, u"BorderColor2", u"ColorBorder2"))
        SchemaAddProperty(node, u"ColorBorder2", Integer(0xFFFFFF));
    SchemaAddProperty(node, u"Texture", u"Menu");
    UnicodeString font;
    // Both state fonts start from the menu font and change only colour and style. The keys are
    // "MenuFont_Sel" and "MenuFont_SelStyle" for the selected state, and the same with "Disabled".
    // Without a menu font there is nothing to start from, and neither property is written.
    if (ini_->ReadStringEx(fonts, u"MenuFont", font))
        for (const char16_t* state : {u"Sel", u"Disabled"}) {
            const UnicodeString key = UnicodeString(u"MenuFont_") + state;
            SchemaAddProperty(node, WideSameText(state, u"Sel") ? u"FontSelected" : u"FontDisabled",
                              FontWith(font, ini_->ReadString(fonts, key, u""),
                                       ini_->ReadString(fonts, key + u"Style", u"")));
        }
    MovePropertyFromConfig(node, fonts, u"BMColorBorder", u"ColorListBorder");
    // The old format has one content colour and the new list two alternating rows, so both rows
    // get the same value.
    MovePropertyFromConfig(node, fonts, u"BMColorContent", u"ColorListRow1");
    MovePropertyFromConfig(node, fonts, u"BMColorContent", u"ColorListRow2");
    MovePropertyFromConfig(node, fonts, u"BMColorFont", u"ColorListText");
    // Without a selection colour of its own, the list gets its content colour darkened by a tenth.
    // The top byte is kept and each channel is cut to a whole number: 0xFFC8640A gives 0xFFB45A09.
    if (!ini_->ExistsKey(fonts, u"BMColorSelection")) {
        const Cardinal content =
            static_cast<Cardinal>(ini_->ReadInteger(fonts, u"BMColorContent", 0x20000000));
        Cardinal selection = content & 0xFF000000u;
        for (int shift : {0, 8, 16})
            selection |= static_cast<Cardinal>(((content >> shift) & 0xFF) * 0.9) << shift;
        // Written back into the settings in memory, so that the two moves below find the key
        // whether it came from the skin or was worked out here.
        ini_->WriteInteger(fonts, u"BMColorSelection", static_cast<Integer>(selection));
    }
    MovePropertyFromConfig(node, fonts, u"BMColorSelection", u"ColorListSelection");
    MovePropertyFromConfig(node, fonts, u"BMColorSelection", u"ColorListSelectionHot");
}

// Nothing is supplied for a missing key: the property is then left out of the hint group.
void TRUKSkinFormatTUZ3v2Converter::ConvertSchemaHint(TVUXXMLNode* node) {
    MovePropertyFromConfig(node, u"Fonts", u"InfoBorderColor", u"ColorBorder");
    MovePropertyFromConfig(node, u"Fonts", u"InfoHintColor", u"ColorContent1");
    MovePropertyFromConfig(node, u"Fonts", u"HintColor", u"ColorContent2");
    MovePropertyFromConfig(node, u"Fonts", u"HintText", u"ColorText");
}

void TRUKSkinFormatTUZ3v2Converter::ConvertForms(TVUXXMLNode* forms) {
    // Adds a form and returns its properties node for further settings. The magnet and sizing
    // values come from the section that carries the form's name, and the master attribute is left
    // out for forms that follow no other.
    auto addForm = [&](const UnicodeString& name, const UnicodeString& master) {
        TVUXXMLNode* form = forms->Add("form");
        form->Attributes()->Add("name", name);
        if (!master.empty()) form->Attributes()->Add("master", master);
        TVUXXMLNode* properties = form->Add("properties");
        MovePropertyFromConfig(properties, name, u"MagnetRectOffsets", u"MagnetRectOffsets");
        MovePropertyFromConfig(properties, name, u"SizingHitTestAreaWidth", u"SizingHitTestAreaWidth");
        return properties;
    };
    addForm(u"ZOLVMainForm", u"");
    addForm(u"QFI", u"");
    addForm(u"DropWheel", u"");
    // In all-in-one mode these two frames are placed inside the main layout, so they get no forms.
    if (!allInOne_) {
        addForm(u"PlaylistFrame", u"ZOLVMainForm");
        TVUXXMLNode* eq = addForm(u"EqualizerFrame", u"ZOLVMainForm");
        TRect extends = ini_->ReadRect(u"EquaForm", u"Extends", TRect());
        std::swap(extends.Left, extends.Right);
        TRect margins;
        // Below -1 the top margin is the equalizer's height plus this negative number: a picture
        // 116 high with -100 gives 16. At -1 exactly the equalizer is centred against the main
        // window instead, and from 0 upwards the margins stay zero.
        if (extends.Top < -1) {
            margins.Top = GetImageFrameSize(u"EQ").cy + extends.Top;
            // The equalizer's own item may sit inside its form with margins of its own.
            TMemoryStream* data;
            // Still the old layout at this point. Only the first item under its root is looked at,
            // and it counts only when it is named "EQ".
            if (Skin()->Files().Find(u"EqualizerFrame.xml", data)) {
                TVUXXMLDocument layout;
                // These layouts are read with the Windows code page 1251, as they are in the other
                // two places that load them.
                layout.LoadFromStream(data, TVUXXMLEncoding::Create(mxeWindows, 1251));
                TVUXXMLNode* root = layout.GetNode(0);
                TVUXXMLNode* first = root ? root->GetNode(0) : nullptr;
                if (first && WideSameText(first->Attributes()->GetValue("Name"), u"EQ")) {
                    const TRect item = first->Attributes()->GetValueRect("AlignMargins");
                    // Added to the margin worked out above, not put in its place, because the
                    // item's own margin moves the picture further inside the form.
                    margins.Top += item.Top;
                    margins.Bottom += item.Bottom;
                }
            }
        } else if (extends.Top == -1) {
            // The room left over is split in half: a client part of 200 and a dock of 50 with an
            // equalizer of 100 leave 150, so the margin is 75.
            margins.Top = (GetImageFrameSize(u"MainClient").cy + GetImageFrameSize(u"MainDock").cy -
                           GetImageFrameSize(u"EQ").cy) /
                          2;
        }
        TVUXXMLNode* placement = SchemaAddProperty(eq, u"Placement", extends.Top < -1 ? 1 : 2);
        placement->Attributes()->Add("Margins", WideRectToString(margins));
    }
    addForm(u"TrayControl", u"");
    TVUXXMLNode* flow = addForm(u"TrayControlFlow", u"TrayControl");
    const TRect offsets = ini_->ReadRect(u"TrayControl", u"MagnetRectOffsets", TRect());
    const Integer indent = ini_->ReadInteger(u"TCCTRL", u"Indent", 2);
    TVUXXMLNode* placement = SchemaAddProperty(flow, u"Placement", 1);
    // The indent is taken off both the top and the bottom magnet offset. With neither key present
    // the offsets are 0 and the indent 2, so both margins are -2.
    placement->Attributes()->Add(
        "Margins", WideRectToString(TRect{0, offsets.Top - indent, 0, offsets.Bottom - indent}));
}

void TRUKSkinFormatTUZ3v2Converter::ConvertLayouts() {
    // File names on the left, form names on the right. MainFrame has to stay first: in all-in-one
    // mode it pulls in the playlist and equalizer files, and these must still be in the old format
    // at that moment.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 7> layouts{{
        {u"MainFrame", u"ZOLVMainForm"},
        {u"PlaylistFrame", u"PlaylistFrame"},
        {u"EqualizerFrame", u"EqualizerFrame"},
        {u"DropWheel", u"DropWheel"},
        {u"QFI", u"QFI"},
        {u"TrayControl", u"TrayControl"},
        {u"TrayControlFlow", u"TrayControlFlow"},
    }};
    for (const auto& [layoutName, formName] : layouts) {
        TMemoryStream* data;
        const UnicodeString file = UnicodeString(layoutName) + u".xml";
        // A skin need not have each of these layouts; a missing one, or one without a root node,
        // is passed over and no schema is saved for it.
        if (!Skin()->Files().Find(file, data)) continue;
        TVUXXMLDocument old;
        old.LoadFromStream(data, TVUXXMLEncoding::Create(mxeWindows, 1251));
        TVUXXMLNode* oldRoot = old.GetNode(0);
        if (!oldRoot) continue;
        TVUXXMLDocument result;
        TVUXXMLNode* root = result.Add("item");
        ConvertLayoutItem(oldRoot, root, layoutName);
        // Only the main layout of an all-in-one skin and the two tray layouts get an extra item
        // between the root and its children, to carry limits on resizing.
        const bool main = WideSameText(layoutName, u"MainFrame") && allInOne_;
        const bool tray = UnicodeString(layoutName).starts_with(u"TrayControl");
        if (main || tray) {
            // Fetched before the new items node is added, so it is certain to be the old one. It
            // is null when the layout has no child items.
            TVUXXMLNode* items = root->FindNode("items");
            TVUXXMLNode* wrapper = root->Add("items")->Add("item");
            wrapper->Attributes()->Add("class", u"Item");
            TVUXXMLNode* properties = wrapper->Add("properties");
            SchemaAddProperty(properties, u"Alignment", u"laClient");
            // Tray layouts have a fixed size in any case; the main one only when the skin asks for
            // it.
            if (tray || ini_->ReadBool(u"FILE", u"FormDisableResizing", false)) {
                SchemaAddProperty(properties, u"AllowResizeByHeight", false);
                SchemaAddProperty(properties, u"AllowResizeByWidth", false);
            }
            const TSize minimal{ini_->ReadInteger(u"FILE", u"FormMinW", 0),
                                ini_->ReadInteger(u"FILE", u"FormMinH", 0)};
            if (main && (minimal.cx != 0 || minimal.cy != 0))
                SchemaAddProperty(properties, u"SizeMinimal", WideSizeToString(minimal));
            // The old children move under the wrapper as they are, which gives the chain root,
            // items, wrapper, items. They keep their order and their own properties.
            if (items) items->SetParent(wrapper);
        }
        // Only MainFrame.xml changes its name, so only there would the old file be left behind
        // next to the new schema.
        if (!WideSameText(layoutName, formName)) Skin()->Files().Remove(file);
        Resources()->SaveSchema(formName, result);
    }
}

// Converts one item and then its children, depth first. The kind, found from the old class and
// name, selects the new class and what else is built into the item; the remaining attributes are
// then carried over the same way for all kinds.
void TRUKSkinFormatTUZ3v2Converter::ConvertLayoutItem(TVUXXMLNode* source, TVUXXMLNode* target,
                                                      const UnicodeString& layout) {
    // The values index the class table below, so a new kind needs an entry in both places and at
    // the same position.
    enum TKind { kItem, kContainer, kTexture, kTabSite, kSite, kDockSite, kPlaylistSite };
    UnicodeString name = source->Attributes()->GetValue("Name");
    const UnicodeString oldClass = source->Attributes()->GetValue("class");
    TVUXXMLNode* properties = target->Add("properties");
    TVUXXMLNode* inserted = nullptr;
    // Owns the tree that "inserted" points into, and so has to live until the recursive call at
    // the end has finished with it.
    std::unique_ptr<TVUXXMLDocument> insertedDocument;
    TKind kind = kItem;
    if (WideSameText(oldClass, u"TZOLVLayoutTextureItem")) {
        kind = kTexture;
    } else if (WideSameText(oldClass, u"TZOLVLayoutContainerItem")) {
        kind = kContainer;
    } else if (WideSameText(oldClass, u"TZOLVLayoutDockSiteItem")) {
        const bool frame = WideSameTextEx(name, {u"PlaylistFrame", u"EqualizerFrame"});
        // In all-in-one mode the dock site becomes a plain item, and the frame's own layout is put
        // into it as its last child. When the file is missing, the plain item simply stays without
        // that child.
        if (allInOne_ && frame) {
            TMemoryStream* data;
            if (Skin()->Files().Find(name + u".xml", data)) {
                insertedDocument = std::make_unique<TVUXXMLDocument>();
                insertedDocument->LoadFromStream(data, TVUXXMLEncoding::Create(mxeWindows, 1251));
                inserted = insertedDocument->GetNode(0);
                // The inserted root has to fill the item that took the place of the dock site,
                // whatever alignment it had as a window.
                if (inserted) inserted->Attributes()->SetValue("Align", u"Client");
            }
        } else if (WideSameText(name, u"TabCtrl")) {
            kind = kTabSite;
        } else if (WideSameText(name, u"Container")) {
            kind = kPlaylistSite;
        } else if (frame) {
            kind = kDockSite;
        } else {
            kind = kSite;
        }
    }
    // Tabs sit in a container because they are a control; the playlist is a plain item, because
    // ConvertPlaylist gives it child items with a container of their own.
    static const char16_t* const classes[] = {u"Item", u"Container", u"Texture", u"Container",
                                              u"Site", u"DockSite",  u"Item"};
    target->Attributes()->Add("class", classes[kind]);

    switch (kind) {
    case kTabSite:
        name = u"PlaylistTabsSite";
        ConvertTabs(target);
        break;
    case kPlaylistSite:
        name = u"PlaylistSite";
        ConvertPlaylist(target);
        break;
    case kSite:
    case kDockSite:
        // The property keeps the name of the thing to be shown, while the item itself gets the
        // suffix: PlaylistFrame is shown by an item named PlaylistFrameSite, which is the name the
        // link of MainDock below refers to.
        SchemaAddProperty(properties, u"ControlName", name);
        name += u"Site";
        break;
    case kContainer:
    case kTexture:
        SchemaAddProperty(properties, u"Texture", name);
        // Changed in the old node, so that the common attribute loop further down picks it up and
        // overrides what the layout said.
        if (WideSameText(name, u"TCCTRL")) source->Attributes()->SetValue("AllowResizeByWidth", u"False");
        // With separate windows, parts of the main window depend on the playlist: the dock follows
        // the state of the playlist's site, and the playlist's own top bar is visible only while
        // the playlist is not docked.
        if (!allInOne_ && WideSameText(name, u"MainDock"))
            AddLink(properties, u"PlaylistFrameSite", u"Visibility", u"State");
        if (!allInOne_ && WideSameText(name, u"PlsTopDock"))
            AddLink(properties, u"PlaylistFrame", u"Docked", u"Visibility", u"not Value");
        if (kind == kContainer) {
            MovePropertyFromConfig(properties, name, u"ClipChildrens", u"ClipChildrens");
            TVUXXMLNode* controls = target->Add("controls");
            // Controls belong only to container items, and are found by the item's old name as it
            // stands in the Parents section.
            ConvertControls(controls, name);
            SchemaCheckNodeForEmpty(controls, false);
        }
        break;
    default:
        break;
    }

    UnicodeString value;
    // Older layouts write "top" and "0" where the alignment and boolean names are "Top" and "False".
    if (HasAttribute(source, "Align", value) && !value.empty()) {
        // The first letter is raised before the prefix goes on, so "top" and "Top" both give
        // "laTop". The check for an empty value protects the access to that letter.
        value[0] = vuxUpperCase(value[0]);
        SchemaAddProperty(properties, u"Alignment", u"la" + value);
    }
    // Done after the switch above, so that a changed or suffixed name is the one written. An
    // unnamed item stays unnamed and does not get a generated name.
    if (!name.empty()) target->Attributes()->Add("name", rukConverterMakeName(name));
    if (!allInOne_ && WideSameTextEx(name, {u"PlsLeftBar", u"PlsRightBar", u"PlsBottomBar"}))
        AddLink(properties, u"PlaylistFrame", u"Docked", u"State");
    static const std::array<std::pair<const char*, const char16_t*>, 7> renamed{{
        {"AlignLevel", u"AlignmentLevel"},
        {"AlignMargins", u"AlignmentMargins"},
        {"MaxSize", u"SizeMaximal"},
        {"MinSize", u"SizeMinimal"},
        {"AllowResizeByHeight", u"AllowResizeByHeight"},
        {"AllowResizeByWidth", u"AllowResizeByWidth"},
        {"AutoSize", u"AutoSize"},
    }};
    for (const auto& [attribute, property] : renamed) {
        // Absent attributes add no property, which leaves the choice of default to whoever reads
        // the new layout.
        if (!HasAttribute(source, attribute, value)) continue;
        // An old way of saying "no maximum".
        if (std::string_view(attribute) == "MaxSize" && WideStringToSize(value) == TSize{5, 2000})
            value = u"0,0";
        // Only the true-or-false attributes may be translated: a "0" or "1" in AlignLevel is a
        // real number and has to stay one.
        if (value == u"0" || value == u"1") {
            if (std::string_view(attribute).starts_with("Allow") || std::string_view(attribute) == "AutoSize")
                value = value == u"1" ? u"True" : u"False";
        }
        SchemaAddProperty(properties, property, value);
    }
    SchemaCheckNodeForEmpty(properties, false);

    // The playlist item already has an items node by now, and further children must join it. For
    // other items the node is created with the first child, so that a leaf does not get an empty
    // one.
    TVUXXMLNode* items = target->FindNode("items");
    for (Integer i = 0; i < source->GetCount(); ++i) {
        TVUXXMLNode* child = source->GetNode(i);
        // The playlist's top dock has no use inside the single window, so it is left out together
        // with everything below it.
        if (allInOne_ && WideSameText(child->Attributes()->GetValue("Name"), u"PlsTopDock")) continue;
        if (!items) items = target->Add("items");
        ConvertLayoutItem(child, items->Add("item"), layout);
    }
    if (inserted) {
        if (!items) items = target->Add("items");
        // Goes through the same conversion as ordinary children, so the controls of the inserted
        // frame are claimed here, in the main layout.
        ConvertLayoutItem(inserted, items->Add("item"), name);
    }
}

void TRUKSkinFormatTUZ3v2Converter::ConvertControls(TVUXXMLNode* node, const UnicodeString& container) {
    std::vector<std::pair<Integer, UnicodeString>> elements;
    // A claimed element leaves the list, so each one is converted once at most: when two
    // containers share a name, the first one visited gets the controls. Elements whose parent is
    // not met in a layout are left in the list and not written.
    for (auto it = children_.begin(); it != children_.end();) {
        if (WideSameText(ini_->ReadString(u"Parents", *it, u""), container)) {
            elements.emplace_back(ini_->ReadInteger(*it, u"ZOrder", 0), *it);
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
    // Sorted by ZOrder, with 0 for a missing value. The stable sort keeps elements of equal order
    // as the settings list them: A with 2, B and C without a value come out as B, C, A.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& element : elements)
        ConvertControl(node, element.second);
}

// Follows an element through the skin's own aliases until a name is found in the control table.
// The info is filled only by that final match.
bool TRUKSkinFormatTUZ3v2Converter::LookupControl(const UnicodeString& element, TRUKControlInfo& info,
                                                  Integer depth) const {
    // Two clones that name each other would recurse for ever; the depth limit turns such a loop
    // into an ordinary "not found".
    if (depth > maxLookupDepth) return false;
    // The table comes first, so a name with a row of its own ignores a Clones entry for the same
    // name.
    if (rukFindControlInfo(element, info)) return true;
    UnicodeString target;
    // A Clones entry settles the matter: if its target leads nowhere, CustomObjects is not tried
    // for this name.
    if (ini_->ReadStringEx(u"Clones", element, target) && !target.empty())
        return LookupControl(target, info, depth + 1);
    if (ini_->ReadStringEx(u"CustomObjects", element, target) && !target.empty()) {
        // Two older class names stand for the digits label. The name must end there or go on with
        // a semicolon, so "ClassNumLabel;4" turns into "ClassDigitsLabel;4" while a longer word
        // with the same beginning is left alone.
        for (const char16_t* old : {u"ClassNumLabel", u"ClassStatusLabel"})
            if (target.starts_with(old) && (target.size() == std::u16string_view(old).size() ||
                                            target[std::u16string_view(old).size()] == u';'))
                target = u"ClassDigitsLabel" + target.substr(std::u16string_view(old).size());
        return LookupControl(target, info, depth + 1);
    }
    return false;
}

// Writes one control: it finds the class and link, adjusts them to the element's settings, writes
// the parts common to all controls and then those of its class. Adjusting has to come before
// writing, because the class attribute and the link are built from the adjusted values.
void TRUKSkinFormatTUZ3v2Converter::ConvertControl(TVUXXMLNode* node, const UnicodeString& element) {
    const Integer width = ini_->ReadInteger(element, u"PlaceWidth", 0);
    const Integer height = ini_->ReadInteger(element, u"PlaceHeight", 0);
    // An element without any size is not placed in the skin and is left out. One zero side alone
    // is accepted.
    if (width == 0 && height == 0) return;
    // Without anchors of its own the control is held at the left and top only, and without margins
    // it gets zeros.
    auto placeInfo = [&](TVUXXMLNode* properties) {
        TVUXXMLNode* place = SchemaAddProperty(properties, u"PlaceInfo");
        place->Attributes()->Add("anchors", ini_->ReadString(element, u"PlaceAnchors", u"1,1,0,0"));
        place->Attributes()->Add("margins", ini_->ReadString(element, u"PlaceMargins", u"0,0,0,0"));
        place->Attributes()->Add("Size", WideSizeToString(TSize{width, height}));
    };
    auto move = [&](TVUXXMLNode* properties, const char16_t* key, const char16_t* property) {
        MovePropertyFromConfig(properties, element, key, property);
    };

    TRUKControlInfo info;
    // Unknown names are dropped, except for the search box and the drop wheel parts. These refer
    // by "link" to a control that exists elsewhere, where the others are created from a class
    // name.
    if (!LookupControl(element, info, 0)) {
        if (WideSameText(element, u"QuickSearch")) {
            TVUXXMLNode* control = node->Add("control");
            control->Attributes()->Add("link", u"PlaylistSearch");
            TVUXXMLNode* properties = control->Add("properties");
            if (RenameImage(u"QuickSearch", u"PlaylistSearch"))
                SchemaAddProperty(properties, u"Skin", u"PlaylistSearch");
            placeInfo(properties);
            move(properties, u"TextAlign", u"TextAlign");
            move(properties, u"Color", u"Color");
            move(properties, u"Font", u"Font");
        } else if (WideSameTextEx(element, {u"DropWheel_OK", u"DropWheel_CUR", u"DropWheel_BTM",
                                            u"DropWheel_TOP", u"DropWheel_RND", u"DropWheel_CANCEL"})) {
            TVUXXMLNode* control = node->Add("control");
            control->Attributes()->Add("link", element);
            TVUXXMLNode* properties = control->Add("properties");
            SchemaAddProperty(properties, u"Skin", element);
            placeInfo(properties);
        }
        return;
    }

    // Inside the QFI container the file shown is not the playing one, so the labels, cover and
    // rating that would read the playing file are pointed to that window's own provider. The pins
    // stay the same.
    if (WideSameText(ini_->ReadString(u"Parents", element, u""), u"QFI") &&
        info.Source == u"prvPlayingFileInfo")
        info.Source = u"prvQFI";
    // Orientation 1 is horizontal, 2 is masked, and other values, a missing key included, mean
    // vertical.
    if (info.ClassName == u"Slider") {
        const Integer orientation = ini_->ReadInteger(element, u"Orientation", 0);
        info.ClassName = orientation == 1   ? u"SliderHorizontal"
                         : orientation == 2 ? u"SliderMasked"
                                            : u"SliderVertical";
    } else if (info.ClassName == u"Gauge") {
        // Replaces whatever the table row said, so a gauge follows its own Source setting: 0 or no
        // value is the left level, anything else the right.
        info.Source = u"prvVisual";
        info.TargetPin = u"DisplayValue";
        info.SourcePin = ini_->ReadInteger(element, u"Source", 0) != 0 ? u"LevelR" : u"LevelL";
    } else if (info.ClassName == u"TimeDisplay") {
        // When Reverse and Static are both set on a track time, Reverse wins: the pin has then
        // changed, and the Static test no longer matches.
        if (ini_->ReadBool(element, u"Reverse", false) && info.Source != u"prvSleepTime")
            info.SourcePin = u"TrackPositionRemaining";
        if (ini_->ReadBool(element, u"Static", false) && info.SourcePin == u"TrackPosition")
            info.SourcePin = u"TrackDuration";
    }

    TVUXXMLNode* control = node->Add("control");
    control->Attributes()->Add("class", info.ClassName);
    control->Attributes()->Add("name", rukConverterMakeName(element));
    TVUXXMLNode* properties = control->Add("properties");
    // The skin property keeps the old element name, because the pictures are stored under it; only
    // the control's name is made legal.
    SchemaAddProperty(properties, u"Skin", element);
    placeInfo(properties);
    if (!info.Source.empty()) AddLink(properties, info.Source, info.SourcePin, info.TargetPin);
    if (!info.PopupMenu.empty()) SchemaAddProperty(properties, u"PopupMenu", info.PopupMenu);
    move(properties, u"Font", u"Font");

    const UnicodeString& cls = info.ClassName;
    if (cls == u"CoverArtDisplay") {
        move(properties, u"Border", u"BorderColor");
        move(properties, u"Offsets", u"ContentOffsets");
    } else if (cls == u"Switch") {
        // These two switches are linked twice: the general link above drives the action, and this
        // one brings the same pin back as the state, so the switch shows what is in force.
        if (WideSameTextEx(element, {u"TrayDHFI", u"TraySot"}))
            AddLink(properties, info.Source, info.SourcePin, u"State");
    } else if (cls == u"TextDisplay") {
        SchemaAddProperty(properties, u"Alignment",
                          AlignmentName(ini_->ReadInteger(element, u"TextAlign", 0)));
        // The file name label is linked to a pin that supplies the name itself, so its template is
        // not carried over.
        if (!WideSameText(element, u"QFIFileName")) move(properties, u"Template", u"Template");
    } else if (cls == u"DigitsDisplay" || cls == u"TimeDisplay") {
        // The number of digits used when the skin does not give one. It goes by the element's own
        // name and not by the name it was cloned from, so a clone with another name falls back to
        // 1.
        Integer digits = 1;
        if (WideSameText(element, u"SleepTime"))
            digits = 8;
        else if (WideSameTextEx(element, {u"Time", u"TrayTime"}))
            digits = 6;
        else if (WideSameTextEx(element, {u"BRINFO", u"TrayKBPS"}))
            digits = 3;
        else if (WideSameTextEx(element, {u"SRINFO", u"TrayKHZ"}))
            digits = 2;
        SchemaAddProperty(properties, u"Digits", ini_->ReadInteger(element, u"Digits", digits));
        move(properties, u"IndentBetweenDigits", u"IndentBetweenDigits");
        // Sleep time and system time have a second pin that makes the display flash; the track
        // times get no such link.
        if (cls == u"TimeDisplay" && (info.Source == u"prvSleepTime" || info.Source == u"prvSystemTime"))
            AddLink(properties, info.Source, u"Flashing", u"Flashing");
    } else if (cls == u"SliderHorizontal" || cls == u"SliderVertical") {
        // The thumb's picture is found by suffix: "VolumeBar" uses "VolumeBar_thumb". Masked
        // sliders do not come through this branch and get neither thumb nor filling mode.
        SchemaAddProperty(properties, u"SkinThumb", element + u"_thumb");
        SchemaAddProperty(properties, u"ProgressFillingMode",
                          ini_->ReadInteger(element, u"ProgressFillingMode", 0) != 0 ? u"pfmReplace"
                                                                                     : u"pfmOverlay");
        move(properties, u"Segmentation", u"Segmentation");
    } else if (cls == u"SpectrumDisplay") {
        move(properties, u"Color", u"Color");
        move(properties, u"Indent", u"ColumnsIndent");
        move(properties, u"Peaks", u"ColumnsCount");
        move(properties, u"DisablePeaks", u"DisablePeaks");
        move(properties, u"PeakColor", u"PeakColor");
        SchemaAddProperty(properties, u"PeakColumns", element + u"Peaks");
        SchemaAddProperty(properties, u"PeakLimits", element + u"PeakLimits");
        const Integer orientation = ini_->ReadInteger(element, u"Orientation", 0);
        SchemaAddProperty(properties, u"Orientation", orientation == 0 ? u"soTop" : u"soBottom");
        static const char16_t* const sources[] = {u"ssCommon", u"ssLeft", u"ssRight"};
        SchemaAddProperty(properties, u"Source", sources[std::clamp(orientation, 0, 2)]);
    } else if (cls == u"Gauge") {
        move(properties, u"ReactionSpeedLevelDown", u"ReactionSpeedLevelDown");
        move(properties, u"ReactionSpeedLevelUp", u"ReactionSpeedLevelUp");
        // Styles outside 0 to 3 go to the nearest end of the range.
        SchemaAddProperty(properties, u"Kind", std::clamp(ini_->ReadInteger(element, u"Style", 0), 0, 3));
    } else if (cls == u"Animator") {
        move(properties, u"AnimationInterval", u"AnimationInterval");
    } else if (cls == u"PlaylistBox") {
        TVUXXMLNode* popup = SchemaAddProperty(properties, u"PopupResources");
        move(popup, u"FontPopup", u"Font");
        move(popup, u"FontBk", u"ColorBackground");
        SchemaAddProperty(properties, u"TextAlign",
                          AlignmentName(ini_->ReadInteger(element, u"TextAlign", 0)));
    } else if (cls == u"EqualizerDisplay") {
        move(properties, u"EQVISE", u"ColorCurve");
        move(properties, u"EQVISL", u"ColorPreamp");
    } else if (cls == u"Rating") {
        // The rating shows itself only when the source says that a mark is available. The source
        // is the adjusted one, so in the QFI window this follows that window's file.
        AddLink(properties, info.Source, u"MarkAvailable", u"Visibility");
        move(properties, u"IndentBetweenDigits", u"IndentBetweenFrames");
        // Runs for each rating control, since the control needs a picture with several frames and
        // old skins may have a single one or none.
        CheckRatingImage(element);
    }
}

// Makes sure that a rating picture has frames to choose from. One with several frames is left as
// it is, a single frame is repeated four times, and without a .vdimg default stars are drawn and
// saved under the name.
void TRUKSkinFormatTUZ3v2Converter::CheckRatingImage(const UnicodeString& name) {
    TVUXSkinImage image;
    if (Skin()->Files().Exists(name + u".vdimg")) {
        Resources()->LoadImage(name, image);
        if (image.FrameCount() != 1) return;
        // The one picture is every state of the mark.
        const Integer w = image.Width(), h = image.Height();
        // A copy of the single frame, from which each of the four frames is filled in turn.
        std::vector<TRGBQuad> pixels(image.Bits(), image.Bits() + image.PixelCount());
        // The copies are lined up the way the layout will cut them: a 20 x 20 picture becomes 20 x
        // 80 when vertical and 80 x 20 otherwise.
        const bool vertical = image.Layout() == mbslVertical;
        TVUXSkinImage result;
        result.InitializeBitmap(vertical ? w : w * 4, vertical ? h * 4 : h);
        for (Integer frame = 0; frame < 4; ++frame)
            for (Integer y = 0; y < h; ++y)
                for (Integer x = 0; x < w; ++x) {
                    // Only one coordinate moves with the frame: in a horizontal strip with frames
                    // 20 wide, x 3 of frame 2 lands at 43, and y is unchanged.
                    const Integer tx = vertical ? x : x + frame * w, ty = vertical ? y + frame * h : y;
                    result.Bits()[ty * result.Width() + tx] = pixels[std::size_t(y * w + x)];
                }
        // The new image has to be told its direction and frame count, or the four copies would not
        // be taken apart again.
        result.SetLayout(image.Layout());
        result.SetFrameCount(4);
        Resources()->SaveImage(name, result);
        return;
    }
    // Default stars: four 16 x 16 frames, empty to full.
    TVUXSkinImage stars;
    stars.InitializeBitmap(16, 64);
    for (Integer frame = 0; frame < 4; ++frame)
        for (Integer y = 0; y < 16; ++y)
            for (Integer x = 0; x < 16; ++x) {
                // A diamond around 8, 8 that reaches 6 pixels each way, so x runs from 2 to 14 and
                // the pixels outside it stay transparent.
                const bool inside = std::abs(x - 8) + std::abs(y - 8) <= 6;
                // The filled part grows from the left: the limits are 2, 7, 12 and 18 for the four
                // frames. Since the shape starts at x 2, frame 0 has nothing filled, and since it
                // ends at 14, frame 3 is filled completely.
                const bool filled = x < frame * 16 / 3 + 2;
                stars.Bits()[(frame * 16 + y) * 16 + x] = !inside  ? TRGBQuad{0, 0, 0, 0}
                                                          : filled ? TRGBQuad{0x20, 0xC0, 0xF0, 0xFF}
                                                                   : TRGBQuad{0x80, 0x80, 0x80, 0xFF};
            }
    stars.SetLayout(mbslVertical);
    stars.SetFrameCount(4);
    Resources()->SaveImage(name, stars);
}

// Builds the playlist from parts the old format implied: a border on the left and the right, and
// between them a container with the list and its scroll bar. The old Playlist section supplies the
// colours and fonts.
void TRUKSkinFormatTUZ3v2Converter::ConvertPlaylist(TVUXXMLNode* item) {
    TVUXXMLNode* items = item->Add("items");
    for (const char16_t* border : {u"PlsLBrdr", u"PlsRBrdr"}) {
        TVUXXMLNode* side = items->Add("item");
        side->Attributes()->Add("class", u"Texture");
        side->Attributes()->Add("name", border);
        TVUXXMLNode* properties = side->Add("properties");
        SchemaAddProperty(properties, u"Alignment",
                          WideSameText(border, u"PlsLBrdr") ? u"laLeft" : u"laRight");
        SchemaAddProperty(properties, u"Texture", border);
        // Tall borders were drawn for screens of their day: 300 pixels serve, stretched.
        if (Skin()->Files().Exists(UnicodeString(border) + u".vdimg")) {
            TVUXSkinImage image;
            Resources()->LoadImage(border, image);
            // A tall picture is shortened only when its height holds a single frame. With several
            // frames stacked vertically, the cut would have to respect their edges.
            if (image.Height() > 300 && (image.Layout() == mbslHorizontal || image.FrameCount() == 1)) {
                const Integer w = image.Width(), h = image.Height();
                TVUXSkinImage shorter;
                shorter.InitializeBitmap(w, 300);
                // Picks 300 evenly spaced rows by whole-number scaling: from a height of 900 it
                // takes rows 0, 3, 6 and so on up to 897. Each row is copied whole, so the width
                // does not change.
                for (Integer y = 0; y < 300; ++y)
                    std::copy_n(image.Bits() + std::size_t(y * h / 300) * w, w,
                                shorter.Bits() + std::size_t(y) * w);
                // The shortened image starts out with defaults, so each attribute that controls
                // how the border is drawn and hit has to be carried over by hand.
                shorter.SetLayout(image.Layout());
                shorter.SetFrameCount(image.FrameCount());
                shorter.SetMargins(image.Margins());
                shorter.SetStretchMode(image.StretchMode());
                shorter.HitTestMode = image.HitTestMode;
                Resources()->SaveImage(border, shorter);
            }
        }
    }
    // Added after the two borders, and aligned to take the space that they leave.
    TVUXXMLNode* container = items->Add("item");
    container->Attributes()->Add("class", u"Container");
    SchemaAddProperty(container->Add("properties"), u"Alignment", u"laClient");
    TVUXXMLNode* controls = container->Add("controls");
    // One number for two places: it is the right margin of the list and the width of the scroll
    // bar, so the two meet without overlapping.
    const Integer scrollWidth = GetImageFrameSize(u"PlaylistScroll").cx;

    TVUXXMLNode* playlist = controls->Add("control");
    playlist->Attributes()->Add("link", u"Playlist");
    TVUXXMLNode* properties = playlist->Add("properties");
    TVUXXMLNode* place = SchemaAddProperty(properties, u"PlaceInfo");
    // Anchored on all four sides, so the size of 0,0 below has no say; the container and the
    // margins decide it.
    place->Attributes()->Add("anchors", u"1,1,1,1");
    place->Attributes()->Add("margins", WideRectToString(TRect{0, 0, scrollWidth, 0}));
    place->Attributes()->Add("Size", u"0,0");
    TVUXXMLNode* resources = SchemaAddProperty(properties, u"Resources");
    const UnicodeString section = u"Playlist";
    const Integer alpha = ini_->ReadInteger(section, u"SelectionAlpha", 255);
    auto color = [&](const char16_t* key, const char16_t* property, Integer a) {
        UnicodeString value;
        if (ini_->ReadStringEx(section, key, value))
            SchemaAddProperty(resources, property, ColorToArgb(ini_->ReadColor(section, key, 0), a));
    };
    SchemaAddProperty(resources, u"ItemBackgroundColor", Integer(0x1FFFFFFF));
    SchemaAddProperty(resources, u"ItemBackgroundColor2", Integer(0x1FFFFFFF));
    SchemaAddProperty(resources, u"HeaderBackgroundColor", Integer(0x1FFFFFFF));
    color(u"BK", u"BackgroundColor", 255);
    color(u"ABK", u"ItemHighlightColorPlaying", alpha);
    // The old format has one selection colour, which serves the items and the group headers alike.
    color(u"SBK", u"ItemHighlightColorSelected", alpha);
    color(u"SBK", u"HeaderHighlightColorSelected", alpha);
    color(u"SABK", u"ItemHighlightColorSelectedPlaying", alpha);
    if (ini_->ExistsKey(section, u"FocusColor")) {
        color(u"FocusColor", u"FocusRectColor", 255);
    } else {
        // Without a focus colour the normal font's colour is used, which is the second field of
        // its description. "Arial,255,11,0" yields 255, pure red, and is stored as 0xFFFF0000.
        // Text that is no number counts as 0, and a description without a comma adds no property.
        const UnicodeString normal = ini_->ReadString(section, u"Nrm", u"");
        const std::size_t comma = normal.find(u',');
        if (comma != UnicodeString::npos) {
            const UnicodeString rest = normal.substr(comma + 1);
            const Integer value = StrToIntDef(rest.substr(0, rest.find(u',')), 0);
            SchemaAddProperty(resources, u"FocusRectColor", ColorToArgb(value, 255));
        }
    }
    // Each state has two fonts: the key with "Hdr" is the first line and the bare key the second.
    // So "ActHdr" becomes ItemLine1FontPlaying and "Act" becomes ItemLine2FontPlaying.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 4> fonts{
        {{u"Nrm", u""}, {u"Act", u"Playing"}, {u"Sel", u"Selected"}, {u"SelAct", u"SelectedPlaying"}}};
    for (const auto& [prefix, suffix] : fonts) {
        MovePropertyFromConfig(resources, section, UnicodeString(prefix) + u"Hdr",
                               UnicodeString(u"ItemLine1Font") + suffix);
        MovePropertyFromConfig(resources, section, prefix, UnicodeString(u"ItemLine2Font") + suffix);
    }
    MovePropertyFromConfig(resources, section, u"Header", u"HeaderFont");
    MovePropertyFromConfig(resources, section, u"Header", u"HeaderFontSelected");
    MovePropertyFromConfig(resources, section, u"DC", u"ItemTextColorDead");
    MovePropertyFromConfig(resources, section, u"OverlayAlpha", u"OverlayAlpha");
    color(u"Overlay", u"OverlayColor", ini_->ReadInteger(section, u"OverlayAlpha", 255));
    // Ties the property to the picture: it is written only when the old picture was found and now
    // has the new name. Where both names are equal, the call just tests that the picture exists.
    auto image = [&](TVUXXMLNode* target, const char16_t* property, const char16_t* oldName,
                     const char16_t* newName) {
        if (RenameImage(oldName, newName)) SchemaAddProperty(target, property, newName);
    };
    image(resources, u"Skin", u"PlaylistWallpaper", u"PlaylistBackground");
    image(resources, u"SkinMarks", u"PlaylistRating", u"PlaylistMarks");
    // Looked at only when the skin has marks of its own, so the default stars are not put into a
    // playlist without them.
    if (Skin()->Files().Exists(u"PlaylistMarks.vdimg")) CheckRatingImage(u"PlaylistMarks");
    image(resources, u"SkinSwitches", u"PlaylistSwitches", u"PlaylistSwitches");
    image(resources, u"HeaderExpandButtons", u"PlaylistExpandButtons", u"PlaylistExpandButtons");
    if (Skin()->Files().Exists(u"PlaylistSwitches.vdimg"))
        SchemaAddProperty(resources, u"HeaderSwitches", u"PlaylistSwitches");

    TVUXXMLNode* scroll = controls->Add("control");
    scroll->Attributes()->Add("class", u"ScrollBar");
    scroll->Attributes()->Add("name", u"PlaylistScrollBar");
    properties = scroll->Add("properties");
    place = SchemaAddProperty(properties, u"PlaceInfo");
    // Held at the top, right and bottom but not at the left, so the bar keeps its width and stays
    // at the right edge as the window grows.
    place->Attributes()->Add("anchors", u"0,1,1,1");
    place->Attributes()->Add("margins", u"0,0,0,0");
    place->Attributes()->Add("Size", WideSizeToString(TSize{scrollWidth, 0}));
    AddLink(properties, u"Playlist", u"Scrolling", u"Action");
    image(properties, u"Skin", u"PlaylistScroll", u"PlaylistScroll");
    image(properties, u"SkinButtonDown", u"PlaylistScroll_up", u"PlaylistScrollButtonDown");
    image(properties, u"SkinButtonUp", u"PlaylistScroll_down", u"PlaylistScrollButtonUp");
    image(properties, u"SkinThumb", u"PlaylistScroll_thumb", u"PlaylistScrollThumb");
    MovePropertyFromConfig(properties, u"PlaylistScroll_thumb", u"ContentOffset", u"SkinThumbOffsets");
}

// Adds the tab control to the container item made for it. The site gets a minimum size from the
// old picture, and the fonts, offsets and colours come from the TabCtrl section.
void TRUKSkinFormatTUZ3v2Converter::ConvertTabs(TVUXXMLNode* item) {
    TVUXXMLNode* properties = Properties(item);
    // Has to be read before the picture is renamed a few lines below, as the old name finds
    // nothing afterwards.
    SchemaAddProperty(properties, u"SizeMinimal", WideSizeToString(GetImageFrameSize(u"TabCtrl")));
    TVUXXMLNode* control = item->Add("controls")->Add("control");
    control->Attributes()->Add("class", u"PlaylistTabs");
    control->Attributes()->Add("name", u"PlaylistTabs");
    TVUXXMLNode* tabs = control->Add("properties");
    const UnicodeString section = u"TabCtrl";
    SchemaAddProperty(tabs, u"PopupMenu", u"pmPlaylistTabs");
    if (RenameImage(u"TabCtrl", u"PlaylistTabs")) SchemaAddProperty(tabs, u"Skin", u"PlaylistTabs");
    MovePropertyFromConfig(tabs, section, u"TabsOffset", u"TabsOffset");
    MovePropertyFromConfig(tabs, section, u"VerticalLayout", u"VerticalLayout");
    // The drop indicator and its border take the colour of the ordinary tab font, cut out as the
    // second field. It is handed on as text in the old notation, and without a comma both
    // properties are left out.
    const UnicodeString custom = ini_->ReadString(section, u"CustomTab", u"");
    const std::size_t comma = custom.find(u',');
    if (comma != UnicodeString::npos) {
        const UnicodeString rest = custom.substr(comma + 1);
        const UnicodeString color = rest.substr(0, rest.find(u','));
        SchemaAddProperty(tabs, u"DragDropIndicator", color);
        SchemaAddProperty(tabs, u"DragDropIndicatorBorder", color);
    }
    TVUXXMLNode* place = SchemaAddProperty(tabs, u"PlaceInfo");
    place->Attributes()->Add("anchors", u"1,1,1,1");
    place->Attributes()->Add("margins", u"0,0,0,0");
    place->Attributes()->Add("Size", u"0,0");
    TVUXXMLNode* options = SchemaAddProperty(tabs, u"TabsOptions");
    if (RenameImage(u"TabCtrlTab", u"PlaylistTabsButton"))
        SchemaAddProperty(options, u"Skin", u"PlaylistTabsButton");
    MovePropertyFromConfig(options, section, u"CustomTab", u"Font");
    MovePropertyFromConfig(options, section, u"ActiveTab", u"FontActive");
    MovePropertyFromConfig(options, section, u"PlayingTab", u"FontPlaying");
    // A skin without a font for the tab that is both playing and active gets the active font
    // there, so that state does not fall back to a font the skin did not choose.
    if (!MovePropertyFromConfig(options, section, u"PlayingActiveTab", u"FontPlayingActive"))
        MovePropertyFromConfig(options, section, u"ActiveTab", u"FontPlayingActive");
    MovePropertyFromConfig(options, section, u"IndentBetweenTabs", u"IndentBetweenTabs");
    MovePropertyFromConfig(options, section, u"CustomTabTextOffset", u"TextOffsets");
    MovePropertyFromConfig(options, section, u"ActiveTabTextOffset", u"TextOffsetsActive");
    // Tabs are centred when the skin says nothing, unlike the text labels, which default to the
    // left.
    SchemaAddProperty(options, u"TextAlignment", AlignmentName(ini_->ReadInteger(section, u"TextAlign", 2)));
    static const char16_t* const sorting[] = {u"tctzFromLeftAndRightToMain", u"tctzFromLeftToRight",
                                              u"tctzFromRightToLeft"};
    // A missing order means 0, and numbers outside 0 to 2 go to the nearest end, so the array
    // access stays within its three names.
    SchemaAddProperty(options, u"ZOrderSorting",
                      sorting[std::clamp(ini_->ReadInteger(section, u"TabsZOrderSorting", 0), 0, 2)]);
}

// Gives the manager the converters for the whole family of formats. It is not called directly
// here: the constant below hands its address to the manager's extension hook while static objects
// are being initialised, and the comma expression is there only to give that constant a value.
void rukRegisterSkinConverters(TRUKSkinManager& manager) {
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZ3v5Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZ3v2Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZ3v1Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZPv33Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZPv32Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZPv30Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZPv3Converter>());
    manager.RegisterConverter(rukSkinConverterClass<TRUKSkinFormatTUZPv2Converter>());
}

namespace {

// The converters join the process-wide skin manager when it is made.
const bool skinConvertersRegistered =
    (rukRegisterSkinManagerExtension(100, &rukRegisterSkinConverters), true);

} // namespace
