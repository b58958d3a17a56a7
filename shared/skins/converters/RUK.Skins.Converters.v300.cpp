// The steps of the 3.0 family before 300.5: 300.4 (textures), 300.3 and 300.2 (place
// information) and 300.0 (elements, parents, the quick file information and texture names).

#include "shared/skins/converters/RUK.Skins.Converters.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/base/RUK.Schema.h"

#include <algorithm>

// Upgrades the settings and pictures of a skin through a chain of ConvertConfig overrides, each
// running its own edits and then calling the next newer class. Entering at the oldest class
// therefore applies every step, while entering at a later one skips the older edits. The steps
// share the skin's ini and its file list, and hand results on only through these. Pictures are
// converted last, because that step reads ini values and picture names which the earlier steps
// write, so moving it forward would lose those edits.
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v1Converter)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv33Converter)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv32Converter)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv30Converter)

namespace {

// Builds the four flags in the fixed order left, top, right, bottom; for example, (false, true,
// true, false) gives "0,1,1,0". The first operand is wrapped in UnicodeString because two plain
// literals cannot be joined with +.
UnicodeString AnchorsText(bool left, bool top, bool right, bool bottom) {
    return UnicodeString(left ? u"1" : u"0") + u"," + (top ? u"1" : u"0") + u"," + (right ? u"1" : u"0") +
           u"," + (bottom ? u"1" : u"0");
}

} // namespace

// ---- 300.4

void TRUKSkinFormatTUZ3v1Converter::ConvertConfig() {
    // The inherited conversion runs before the textures, so ConvertTextures works from the final
    // ini values.
    TRUKSkinFormatTUZ3v2Converter::ConvertConfig();
    ConvertTextures();
}

void TRUKSkinFormatTUZ3v1Converter::ConvertTextures() {
    TRUKSkinFiles& files = Skin()->Files();
    // Names are gathered first because the second loop removes files and saves images, which would
    // disturb a walk by index over the same list.
    std::vector<UnicodeString> names;
    for (Integer i = 0; i < files.Count(); ++i) {
        const UnicodeString& file = files.Item(i)->Name;
        if (files.Item(i)->GetType() != sftBitmap) continue;
        // Cuts a four-character extension, so "Main.bmp" becomes "Main". The bare name is then the
        // ini section, the control name and the name of the saved image.
        const UnicodeString name = file.substr(0, file.size() - 4);
        // These four bitmaps are left in the skin as they are; the comparison ignores case.
        if (!WideSameTextEx(name, {u"ImgList", u"TrayIcons", u"Menu", u"Preview"})) names.push_back(name);
    }
    for (const UnicodeString& name : names) {
        TMemoryStream* data;
        files.Find(name + u".bmp", data);
        TVUXBitmap bitmap;
        // A bitmap that cannot be loaded ends the whole conversion with an exception, after the
        // pictures earlier in the list have already been replaced.
        if (!bitmap.LoadFromStream(*data))
            throw ERUKException(u"The picture \"" + name + u".bmp\" is damaged");
        TVUXSkinImage image;
        image.LoadFromBitmap(bitmap);
        TRUKControlInfo info;
        // The frame count defaults to one, and the control of the same name can raise it by class.
        // It is only a fallback: SkinFrames in the ini wins. A Button without that key gets 4,
        // while MainDock gets the 2 written by the 300.0 step whatever its class.
        Integer frames = 1;
        if (LookupControl(name, info, 0)) {
            if (info.ClassName == u"Switch")
                frames = 6;
            else if (info.ClassName == u"Button")
                frames = 4;
            else if (info.ClassName == u"DigitsDisplay" || info.ClassName == u"TimeDisplay")
                frames = info.SourcePin == u"State" ? 3 : 13;
        }
        TVUXIniFile* ini = Ini();
        image.SetLayout(ini->ReadInteger(name, u"SkinLayout", 0) == 0 ? mbslHorizontal : mbslVertical);
        image.SetFrameCount(ini->ReadInteger(name, u"SkinFrames", frames));
        // Each rectangle supplies only a horizontal start and a width; its top and bottom are
        // ignored. A TLC with Left 5 and Right 8 gives the pair 5, 3.
        const TRect tlc = ini->ReadRect(name, u"TLC", TRect());
        const TRect trc = ini->ReadRect(name, u"TRC", TRect());
        image.SetTilePoint({tlc.Left, tlc.Width(), trc.Left, trc.Width()});
        // The clamp keeps the table index valid for odd ini values: a TCM of 7 is taken as 1 and
        // -3 as 0. StretchMode below is limited to 0..2 for the same reason.
        image.SetTilePointMode(TileModeMap[std::clamp(ini->ReadInteger(name, u"TCM", 0), 0, 1)]);
        image.SetMargins(ini->ReadRect(name, u"Margins", TRect()));
        image.SetStretchMode(Bmp32ToStretchMode[std::clamp(ini->ReadInteger(name, u"StretchMode", 0), 0, 2)]);
        image.HitTestMaskFrameIndex = ini->ReadInteger(name, u"SkinHitTestMaskFrame", 0);
        image.HitTestMode = ini->ReadInteger(name, u"SkinHitTestMask", 0) != 0 ? htmMask : htmOpaque;
        files.Remove(name + u".bmp");
        Resources()->SaveImage(name, image);
    }
}

// ---- 300.3 and 300.2

void TRUKSkinFormatTUZPv33Converter::ConvertConfig() {
    // Both values have to be in the ini before the call below, since ConvertTextures runs inside
    // it and reads SkinHitTestMask.
    Ini()->WriteString(u"Parents", u"DropWheel_Cancel", u"DropWheel");
    Ini()->WriteBool(u"TabCtrlTab", u"SkinHitTestMask", false);
    TRUKSkinFormatTUZ3v1Converter::ConvertConfig();
}

void TRUKSkinFormatTUZPv32Converter::ConvertConfig() {
    ConvertConfigPlaceInfo();
    TRUKSkinFormatTUZPv33Converter::ConvertConfig();
}

// Replaces PlaceAlign with PlaceAnchors, and PlaceBounds with a width and a height. Sections
// lacking an old key get no new one in its place. Only keys inside existing sections change, so
// the section index stays valid during the loop.
void TRUKSkinFormatTUZPv32Converter::ConvertConfigPlaceInfo() {
    TVUXIniFile* ini = Ini();
    for (Integer i = 0; i < ini->GetSectionCount(); ++i) {
        const UnicodeString section = ini->GetSectionName(i);
        UnicodeString value;
        if (ini->ReadStringEx(section, u"PlaceAlign", value)) {
            // The variable holds the old number here and the new anchor text afterwards. Text that
            // is not a number becomes 0 and, like any value outside 1..3, takes the default
            // "1,1,0,0".
            switch (StrToIntDef(value, 0)) {
            case 1:
                value = AnchorsText(false, true, true, false);
                break;
            case 2:
                value = AnchorsText(false, true, false, false);
                break;
            case 3:
                value = AnchorsText(true, true, true, false);
                break;
            default:
                value = AnchorsText(true, true, false, false);
                break;
            }
            ini->WriteString(section, u"PlaceAnchors", value);
            ini->DeleteKey(section, u"PlaceAlign");
        }
        if (ini->ExistsKey(section, u"PlaceBounds")) {
            // Only the size survives; Left and Top are dropped. Bounds with Left 10 and Right 110
            // leave a PlaceWidth of 100. The read must come before DeleteKey.
            const TRect bounds = ini->ReadRect(section, u"PlaceBounds");
            ini->WriteInteger(section, u"PlaceWidth", bounds.Width());
            ini->WriteInteger(section, u"PlaceHeight", bounds.Height());
            ini->DeleteKey(section, u"PlaceBounds");
        }
    }
}

// ---- 300.0

void TRUKSkinFormatTUZPv30Converter::ConvertConfig() {
    // Parents are converted before the quick file information, whose own parent entries then
    // overwrite whatever was left for those elements. Texture names must be settled before the
    // final call, which ends in ConvertTextures and looks up settings by picture name.
    ConvertConfigElements();
    ConvertConfigDropWheel();
    ConvertConfigParents();
    ConvertConfigLayouts();
    ConvertQuickFileInfo();
    ConvertConfigTexturesNames();
    ConvertRunningLines();
    TRUKSkinFormatTUZPv32Converter::ConvertConfig();
}

// Registers fixed elements under CustomObjects and Clones without checking whether the skin uses
// them. Existing entries with these keys are overwritten.
void TRUKSkinFormatTUZPv30Converter::ConvertConfigElements() {
    TVUXIniFile* ini = Ini();
    static const std::array<std::pair<const char16_t*, const char16_t*>, 11> objects{
        {{u"SeekBar", u"ClassSeekBar"},
         {u"TraySeek", u"ClassSeekBar"},
         {u"Time", u"ClassNumLabel;4"},
         {u"TrayTime", u"ClassNumLabel;4"},
         {u"BRINFO", u"ClassNumLabel;5"},
         {u"TrayKBPS", u"ClassNumLabel;5"},
         {u"SRINFO", u"ClassNumLabel;6"},
         {u"TrayKHZ", u"ClassNumLabel;6"},
         {u"PlayerMode", u"ClassNumLabel;2"},
         {u"TrayStatus", u"ClassNumLabel;2"},
         {u"TraySleepTime", u"ClassNumLabel;1"}}};
    for (const auto& [element, cls] : objects)
        ini->WriteString(u"CustomObjects", element, cls);
    static const std::array<std::pair<const char16_t*, const char16_t*>, 13> clones{
        {{u"TrayOpt", u"ZOLVOptions"},
         {u"Balance", u"BalanceSlider"},
         {u"TrayNext", u"NextBtn"},
         {u"TrayOpen", u"OpenBtn"},
         {u"TrayPause", u"PauseBtn"},
         {u"TrayPlay", u"PlayBtn"},
         {u"TrayPrev", u"PrevBtn"},
         {u"TrayRep", u"Repeat_"},
         {u"TrayRnd", u"Shuffle"},
         {u"TraySleepBtn", u"SleepBtn"},
         {u"Speed", u"SpeedSlider"},
         {u"TrayStop", u"StopBtn"},
         {u"TrayVol", u"VolumeBar"}}};
    for (const auto& [element, target] : clones)
        ini->WriteString(u"Clones", element, target);
}

void TRUKSkinFormatTUZPv30Converter::ConvertConfigParents() {
    TVUXIniFile* ini = Ini();
    const UnicodeString parents = u"Parents";
    // Fills in a parent only where the skin has none, so a parent chosen by the skin is kept. The
    // direct WriteString calls further down replace it regardless.
    auto writeMissing = [&](const char16_t* element, const char16_t* parent) {
        if (!ini->ExistsKey(parents, element)) ini->WriteString(parents, element, parent);
    };
    writeMissing(u"ZOLVEQDisplay", u"EQ");
    writeMissing(u"MultiDisplay", u"Main");
    writeMissing(u"InfoBar", u"Main");
    writeMissing(u"TrayRS", u"TCINFO");
    UnicodeString value;
    // Moves the entry from Cfg to DspCfg with its parent unchanged, replacing a DspCfg entry if
    // there is one.
    if (ini->ReadStringEx(parents, u"Cfg", value)) {
        ini->DeleteKey(parents, u"Cfg");
        ini->WriteString(parents, u"DspCfg", value);
    }
    ini->WriteString(parents, u"PlsClose", u"PlsTopDock");
    ini->WriteString(parents, u"PlsMenu", u"PlsTopDock");
    TVUXStringList keys;
    // The keys are copied to a list first, as the loop deletes and rewrites entries of this same
    // section.
    ini->ReadKeys(parents, &keys);
    for (Integer i = 0; i < keys.Count(); ++i) {
        const UnicodeString key = keys.GetString(i);
        value = ini->ReadString(parents, key, u"");
        // An element placed on this parent is removed entirely, both its parent entry and its own
        // section. The other branches keep the element and only rename its parent, so "BTM"
        // becomes "BottomPanel".
        if (WideSameText(value, u"ZOLVSEMainDesktopFrame")) {
            ini->DeleteKey(parents, key);
            ini->DeleteSection(key);
        } else if (WideSameText(value, u"Top")) {
            ini->WriteString(parents, key, u"TopPanel");
        } else if (WideSameText(value, u"BTM")) {
            ini->WriteString(parents, key, u"BottomPanel");
        } else if (WideSameText(value, u"QFIClient")) {
            ini->WriteString(parents, key, u"QFI");
        }
    }
}

void TRUKSkinFormatTUZPv30Converter::ConvertQuickFileInfo() {
    TVUXIniFile* ini = Ini();
    static const std::array<std::pair<const char16_t*, const char16_t*>, 8> templates{
        {{u"QFIAlbum", u"%A"},
         {u"QFIArtist", u"%R"},
         {u"QFIDuration", u"%L"},
         {u"QFIFileInfo", u"%H, %B, %C, %S"},
         {u"QFIFileName", u"%F"},
         {u"QFIGenre", u"%G"},
         {u"QFITitle", u"%T"},
         {u"QFIYear", u"%Y"}}};
    for (const auto& [element, text] : templates)
        ini->WriteString(element, u"Template", text);
    // All fourteen elements are forced under QFI, including the six that receive no template
    // above. QFI is also the name that ConvertConfigTexturesNames gives to QFIClient.
    for (const char16_t* element : {u"QFIAlbum", u"QFIArtist", u"QFIDuration", u"QFIFileInfo", u"QFIFileName",
                                    u"QFIGenre", u"QFITitle", u"QFIYear", u"QFICover", u"QFIRating",
                                    u"QFIClose", u"QFICopyFile", u"QFIEditTags", u"QFICopyFileInfo"})
        ini->WriteString(u"Parents", element, u"QFI");
}

void TRUKSkinFormatTUZPv30Converter::ConvertConfigTexturesNames() {
    TVUXIniFile* ini = Ini();
    static const std::array<std::pair<const char16_t*, const char16_t*>, 6> names{
        {{u"TrayInfo", u"TCINFO"},
         {u"TrayCtrl", u"TCCTRL"},
         {u"BottomDock", u"MainDock"},
         {u"MainEquaFrame", u"EQ"},
         {u"QFIClient", u"QFI"},
         {u"CFG", u"DSPCfg"}}};
    for (const auto& [oldName, newName] : names) {
        RenameImage(oldName, newName);
        // The old section takes the place of the new one, which is deleted first so that two
        // sections do not end up with one name. With both BottomDock and MainDock present,
        // BottomDock's settings survive as MainDock. Without an old section, the new one is left
        // untouched.
        if (ini->ExistsSection(oldName)) {
            ini->DeleteSection(newName);
            ini->RenameSection(oldName, newName);
        }
    }
    // Must follow the loop, which can delete or replace the MainDock section and these values with
    // it. ConvertTextures later reads them as a vertical strip of two frames.
    ini->WriteInteger(u"MainDock", u"SkinLayout", 1);
    ini->WriteInteger(u"MainDock", u"SkinFrames", 2);
}
