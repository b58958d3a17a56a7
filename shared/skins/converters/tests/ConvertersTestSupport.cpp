/*
 * Builds older-version skins in memory and turns them into package bytes, so nothing has to be
 * read from disk. A maker sets the skin's version, then fills it with configuration text and
 * pictures through the small Add helpers, and hands ownership to the caller. A pack function takes
 * such a skin, altered or not, and writes a plain header followed by the contents. Packages and
 * file texts travel in std::string with explicit lengths, because the bytes may include zeros.
 */
#include "shared/skins/converters/tests/ConvertersTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/ZLib.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "shared/skins/packages/RUK.Skins.v300.h"

#include <cstring>

namespace rukconverterstest {

void AddText(TRUKSkin& skin, const UnicodeString& name, const std::string& text) {
    TRUKSkinFile* file = skin.Files().Add(name);
    file->GetData()->WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

// A missing file and an empty one both come back as an empty string. The bytes are taken from the
// start of the stream's memory, so its current position does not matter.
std::string Text(TRUKSkin& skin, const UnicodeString& name) {
    TRUKSkinFile* file = skin.Files().Find(name);
    if (!file) return {};
    TMemoryStream* data = file->GetData();
    return std::string(static_cast<const char*>(data->Memory()), std::size_t(data->Size()));
}

void AddImage(TRUKSkin& skin, const UnicodeString& name, int width, int height, int frames) {
    TVUXSkinImage image;
    // The height given is that of one frame: 24 by 18 with 4 frames makes a bitmap of 24 by 72.
    // The layout and frame count set below must agree with this stacking.
    image.InitializeBitmap(width, height * frames);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{0x30, 0x60, 0x90, 0xFF};
    image.SetLayout(mbslVertical);
    image.SetFrameCount(frames);
    skin.Resources().SaveImage(name, image);
}

std::unique_ptr<TRUKSkin> MakeSkin3005() {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Version = TRUKSkinVersion::Create(300, 5);
    // The entries differ on purpose in how complete they are: StopBtn has a 0 by 0 size,
    // NoSuchThing has a parent but no section or picture, and TrayPlayCopy names PlayBtn as its
    // source yet has its own placement.
    AddText(*skin, u"Main.ini", R"([FILE]
Author=Tester
SkinName=Old Blue
Blur=1
BlurMaskSensitivity=90
[MainFrame]
MagnetRectOffsets=1,2,3,4
SizingHitTestAreaWidth=6
[Parents]
PlayBtn=Main
StopBtn=Main
TrayPlayCopy=Main
VolumeBar=Main
PosTime=Main
NoSuchThing=Main
PlsClose=TopPanel
[Clones]
TrayPlayCopy=PlayBtn
[CustomObjects]
PosTime=ClassNumLabel;4
[PlayBtn]
PlaceAnchors=1,1,0,0
PlaceMargins=10,20,0,0
PlaceWidth=24
PlaceHeight=18
ZOrder=2
[StopBtn]
PlaceWidth=0
PlaceHeight=0
[TrayPlayCopy]
PlaceAnchors=0,1,1,0
PlaceMargins=0,4,4,0
PlaceWidth=12
PlaceHeight=12
ZOrder=1
[VolumeBar]
PlaceWidth=60
PlaceHeight=8
Orientation=1
ProgressFillingMode=1
[PosTime]
PlaceWidth=50
PlaceHeight=12
Reverse=1
[PlsClose]
PlaceAnchors=0,1,1,0
PlaceWidth=9
PlaceHeight=9
[Fonts]
MenuFont=Tahoma,0,-11,0
MenuFont_Sel=255
MenuFont_SelStyle=1
MenuFont_Disabled=8421504
BMColorContent=1000000
InfoBorderColor=128
HintText=0
[Playlist]
BK=16711680
SBK=255
SelectionAlpha=128
Nrm=Tahoma,65280,-11,0
[TabCtrl]
CustomTab=Tahoma,4210752,-11,0
ActiveTab=Tahoma,0,-11,1
)");
    // MinSize repeats the 200 by 60 of the Main picture added below. The first number of MaxSize,
    // 5, is smaller than the 200 of MinSize, so a reader of this layout meets limits that
    // contradict each other.
    AddText(*skin, u"MainFrame.xml", R"(<?xml version="1.0" encoding="windows-1251"?>
<layout><Main class="TZOLVLayoutContainerItem" Name="Main" Align="Client" MinSize="200,60" MaxSize="5,2000"/></layout>)");
    // TopPanel here is the parent that PlsClose names in Main.ini, and TabCtrl shares its name
    // with a configuration section and a picture; renaming one means renaming the others.
    AddText(*skin, u"PlaylistFrame.xml", R"(<?xml version="1.0" encoding="windows-1251"?>
<layout>
 <a class="TZOLVLayoutDockSiteItem" Name="TabCtrl" Align="Top"/>
 <b class="TZOLVLayoutContainerItem" Name="TopPanel" Align="Top" MinSize="0,20"/>
 <c class="TZOLVLayoutDockSiteItem" Name="Container" Align="Client"/>
</layout>)");
    AddImage(*skin, u"Main", 200, 60);
    AddImage(*skin, u"TopPanel", 20, 20);
    AddImage(*skin, u"PlayBtn", 24, 18, 4);
    AddImage(*skin, u"TrayPlayCopy", 12, 12, 4);
    AddImage(*skin, u"TabCtrl", 30, 16);
    AddImage(*skin, u"PlaylistScroll", 11, 40);
    return skin;
}

std::string PackTUZ3v2(TRUKSkin& skin) {
    TMemoryStream stream;
    // Five bytes are the four letters and the version byte 2; the literal's terminating zero is
    // left out. With the seed the plain header is 9 bytes long.
    stream.WriteBuffer("TUZ3\x02", 5);
    const Cardinal seed = 0x12345678;
    stream.WriteBuffer(&seed, 4);
    // The content is packed with the same seed that was just written, so a reader can take it from
    // the header.
    TRUKSkinFormatTUZ3v2().ContentPack(&stream, &skin, seed);
    return std::string(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
}

namespace {

void AddBitmap(TRUKSkin& skin, const UnicodeString& name, int width, int height) {
    TVUXBitmap bitmap(width, height);
    // The first colour part runs from 0x20 to 0x5F and repeats after 64 columns, so neighbouring
    // columns differ and a shifted or cropped picture can be noticed.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(bitmap.Canvas(), x, y, RGB(0x20 + x % 64, 0x80, 0xC0));
    skin.Resources().SaveBitmap(name, bitmap);
}

} // namespace

std::unique_ptr<TRUKSkin> MakeSkin2110(bool withQuickFileInfo) {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Version = TRUKSkinVersion::Create(211, 0);
    // The rectangles are edges, not sizes: PlayBtn=10,10,34,28 is 24 by 18, and its 96 by 18
    // bitmap holds four such widths side by side. Gone has an empty rectangle although it has a
    // picture, TrayPlay has no bitmap and points to PlayBtn, and SKIN_OBJS appears twice, so a
    // reader has to cope with a repeated section.
    AddText(*skin, u"Main.ini", R"([File]
SkinName=Old Green
[PARENTS]
PlayBtn=Main
InfoBar=Main
Gone=Main
VolumeBar=BTM
[SKIN_OBJS]
PlayBtn=10,10,34,28
InfoBar=40,10,140,24
Gone=0,0,0,0
VolumeBar=5,2,65,10
[SKIN_WIDTHS]
VolumeBar_HORIZONTAL=1
PlayBtn_align=0
[SKIN_FONTS]
InfoBar=Tahoma,255,-11,0
HintColor=16777215
[TC_PARENTS]
TrayRS=1
TrayPlay=
[SKIN_VIRTUAL_OBJS]
TrayPlay=PlayBtn
[SKIN_OBJS]
TrayRS=2,2,22,14
TrayPlay=24,2,36,14
)");
    AddBitmap(*skin, u"MainClient", 200, 60);
    AddBitmap(*skin, u"BottomPanel", 200, 20);
    AddBitmap(*skin, u"TopPanel", 200, 16);
    AddBitmap(*skin, u"PlayBtn", 96, 18);
    AddBitmap(*skin, u"VolumeBar", 60, 8);
    AddBitmap(*skin, u"InfoBar", 100, 14);
    AddBitmap(*skin, u"TrayRS", 20, 12);
    AddBitmap(*skin, u"Gone", 8, 8);
    AddBitmap(*skin, u"TrayInfo", 120, 16);
    AddBitmap(*skin, u"TrayCtrl", 60, 16);
    if (withQuickFileInfo) AddBitmap(*skin, u"QFIClient", 100, 50);
    return skin;
}

std::string PackTUZPv2(TRUKSkin& skin) {
    TMemoryStream entries;
    for (Integer i = 0; i < skin.Files().Count(); ++i) {
        TRUKSkinFile* file = skin.Files().Item(i);
        char name[32] = {};
        const std::string utf8 = rtl::Utf16ToUtf8(file->Name);
        // At most 31 bytes are copied into the zeroed field, so the name stays zero-terminated.
        // Longer names are cut, and two that share their first 31 bytes would become equal.
        std::memcpy(name, utf8.data(), std::min<std::size_t>(utf8.size(), 31));
        entries.WriteBuffer(name, 32);
        const int32_t size = static_cast<int32_t>(file->GetSize());
        entries.WriteBuffer(&size, 4);
        TMemoryStream* data = file->GetData();
        entries.WriteBuffer(data->Memory(), data->Size());
    }
    // Writing left the position at the end; compression has to begin at the first entry.
    entries.SetPosition(0);
    TMemoryStream packed;
    ZCompressStream(&entries, &packed);
    std::string result("TUZP\x02", 5);
    // The header stays outside the compressed part. Its fields sit at fixed offsets, with zeros
    // between them, and the count at 67 takes the last 4 of the 71 bytes.
    char header[71] = {};
    std::memcpy(header, "Old Green", 9);
    std::memcpy(header + 32, "Tester", 6);
    const int32_t count = skin.Files().Count();
    std::memcpy(header + 67, &count, 4);
    result.append(header, sizeof header);
    result.append(static_cast<const char*>(packed.Memory()), std::size_t(packed.Size()));
    return result;
}

} // namespace rukconverterstest
