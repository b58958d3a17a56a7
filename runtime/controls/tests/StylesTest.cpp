/*
 * Checks drawing styles held by style sources: their built-in values, their byte stream, and how a
 * value that is not set locally is looked up along a chain of sources ending at the global one.
 * Small helpers turn streams, images and drawings into plain bytes or pixels that can be compared
 * directly. The round-trip test fills a source, saves it, loads it into a fresh one and walks both
 * by their published properties, while the damage test cuts and flips bytes of a saved stream. The
 * tests share one global source, so a test that changes it has to put the old value back.
 */
#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#ifndef ZOLV_TEST_SOURCE_DIR
#error "ZOLV_TEST_SOURCE_DIR must be defined"
#endif

namespace {

std::string Bytes(TVUXStyleSource& s) {
    TBytesStream out;
    s.SaveToStream(out);
    return std::string(reinterpret_cast<const char*>(out.Bytes().data()), size_t(out.Size()));
}

void LoadBytes(TVUXStyleSource& s, const std::string& bytes) {
    TBytesStream in;
    in.WriteBuffer(bytes.data(), Int64(bytes.size()));
    // Writing leaves the position at the end of the stream, so without this step the load would
    // start where no bytes are left.
    in.SetPosition(0);
    s.LoadFromStream(in);
}

std::string ImageBytes(TVUXSkinImage* image) {
    // A texture without an image gives an empty string, so two missing images compare equal and a
    // missing one differs from a present one.
    if (!image) return {};
    TBytesStream out;
    image->SaveToStream(out, icmDraw); // the stream's own form: premultiplied
    return std::string(reinterpret_cast<const char*>(out.Bytes().data()), size_t(out.Size()));
}

// Every published value of a and b, nested objects by path.
void ExpectSameProperties(TObject* a, TObject* b, const std::string& path) {
    // The property records come from a and are used to read b as well, so both objects must be of
    // the same class. Nested objects go through the same function with a longer path, for example
    // "StylePopup." and then "StylePopup.Borders", which the trace prints on a failure.
    for (PPropInfo p : GetPropList(a)) {
        if (p->Name == u"Name") continue; // not part of the stream's properties
        const std::string at = path + U8(p->Name);
        SCOPED_TRACE(at);
        switch (p->Kind()) {
        case tkClass: {
            TObject* x = GetObjectProp(a, p);
            TObject* y = GetObjectProp(b, p);
            // Textures are compared by their override flag and image bytes instead of by
            // recursion. The flag matters because an inherited image can have the same bytes as a
            // local one.
            if (auto* tx = dynamic_cast<TVUXTexture*>(x)) {
                auto* ty = dynamic_cast<TVUXTexture*>(y);
                // A failed ASSERT returns only from this call of the function. It keeps ty from
                // being used as a null pointer below, but the callers further up the recursion
                // carry on.
                ASSERT_TRUE(ty);
                EXPECT_EQ(tx->GetOverriden(), ty->GetOverriden());
                EXPECT_EQ(ImageBytes(tx->GetSkinImage()), ImageBytes(ty->GetSkinImage()));
            } else if (dynamic_cast<TComponent*>(x) || !x) {
                // Components are references, not parts of the style, so both sides must point at
                // the same object. Comparing pointers also stops the recursion from following a
                // StyleSource link into another source. A null x lands here too and requires a
                // null y.
                EXPECT_EQ(x, y);
            } else {
                ExpectSameProperties(x, y, at + ".");
            }
            break;
        }
        case tkUString:
        case tkString:
        case tkWString:
        case tkLString:
            EXPECT_EQ(GetStrProp(a, p), GetStrProp(b, p));
            break;
        case tkInt64:
            EXPECT_EQ(GetInt64Prop(a, p), GetInt64Prop(b, p));
            break;
        case tkInteger:
        case tkEnumeration:
        case tkSet:
            EXPECT_EQ(GetOrdProp(a, p), GetOrdProp(b, p));
            // Equal values are not enough: a colour set locally and the same colour taken from the
            // chain read alike. The stored flag tells them apart.
            EXPECT_EQ(IsStoredProp(a, p), IsStoredProp(b, p));
            break;
        default:
            // Kinds without a case above are passed over without a comparison, so a property of a
            // new kind needs its own case to be covered by the round-trip test.
            break;
        }
    }
}

// Records SkinDataChanged calls.
class Listener : public TVUXUnknownPersistent, public IVUXSkinDataListener {
    ZOLV_CLASS(Listener, TVUXUnknownPersistent)
    ZOLV_INTERFACES(TVUXUnknownPersistent, IVUXSkinDataListener)
public:
    // Tests set this back to zero, or remember it, before a step, so that they count only the
    // reports of that step.
    int Count = 0;
    void SkinDataChanged() override { ++Count; }
};

TRGBColors Pixels(const std::function<void(HDC)>& draw, Integer w = 40, Integer h = 30) {
    TVUXBitmap bitmap(w, h, pf32bit);
    // The green ground makes drawing visible: an untouched pixel keeps green at 0xFF, while a
    // black stroke brings it to 0. Two drawings can be compared because both start from the same
    // ground.
    acFillRect(bitmap.Canvas(), bitmap.GetClientRect(), 0x00FF00);
    draw(bitmap.Canvas());
    return acGetBitmapBits(bitmap);
}

bool SamePixels(const TRGBColors& a, const TRGBColors& b) {
    // The size check comes first because std::equal takes only the start of b and would read past
    // its end if b were shorter. The fourth byte of each pixel is left out, so differences there
    // do not count.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const RGBQUAD& x, const RGBQUAD& y) {
               return x.rgbBlue == y.rgbBlue && x.rgbGreen == y.rgbGreen && x.rgbRed == y.rgbRed;
           });
}

} // namespace

ZOLV_CLASS_IMPL(Listener)

TEST(Styles, DefaultStyleReadsAsListed) {
    TVUXStyleSource& g = *acGlobalSource();
    ASSERT_TRUE(g.IsGlobal());
    struct ColorCase {
        TVUXStyle* style;
        Integer key;
        TColor expected;
    };
    const ColorCase colors[] = {
        {g.StyleBevel(), 0, 0xBCBCBC},
        {g.StyleBevel(), 1, clWhite},
        {g.StyleButton(), 0, clBlack},
        {g.StyleButton(), 1, clBlack},
        {g.StyleButton(), 2, clBlack},
        {g.StyleButton(), 3, clGray},
        {g.StyleCheckBox(), 3, clGray},
        {g.StyleRadioBox(), 0, clBlack},
        {g.StyleEditorButton(), 3, clGray},
        {g.StyleEditorButtonSpin(), 0, clDefault},
        {g.StyleEditorButtonSpin(), 3, clGray},
        {g.StyleCategory(), 0, 0xBCBCBC},
        {g.StyleCategory(), 2, 0xF0F0F0},
        {g.StyleCategory(), 3, clNone},
        {g.StyleCategory(), 4, clWhite},
        {g.StyleCategory(), 5, 0xF5F5F5},
        {g.StyleContent(), 3, clNone},
        {g.StyleContent(), 4, clMaroon},
        {g.StyleContent(), 6, clGray},
        {g.StyleEditor(), 0, 0xBCBCBC},
        {g.StyleEditor(), 2, 0xF0F0F0},
        {g.StyleEditor(), 4, clGray},
        {g.StyleHint(), 0, 0x969696},
        {g.StyleHint(), 2, 0xE6E6E6},
        {g.StyleHint(), 3, clBlack},
        {g.StyleLabel(), 0, clBlue},
        {g.StyleLabel(), 3, clSilver},
        {g.StyleLabel(), 5, clGray},
        {g.StylePopup(), 0, clGray},
        {g.StylePopup(), 1, clWhite},
        {g.StyleProgressBox(), 2, clWhite},
        {g.StyleProgressBox(), 3, clBlack},
        {g.StyleSlider(), 1, clGray},
        {g.StyleTable(), 0, 0xE1E1E1},
        {g.StyleTable(), 2, clSilver},
        {g.StyleTable(), 3, clYellow},
        {g.StyleTable(), 4, clNavy},
        {g.StyleTable(), 6, 0xFBFBFB},
        {g.StyleTable(), 7, 0xFFD9C4},
        {g.StyleTable(), 8, clDefault},
        {g.StyleTable(), 9, 0xC6D0D9},
        {g.StyleTable(), 10, clDefault},
        {g.StyleTable(), 11, 0xC1C1C1},
        {g.StyleTable(), 12, 0x9FD5FF},
        {g.StyleTable(), 13, clDefault},
        {g.StyleTreeList(), 12, 0x9FD5FF},
        {g.StyleTree(), 0, 0x9FD5FF},
        {g.StyleTree(), 1, 0xE2E2E2},
        {g.StyleTabControl(), 0, clGray},
        {g.StyleTabControl(), 1, clWhite},
    };
    for (const ColorCase& c : colors) {
        SCOPED_TRACE(U8(c.style->ClassName()) + " key " + std::to_string(c.key));
        EXPECT_EQ(c.style->GetColor(c.key), c.expected);
    }

    // Width and height are those of a single frame, not of the whole image. Textures with more
    // than one frame must also have them stacked vertically, which the loop checks apart from the
    // table.
    struct TextureCase {
        TVUXStyle* style;
        Integer key;
        Integer frames, width, height;
    };
    const TextureCase textures[] = {
        {g.StyleButton(), 0, 15, 20, 21},
        {g.StyleCheckBox(), 0, 15, 13, 13},
        {g.StyleRadioBox(), 0, 10, 12, 12},
        {g.StyleEditorButton(), 0, 10, 19, 19},
        {g.StyleEditorButtonSpin(), 0, 10, 15, 17},
        {g.StylePopup(), 0, 2, 50, 20},
        {g.StylePopup(), 1, 2, 25, 20},
        {g.StylePopup(), 2, 1, 84, 5},
        {g.StyleProgress(), 0, 3, 25, 18},
        {g.StyleScrollBar(), 0, 1, 16, 16},
        {g.StyleScrollBar(), 1, 8, 16, 16},
        {g.StyleScrollBar(), 2, 16, 16, 16},
        {g.StyleSlider(), 0, 2, 4, 4},
        {g.StyleSlider(), 1, 4, 13, 13},
        {g.StyleTable(), 0, 2, 20, 20},
        {g.StyleTable(), 1, 4, 11, 15},
        {g.StyleTreeList(), 0, 2, 20, 20},
        {g.StyleTreeList(), 1, 4, 11, 15},
        {g.StyleTreeList(), 2, 2, 10, 10},
        {g.StyleTreeList(), 3, 2, 10, 10},
        {g.StyleTree(), 0, 1, 14, 14},
        {g.StyleTree(), 1, 2, 10, 10},
        {g.StyleTabControl(), 0, 4, 25, 18},
    };
    for (const TextureCase& t : textures) {
        SCOPED_TRACE(U8(t.style->ClassName()) + " texture " + std::to_string(t.key));
        TVUXTexture* tex = t.style->GetTexture(t.key);
        EXPECT_TRUE(tex->GetOverriden());
        EXPECT_EQ(tex->FrameCount(), t.frames);
        EXPECT_EQ(tex->FrameWidth(), t.width);
        EXPECT_EQ(tex->FrameHeight(), t.height);
        if (t.frames > 1) {
            EXPECT_EQ(tex->GetSkinImage()->Layout(), mbslVertical);
        }
    }

    // Fonts and settings.
    const TVUXDefaultFontData& def = vuxDefaultFontData();
    EXPECT_EQ(g.StyleCategory()->GetHeaderTextAlignment(), taCenter);
    EXPECT_TRUE(g.StyleCategory()->AssignedValues().Contains(cavHeaderTextAlignment));
    // Only the style is local here, so the name checked below has to come from the default font
    // data and not from a value set on this font.
    EXPECT_EQ(g.StyleCategory()->HeaderTextFont()->AssignedValues(), TVUXFontAssignedValues{favStyle});
    EXPECT_EQ(g.StyleCategory()->HeaderTextFont()->GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(g.StyleCategory()->HeaderTextFont()->GetName(), def.Name);
    EXPECT_EQ(g.StylePopup()->GetFont(0)->GetColor(), clBlack);
    EXPECT_EQ(g.StylePopup()->GetFont(0)->GetHeight(), def.Height);
    EXPECT_EQ(g.StylePopup()->GetFont(1)->AssignedValues(), TVUXFontAssignedValues{favColor});
    EXPECT_EQ(g.StylePopup()->GetFont(1)->GetColor(), clGray);
    EXPECT_EQ(g.StylePopup()->Borders()->GetRect(), TRect(2, 2, 2, 2));
    EXPECT_EQ(g.StyleTable()->GroupHeaderFont()->GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(g.StyleTable()->HeaderFont()->GetColor(), clBlack);
    EXPECT_EQ(g.StyleTabControl()->HeaderFontActive()->GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(g.StyleHint()->RoundRadius, 3);

    // The gutter has two frames, so menu marks are vector marks: the check's first stroke.
    const TRGBColors mark =
        Pixels([&](HDC dc) { g.StylePopup()->DrawMark(dc, TRect(0, 0, 40, 30), false, false); });
    // Integer division gives x0 = 11 / 2 = 5 and y0 = 16 / 2 = 8. The checks below therefore
    // expect a stroke at (8, 13), bare ground one pixel above it at (8, 12), and a stroke again at
    // (15, 11).
    const Integer x0 = (25 - 14) / 2, y0 = (30 - 14) / 2;
    // Pixels are stored row by row in the default width of 40, so (8, 13) is entry 13 * 40 + 8 =
    // 528. Another width passed to Pixels would need another factor here.
    auto at = [&](Integer x, Integer y) { return mark[size_t(y) * 40 + x]; };
    EXPECT_EQ(at(x0 + 3, y0 + 5).rgbGreen, 0);
    EXPECT_EQ(at(x0 + 3, y0 + 4).rgbGreen, 0xFF);
    EXPECT_EQ(at(x0 + 10, y0 + 3).rgbGreen, 0);
}

TEST(Styles, RoundTripKeepsEveryProperty) {
    TComponent owner(nullptr);
    auto* other = rtl::New<TVUXStyleSource>(&owner);
    other->SetName(u"Other");
    auto* a = rtl::New<TVUXStyleSource>(&owner);
    a->SetName(u"Theme");
    TVUXStyleSource& g = *acGlobalSource();
    // The two lists are walked with one index, so they must hold the same kinds of style in the
    // same order.
    const auto mine = a->Styles(), global = g.Styles();
    Integer n = 1;
    for (size_t i = 0; i < mine.size(); ++i) {
        for (PPropInfo p : GetPropList(mine[i])) {
            // Each integer property gets its own value: 0x010305, then 0x02060A, and so on. The
            // factor is odd, so the products stay distinct after the mask to 24 bits, and a value
            // loaded into the wrong property shows up as a difference.
            if (p->Kind() == tkInteger) SetOrdProp(mine[i], p, (n++ * 0x010305) & 0xFFFFFF);
            if (p->Kind() == tkClass && p->PropType->ClassType() == ClassOf<TVUXTexture>())
                SetObjectProp(mine[i], p, GetObjectProp(global[i], p));
        }
    }
    // A system colour, clNone, and a colour that has a name.
    a->StyleButton()->SetColor(0, clBtnFace);
    a->StyleButton()->SetColor(1, clNone);
    a->StyleButton()->SetColor(2, clMoneyGreen);
    int f = 0;
    for (TVUXFont* font :
         {a->StyleCategory()->HeaderTextFont(), a->StylePopup()->GetFont(0), a->StylePopup()->GetFont(1),
          a->StylePopup()->GetFont(2), a->StyleTable()->HeaderFont(), a->StyleTable()->GroupHeaderFont(),
          a->StyleTreeList()->HeaderFont(), a->StyleTabControl()->HeaderFont(),
          a->StyleTabControl()->HeaderFontActive()}) {
        // With f running from 0 to 8, the names cycle through plain ASCII, mixed and fully
        // non-ASCII text, while height, colour and style mask change at each step. For f = 4 the
        // font gets u"Ωmega", -14, 0x102034 and mask 4.
        font->SetName(f % 3 == 0 ? u"DejaVu Sans" : f % 3 == 1 ? u"Ωmega" : u"日本語");
        font->SetHeight(-10 - f);
        font->SetColor(0x102030 + f);
        font->SetStyle(TFontStyles::FromMask(Byte(f & 15)));
        ++f;
    }
    // This font is not in the loop above. Marking just its style as local covers a font that is
    // only partly assigned, so the other three values must stay inherited after loading.
    a->StyleTreeList()->GroupHeaderFont()->SetAssignedValues({favStyle});
    // As signed integers the sides need one, two, one and four bytes, so the round trip covers
    // small, negative and large numbers.
    a->StylePopup()->Borders()->SetRect(TRect(1, 300, -2, 70000));
    a->StyleCategory()->SetHeaderTextAlignment(taRightJustify);
    a->StyleHint()->SetStyleSource(other);
    // This reference and the one of the hint style must come back as the same object. For that,
    // other has a name and shares its owner with b.
    a->SetStyleSource(other);

    const std::string bytes = Bytes(*a);
    auto* b = rtl::New<TVUXStyleSource>(&owner);
    LoadBytes(*b, bytes);
    EXPECT_EQ(b->StyleSource(), other);
    EXPECT_EQ(b->StyleHint()->StyleSource(), other);
    ExpectSameProperties(a, b, "");
    // The stream starts with 4 signature bytes and the class name, 15 letters plus a length byte,
    // 16 in all. The component name follows: one zero length byte for the unnamed b, but 1 + 5
    // bytes for "Theme". The comparison thus starts at 21 in one string and at 26 in the other.
    EXPECT_EQ(Bytes(*b).substr(4 + 16 + 1), bytes.substr(4 + 16 + 6)); // all but the component name

    // Loading the same stream twice leaves what loading it once left.
    LoadBytes(*b, bytes);
    ExpectSameProperties(a, b, "");

    // Saving to a file replaces it and reads back the same.
    const UnicodeString file = U16(std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/theme.tpf0");
    a->SaveToFile(file);
    auto* c = rtl::New<TVUXStyleSource>(&owner);
    c->LoadFromFile(file);
    ExpectSameProperties(a, c, "");
    EXPECT_THROW(c->LoadFromFile(file + u".missing"), EFOpenError);
}

TEST(Styles, FixtureWithEveryTagLoads) {
    TVUXStyleSource s(nullptr);
    // The source is set before loading so that the null check further down shows the stream
    // clearing it, and not just a link that was never there.
    s.StylePopup()->SetStyleSource(acGlobalSource());
    s.LoadFromFile(U16(ZOLV_TEST_SOURCE_DIR "/data/styles/every-tag.tpf0"));
    EXPECT_EQ(s.StyleBevel()->GetColor(0), TColor(127));
    EXPECT_EQ(s.StyleBevel()->GetColor(1), TColor(0x1234));
    EXPECT_EQ(s.StyleButton()->GetColor(0), TColor(0xC0FFEE));
    EXPECT_EQ(s.StyleButton()->GetColor(1), clSkyBlue);
    EXPECT_EQ(s.StyleButton()->GetColor(3), clBtnFace);
    EXPECT_EQ(s.StyleButton()->GetColor(2), clBlack); // not in the stream: the global value
    EXPECT_EQ(s.StyleCategory()->GetHeaderTextAlignment(), taRightJustify);
    EXPECT_EQ(s.StyleCategory()->HeaderTextFont()->GetName(), u"Serif");
    EXPECT_EQ(s.StyleCategory()->HeaderTextFont()->GetStyle(), TFontStyles{fsBold}); // inherited
    EXPECT_EQ(s.StylePopup()->GetFont(0)->GetName(), u"DejaVu Sans");
    EXPECT_EQ(s.StylePopup()->GetFont(2)->GetName(), u"日本");
    EXPECT_EQ(s.StylePopup()->GetFont(1)->GetName(), u"Ωmega Sans");
    EXPECT_EQ(s.StylePopup()->GetFont(0)->GetStyle(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(s.StylePopup()->GetFont(0)->GetHeight(), -13);
    EXPECT_EQ(s.StylePopup()->Borders()->GetRect(), TRect(300, 1, 2, 2));
    EXPECT_EQ(s.StylePopup()->StyleSource(), nullptr);
    EXPECT_TRUE(s.StyleSlider()->GetTexture(0)->GetOverriden());
    // Only the sizes are compared, so this shows that an image of the same extent was read, not
    // that its pixels are the same.
    EXPECT_EQ(ImageBytes(s.StyleSlider()->GetTexture(0)->GetSkinImage()).size(),
              ImageBytes(acGlobalSource()->StyleSlider()->GetTexture(0)->GetSkinImage()).size());
    EXPECT_FALSE(s.StyleButton()->GetTexture(0)->GetOverriden());
}

TEST(Styles, BadStreamsGiveErrorsNeverCrashes) {
    const std::string real = Bytes(*acGlobalSource());
    {
        TVUXStyleSource s(nullptr);
        // The name turns up in the expected error text below, "S.StyleButton.Foo".
        s.SetName(u"S");
        EXPECT_THROW(LoadBytes(s, "TPF1" + real.substr(4)), EReadError);
        // Offset 21 is the first property, after 4 + 16 bytes of signature and class name and one
        // length byte of an empty component name. The inserted piece is a length byte of 15, the
        // 15 letters of the path and two bytes for the value, 18 in all.
        std::string unknown =
            real.substr(0, 21) + std::string("\x0FStyleButton.Foo\x02\x01", 18) + real.substr(21);
        // EXPECT_THROW could check the type but not the text, so the exception is caught by hand.
        // ADD_FAILURE covers the case that nothing is thrown.
        try {
            LoadBytes(s, unknown);
            ADD_FAILURE();
        } catch (const EReadError& e) {
            EXPECT_EQ(U8(e.Message()), "Error reading S.StyleButton.Foo: Property Foo does not exist");
        }
        // A colour given as true is no colour.
        std::string boolean =
            real.substr(0, 21) + std::string("\x15StyleButton.TextColor\x09", 23) + real.substr(21);
        EXPECT_THROW(LoadBytes(s, boolean), EReadError);
        EXPECT_THROW(s.LoadFromResource(HInstance(), u"NOSUCHSTYLE"), EResNotFound);
    }
    // Every cut of the first part and a spread of cuts through the textures; then bit flips.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < std::min<size_t>(real.size(), 3000); ++i)
        cuts.push_back(i);
    // Past the first 3000 bytes the cuts go on at 3000, 3211, 3422 and so on, which keeps the
    // number of loads bounded for a long stream.
    for (size_t i = 3000; i < real.size(); i += 211)
        cuts.push_back(i);
    int errors = 0;
    for (size_t cut : cuts) {
        // A new source for each cut keeps values from an earlier, partly finished load from hiding
        // a problem in this one.
        TVUXStyleSource s(nullptr);
        try {
            LoadBytes(s, real.substr(0, cut));
        } catch (const Exception&) {
            ++errors;
        }
    }
    EXPECT_EQ(errors, int(cuts.size())); // no prefix is a whole stream
    // The fixed seed gives the same flips on each run, so a failure can be repeated.
    std::mt19937 rng(47);
    for (int i = 0; i < 1500; ++i) {
        std::string bad = real;
        // The first 750 rounds stay within the first 4000 bytes, and the rest spread over the
        // whole stream. Without this split, few flips would hit the start if the stream is much
        // longer.
        const size_t at = i < 750 ? rng() % std::min<size_t>(real.size(), 4000) : rng() % real.size();
        bad[at] = char(bad[at] ^ (1 << (rng() % 8)));
        TVUXStyleSource s(nullptr);
        try {
            // Unlike a cut, a flipped bit may still give a valid stream, for example with a
            // slightly different colour, so loading may either succeed or throw.
            LoadBytes(s, bad);
        } catch (const Exception&) {
        }
        // Whatever loaded still draws.
        (void)Pixels([&](HDC dc) {
            s.StyleButton()->Draw(dc, TRect(0, 0, 40, 30), msbsHover, msbpButton);
            s.StyleScrollBar()->DrawPart(dc, TRect(0, 0, 16, 16), sbpThumbnail, msbsNormal, true);
        });
    }
}

TEST(Styles, ChainFollowsSourcesAndReportsChanges) {
    TVUXStyleSource& g = *acGlobalSource();
    TComponent owner(nullptr);
    auto* s = rtl::New<TVUXStyleSource>(&owner);
    // A fresh source draws as the global one and saves nothing of its own.
    EXPECT_EQ(s->StyleTable()->GetColor(9), g.StyleTable()->GetColor(9));
    // This compares pointers: the fresh source hands out the image object of the global one and
    // has no copy of its own.
    EXPECT_EQ(s->StyleButton()->GetTexture(0)->GetSkinImage(),
              g.StyleButton()->GetTexture(0)->GetSkinImage());
    EXPECT_EQ(s->StylePopup()->GetFont(1)->GetColor(), clGray);
    const std::string fresh = Bytes(*s);
    EXPECT_EQ(fresh.find("Data"), std::string::npos);
    EXPECT_EQ(fresh.find("Color"), std::string::npos);
    // The global source writes every texture and all four values of its fonts.
    const std::string all = Bytes(g);
    EXPECT_NE(all.find("StyleTabControl.HeaderTexture.Data"), std::string::npos);
    EXPECT_NE(all.find("StylePopup.Font.Name"), std::string::npos);

    // A control's own style follows the source; a local colour changes only that style.
    Listener control, elsewhere, follower;
    TVUXStyleButton own(&control);
    // The style is a local object, so the test makes this call itself and pairs it with
    // BeforeDestruction once own is no longer needed.
    own.AfterConstruction();
    own.SetStyleSource(s);
    g.StyleButton(); // the global source's listeners are not the source's
    s->ListenerAdd(&follower);
    auto* t = rtl::New<TVUXStyleSource>(&owner);
    t->SetStyleSource(s);
    t->ListenerAdd(&elsewhere);
    const auto global =
        Pixels([&](HDC dc) { g.StyleButton()->Draw(dc, TRect(0, 0, 40, 30), msbsHover, msbpButton); });
    EXPECT_TRUE(SamePixels(
        global, Pixels([&](HDC dc) { own.Draw(dc, TRect(0, 0, 40, 30), msbsHover, msbpButton); })));
    // The links made above may already have caused reports, so the counters start again from zero
    // before the one change that is measured.
    control.Count = follower.Count = elsewhere.Count = 0;
    s->StyleButton()->SetColor(0, clRed);
    EXPECT_EQ(follower.Count, 1);
    EXPECT_EQ(elsewhere.Count, 1); // t follows s and tells its own listeners
    EXPECT_EQ(control.Count, 1);   // the control's style follows s
    EXPECT_EQ(own.GetTextColor(msbsNormal), clRed);
    EXPECT_EQ(t->StyleButton()->GetColor(0), clRed);
    own.SetColor(0, clBlue);
    EXPECT_EQ(s->StyleButton()->GetColor(0), clRed);
    EXPECT_EQ(own.GetTextColor(msbsNormal), clBlue);

    // Several changes in an update report once; clDefault on an unset key still reports.
    const int before = follower.Count;
    s->StyleTable()->BeginUpdate();
    s->StyleTable()->SetColor(5, clRed);
    s->StyleTable()->SetColor(6, clRed);
    s->StyleTable()->EndUpdate();
    EXPECT_EQ(follower.Count, before + 1);
    s->StyleTable()->SetColor(40, clDefault);
    EXPECT_EQ(follower.Count, before + 2);

    // Focused selection falls back to the plain selection when no style of the chain sets it.
    EXPECT_EQ(s->StyleTable()->GetColorRowSelected(true), 0x9FD5FFu);
    // Key 12 holds the plain selection, 0x9FD5FF in the global style. Setting it here also changes
    // the answer for a focused row, which shows that the fallback looks along the chain and not
    // only at the global style.
    s->StyleTable()->SetColor(12, 0x123456);
    EXPECT_EQ(s->StyleTable()->GetColorRowSelected(true), 0x123456u);
    EXPECT_EQ(g.StyleTable()->GetColorRowSelectedText(true), clDefault);

    // A source may not follow itself, not even through others.
    s->SetStyleSource(t);
    EXPECT_EQ(s->StyleSource(), nullptr);
    s->StyleButton()->SetStyleSource(t);
    EXPECT_EQ(s->StyleButton()->StyleSource(), nullptr);

    // Destroying a followed source sends its followers back to the global source.
    own.SetStyleSource(t);
    delete s;
    EXPECT_EQ(t->StyleSource(), nullptr);
    EXPECT_EQ(t->StyleButton()->GetColor(0), clBlack);
    delete t;
    EXPECT_EQ(own.StyleSource(), nullptr);
    EXPECT_EQ(own.GetTextColor(msbsNormal), clBlue);
    own.Reset();
    EXPECT_EQ(own.GetTextColor(msbsNormal), clBlack);
    own.BeforeDestruction();

    // What is no style is not assigned; scroll-bar page parts draw nothing.
    Listener told;
    TVUXStyleTree tree(&told);
    tree.AfterConstruction();
    TVUXFont font;
    tree.Assign(&font);
    EXPECT_EQ(told.Count, 0);
    EXPECT_EQ(tree.GetColor(0), g.StyleTree()->GetColor(0));
    const auto blank = Pixels([](HDC) {});
    EXPECT_TRUE(SamePixels(blank, Pixels([&](HDC dc) {
                               g.StyleScrollBar()->DrawPart(dc, TRect(0, 0, 40, 30), sbpPageUp, msbsNormal,
                                                            true);
                           })));
    // follower was added to s and not to the global source by name, yet the removal must return
    // true after s is deleted. It also happens before the local listener goes out of scope.
    EXPECT_TRUE(acGlobalSourceRemoveListener(&follower));
}

TEST(Styles, FontsAndMarginsTakeWhatTheyDoNotSet) {
    TVUXStyleSource s(nullptr);
    TVUXFont* font = s.StyleTable()->HeaderFont();
    EXPECT_FALSE(font->IsNameStored());
    font->SetHeight(-20);
    EXPECT_EQ(font->AssignedValues(), TVUXFontAssignedValues{favHeight});
    acGlobalSource()->StyleTable()->HeaderFont()->SetName(u"Serif");
    EXPECT_EQ(font->GetName(), u"Serif");
    // The global source outlives this test, so its name is put back. The check above is an EXPECT,
    // which carries on after a failure, so this line is still reached.
    acGlobalSource()->StyleTable()->HeaderFont()->SetName(vuxDefaultFontData().Name);
    // A global style's font has no master: all four values count as local.
    EXPECT_TRUE(acGlobalSource()->StyleTable()->HeaderFont()->IsNameStored());

    TVUXMargins* borders = s.StylePopup()->Borders();
    // Nothing is assigned in this object, although its rectangle is given as nines. Assigning it
    // must clear the local 5 without taking over the nines, which leaves 2 on all sides from the
    // master.
    TVUXMargins empty(TRect(9, 9, 9, 9), nullptr, nullptr);
    borders->SetSide(mavLeft, 5);
    borders->Assign(&empty);
    EXPECT_EQ(borders->AssignedValues(), TVUXMarginsAssignedValues{});
    EXPECT_EQ(borders->GetRect(), TRect(2, 2, 2, 2)); // follows its master again
}
