// The steps of the 2.x configurations (300.0, 260.0 and 211.0 skins) that rewrite the old
// element configuration, layouts and bitmaps into the 3.0 form.

#include "shared/skins/converters/RUK.Skins.Converters.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <array>

// Rewrites a 2.x skin in place, its configuration and its layout and bitmap files, until it has
// the 3.0 form. A 211.0 skin passes through ConvertConfig21, which rebuilds the configuration in
// the 2.6 form, and then through ConvertElements, which turns bounds into anchors, margins and
// sizes and stacks paired bitmaps; a 260.0 skin starts at ConvertElements. The 300.0 methods then
// build the new layout documents and pictures. The steps hand data on only through Ini() and the
// skin's files, so a key or picture that one step writes is often the input of a later one, and
// their order must be kept.
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv3Converter)
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv2Converter)

namespace {

UnicodeString Align(TVUXXMLNode* node) {
    return node->Attributes()->GetValue("Align");
}

bool IsAligned(TVUXXMLNode* node, const char16_t* align) {
    return WideSameText(Align(node), align);
}

// A null align leaves the attribute out. The new item goes behind the children the parent already
// has, which the playlist branch of ConvertLayoutDocument counts on.
TVUXXMLNode* AddItem(TVUXXMLNode* parent, const UnicodeString& name, const char16_t* cls,
                     const char16_t* align) {
    TVUXXMLNode* item = parent->Add("item");
    item->Attributes()->Add("class", cls);
    item->Attributes()->Add("Name", name);
    if (align) item->Attributes()->Add("Align", align);
    return item;
}

// Bottom-up: two left-aligned children of a client item become client and right; an item
// with left children but no client one gets its first right child (or, with a top or bottom
// child, its first left child) as the client.
void RepairAlignment(TVUXXMLNode* node) {
    // Children are settled before their parent looks at them, and a node's own Align is changed
    // only later, by its parent. The "Client" test below therefore still sees the value the node
    // had in the old layout.
    for (Integer i = 0; i < node->GetCount(); ++i)
        RepairAlignment(node->GetNode(i));
    const Integer count = node->GetCount();
    if (count == 0) return;
    // Two left children alone in a client item would leave the rest of its area to nobody, so the
    // pair left, left becomes client, right. The return matters, as the general rule below is not
    // meant for this pair.
    if (IsAligned(node, u"Client") && count == 2 && IsAligned(node->GetNode(0), u"left") &&
        IsAligned(node->GetNode(1), u"left")) {
        node->GetNode(0)->Attributes()->SetValue("Align", u"client");
        node->GetNode(1)->Attributes()->SetValue("Align", u"right");
        return;
    }
    TVUXXMLNode *firstLeft = nullptr, *firstRight = nullptr;
    bool client = false, topOrBottom = false;
    for (Integer i = 0; i < count; ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        if (IsAligned(child, u"left") && !firstLeft) firstLeft = child;
        if (IsAligned(child, u"right") && !firstRight) firstRight = child;
        client = client || IsAligned(child, u"client");
        topOrBottom = topOrBottom || IsAligned(child, u"top") || IsAligned(child, u"bottom");
    }
    // Without a left child there is nothing to repair, and a client child already fills the
    // remaining space.
    if (!firstLeft || client) return;
    // For example left, right, right becomes left, client, right. Left children alone, with no
    // right, top or bottom one beside them, stay as they are.
    if (firstRight)
        firstRight->Attributes()->SetValue("Align", u"client");
    else if (topOrBottom)
        firstLeft->Attributes()->SetValue("Align", u"client");
}

// One root "layout": several roots are wrapped, a single root "items" is renamed.
std::unique_ptr<TVUXXMLDocument> Normalise(TVUXXMLDocument& old) {
    // The result has exactly one root, even for an empty source, so ConvertLayoutDocument can take
    // GetNode(0) without a check. A single root with any other name is wrapped just as several
    // roots are.
    auto document = std::make_unique<TVUXXMLDocument>();
    TVUXXMLNode* root = document->Add("layout");
    if (old.GetCount() == 1) {
        TVUXXMLNode* single = old.GetNode(0);
        if (TVUXXMLHelper::SameName(single->NodeName, "items") ||
            TVUXXMLHelper::SameName(single->NodeName, "layout")) {
            // The name is set after Assign, so that a root that came as "items" ends as "layout"
            // whatever Assign brings along.
            root->Assign(single);
            root->NodeName = "layout";
            return document;
        }
    }
    // SetParent takes the node out of the old document, so the count falls with each pass and the
    // loop ends. The old document is empty afterwards.
    while (old.GetCount() > 0)
        old.GetNode(0)->SetParent(root);
    return document;
}

// Brings the whole tree from the 2.6 attribute names, as WriteLayouts26 writes them, to the new
// ones. It has to run before the items are classified, because classify looks for "Name" and an
// old item carries that text in "Control".
void RenameAttributes(TVUXXMLNode* node) {
    TVUXXMLAttributes* attributes = node->Attributes();
    attributes->Remove("ResizeH");
    attributes->Remove("ResizeW");
    attributes->Rename("Control", "Name");
    attributes->Rename("Level", "AlignLevel");
    for (Integer i = 0; i < node->GetCount(); ++i)
        RenameAttributes(node->GetNode(i));
}

// Old layouts may hold several root elements, which a document does not: they are read inside
// one "layout" root, which Normalise then takes as it is.
void ReadLayout(TMemoryStream* data, TVUXXMLDocument& document) {
    // The bytes are handled raw and not decoded, since only ASCII text is searched for and
    // inserted; the XML reader does the decoding afterwards.
    const std::string text(static_cast<const char*>(data->Memory()), std::size_t(data->Size()));
    std::size_t body = 0;
    // An XML declaration may stand only at the very start of a document, so the opening tag of the
    // wrapper goes behind it. A declaration that is never closed counts as the whole text, and the
    // wrapper then follows it empty.
    if (text.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = text.find("?>");
        body = end == std::string::npos ? text.size() : end + 2;
    }
    const std::string wrapped = text.substr(0, body) + "<layout>" + text.substr(body) + "</layout>";
    TMemoryStream stream;
    stream.WriteBuffer(wrapped.data(), static_cast<Int64>(wrapped.size()));
    stream.SetPosition(0);
    TVUXXMLDocument outer;
    outer.LoadFromStream(&stream, TVUXXMLEncoding::Create(mxeWindows, 1251));
    TVUXXMLNode* wrapper = outer.GetNode(0);
    // With nothing read the target document stays empty, and Normalise turns that into an empty
    // "layout" root.
    if (!wrapper) return;
    // A single root of the file itself comes out as it was.
    TVUXXMLNode* root = wrapper->GetCount() == 1 ? wrapper->GetNode(0) : wrapper;
    // The nodes belong to the local document, which ends with this function, so the content is
    // copied over instead of being handed out.
    document.Add(root->NodeName)->Assign(root);
}

// The pixels of a bitmap as 32 bits; a picture without any alpha (24 bits, or 32 with every
// alpha 0) reads as opaque.
TRGBColors ReadPixels(const TVUXBitmap& bitmap) {
    TRGBColors colors;
    if (bitmap.Empty() || !TVUXBitmapBits(bitmap.Handle()).ReadColors(colors)) return {};
    // One pixel with a nonzero alpha is enough to keep all alphas as they are. Without this step a
    // 24-bit picture would turn fully transparent once its pixels are written into a 32-bit one.
    if (std::all_of(colors.begin(), colors.end(), [](const TRGBQuad& c) { return c.rgbReserved == 0; }))
        for (TRGBQuad& c : colors)
            c.rgbReserved = 0xFF;
    return colors;
}

// The colours must hold width times height entries, row by row, with pixel x, y at y * width + x.
// The format and size are set first so that the bitmap has room for exactly these pixels.
void WritePixels(TVUXBitmap& bitmap, Integer width, Integer height, const TRGBColors& colors) {
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    TVUXBitmapBits(bitmap.Handle()).WriteColors(colors);
}

} // namespace

// ---- 300.0

void TRUKSkinFormatTUZPv30Converter::WriteControlInfo(const UnicodeString& element,
                                                      const UnicodeString& anchors, const TRect& margins,
                                                      Integer width, Integer height) {
    TVUXIniFile* ini = Ini();
    ini->WriteString(element, u"PlaceAnchors", anchors);
    ini->WriteRect(element, u"PlaceMargins", margins);
    ini->WriteInteger(element, u"PlaceHeight", height);
    ini->WriteInteger(element, u"PlaceWidth", width);
}

// Gives the size of the whole picture with all its frames, so callers divide by the frame count
// themselves. They read a cx of 0 as "the skin has no such picture". Each call loads the bitmap
// again.
TSize TRUKSkinFormatTUZPv30Converter::GetTextureSize(const UnicodeString& name) const {
    TVUXBitmap bitmap;
    Resources()->LoadBitmap(name, bitmap);
    return {bitmap.Width(), bitmap.Height()};
}

// A section that states its own SkinLayout keeps it together with its frame count. Otherwise it is
// marked as the two frames, one above the other, that MergeFrames has just produced.
void TRUKSkinFormatTUZPv30Converter::UpdateFrames(const UnicodeString& name) {
    if (Ini()->ExistsKey(name, u"SkinLayout")) return;
    Ini()->WriteBool(name, u"SkinLayout", true);
    Ini()->WriteInteger(name, u"SkinFrames", 2);
}

// Returns true only when the result was written; on false neither the bitmaps nor the
// configuration have changed, so callers touch their sections only after a true. With required
// false one of the two pictures is enough, and the half of the missing one stays transparent.
bool TRUKSkinFormatTUZPv30Converter::MergeFrames(const UnicodeString& first, const UnicodeString& second,
                                                 const UnicodeString& result, bool required) {
    TVUXBitmap a, b;
    Resources()->LoadBitmap(first, a);
    Resources()->LoadBitmap(second, b);
    if (required ? (a.Empty() || b.Empty()) : (a.Empty() && b.Empty())) return false;
    // The first picture that exists sets the frame size and the other is fitted without scaling.
    // With 20x10 above and 16x12 below, the result is 20x20: columns 16 to 19 of the lower frame
    // stay clear, and the last two rows of the second picture are dropped.
    const TVUXBitmap& shape = a.Empty() ? b : a;
    const Integer w = shape.Width(), h = shape.Height();
    TRGBColors merged(std::size_t(w) * std::size_t(h) * 2, TRGBQuad{0, 0, 0, 0});
    for (const auto& [part, offset] : {std::pair<const TVUXBitmap*, Integer>{&a, 0}, {&b, h}}) {
        const TRGBColors pixels = ReadPixels(*part);
        for (Integer y = 0; y < std::min(h, part->Height()); ++y)
            for (Integer x = 0; x < std::min(w, part->Width()); ++x)
                merged[std::size_t((y + offset) * w + x)] = pixels[std::size_t(y * part->Width() + x)];
    }
    TVUXBitmap out;
    WritePixels(out, w, h * 2, merged);
    // The sources go before the result is saved, because the result may carry the name of the
    // first one, as it does for the "_sel" pictures. In the other order the new picture would be
    // deleted.
    Skin()->Files().Remove(first + u".bmp");
    Skin()->Files().Remove(second + u".bmp");
    Resources()->SaveBitmap(result, out);
    return true;
}

void TRUKSkinFormatTUZPv30Converter::ConvertConfigDropWheel() {
    // Any pictures of the stated sizes serve: a round backdrop and five button strips.
    {
        TVUXBitmap back(150, 150);
        acFillRect(back.Canvas(), back.GetClientRect(), TColor(0x505050));
        Resources()->SaveBitmap(u"DropWheel", back);
    }
    Ini()->WriteInteger(u"DropWheel", u"SkinFrames", 1);
    struct TPart {
        const char16_t* Element;
        Integer Width, Height, X, Y;
    };
    // Width covers four frames side by side, while X and Y place a single frame on the 150x150
    // backdrop. DropWheel_TOP is 300 wide, so one frame is 75 wide and its bounds become 21, 6,
    // 96, 36.
    static const TPart parts[] = {{u"DropWheel_TOP", 300, 30, 21, 6},
                                  {u"DropWheel_RND", 120, 75, 6, 21},
                                  {u"DropWheel_CUR", 120, 75, 81, 21},
                                  {u"DropWheel_BTM", 300, 30, 21, 81},
                                  {u"DropWheel_OK", 244, 61, 28, 28}};
    for (const TPart& part : parts) {
        TVUXBitmap bitmap(part.Width, part.Height);
        // Each frame is a lighter grey than the one before, from 0x808080 to 0xE0E0E0, so the
        // button states can be told apart. For DropWheel_OK frame 1 covers x from 61 up to 122.
        for (Integer frame = 0; frame < 4; ++frame)
            acFillRect(bitmap.Canvas(),
                       TRect{frame * part.Width / 4, 0, (frame + 1) * part.Width / 4, part.Height},
                       TColor(0x808080 + frame * 0x202020));
        Resources()->SaveBitmap(part.Element, bitmap);
        TVUXIniFile* ini = Ini();
        ini->WriteInteger(part.Element, u"SkinFrames", 4);
        // Unlike WriteControlInfo this writes the alignment and bounds form, which is what the
        // 300.2 step turns into anchors and sizes.
        ini->WriteInteger(part.Element, u"PlaceAlign", 0);
        ini->WriteRect(part.Element, u"PlaceBounds",
                       TRect{part.X, part.Y, part.X + part.Width / 4, part.Y + part.Height});
        ini->WriteRect(part.Element, u"PlaceMargins", TRect{part.X, part.Y, 0, 0});
        ini->WriteString(u"Parents", part.Element, u"DropWheel");
    }
}

// Turns one old layout file into a new layout document; a skin without that file is left alone.
// The tree is read, brought under one root, given the new attribute names, classified, completed
// with the items the form needs and finally repaired in its alignment.
void TRUKSkinFormatTUZPv30Converter::ConvertLayoutDocument(const UnicodeString& oldName,
                                                           const UnicodeString& newName, bool playlist) {
    TMemoryStream* data;
    if (!Skin()->Files().Find(oldName + u".xml", data)) return;
    TVUXXMLDocument old;
    ReadLayout(data, old);
    std::unique_ptr<TVUXXMLDocument> document = Normalise(old);
    TVUXXMLNode* root = document->GetNode(0);
    RenameAttributes(root);
    TVUXIniFile* ini = Ini();
    // Tells whether the skin has a tab picture. Without one a "TabCtrl" item takes the dock site
    // branch further down and gets neither a container nor scroll buttons.
    const bool tabs = GetTextureSize(u"TabCtrl").cx > 0;

    std::function<void(TVUXXMLNode*)> classify = [&](TVUXXMLNode* node) {
        // Children come first so that items added to a node below are not classified themselves.
        // The tab branch puts a new "TabCtrl" inside the old one; visited afterwards, it would
        // match again and nest without end.
        for (Integer i = 0; i < node->GetCount(); ++i)
            classify(node->GetNode(i));
        if (node == root) return;
        UnicodeString name = node->Attributes()->GetValue("Name");
        // An item without a name is a pure grouping item and keeps whatever class it has, even
        // none.
        if (name.empty()) return;
        if (WideSameText(name, u"MainFrame")) {
            node->Attributes()->SetValue("Name", u"Main");
            node->Attributes()->SetValue("class", u"TZOLVLayoutContainerItem");
            node->Attributes()->SetValue("AllowResizeByWidth", u"0");
            AddItem(node, u"MainClient", u"TZOLVLayoutTextureItem", u"client");
            AddItem(node, u"MainDock", u"TZOLVLayoutTextureItem", u"bottom");
        } else if (WideSameText(name, u"TabCtrl") && tabs) {
            // The tab strip sits in a texture of its own with its scroll buttons beside it.
            Skin()->Files().Remove(u"TabCtrlContainer.bmp");
            // The container is painted with a copy of the tab picture, while TabCtrl keeps its
            // own. A picture already stored under the container's name is removed beforehand, so
            // the copy takes its place.
            if (TRUKSkinFile* file = Skin()->Files().Find(u"TabCtrl.bmp")) {
                TMemoryStream* bytes = file->GetData();
                Skin()->Files().Add(u"TabCtrlContainer.bmp", bytes->Size(), bytes);
            }
            // The section is copied and not renamed: TabCtrl still needs its keys, among them the
            // ScrollBtnPlacement read a few lines below.
            ini->SetSectionData(u"TabCtrlContainer", ini->GetSectionData(u"TabCtrl"));
            // The existing item becomes the container, so it keeps the alignment and level the tab
            // strip had in the old layout, and the new TabCtrl fills it as its client.
            node->Attributes()->SetValue("Name", u"TabCtrlContainer");
            node->Attributes()->SetValue("class", u"TZOLVLayoutTextureItem");
            AddItem(node, u"TabCtrl", u"TZOLVLayoutDockSiteItem", u"client");
            for (const char16_t* button : {u"TCN", u"TCP"}) {
                const TSize size = GetTextureSize(button);
                if (size.cx <= 0) continue;
                // Only TCP can move to the left, when ScrollBtnPlacement is not 0. Otherwise both
                // holders are on the right, and TCP gets AlignLevel 1 to set its place relative to
                // TCN.
                const bool left = WideSameText(button, u"TCP") &&
                                  ini->ReadInteger(u"TabCtrl", u"ScrollBtnPlacement", 0) != 0;
                TVUXXMLNode* holder = AddItem(node, UnicodeString(button) + u"_Container",
                                              u"TZOLVLayoutContainerItem", left ? u"left" : u"right");
                if (WideSameText(button, u"TCP") && !left) holder->Attributes()->Add("AlignLevel", u"1");
                // The button picture holds four frames side by side, so one of 96x20 gives a frame
                // of 24x20. The holder's MinSize and the button's place size both use that frame,
                // which makes the button fit its holder exactly.
                const TSize frame{size.cx / 4, size.cy};
                holder->Attributes()->Add("MinSize", WideSizeToString(frame));
                ini->WriteString(u"Parents", button, UnicodeString(button) + u"_Container");
                ini->WriteInteger(button, u"SkinFrames", 4);
                WriteControlInfo(button, u"1,1,0,0", TRect(), frame.cx, frame.cy);
            }
        } else if (WideSameTextEx(name, {u"PlaylistFrame", u"Container", u"EqualizerFrame", u"TabCtrl"})) {
            node->Attributes()->SetValue("class", u"TZOLVLayoutDockSiteItem");
        } else if (!node->Attributes()->Exists("class")) {
            node->Attributes()->SetValue("class", u"TZOLVLayoutContainerItem");
        }
    };
    classify(root);

    if (playlist) {
        TVUXXMLNode* client = AddItem(root, u"", u"TZOLVLayoutContainerItem", u"client");
        // AddItem always writes a Name, so the empty one is taken off again.
        client->Attributes()->Remove("Name");
        // The new client item is the last child of the root, so node 0 is an old child until only
        // the client is left. The bars are added after this loop; added earlier, they would be
        // moved inside as well.
        while (root->GetCount() > 1)
            root->GetNode(0)->SetParent(client);
        AddItem(root, u"PlsBottomBar", u"TZOLVLayoutTextureItem", u"bottom");
        AddItem(root, u"PlsLeftBar", u"TZOLVLayoutTextureItem", u"left");
        AddItem(root, u"PlsRightBar", u"TZOLVLayoutTextureItem", u"right");
        AddItem(root, u"PlsTopDock", u"TZOLVLayoutContainerItem", u"top");
    } else if (ini->ReadBool(u"FILE", u"AllInOneMode", false)) {
        const Integer w = std::max(0, ini->ReadInteger(u"FILE", u"FormMinW", 0));
        const Integer h = std::max(0, ini->ReadInteger(u"FILE", u"FormMinH", 0));
        root->Attributes()->SetValue("MinSize", WideSizeToString(TSize{w, h}));
        if (ini->ReadBool(u"FILE", u"FormDisableResizing", false))
            root->Attributes()->SetValue("AllowResizeByHeight", u"0");
        root->Attributes()->SetValue("AllowResizeByWidth", u"0");
    }
    // Runs last, so that it also judges the items added above and the new client item of the
    // playlist.
    RepairAlignment(root);
    Skin()->Files().Remove(oldName + u".xml");
    Resources()->SaveSchema(newName, *document);
}

void TRUKSkinFormatTUZPv30Converter::ConvertConfigLayouts() {
    TVUXIniFile* ini = Ini();
    if (GetTextureSize(u"TabCtrl").cx > 0) {
        const UnicodeString tab = u"TabCtrl";
        // The single Offset number becomes the left side of a rectangle whose other sides are 0.
        ini->WriteRect(tab, u"TabsOffset", TRect{ini->ReadInteger(tab, u"Offset", 0), 0, 0, 0});
        for (const char16_t* kind : {u"CustomTab", u"ActiveTab"}) {
            // Both numbers are read before the rectangle is written, because the text offset is
            // written back under the key it came from. A margin of 4 and a text offset of 1 give
            // the rectangle 6, 1, 6, 0.
            const Integer m = ini->ReadInteger(tab, UnicodeString(kind) + u"MargineOffset", 0);
            const Integer t = ini->ReadInteger(tab, UnicodeString(kind) + u"TextOffset", 0);
            ini->WriteRect(tab, UnicodeString(kind) + u"TextOffset", TRect{m + 2, t, m + 2, 0});
        }
    }
    // Pairs of layout document and its one item. EQ, TCCTRL and TCINFO are the parents that
    // ConvertConfig21 gives to the equalizer and tray elements, so these names must stay the same
    // in both places.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 5> created{
        {{u"DropWheel", u"DropWheel"},
         {u"EqFrame", u"EQ"},
         {u"QFI", u"QFI"},
         {u"TrayControl", u"TCCTRL"},
         {u"TrayControlFlow", u"TCINFO"}}};
    for (const auto& [file, item] : created) {
        TVUXXMLDocument document;
        TVUXXMLNode* node = AddItem(document.Add("layout"), item, u"TZOLVLayoutContainerItem", u"top");
        node->Attributes()->Add("AllowResizeByHeight", u"0");
        node->Attributes()->Add("AllowResizeByWidth", u"0");
        Resources()->SaveSchema(file, document);
    }
    ConvertLayoutDocument(u"MainLayout", u"MainFrame", false);
    ConvertLayoutDocument(u"PlaylistLayout", u"PlaylistFrame", true);
}

// Gives the two text strips a second frame below the picture, which keeps the picture's colours
// but is opaque only towards its left and right edges. The original stays as the first frame.
void TRUKSkinFormatTUZPv30Converter::ConvertRunningLines() {
    static const Byte fade[10] = {230, 204, 178, 153, 127, 102, 76, 51, 25, 0};
    for (const char16_t* element : {u"InfoBar", u"TrayRS"}) {
        TVUXBitmap bitmap;
        Resources()->LoadBitmap(element, bitmap);
        // Two fades of 10 pixels need more than 20 columns if a clear middle is to remain. A
        // picture the skin does not have is 0 wide and is skipped here too.
        if (bitmap.Width() <= 20) continue;
        const TRGBColors pixels = ReadPixels(bitmap);
        const Integer w = bitmap.Width(), h = bitmap.Height();
        TRGBColors result(pixels);
        result.resize(pixels.size() * 2);
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x) {
                // The second frame: the edges fade into the middle, which is clear.
                TRGBQuad pixel = pixels[std::size_t(y * w + x)];
                // The distance to the nearer side picks the alpha. In a picture 100 wide, x 0
                // gives 230, x 97 is 2 away from the right side and gives 178, and x 10 to 89 give
                // 0. The pixel's own alpha is replaced, not scaled.
                const Integer edge = std::min(x, w - 1 - x);
                pixel.rgbReserved = edge < 10 ? fade[edge] : 0;
                result[std::size_t((y + h) * w + x)] = pixel;
            }
        TVUXBitmap out;
        WritePixels(out, w, h * 2, result);
        Resources()->SaveBitmap(element, out);
        Ini()->WriteInteger(element, u"SkinLayout", 1);
        Ini()->WriteInteger(element, u"SkinFrames", 2);
    }
}

// ---- 260.0

void TRUKSkinFormatTUZPv3Converter::ConvertConfig() {
    ConvertElements();
    TRUKSkinFormatTUZPv30Converter::ConvertConfig();
}

// The numbered steps build on one another. Steps 4 and 5 have to be done before step 6, since step
// 4 supplies the ParentBounds of two playlist buttons and step 5 removes labels without an area,
// and step 6 then uses up all these rectangles.
void TRUKSkinFormatTUZPv3Converter::ConvertElements() {
    TVUXIniFile* ini = Ini();
    // 1. The tray's level gauges.
    for (const char16_t* gauge : {u"TrayLC", u"TrayRC"})
        if (!ini->ExistsKey(gauge, u"SkinLayout")) {
            ini->WriteInteger(gauge, u"SkinLayout", 1);
            ini->WriteInteger(gauge, u"SkinFrames", 2);
        }
    ini->WriteInteger(u"TrayRC", u"Source", 1);
    // 2. Menu images are a plain picture from now on.
    TVUXBitmap images;
    Resources()->LoadBitmap(u"ImgList", images);
    if (images.Empty())
        Skin()->Files().Remove(u"ImgList.bmp");
    else if (images.PixelFormat() != pf32bit) {
        images.SetPixelFormat(pf32bit);
        Resources()->SaveBitmap(u"ImgList", images);
    }
    // 3. Text labels by their number.
    static const char16_t* const templates[] = {nullptr, u"%R", u"%A", u"%G", u"%Y", u"%T"};
    TVUXStringList objects;
    ini->ReadKeys(u"CustomObjects", &objects);
    for (Integer i = 0; i < objects.Count(); ++i) {
        const UnicodeString element = objects.GetString(i);
        const UnicodeString cls = ini->ReadString(u"CustomObjects", element, u"");
        if (!cls.starts_with(u"ClassTextLabel;")) continue;
        const Integer n = StrToIntDef(cls.substr(15), 0);
        if (n >= 1 && n <= 5) ini->WriteString(element, u"Template", templates[n]);
    }
    // 4. Keys that moved.
    ini->WriteString(u"TabCtrl", u"PlayingTab", ini->ReadString(u"TabCtrl", u"ActiveTab", u""));
    UnicodeString indent;
    // For a 211.0 skin this key has just been put into Widths by FinishConfig21, so it passes
    // through here as well.
    if (ini->ReadStringEx(u"Widths", u"TrayCtrlIndent", indent)) {
        ini->WriteString(u"TrayCtrl", u"Indent", indent);
        ini->DeleteKey(u"Widths", u"TrayCtrlIndent");
    }
    // The three new playlist keys likewise start as copies of the keys they are split from.
    ini->WriteString(u"Playlist", u"SABK", ini->ReadString(u"Playlist", u"SBK", u""));
    ini->WriteString(u"Playlist", u"SelAct", ini->ReadString(u"Playlist", u"Sel", u""));
    ini->WriteString(u"Playlist", u"SelActHdr", ini->ReadString(u"Playlist", u"SelHdr", u""));
    ini->WriteInteger(u"PlaylistRating", u"SkinFrames", 4);
    ini->WriteInteger(u"MultiDisplay", u"SkinFrames", 1);
    const TSize dock = GetTextureSize(u"PlsTopDock");
    if (dock.cx > 0)
        for (const char16_t* element : {u"PlsClose", u"PlsMenu"})
            ini->WriteRect(element, u"ParentBounds", TRect{0, 0, dock.cx, dock.cy});
    // 5. The old title labels.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 4> labels{
        {{u"iTitle", u"%T"}, {u"iArtist", u"%R"}, {u"iAlbum", u"%A"}, {u"iGenre", u"%G"}}};
    for (const auto& [element, text] : labels) {
        if (!ini->ExistsSection(element)) continue;
        // A label section without an area is dropped whole; the others are registered as text
        // labels, with their template written directly because they carry no number for step 3.
        if (ini->ReadRect(element, u"Bounds").IsEmpty()) {
            ini->DeleteSection(element);
            continue;
        }
        ini->WriteString(u"CustomObjects", element, u"ClassTextLabel");
        ini->WriteString(element, u"Template", text);
    }
    // 6. Bounds inside the parent become anchors, margins and size.
    for (Integer i = 0; i < ini->GetSectionCount(); ++i) {
        const UnicodeString section = ini->GetSectionName(i);
        if (!ini->ExistsKey(section, u"Bounds")) continue;
        const TRect bounds = ini->ReadRect(section, u"Bounds");
        const TRect parent = ini->ReadRect(section, u"ParentBounds", TRect());
        UnicodeString anchors;
        switch (ini->ReadInteger(section, u"align", 0)) {
        case 1:
            anchors = u"0,1,1,0";
            break;
        case 2:
            anchors = u"1,1,1,0";
            break;
        case 3:
            anchors = u"0,1,0,0";
            break;
        default:
            anchors = u"1,1,0,0";
            break;
        }
        // The right and bottom margins are measured from the far sides of the parent. Bounds 10,
        // 5, 60, 25 in a parent of 200x40 give margins 10, 5, 140, 15, a width of 50 and a height
        // of 20. ParentBounds must therefore be known by now.
        WriteControlInfo(
            section, anchors,
            TRect{bounds.Left, bounds.Top, parent.Width() - bounds.Right, parent.Height() - bounds.Bottom},
            bounds.Width(), bounds.Height());
        // The old keys go once their values are written in the new form, so that a section does
        // not describe its place twice.
        ini->DeleteKey(section, u"align");
        ini->DeleteKey(section, u"ParentBounds");
        ini->DeleteKey(section, u"Bounds");
    }
    // 7. New textures.
    if (MergeFrames(u"Playlist_off", u"Playlist_on", u"PlaylistSwitches", false)) {
        ini->DeleteSection(u"Playlist_on");
        ini->WriteInteger(u"PlaylistSwitches", u"SkinLayout", 1);
        ini->WriteInteger(u"PlaylistSwitches", u"SkinFrames", 2);
    }
    {
        TVUXBitmap buttons(26, 13);
        acFillRect(buttons.Canvas(), buttons.GetClientRect(), clWhite);
        const UnicodeString header = ini->ReadString(u"Playlist", u"Header", u"");
        // The header font is a list with the colour as its second entry, so "Tahoma,255,-11,0"
        // gives 255. A value without a comma, or with a second entry that is no number, gives
        // black.
        const std::size_t comma = header.find(u',');
        TColor color = clBlack;
        if (comma != UnicodeString::npos) {
            const UnicodeString rest = header.substr(comma + 1);
            color = TColor(StrToIntDef(rest.substr(0, rest.find(u',')), 0));
        }
        HDC dc = buttons.Canvas();
        // Both frames show a 9x9 box with a horizontal bar, a minus sign; the second frame adds
        // the upright bar and so becomes a plus sign.
        for (Integer frame = 0; frame < 2; ++frame) {
            const Integer x = frame * 13;
            acFillRect(dc, TRect{x + 2, 2, x + 11, 3}, color);
            acFillRect(dc, TRect{x + 2, 10, x + 11, 11}, color);
            acFillRect(dc, TRect{x + 2, 2, x + 3, 11}, color);
            acFillRect(dc, TRect{x + 10, 2, x + 11, 11}, color);
            acFillRect(dc, TRect{x + 4, 6, x + 9, 7}, color);
            if (frame == 1) acFillRect(dc, TRect{x + 6, 4, x + 7, 9}, color);
        }
        Resources()->SaveBitmap(u"PlaylistExpandButtons", buttons);
        ini->WriteInteger(u"PlaylistExpandButtons", u"SkinFrames", 2);
    }
    if (!Skin()->Files().Exists(u"TrayIcons.bmp")) {
        TVUXBitmap icons(64, 16);
        acFillRect(icons.Canvas(), icons.GetClientRect(), TColor(0x808080));
        Resources()->SaveBitmap(u"TrayIcons", icons);
    }
    // 8. Tabs, and every picture with its "_sel" picture.
    if (MergeFrames(u"CustomTab", u"ActiveTab", u"TabCtrlTab", false)) {
        // The active tab's section lives on under the new name, and the rename comes before
        // UpdateFrames so that a SkinLayout it brings along is respected.
        ini->RenameSection(u"ActiveTab", u"TabCtrlTab");
        ini->DeleteSection(u"CustomTab");
        UpdateFrames(u"TabCtrlTab");
    }
    for (Integer i = 0; i < ini->GetSectionCount(); ++i) {
        const UnicodeString section = ini->GetSectionName(i);
        // The plain picture becomes the upper frame and "_sel" the lower one, under the section's
        // own name. Both must exist here. Only pictures whose name is also a section of the
        // configuration are found by this loop.
        if (Skin()->Files().Exists(section + u"_sel.bmp") &&
            MergeFrames(section, section + u"_sel", section, true))
            UpdateFrames(section);
    }
}

// ---- 211.0

void TRUKSkinFormatTUZPv2Converter::ConvertConfig() {
    ConvertConfig21();
    TRUKSkinFormatTUZPv3Converter::ConvertConfig();
}

namespace {

// The stretch switches of an element ("<element>_Stretch", "<element>_SD": 0 stretches).
void Config21Stretch(TVUXIniFile& old, TVUXIniFile* ini, const UnicodeString& element) {
    // The default of -1 stands for a missing key and writes nothing. A value of 0 becomes
    // StretchMode 1 and any larger one becomes 0. When both keys exist the later one, "_SD",
    // decides.
    for (const char16_t* suffix : {u"_Stretch", u"_SD"}) {
        const Integer value = old.ReadInteger(u"SKIN_WIDTHS", element + suffix, -1);
        if (value >= 0) ini->WriteInteger(element, u"StretchMode", value == 0 ? 1 : 0);
    }
}

} // namespace

// Keeps the 2.1 configuration as a copy and builds the 2.6 one from nothing, so a key that no step
// carries over is dropped. The guard object is declared after the copy and is therefore destroyed
// before it, which lets FinishConfig21 still read the copy, both at the normal end and when an
// exception leaves the method.
void TRUKSkinFormatTUZPv2Converter::ConvertConfig21() {
    TVUXIniFile* ini = Ini();
    TVUXIniFile old;
    old.Assign(ini);
    ini->Clear();
    // Also when a step failed.
    struct TAfter {
        TRUKSkinFormatTUZPv2Converter* Self;
        TVUXIniFile& Old;
        ~TAfter() { Self->FinishConfig21(Old); }
    } after{this, old};

    // 1. Sections that keep their content.
    ini->SetSectionData(u"File", old.GetSectionData(u"File"));
    // Whole sections are copied first, because the next steps add single entries to Parents and
    // Clones on top of them.
    ini->SetSectionData(u"Parents", old.GetSectionData(u"PARENTS"));
    ini->SetSectionData(u"Clones", old.GetSectionData(u"SKIN_VIRTUAL_OBJS"));
    // 2.
    if (!old.ReadString(u"SKIN_OBJS", u"AnalogEQ_DSP", u"").empty())
        ini->WriteString(u"Clones", u"AnalogEQ_DSP", u"EQBTN");
    // 3. Parents of the tray and of the equalizer.
    TVUXStringList keys;
    old.ReadKeys(u"TC_PARENTS", &keys);
    // The value only decides by being empty or not: an empty one puts the element on TCCTRL, any
    // other on TCINFO.
    for (Integer i = 0; i < keys.Count(); ++i)
        ini->WriteString(u"Parents", keys.GetString(i),
                         old.ReadString(u"TC_PARENTS", keys.GetString(i), u"").empty() ? u"TCCTRL"
                                                                                       : u"TCINFO");
    std::vector<UnicodeString> eq = {u"TempoSlider", u"ZOLVEQDisplay", u"Balance",  u"CFG",     u"Chorus",
                                     u"DSPBox",      u"Echo",          u"EQSwitch", u"Flanger", u"HideBtn",
                                     u"LIB",         u"PitchSlider",   u"Preamp",   u"Reverb",  u"Speed"};
    for (int band = 1; band <= 18; ++band)
        eq.push_back(u"ZOLVSlider" + IntToStr(band));
    // These parents are written whether or not the skin has the element. They must be in place
    // before ConvertElements21, which looks up an element's parent to find the size of its
    // surroundings.
    for (const UnicodeString& element : eq)
        ini->WriteString(u"Parents", element, u"EQ");
    // 4. Rectangles of the elements' parts.
    keys.Clear();
    old.ReadKeys(u"SKIN_RECTS", &keys);
    for (Integer i = 0; i < keys.Count(); ++i) {
        const UnicodeString key = keys.GetString(i);
        // The first underscore separates the element from the name of its part, so "Vol_A_B" is
        // written to section "Vol" under the key "A_B". Keys without an underscore name no part
        // and are skipped.
        const std::size_t at = key.find(u'_');
        if (at == UnicodeString::npos) continue;
        ini->WriteString(key.substr(0, at), key.substr(at + 1), old.ReadString(u"SKIN_RECTS", key, u""));
    }
    ConvertElements21(old);
    UnicodeString border;
    // ConvertElements21 stores an element's entry of SKIN_FONTS as its Font; for the cover that
    // entry is the border, so it is moved to the right key afterwards.
    if (ini->ReadStringEx(u"QFICover", u"Font", border)) {
        ini->DeleteKey(u"QFICover", u"Font");
        ini->WriteString(u"QFICover", u"Border", border);
    }
    // 6. Quick search, tabs and spectrum.
    UnicodeString value;
    if (old.ReadStringEx(u"SKIN_WIDTHS", u"QS_Align", value))
        ini->WriteString(u"QuickSearch", u"align", value);
    for (const char16_t* key : {u"CustomTab", u"ActiveTab"})
        if (old.ReadStringEx(u"SKIN_FONTS", key, value)) ini->WriteString(u"TabCtrl", key, value);
    // These keys are needed further on: WriteLayouts26 reads TabCtrlIsUp in this same run, and
    // ConvertConfigLayouts later reads the offsets.
    for (const char16_t* key : {u"ActiveTabMargineOffset", u"ActiveTabTextOffset", u"CustomTabMargineOffset",
                                u"CustomTabTextOffset", u"Offset", u"TabCtrlIsUp"})
        if (old.ReadStringEx(u"SKIN_WIDTHS", key, value)) ini->WriteString(u"TabCtrl", key, value);
    for (const char16_t* key : {u"Color", u"PeakColor", u"Peaks"})
        if (old.ReadStringEx(u"SKIN_OPTIONS", UnicodeString(u"Spectrum") + key, value))
            ini->WriteString(u"Spectrum", key, value);
    // 7. The equalizer's place beside the main window.
    ini->WriteRect(u"EquaForm", u"Extends",
                   TRect{old.ReadInteger(u"SKIN_WIDTH", u"BorderL", 0),
                         old.ReadInteger(u"SKIN_WIDTH", u"BorderT", -1),
                         old.ReadInteger(u"SKIN_WIDTH", u"BorderR", 0), 0});
    // 8. Playlist switches and bars.
    keys.Clear();
    old.ReadKeys(u"SKIN_WIDTHS", &keys);
    for (Integer i = 0; i < keys.Count(); ++i) {
        const UnicodeString key = keys.GetString(i);
        // Seven characters are cut off, the word "Switch" and the separator behind it, so
        // "Switch_Repeat" becomes "Repeat". The length test makes sure that a name remains.
        if (key.starts_with(u"Switch") && key.size() > 7)
            ini->WriteString(u"Playlist", key.substr(7), old.ReadString(u"SKIN_WIDTHS", key, u""));
    }
    // The bars are asked for by name, so their stretch switches are carried over even when
    // SKIN_OBJS does not list them.
    for (const char16_t* bar : {u"PlsLeftBar", u"PlsRightBar", u"PlsLBrdr", u"PlsRBrdr"})
        Config21Stretch(old, ini, bar);
    WriteLayouts26();
    // 11. The quick file information panel.
    if (!Skin()->Files().Exists(u"QFIClient.bmp")) GenerateQuickFileInfo(old);
}

// Also when a step failed: widths, fonts and the renamed bitmaps.
void TRUKSkinFormatTUZPv2Converter::FinishConfig21(TVUXIniFile& old) {
    TVUXIniFile* ini = Ini();
    // The section is copied whole before the two single keys are added to it. TrayCtrlIndent is
    // only parked here, as step 4 of ConvertElements moves it on to TrayCtrl.
    ini->SetSectionData(u"Widths", old.GetSectionData(u"SKIN_WIDTHS"));
    ini->WriteString(u"Widths", u"TrayCtrlIndent", old.ReadString(u"TC_OPTIONS", u"OffsetInterval", u"2"));
    UnicodeString value;
    if (old.ReadStringEx(u"SKIN_OPTIONS", u"QFI", value)) ini->WriteString(u"Widths", u"QFI", value);
    for (const char16_t* key : {u"EQVISL", u"EQVISE"})
        if (old.ReadStringEx(u"SKIN_FONTS", key, value)) ini->WriteString(u"ZOLVEQDisplay", key, value);
    ini->SetSectionData(u"Fonts", old.GetSectionData(u"SKIN_FONTS"));
    TRUKSkinFiles& files = Skin()->Files();
    // Renaming has to wait until the end, because ConvertElements21 still measures the picture
    // "Client" under its old name as the surroundings of the equalizer's elements.
    for (const auto& [from, to] : {std::pair<const char16_t*, const char16_t*>{u"Client", u"MainEquaFrame"},
                                   {u"switch_on", u"playlist_on"},
                                   {u"switch_off", u"playlist_off"}})
        if (files.Exists(UnicodeString(from) + u".bmp")) {
            // An older file under the target name gives way, so that the rename finds the name
            // free.
            files.Remove(UnicodeString(to) + u".bmp");
            files.Rename(UnicodeString(from) + u".bmp", UnicodeString(to) + u".bmp");
        }
}

// 5. The elements: bounds, parent sizes and the keys of their parts.
void TRUKSkinFormatTUZPv2Converter::ConvertElements21(TVUXIniFile& old) {
    TVUXIniFile* ini = Ini();
    TVUXStringList keys;
    // The picture whose size stands for the area of a parent. An element with a parent outside
    // this list gets no ParentBounds.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 4> parentTextures{
        {{u"Main", u"MainClient"}, {u"EQ", u"Client"}, {u"Top", u"TopPanel"}, {u"BTM", u"BottomPanel"}}};
    old.ReadKeys(u"SKIN_OBJS", &keys);
    for (Integer i = 0; i < keys.Count(); ++i) {
        const UnicodeString element = keys.GetString(i);
        const TRect bounds = old.ReadRect(u"SKIN_OBJS", element);
        // An empty rectangle means that the skin does not show the element, so its picture is
        // removed as well and no keys are written for it.
        if (bounds.IsEmpty()) {
            Skin()->Files().Remove(element + u".bmp");
            continue;
        }
        ini->WriteRect(element, u"Bounds", bounds);
        const UnicodeString parent = ini->ReadString(u"Parents", element, u"");
        for (const auto& [name, texture] : parentTextures)
            if (WideSameText(parent, name)) {
                const TSize size = GetTextureSize(texture);
                ini->WriteRect(element, u"ParentBounds", TRect{0, 0, size.cx, size.cy});
            }
        UnicodeString value;
        // Carries a key over only when the old configuration has it, so that missing ones are left
        // to their defaults.
        auto moveKey = [&](const char16_t* section, const UnicodeString& key, const char16_t* target) {
            if (old.ReadStringEx(section, key, value)) ini->WriteString(element, target, value);
        };
        moveKey(u"SKIN_WIDTHS", element + u"_HORIZONTAL", u"Orientation");
        moveKey(u"SKIN_WIDTHS", element + u"Digits", u"Digits");
        moveKey(u"SKIN_WIDTHS", element + u"style", u"Style");
        // Written in every case, with "0" for a missing key; step 6 of ConvertElements picks the
        // anchors by this number.
        ini->WriteString(element, u"align", old.ReadString(u"SKIN_WIDTHS", element + u"_align", u"0"));
        moveKey(u"SKIN_TEXTALIGNS", element, u"TextAlign");
        moveKey(u"SKIN_FONTS", element, u"Font");
        moveKey(u"SKIN_FONTS", element + u"_BK", u"FontBK");
        moveKey(u"SKIN_FONTS", element + u"_NRMFONT", u"FontPopup");
        moveKey(u"SKIN_FONTS", element + u"_Color", u"Color");
        Config21Stretch(old, ini, element);
    }
}

// 10. Layouts in the 2.6 form.
void TRUKSkinFormatTUZPv2Converter::WriteLayouts26() {
    TVUXIniFile* ini = Ini();
    // A document holds one root: the items sit in "items", which the 2.6 layouts read as theirs.
    TVUXXMLDocument main;
    TVUXXMLNode* mainItems = main.Add("items");
    for (const auto& [align, control] :
         {std::pair<const char16_t*, const char16_t*>{u"Top", u"MainFrame"}, {u"Client", u"PlaylistFrame"}}) {
        TVUXXMLNode* item = mainItems->Add("item");
        item->Attributes()->Add("Align", align);
        item->Attributes()->Add("Control", control);
    }
    Resources()->SaveSchema(u"MainLayout", main);
    // Decides which of the two top items comes first: with tabs up TabCtrl has level 0 and
    // TopPanel level 1, otherwise the reverse. The key was written by step 6 of ConvertConfig21,
    // so this method must run after it.
    const bool up = ini->ReadBool(u"TabCtrl", u"TabCtrlIsUp", true);
    TVUXXMLDocument playlist;
    TVUXXMLNode* playlistItems = playlist.Add("items");
    struct TItem {
        const char16_t* Control;
        const char16_t* Align;
        const char16_t* Level;
    };
    const TItem items[] = {{u"TabCtrl", u"Top", up ? u"0" : u"1"},
                           {u"TopPanel", u"Top", up ? u"1" : u"0"},
                           {u"BottomPanel", u"Bottom", nullptr},
                           {u"Container", u"Client", nullptr}};
    for (const TItem& i : items) {
        TVUXXMLNode* item = playlistItems->Add("item");
        item->Attributes()->Add("Align", i.Align);
        item->Attributes()->Add("Control", i.Control);
        if (i.Level) item->Attributes()->Add("Level", i.Level);
    }
    Resources()->SaveSchema(u"PlaylistLayout", playlist);
}

// Draws a complete panel of 322x146 and places its elements and buttons on it, for skins that
// bring no panel picture. The colours come from the skin's own hint colours, with a default for
// each missing one.
void TRUKSkinFormatTUZPv2Converter::GenerateQuickFileInfo(TVUXIniFile& old) {
    TVUXIniFile* ini = Ini();
    // The fonts are still in the old section here; [Fonts] is written from it afterwards.
    auto color = [&](const char16_t* key, Integer def) {
        return TColor(old.ReadInteger(u"SKIN_FONTS", key, def));
    };
    const TColor top = color(u"HintColor", 0xFFFFFF), bottom = color(u"InfoHintColor", 0xFFFFFF);
    const TColor frame = color(u"InfoBorderColor", 0);
    const TColor lite = color(u"LiteBorder", 0xC0C0C0);
    TVUXBitmap panel(322, 146);
    HDC dc = panel.Canvas();
    for (Integer y = 0; y < 146; ++y) {
        auto mix = [&](Integer shift) {
            const Integer a = (Cardinal(top) >> shift) & 0xFF, b = (Cardinal(bottom) >> shift) & 0xFF;
            // Each colour channel runs on its own from the top value at row 0 to the bottom value
            // at row 145, the last one. From 255 to 0, row 29 gives 255 - 255 * 29 / 145 = 204.
            return a + (b - a) * y / 145;
        };
        acFillRect(dc, TRect{0, y, 322, y + 1}, RGB(mix(0), mix(8), mix(16)));
    }
    for (const TRect& r :
         {TRect{0, 0, 322, 1}, TRect{0, 145, 322, 146}, TRect{0, 0, 1, 146}, TRect{321, 0, 322, 146}})
        acFillRect(dc, r, frame);
    acFillRect(dc, TRect{8, 21, 314, 22}, lite);
    acFillRect(dc, TRect{8, 121, 314, 122}, lite);
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color(u"HintText", 0));
    WideTextDraw(dc, u"ZOLV2: Quick File Info", TRect{64, 4, 239, 18}, taCenter);
    // The old font is selected back first, because GDI does not delete a font that is still
    // selected into a device context.
    SelectObject(dc, previous);
    DeleteObject(font);
    Resources()->SaveBitmap(u"QFIClient", panel);

    struct TPlace {
        const char16_t* Element;
        TRect Bounds;
    };
    static const TPlace places[] = {
        {u"QFITitle", {12, 25, 215, 37}},      {u"QFIAlbum", {12, 40, 215, 53}},
        {u"QFIArtist", {12, 53, 215, 66}},     {u"QFIGenre", {12, 66, 215, 79}},
        {u"QFIYear", {150, 66, 210, 79}},      {u"QFIDuration", {12, 86, 150, 99}},
        {u"QFIRating", {155, 86, 220, 100}},   {u"QFIFileInfo", {12, 102, 215, 115}},
        {u"QFIFileName", {12, 126, 315, 138}}, {u"QFICover", {220, 22, 315, 117}}};
    const Integer text = old.ReadInteger(u"SKIN_FONTS", u"HintText", 0x20000000);
    for (const TPlace& place : places) {
        const UnicodeString element = place.Element;
        // The elements are written in the 2.6 form, so step 6 of ConvertElements still converts
        // them. QFITitle with 12, 25, 215, 37 in the 322x146 panel ends with margins 12, 25, 107,
        // 109, a width of 203 and a height of 12.
        ini->WriteString(u"Parents", element, u"QFIClient");
        ini->WriteRect(element, u"Bounds", place.Bounds);
        ini->WriteRect(element, u"ParentBounds", TRect{0, 0, 322, 146});
        ini->WriteInteger(element, u"align", 1);
        ini->WriteInteger(element, u"TextAlign", WideSameTextEx(element, {u"QFIYear", u"QFIRating"}) ? 1 : 0);
        // The cover shows no text, so it gets a border colour in place of a font.
        if (element == u"QFICover") {
            ini->WriteInteger(element, u"Border", old.ReadInteger(u"SKIN_FONTS", u"InfoBorderColor", 0));
            continue;
        }
        const Integer colour =
            element == u"QFIFileName" ? old.ReadInteger(u"SKIN_FONTS", u"HintGrayText", 0x808080) : text;
        const bool bold = WideSameTextEx(element, {u"QFITitle", u"QFIDuration"});
        // The list holds face, colour, height and bold flag, for example "Tahoma,0,-11,1" for a
        // black title.
        ini->WriteString(element, u"Font", u"Tahoma," + IntToStr(colour) + u",-11," + (bold ? u"1" : u"0"));
    }
    struct TButton {
        const char16_t* Element;
        Integer X, Y;
    };
    static const TButton buttons[] = {{u"QFIClose", 302, 2},
                                      {u"QFICopyFile", 282, 2},
                                      {u"QFIEditTags", 262, 2},
                                      {u"QFICopyFileInfo", 4, 2}};
    for (const TButton& button : buttons) {
        TVUXBitmap picture(48, 16);
        // Three frames of 16x16 side by side, each with a 10x10 square that is lighter than the
        // one before, so the button states differ.
        for (Integer f = 0; f < 3; ++f)
            acFillRect(picture.Canvas(), TRect{f * 16 + 3, 3, f * 16 + 13, 13},
                       TColor(0x606060 + f * 0x303030));
        Resources()->SaveBitmap(button.Element, picture);
        ini->WriteString(u"Parents", button.Element, u"QFIClient");
        // One frame's size, not the size of the strip. No align key is written, so step 6 of
        // ConvertElements takes its default anchors for the buttons.
        ini->WriteRect(button.Element, u"Bounds", TRect{button.X, button.Y, button.X + 16, button.Y + 16});
        ini->WriteRect(button.Element, u"ParentBounds", TRect{0, 0, 322, 146});
        ini->WriteInteger(button.Element, u"SkinFrames", 3);
    }
}
