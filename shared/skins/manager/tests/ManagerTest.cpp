// The runtime manager headless: skins read from generated packages into forms, providers, theme
// and blur settings; the fall back to the built-in skin; switching skins; saving a skin and
// reading it back; the skin settings and the layout file.

#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"

#include "platform/vcl/Bitmap.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace rukmanagertest {

// A schema with the main scene, a form pinned to a master listed after it, one pinned to a
// master that never comes, a provider, the blur settings and the menu theme.
const char* const kSkinA = R"(<?xml version="1.0" encoding="utf-8"?>
<skin target="350" edition="1">
  <properties>
    <Menu>
      <property name="ColorListText" value="255"/>
      <property name="Texture" value="MenuBack"/>
      <property name="Font" value="Menu Sans,255,-13,0"/>
      <property name="FontSelected" value="Menu Serif,65280,-15,2"/>
    </Menu>
    <Hint><property name="ColorBorder" value="65280"/></Hint>
    <blur><property name="Enabled" value="True"/><property name="MaskSensitivity" value="50"/></blur>
  </properties>
  <forms>
    <form name="Main"><properties><property name="SizingHitTestAreaWidth" value="7"/></properties></form>
    <form name="Eq" master="Playlist"><properties><property name="SizingHitTestAreaWidth" value="3"/></properties></form>
    <form name="Playlist"><properties/></form>
    <form name="Orphan" master="Nowhere"><properties/></form>
  </forms>
  <providers>
    <provider name="Levels" class="ManagerTestProvider"><properties><property name="Level" value="42"/></properties></provider>
    <provider name="Unknown" class="NoSuchClassAnywhere"/>
  </providers>
</skin>)";

class RukRuntimeManagerTest : public RukManagerTest {};

// kSkinA's menu fonts, as menus get them (the popup style); the disabled one is not declared.
void ExpectMenuFonts(TRUKManager* m) {
    TVUXStyleMenu* style = m->Theme().StylePopup();
    ASSERT_NE(style, nullptr);
    TVUXFont* normal = style->GetFont(0);
    EXPECT_EQ(normal->GetName(), u"Menu Sans");
    EXPECT_EQ(normal->GetColor(), TColor(255));
    EXPECT_EQ(normal->GetHeight(), -13);
    EXPECT_EQ(normal->GetStyle(), TFontStyles());
    TVUXFont* selected = style->GetFont(2);
    EXPECT_EQ(selected->GetName(), u"Menu Serif");
    EXPECT_EQ(selected->GetColor(), TColor(65280));
    EXPECT_EQ(selected->GetHeight(), -15);
    EXPECT_EQ(selected->GetStyle(), TFontStyles{fsBold});
    EXPECT_TRUE(m->Theme().MenuStyle()->GetFont(1)->AssignedValues().Empty());
}

TEST_F(RukRuntimeManagerTest, ASkinFileBecomesFormsProvidersThemeAndBlurSettings) {
    TRUKScene* main = MakeMain();
    const UnicodeString file = WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100));
    TRUKManager* m = Manager();

    EXPECT_TRUE(m->LoadSkin(file, false));
    EXPECT_TRUE(m->SkinLoaded());
    EXPECT_EQ(m->SkinFileName(), u"Alpha.tuz3");
    EXPECT_EQ(m->GetSkinID(), u"Alpha");
    EXPECT_EQ(m->SkinVersion(), rukDefaultSkinVersion);
    EXPECT_EQ(skinChanged_, 1);

    // The existing main scene took its node; the others were made, each after its master.
    EXPECT_EQ(main->SizingHitTestAreaWidth(), 7);
    ASSERT_EQ(m->CustomForms().Count(), 3);
    TRUKForm* eq = m->FindForm(u"Eq");
    TRUKForm* playlist = m->FindForm(u"Playlist");
    TRUKForm* orphan = m->FindForm(u"Orphan");
    ASSERT_TRUE(eq && playlist && orphan);
    EXPECT_EQ(eq->MasterForm(), playlist);
    EXPECT_EQ(eq->SizingHitTestAreaWidth(), 3);
    EXPECT_EQ(orphan->MasterForm(), nullptr);
    EXPECT_EQ(m->CustomForms().IndexOf(playlist), 0) << "Playlist is made before the form pinned to it";
    EXPECT_EQ(m->CustomForms().IndexOf(orphan), 2) << "a form whose master never comes is made last";
    EXPECT_EQ(m->GetMainForm(), main);

    // The known provider joined with its properties; the unknown class was skipped.
    ASSERT_EQ(m->CustomProviders().Count(), 1);
    auto* provider = rtl::As<TRUKManagerTestProvider>(m->FindComponent(u"Levels"));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->Level, 42);

    EXPECT_TRUE(m->BlurSettings().GetEnabled());
    EXPECT_EQ(m->BlurSettings().GetMaskSensitivity(), 50);
    EXPECT_FALSE(m->GetCanUseBlurEffect());
    EXPECT_EQ(m->Theme().MenuStyle()->GetColorListText(), TColor(255));
    EXPECT_EQ(m->Theme().MenuStyle()->Borders()->GetRect(), TRect(2, 2, 2, 2));
    EXPECT_TRUE(m->Theme().MenuStyle()->GetTexture(0)->GetOverriden());
    EXPECT_EQ(m->Theme().MenuStyle()->GetTexture(0)->Image()->Width(), 4);
    ExpectMenuFonts(m);
    EXPECT_EQ(m->Theme().HintStyle()->GetColor(0), TColor(65280));
    // Two 16-pixel squares in a row.
    EXPECT_EQ(m->Theme().MenuImages()->Count(), 2);
    EXPECT_EQ(m->Theme().MenuImages()->Width(), 16);
    EXPECT_EQ(m->Theme().FloatArrow().Width(), 4);

    // Unloading frees what the skin made and leaves the player's own form.
    m->UnloadSkin();
    EXPECT_FALSE(m->SkinLoaded());
    EXPECT_EQ(m->CustomForms().Count(), 0);
    EXPECT_EQ(m->CustomProviders().Count(), 0);
    EXPECT_EQ(m->FindForm(u"Eq"), nullptr);
    EXPECT_EQ(m->FindForm(u"Main"), main);
    EXPECT_FALSE(m->BlurSettings().GetEnabled());
}

TEST_F(RukRuntimeManagerTest, ASkinThatCannotBeLoadedLeavesTheBuiltInSkin) {
    MakeMain();
    TRUKManager* m = Manager();
    std::vector<std::string> shown;
    TZOLVErrorDialog::TDisplayProc previous = TZOLVErrorDialog::SetDisplayProc(
        [&](const UnicodeString&, const UnicodeString& report) { shown.push_back(Utf8(report)); });

    struct Case {
        const char* what;
        UnicodeString file;
        bool showError;
        size_t dialogs;
    };
    const UnicodeString damaged = WriteBytes(u"Damaged.tuz3", "TUZ3\x06 this is no package at all");
    const UnicodeString notAProvider = WritePackage(u"Plain.tuz3", MakeSkin(R"(<skin><providers>
        <provider name="P" class="ManagerTestPlain"/></providers><forms><form name="Extra"/></forms></skin>)",
                                                                            100));
    const Case cases[] = {
        {"missing file, errors shown", Dir() + u"Missing.tuz3", true, 0},
        {"damaged file, errors not shown", damaged, false, 0},
        {"damaged file, errors shown", damaged, true, 1},
        {"a provider class that is no binding provider", notAProvider, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        // A good skin first, so the fall back has something to replace.
        ASSERT_TRUE(m->LoadSkin(WritePackage(u"Good.tuz3", MakeSkin(kSkinA, 100)), false));
        ASSERT_NE(m->FindForm(u"Eq"), nullptr);
        EXPECT_FALSE(m->LoadSkin(c.file, c.showError));
        EXPECT_TRUE(m->SkinLoaded());
        EXPECT_EQ(m->SkinFileName(), u"");
        EXPECT_EQ(m->GetSkinID(), u"Default");
        EXPECT_NE(m->FindForm(u"BuiltinOnly"), nullptr);
        EXPECT_EQ(m->FindForm(u"Eq"), nullptr);
        EXPECT_EQ(m->FindForm(u"Extra"), nullptr) << "a failed skin leaves none of its forms";
        ASSERT_EQ(shown.size(), c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(shown[0], "Can't load skin \"" + Utf8(c.file) + "\": Invalid skin format.");
        }
    }
    TZOLVErrorDialog::SetDisplayProc(previous);
}

TEST_F(RukRuntimeManagerTest, AnEmptySkinSettingLoadsTheDefaultSkinAndTheSwitchesAfterIt) {
    TRUKScene* main = MakeMain();
    TRUKManager* m = Manager();
    TVUXIniFile ini;
    ini.WriteInteger(u"Skins", u"AlphaBlend", 0);
    ini.WriteInteger(u"Skins", u"Hue", 40);
    ini.WriteBool(u"Skins", u"AllowPerPixelTransparency", false);
    ini.WriteBool(u"Skins", u"DockEngineFormMagnet", false);
    ini.WriteBool(u"Skins", u"FadingEffect", false);
    ini.WriteBool(u"Skins", u"UseSpectrumAnimation", false);
    // What the switches are while the skin loads: still the old values.
    bool magnetDuringLoad = false;
    rukSkinChangedProc() = [&](UINT, WPARAM) { magnetDuringLoad = DockEngineFormMagnet; };
    m->ConfigLoad(&ini, u"Skins");
    EXPECT_TRUE(magnetDuringLoad);
    EXPECT_EQ(m->GetSkinID(), u"Default");
    EXPECT_NE(m->FindForm(u"BuiltinOnly"), nullptr);
    EXPECT_FALSE(DockEngineFormMagnet);
    EXPECT_FALSE(rukFormsHooks().DockEngineFormMagnet);
    EXPECT_FALSE(UseFadingEffect);
    EXPECT_FALSE(UseSpectrumAnimation);
    EXPECT_TRUE(UseVisualDisplayAnimation);
    EXPECT_EQ(m->ColorSchema.Hue, 40);
    EXPECT_FALSE(m->LayeredDrawMode());
    EXPECT_FALSE(rukLayeredDrawing());
    // No disabling option: the forms show at the lowest opacity, never invisible.
    EXPECT_EQ(main->AlphaBlendValue(), 15);

    TVUXIniFile saved;
    m->ConfigSave(&saved, u"Skins");
    EXPECT_EQ(
        Utf8(saved.GetSectionData(u"Skins")),
        "AlphaBlendAnimation=0\r\nAlphaBlendDisableIfActive=0\r\nAlphaBlendDisableIfHover=0\r\n"
        "AlphaBlend=0\r\nAllowPerPixelTransparency=0\r\nHue=40\r\nHueIntensivity=100\r\nSkin=\r\n"
        "UseTabCtrlAnimateScrolling=1\r\nUseVisualDisplayAnimation=1\r\nUseSpectrumAnimation=0\r\n"
        "DockEngineFormMagnet=0\r\nDockEnginePinnedToMasterAnimation=1\r\nDockEngineShowFloatArrow=1\r\n"
        "DockEngineToolBarAnimation=1\r\nFadingEffect=0\r\n");
    UseFadingEffect = true;
    UseSpectrumAnimation = true;
}

TEST_F(RukRuntimeManagerTest, SwitchingSkinsRemakesTheFormsAndKeepsLayoutAndGlue) {
    TRUKScene* main = MakeMain();
    TRUKManager* m = Manager();
    const char* schema = R"(<skin><forms><form name="Main"/><form name="Eq"/></forms></skin>)";
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Narrow.tuz3", MakeSkin(schema, 100)), false));
    Pump();
    TRUKForm* eq = m->FindForm(u"Eq");
    ASSERT_NE(eq, nullptr);
    main->SetBounds(300, 200, 100, 60);
    eq->SetBounds(400, 200, 100, 60);
    Pump();
    ASSERT_TRUE(main->GetRealVisible() && eq->GetRealVisible());

    // The other skin's main scene is wider: the form glued to its right side follows the edge.
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Wide.tuz3", MakeSkin(schema, 160)), false));
    Pump();
    TRUKForm* eq2 = m->FindForm(u"Eq");
    ASSERT_NE(eq2, nullptr);
    EXPECT_EQ(m->CustomForms().Count(), 1);
    EXPECT_EQ(main->BoundsRect(), TRect(300, 200, 460, 260));
    EXPECT_EQ(eq2->BoundsRect(), TRect(460, 200, 560, 260));
    EXPECT_TRUE(eq2->GetRealVisible());

    // A layout file given to the load wins over the layout in memory.
    TVUXIniFile layout;
    layout.WriteRect(u"Eq", u"Position", TRect(700, 500, 800, 560));
    const UnicodeString layoutFile = Dir() + u"Layout.ini";
    ASSERT_TRUE(layout.SaveToFile(layoutFile, stUnicode));
    eq2->SetBounds(50, 50, 100, 60);
    ASSERT_TRUE(m->LoadSkin(Dir() + u"Wide.tuz3", layoutFile, false));
    Pump();
    ASSERT_NE(m->FindForm(u"Eq"), nullptr);
    EXPECT_EQ(m->FindForm(u"Eq")->BoundsRect().TopLeft(), TPoint(700, 500));
}

// Forms the layout has no place for stack flush below their master in list order, and a main
// window placed for the first time takes its column (the forms wanted visible) to the middle of
// the work area; what the layout places stays where it is.
TEST_F(RukRuntimeManagerTest, FormsTheLayoutHasNotPlacedStackBelowTheirMaster) {
    TRUKScene* main = MakeMain();
    TRUKManager* m = Manager();
    const char* schema = R"(<skin><forms><form name="Main"/><form name="Playlist" master="Main"/>
        <form name="Extra" master="Playlist"/>
        <form name="Eq" master="Main"><properties><property name="InitialVisible" value="False"/></properties></form>
        </forms></skin>)";
    const UnicodeString package = WritePackage(u"Stack.tuz3", MakeSkin(schema, 120));
    ASSERT_TRUE(m->LoadSkin(package, Dir() + u"NoLayout.ini", false));
    Pump();
    TRUKForm* playlist = m->FindForm(u"Playlist");
    TRUKForm* eq = m->FindForm(u"Eq");
    TRUKForm* extra = m->FindForm(u"Extra");
    ASSERT_TRUE(playlist && eq && extra);
    const TRect area = MonitorGetDefault()->GetWorkareaRect();
    const TRect mb = main->BoundsRect();
    EXPECT_EQ(mb.Top, area.Top + (area.Height() - 180) / 2) << "the three visible forms, centred";
    EXPECT_EQ(mb.Left, area.Left + (area.Width() - 120) / 2);
    EXPECT_EQ(playlist->BoundsRect(), TRect(mb.Left, mb.Bottom, mb.Left + 100, mb.Bottom + 60));
    EXPECT_EQ(extra->BoundsRect(), TRect(mb.Left, mb.Bottom + 60, mb.Left + 100, mb.Bottom + 120));
    EXPECT_EQ(eq->BoundsRect(), TRect(mb.Left, mb.Bottom + 120, mb.Left + 100, mb.Bottom + 180));
    EXPECT_TRUE(main->GetVisible() && playlist->GetVisible());
    EXPECT_FALSE(eq->GetVisible());

    // The hidden form's place is not saved while it is the default one; shown after the column
    // moved, it goes under the column where it stands now (it opened where the column had been,
    // over whatever was there).
    TVUXIniFile before;
    m->ConfigSaveLayout(&before);
    EXPECT_FALSE(before.ExistsKey(u"Eq", u"Position"));
    EXPECT_TRUE(before.ExistsKey(u"Playlist", u"Position"));
    for (TRUKForm* f : {static_cast<TRUKForm*>(main), playlist, extra})
        f->SetBounds(f->Left() - 200, f->Top() - 100, f->Width(), f->Height());
    Pump();
    eq->Show();
    Pump();
    EXPECT_EQ(eq->BoundsRect(), TRect(mb.Left - 200, mb.Bottom + 20, mb.Left - 100, mb.Bottom + 80));
    TVUXIniFile after;
    m->ConfigSaveLayout(&after);
    EXPECT_EQ(after.ReadRect(u"Eq", u"Position"), eq->BoundsRect());
    eq->Hide();

    // A layout that places the main window and the playlist keeps them (moved apart first, so no
    // glue carries over the load); the new form goes below the main window.
    playlist->SetBounds(600, 600, 100, 60);
    TVUXIniFile layout;
    layout.WriteRect(u"Main", u"Position", TRect(40, 30, 160, 90));
    layout.WriteRect(u"Playlist", u"Position", TRect(300, 400, 400, 460));
    layout.WriteRect(u"Extra", u"Position", TRect(500, 10, 600, 70));
    const UnicodeString layoutFile = Dir() + u"Layout.ini";
    ASSERT_TRUE(layout.SaveToFile(layoutFile, stUnicode));
    ASSERT_TRUE(m->LoadSkin(package, layoutFile, false));
    Pump();
    EXPECT_EQ(main->BoundsRect(), TRect(40, 30, 160, 90));
    EXPECT_EQ(m->FindForm(u"Playlist")->BoundsRect(), TRect(300, 400, 400, 460));
    EXPECT_EQ(m->FindForm(u"Eq")->BoundsRect(), TRect(40, 90, 140, 150));
}

TEST_F(RukRuntimeManagerTest, ASavedSkinReadsBackToTheSameFormsProvidersAndTheme) {
    MakeMain();
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100)), false));
    m->Details().Name = u"Saved again";

    TRUKSkin saved;
    m->SaveSkin(&saved);
    EXPECT_EQ(saved.Details().Name, u"Saved again");
    std::unique_ptr<TVUXXMLDocument> doc = saved.Resources().LoadSchema(u"Schema");
    TVUXXMLNode* root = doc->FindNode("skin");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Attributes()->GetValue("target"), u"350");
    EXPECT_EQ(root->Attributes()->GetValue("edition"), u"1");
    EXPECT_TRUE(saved.Files().Exists(u"ContextMenuSkin0.vdimg"));
    EXPECT_TRUE(saved.Files().Exists(u"MenuImages.bmp"));
    EXPECT_TRUE(saved.Files().Exists(u"Main.xml"));

    // Through a real package file and back.
    const UnicodeString file = WritePackage(u"Saved.tuz3", saved);
    m->UnloadSkin();
    ASSERT_TRUE(m->LoadSkin(file, false));
    TRUKForm* eq = m->FindForm(u"Eq");
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->MasterForm(), m->FindForm(u"Playlist"));
    EXPECT_EQ(eq->SizingHitTestAreaWidth(), 3);
    EXPECT_EQ(m->FindForm(u"Main")->SizingHitTestAreaWidth(), 7);
    auto* provider = rtl::As<TRUKManagerTestProvider>(m->FindComponent(u"Levels"));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->Level, 42);
    EXPECT_TRUE(m->BlurSettings().GetEnabled());
    EXPECT_EQ(m->BlurSettings().GetMaskSensitivity(), 50);
    EXPECT_EQ(m->Theme().MenuStyle()->GetColorListText(), TColor(255));
    EXPECT_EQ(m->Theme().HintStyle()->GetColor(0), TColor(65280));
    EXPECT_EQ(m->Theme().MenuStyle()->GetTexture(0)->Image()->Width(), 4);
    ExpectMenuFonts(m);
    EXPECT_EQ(m->Theme().MenuImages()->Count(), 2);
    EXPECT_EQ(m->Theme().FloatArrow().Width(), 4);
    EXPECT_EQ(m->Details().Name, u"Saved again");

    // A skin object loads without a file name.
    ASSERT_TRUE(m->LoadSkin(&saved));
    EXPECT_EQ(m->SkinFileName(), u"");
    EXPECT_NE(m->FindForm(u"Eq"), nullptr);
}

// The scale follows the system DPI: a skin loaded on a 192-DPI screen is laid out twice as
// large, and saved it is the skin it was.
TEST_F(RukRuntimeManagerTest, OnAHighDensityScreenASkinIsLaidOutAtTwiceItsSize) {
    auto dpi = [this](UINT value) {
        win::DesktopSettings settings;
        settings.dpi = value;
        backend_->SetSettings(settings);
        Pump();
    };
    for (const auto& [value, scale] : {std::pair{96u, 1}, {144u, 1}, {168u, 2}, {192u, 2}}) {
        dpi(value);
        EXPECT_EQ(rukSkinScale(), scale) << value;
    }
    MakeMain();
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100)), false));
    EXPECT_EQ(m->SkinScale(), 2);
    EXPECT_EQ(m->FindForm(u"Main")->SizingHitTestAreaWidth(), 14);
    EXPECT_EQ(m->FindForm(u"Eq")->SizingHitTestAreaWidth(), 6);

    TRUKSkin saved;
    m->SaveSkin(&saved);
    dpi(96);
    ASSERT_TRUE(m->LoadSkin(&saved));
    EXPECT_EQ(m->SkinScale(), 1);
    EXPECT_EQ(m->FindForm(u"Main")->SizingHitTestAreaWidth(), 7);
    EXPECT_EQ(m->FindForm(u"Eq")->SizingHitTestAreaWidth(), 3);
}

// A layout saved at one skin scale and loaded at another: the forms glued together (a column
// under the main window, one glued to a side of another) are laid out again flush against each
// other at the new sizes, none on another; both ways, and the file says the scale it was saved at.
TEST_F(RukRuntimeManagerTest, ALayoutSavedAtOneScaleIsGluedAgainAtAnother) {
    auto dpi = [this](UINT value) {
        win::DesktopSettings settings;
        settings.dpi = value;
        backend_->SetSettings(settings);
        Pump();
    };
    TRUKScene* main = MakeMain();
    TRUKManager* m = Manager();
    const char* schema = R"(<skin><forms><form name="Main"/><form name="Playlist" master="Main"/>
        <form name="Eq" master="Playlist"/><form name="Extra"/></forms></skin>)";
    const UnicodeString package = WritePackage(u"Glue.tuz3", MakeSkin(schema, 120));
    const UnicodeString layout = Dir() + u"Layout.ini";
    auto forms = [&] {
        return std::vector<TRUKForm*>{main, m->FindForm(u"Playlist"), m->FindForm(u"Eq"),
                                      m->FindForm(u"Extra")};
    };
    auto expectGlued = [&](Integer scale) {
        const std::vector<TRUKForm*> f = forms();
        const TRect mb = f[0]->BoundsRect(), pb = f[1]->BoundsRect(), eb = f[2]->BoundsRect(),
                    xb = f[3]->BoundsRect();
        EXPECT_EQ(mb.Width(), 120 * scale);
        EXPECT_EQ(pb, Bounds(mb.Left + 10 * scale, mb.Bottom, 100 * scale, 60 * scale)) << "below the main";
        EXPECT_EQ(eb, Bounds(pb.Left, pb.Bottom, 100 * scale, 60 * scale)) << "below the playlist";
        EXPECT_EQ(xb, Bounds(pb.Right, pb.Top, 100 * scale, 60 * scale)) << "right of the playlist";
    };

    dpi(96);
    ASSERT_TRUE(m->LoadSkin(package, Dir() + u"None.ini", false));
    Pump();
    main->SetBounds(100, 80, 120, 60);
    m->FindForm(u"Playlist")->SetBounds(110, 140, 100, 60);
    m->FindForm(u"Eq")->SetBounds(110, 200, 100, 60);
    m->FindForm(u"Extra")->SetBounds(210, 140, 100, 60);
    Pump();
    expectGlued(1);
    m->ConfigSaveLayout(layout);
    EXPECT_FALSE(TVUXIniFile(layout, false).ExistsKey(u"Playlist", u"PositionScale")) << "1 is not written";

    dpi(192);
    ASSERT_TRUE(m->LoadSkin(package, layout, false));
    Pump();
    main = static_cast<TRUKScene*>(m->GetMainForm());
    expectGlued(2);
    EXPECT_EQ(main->BoundsRect().TopLeft(), TPoint(100, 80)) << "the main window keeps its place";
    m->ConfigSaveLayout(layout);
    EXPECT_EQ(TVUXIniFile(layout, false).ReadInteger(u"Playlist", u"PositionScale", 0), 2);

    dpi(96);
    ASSERT_TRUE(m->LoadSkin(package, layout, false));
    Pump();
    expectGlued(1);
    EXPECT_EQ(main->BoundsRect().TopLeft(), TPoint(100, 80));
}

TEST_F(RukRuntimeManagerTest, NamesAreUniqueAcrossFormsComponentsAndLayoutItems) {
    MakeMain();
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100)), false));
    m->AddCustomProvider(u"Button", ClassOf<TRUKManagerTestProvider>());
    m->AddCustomProvider(u"Button1", ClassOf<TRUKManagerTestProvider>());
    EXPECT_EQ(m->GetUniqueName(u"Button"), u"Button2");
    // "Back" is an item of the main scene's layout, "Eq" a form.
    EXPECT_EQ(m->GetUniqueName(u"Back"), u"Back1");
    EXPECT_EQ(m->GetUniqueName(u"Eq"), u"Eq1");
    EXPECT_EQ(m->GetUniqueName(u"Free"), u"Free");
    TComponent* item = nullptr;
    EXPECT_TRUE(m->FindLayoutItem(u"back", item));

    TComponent* provider = m->FindComponent(u"Button");
    EXPECT_THROW(provider->SetName(u"Eq"), EComponentError);
    EXPECT_THROW(provider->SetName(u"Main"), EComponentError) << "the player's own form counts too";
    EXPECT_EQ(provider->Name(), u"Button");

    try {
        m->AddCustomProvider(u"P", ClassOf<TRUKManagerTestPlain>());
        ADD_FAILURE() << "no exception";
    } catch (const ERUKException& e) {
        EXPECT_EQ(e.Message(), u"TRUKManagerTestPlain should support IRUKBindingProvider interface");
    }
    EXPECT_EQ(m->FindComponent(u"P"), nullptr);
    EXPECT_THROW(m->AddCustomForm(u"Eq"), EComponentError);
    EXPECT_EQ(m->CustomForms().Count(), 3);
}

TEST_F(RukRuntimeManagerTest, SavingTheLayoutToAFileDropsSectionsOfFormsThatAreGone) {
    MakeMain();
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100)), false));
    const UnicodeString file = Dir() + u"SkinLayout.ini";
    {
        std::ofstream out(Utf8(file));
        out << "[OldForm]\nPosition=1,2,3,4\n";
    }
    m->FindForm(u"Eq")->SetBounds(640, 480, 100, 60);
    m->ConfigSaveLayout(file);
    TVUXIniFile ini(file);
    EXPECT_FALSE(ini.ExistsSection(u"OldForm"));
    EXPECT_TRUE(ini.ExistsSection(u"Main"));
    EXPECT_TRUE(ini.ExistsSection(u"Eq"));
    EXPECT_TRUE(ini.ExistsSection(u"Alpha.Levels")) << "providers save under the skin's name";

    m->FindForm(u"Eq")->SetBounds(10, 10, 100, 60);
    m->ConfigLoadLayout(file);
    EXPECT_EQ(m->FindForm(u"Eq")->BoundsRect().TopLeft(), TPoint(640, 480));
    // Once when the skin was loaded, once now.
    EXPECT_EQ(rtl::As<TRUKManagerTestProvider>(m->FindComponent(u"Levels"))->Loads, 2);
}

TEST_F(RukRuntimeManagerTest, TheThemeServesMenusAndTrayIconsAndFollowsTheColourSchema) {
    MakeMain();
    TRUKManager* m = Manager();
    const UnicodeString file = WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100));
    ASSERT_TRUE(m->LoadSkin(file, false));
    TVUXPopup popup(nullptr);
    m->Theme().ApplyTo(&popup);
    EXPECT_EQ(popup.Images(), m->Theme().MenuImages());
    EXPECT_EQ(popup.Style()->GetColor(11), TColor(255));
    EXPECT_EQ(m->Theme().StylePopup()->GetColor(11), TColor(255)) << "the source's own popup style follows";
    TIcon icon;
    EXPECT_TRUE(m->Theme().QueryTrayIcon(1, &icon));
    EXPECT_FALSE(m->Theme().QueryTrayIcon(2, &icon));
    EXPECT_FALSE(m->Theme().QueryTrayIcon(-1, &icon));

    // Colours and pictures are hue-shifted as they are read.
    m->ColorSchema.Hue = 120;
    ASSERT_TRUE(m->LoadSkin(file, false));
    EXPECT_NE(m->Theme().MenuStyle()->GetColorListText(), TColor(255));
    EXPECT_NE(m->Theme().HintStyle()->GetColor(0), TColor(65280));
}

TEST_F(RukRuntimeManagerTest, HiddenToolbarFormsAreWatchedForTheFloatArrow) {
    TRUKScene* main = MakeMain();
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(WritePackage(u"Alpha.tuz3", MakeSkin(kSkinA, 100)), false));
    EXPECT_EQ(m->ToolbarZoneTimer(), nullptr);
    main->Show();
    main->Placement()->MakeToolbar(TRUKToolbarZone(0, tpLeft));
    ASSERT_EQ(main->Placement()->GetState(), afwsToolbar);
    ASSERT_NE(m->ToolbarZoneTimer(), nullptr) << "a toolbar form is watched";
    EXPECT_EQ(m->ToolbarZoneTimer()->GetInterval(), 100u);

    // Hidden, with the arrow switched on: the arrow shows beside the cursor in the zone.
    main->SetVisible(false);
    Pump();
    SetCursorPos(0, 500);
    Advance(100);
    EXPECT_EQ(m->FloatArrowForm(), main) << "the cursor is in the zone of the hidden toolbar";
    TRUKFloatArrow* arrow = m->FloatArrow();
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(NativeVisible(arrow));
    EXPECT_EQ(arrow->BoundsRect(), TRect(0, 510, 4, 514)) << "the skin's 4 x 4 arrow below the cursor";
    // Clicked, it brings the toolbar back; the next round lets the arrow go.
    SendMessageW(arrow->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(arrow->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(main->GetVisible());
    Advance(100);
    EXPECT_EQ(m->FloatArrow(), nullptr);

    // Switched off: no arrow shows, but resting in the zone for a second brings the toolbar back.
    DockEngineShowFloatArrow = false;
    main->SetVisible(false);
    Pump();
    Advance(100);
    ASSERT_TRUE(m->FloatArrow());
    EXPECT_FALSE(NativeVisible(m->FloatArrow()));
    for (int i = 0; i < 8; ++i)
        Advance(100);
    EXPECT_FALSE(main->GetVisible()) << "not yet";
    Advance(100);
    Advance(100);
    EXPECT_TRUE(main->GetVisible()) << "after a second at the edge";
    // Leaving the zone frees the arrow before its second is up.
    main->SetVisible(false);
    Pump();
    Advance(100);
    SetCursorPos(900, 500);
    Advance(100);
    EXPECT_EQ(m->FloatArrowForm(), nullptr);
    for (int i = 0; i < 12; ++i)
        Advance(100);
    EXPECT_FALSE(main->GetVisible());
    DockEngineShowFloatArrow = true;

    main->Placement()->Restore();
    EXPECT_EQ(m->ToolbarZoneTimer(), nullptr);
}

} // namespace rukmanagertest
