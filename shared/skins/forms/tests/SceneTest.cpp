// The scene headless: read from a skin (its form properties, layout, controls and bindings),
// painted into its layer, laid out again when sized, its services and its input seam.

#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

#include "platform/rtl/ClassRegistry.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/skins/binding/RUK.Localizations.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A plain skinned control for the fixture: it paints its skin.
class TRUKSceneTestButton : public TRUKControl {
    ZOLV_CLASS(TRUKSceneTestButton, TRUKControl)
public:
    using TRUKControl::TRUKControl;
    // Only counts: the base Click is not called, so the click test sees exactly how often the
    // control was clicked.
    void Click() override { ++Clicks; }
    int Clicks = 0;
};
// Registration lets a control be made from its class name. No test creates this one itself, yet
// Load leaves one in Bar, which the click test casts back to this type.
ZOLV_CLASS_IMPL(TRUKSceneTestButton)
ZOLV_REGISTER_CLASS(TRUKSceneTestButton)

namespace rukscenetest {

// Every pixel one opaque colour (0xRRGGBB).
void FillImage(TVUXSkinImage& image, std::uint32_t rgb) {
    image.InitializeBitmap(4, 4);
    // The quads hold blue first, so the low byte of rgb is written first and the alpha is fixed at
    // 255.
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
    // The pixels were written straight through Bits(), so the image has to be told. The tests also
    // refill the skin of a control that is already on show this way.
    image.Changed();
}

constexpr std::uint32_t kBar = 0x20A040, kButton = 0xC02020, kBack = 0x2040C0;

// A controller that takes what it is told to and records what it saw.
class RecordingInput : public TRUKSceneInput {
public:
    // Every message is recorded before the answer is given, so Seen also holds those that are
    // passed on. True means taken, and the form then leaves the message alone. With Take at 0 the
    // messages the tests send all go through to the form.
    bool ProcessMessage(TMessage& message) override {
        Seen.push_back(message.Msg);
        return message.Msg == Take;
    }
    bool KeyPreview(TWMKey&) override { return Preview; }
    void ReleaseMouse() override { ++Released; }
    UINT Take = 0;
    bool Preview = false;
    int Released = 0;
    std::vector<UINT> Seen;
};

// Loads one scene at a time from the skin fixture and keeps what it depends on: the resources, the
// schema that reads them, and the switch its visibility is linked to. Tests set their hooks, call
// Load, change something, call Pump so that posted work runs, and then look at the layer, the back
// end or a service.
class RukSceneTest : public RukFormsTest {
protected:
    // The base goes first: it installs the fake clock and the headless back end and turns layered
    // drawing on, which the tests need because At reads the scene's layer.
    void SetUp() override {
        RukFormsTest::SetUp();
        SetCompositor(true);
        rukSceneHooks() = TRUKSceneHooks();
        const UnicodeString dir = u"" ZOLV_TEST_SOURCE_DIR "/data/";
        resources_.Files().AddFromFile(dir + u"SceneForms.xml");
        resources_.Files().AddFromFile(dir + u"Main.xml");
        TVUXSkinImage image;
        FillImage(image, kBar);
        resources_.SaveImage(u"Bar", image);
        FillImage(image, kButton);
        resources_.SaveImage(u"Button", image);
        FillImage(image, kBack);
        resources_.SaveImage(u"Back", image);
        // The switch has no parent and is not part of the scene. It is the source that the
        // fixture's visibility link names, so it must exist before Load resolves the links.
        switch_ = std::make_unique<TRUKLayoutContainer>(nullptr);
        switch_->SetName(u"Switch");
    }
    void TearDown() override {
        // The scene goes before the switch it is linked to, and the queue is drained while the
        // headless back end is still installed. The hooks and the language file are shared by the
        // whole process, so they are reset here to keep one test's texts and factories out of the
        // next. The base restores the previous back end last.
        scene_.reset();
        switch_.reset();
        Pump();
        rukSceneHooks() = TRUKSceneHooks();
        LangFile()->Clear();
        RukFormsTest::TearDown();
    }
    // What the runtime manager will do: the form's properties, its layout, then the links.
    TRUKScene* Load() {
        // The new scene is constructed before reset destroys the old one, so for a moment both
        // exist. After a second Load every pointer into the earlier scene dangles.
        scene_.reset(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
        scene_->SetName(u"Main");
        scene_->SetLeft(300);
        scene_->SetTop(200);
        // The document owns the node read below, so it has to stay alive while the object is
        // loaded.
        std::unique_ptr<TVUXXMLDocument> forms = resources_.LoadSchema(u"SceneForms");
        TVUXXMLNode* node = forms->GetNode(0)->GetNode(0);
        schema_.LoadObject(scene_.get(), node);
        scene_->Layout()->LoadFromSkin(&schema_);
        schema_.FixupReferences([this](const UnicodeString& name) -> TComponent* {
            return name == u"Switch" ? switch_.get() : nullptr;
        });
        // Makes the window without showing it; the pump then runs what loading posted, so the size
        // and constraints are settled when Load returns.
        scene_->HandleNeeded();
        Pump();
        return scene_.get();
    }
    // 0xRRGGBB of the scene's layer.
    std::uint32_t At(int x, int y) {
        TVUXAlphaLayer* layer = scene_->Layer();
        // Reads the layer's memory, not what the back end shows, and drops the alpha. The point is
        // not checked: it must lie inside the layer, which is why tests assert the layer's size
        // first.
        const TRGBQuad q = layer->Colors()[y * layer->Width() + x];
        return std::uint32_t(q.rgbRed) << 16 | std::uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
    TRUKLayoutCustomItem* Item(const UnicodeString& name) {
        TRUKLayoutCustomItem* item = nullptr;
        // Gives null for an unknown name; tests that use the result directly rely on the fixture
        // having that item.
        return scene_->Layout()->Find(name, item) ? item : nullptr;
    }
    template <class I> ComPtr<I> Service(const UnicodeString& pin) {
        ComPtr<I> service;
        ComPtr<IRUKBindingProvider> provider;
        if (Supports(scene_.get(), provider))
            provider->GetService(pin, I::IID, service.ReleaseAndGetAddressOf());
        return service;
    }

    // The schema is built with the address of the resources, so they are declared before it and
    // outlive it.
    TRUKSkinResources resources_;
    TRUKSchema schema_{&resources_};
    std::unique_ptr<TRUKLayoutContainer> switch_;
    std::unique_ptr<TRUKScene> scene_;
};

TEST_F(RukSceneTest, ASkinSceneShowsItsLayoutInItsLayerAndRelaysOutWhenSized) {
    TRUKScene* s = Load();
    // These two values come from the fixture; the defaults are 5 and an empty rectangle, as the
    // last test shows.
    EXPECT_EQ(s->SizingHitTestAreaWidth(), 7);
    EXPECT_EQ(s->MagnetRectOffsets(), TRect(1, 2, 3, 4));
    ASSERT_EQ(s->Layout()->GetCount(), 2);
    auto* bar = rtl::As<TRUKLayoutContainer>(Item(u"Bar"));
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->GetControlCount(), 1);
    EXPECT_EQ(bar->GetControl(0)->Owner(), s) << "controls belong to the scene";

    // Created 0 x 0: the layout's minimum is the form's size and its constraint.
    EXPECT_EQ(s->BoundsRect(), Bounds(300, 200, 100, 80));
    EXPECT_EQ(s->Constraints()->MinWidth(), 100);
    EXPECT_EQ(s->Constraints()->MinHeight(), 80);
    s->Show();
    Pump();
    ASSERT_EQ(s->Layer()->Width(), 100);
    ASSERT_EQ(s->Layer()->Height(), 80);
    EXPECT_EQ(At(50, 10), kBar);
    EXPECT_EQ(At(10, 10), kButton) << "the control over its container";
    EXPECT_EQ(At(2, 1), kBar) << "the control keeps its margins";
    EXPECT_EQ(At(50, 50), kBack);
    win::HeadlessBackend::State st;
    ASSERT_TRUE(backend_->Get(s->Handle(), &st));
    ASSERT_EQ(st.layered.pixels.size(), 100u * 80u);
    // The back end keeps one 0xAARRGGBB value per pixel, row by row: point (50,50) in a 100 wide
    // window is index 50 * 100 + 50 = 5050. At reads the layer, while this shows that the picture
    // was handed on to the window.
    EXPECT_EQ(st.layered.pixels[50 * 100 + 50], 0xFF000000u | kBack) << "on the screen";
    // A control that invalidates itself is painted again.
    FillImage(*bar->GetControl(0)->Skin(), 0x808000);
    // The skin's pixels were changed in place; the control is invalidated so that the scene paints
    // it again on the next pump.
    bar->GetControl(0)->Invalidate();
    Pump();
    EXPECT_EQ(At(10, 10), 0x808000u);
    ASSERT_TRUE(backend_->Get(s->Handle(), &st));
    EXPECT_EQ(st.layered.pixels[10 * 100 + 10], 0xFF808000u);

    // Sized by the user: the layout follows, the layer is painted at the new size.
    s->SetBounds(300, 200, 220, 150);
    Pump();
    EXPECT_EQ(s->Layout()->BoundsRect(), TRect(0, 0, 220, 150));
    EXPECT_EQ(bar->BoundsRect(), TRect(0, 0, 220, 20));
    // The width is asserted before At is used with x = 200, which would be outside the old 100
    // pixel layer.
    ASSERT_EQ(s->Layer()->Width(), 220);
    EXPECT_EQ(At(200, 10), kBar);
    EXPECT_EQ(At(200, 140), kBack);
    // Smaller than the layout allows: held at the minimum.
    s->SetBounds(300, 200, 50, 50);
    Pump();
    EXPECT_EQ(s->Width(), 100);
    EXPECT_EQ(s->Height(), 80);

    // A changed layout (the bar hidden) gives new constraints and a new picture.
    bar->SetVisible(false);
    Pump();
    // The bar filled 20 of the 80 rows, so without it the minimum falls to 60 and Back moves up to
    // the top.
    EXPECT_EQ(s->Constraints()->MinHeight(), 60);
    EXPECT_EQ(Item(u"Back")->BoundsRect().Top, 0);
    EXPECT_EQ(At(50, 10), kBack);
}

// An update posted to a window that is then made again is lost with it (as the main form's
// first window is): the scene posts again for the new window, so a layered scene keeps
// painting.
TEST_F(RukSceneTest, ALayeredSceneKeepsPaintingAfterItsWindowIsMadeAgain) {
    TRUKScene* s = Load();
    s->Show();
    Pump();
    auto* bar = rtl::As<TRUKLayoutContainer>(Item(u"Bar"));
    ASSERT_TRUE(bar);
    TRUKControl* button = bar->GetControl(0);
    button->Invalidate(); // posted to the first window
    // The window is made again before any pump, so the update posted above is still waiting and
    // goes with the first window. A Pump between the two lines would let it run and the test would
    // no longer cover this case.
    s->RecreateWnd();
    s->HandleNeeded();
    Pump();
    // The new colour tells the two paints apart: if the second Invalidate posted nothing, the
    // point would still show the button's old 0xC02020.
    FillImage(*button->Skin(), 0x808000);
    button->Invalidate();
    Pump();
    EXPECT_EQ(At(10, 10), 0x808000u);
    win::HeadlessBackend::State st;
    ASSERT_TRUE(backend_->Get(s->Handle(), &st));
    ASSERT_EQ(st.layered.pixels.size(), 100u * 80u);
    EXPECT_EQ(st.layered.pixels[10 * 100 + 10], 0xFF808000u);
}

TEST_F(RukSceneTest, TheVisibilityPinFollowsItsSourceAndTheVisibleServiceReportsIt) {
    TRUKScene* s = Load();
    // Show is not called: the link alone has to make the scene visible.
    switch_->SetIsActive(true);
    Pump();
    EXPECT_TRUE(s->GetVisible());
    EXPECT_TRUE(NativeVisible(s));
    ComPtr<IRUKBindingServiceDataBoolean> visible = Service<IRUKBindingServiceDataBoolean>(u"Visible");
    ASSERT_TRUE(visible);
    EXPECT_TRUE(visible->DataGetAsBoolean());

    switch_->SetIsActive(false);
    Pump();
    EXPECT_FALSE(s->GetVisible());
    EXPECT_FALSE(NativeVisible(s));
    // The service fetched while the scene was visible is asked again, so it must read the present
    // state and not one kept from when it was obtained.
    EXPECT_FALSE(visible->DataGetAsBoolean());

    // The "Visible" action toggles the wanted visibility.
    ComPtr<IRUKBindingServiceAction> toggle = Service<IRUKBindingServiceAction>(u"Visible");
    ASSERT_TRUE(toggle);
    // The switch is still inactive here, so it is the action alone that brings the scene back.
    EXPECT_TRUE(toggle->Execute());
    EXPECT_TRUE(s->GetVisible());
}

TEST_F(RukSceneTest, WindowServicesAnswerAndTellTheirClients) {
    TRUKScene* s = Load();
    std::vector<UnicodeString> pins;
    ComPtr<IRUKBindingProvider> provider;
    ASSERT_TRUE(Supports(s, provider));
    provider->GetPins(pins);
    // The four pins linked below and "Visible".
    EXPECT_EQ(pins.size(), 5u);

    // A client bound to every window pin counts what it is told.
    TRUKBindings client;
    for (const char16_t* pin : {u"Maximize", u"StayOnTop", u"Pin", u"Docked"})
        client.LinkAdd(s, pin, pin);
    ASSERT_EQ(client.GetLinkCount(), 4);

    auto maximize = Service<IRUKBindingServiceActionAccessibility>(u"Maximize");
    auto maximized = Service<IRUKBindingServiceDataBoolean>(u"Maximize");
    ASSERT_TRUE(maximize && maximized);
    // Both directions have to be sizable for the scene to be maximized, so this explains why the
    // action is accessible.
    EXPECT_EQ(s->GetSizeType(), TRUKFormSizeTypes({fstWidth, fstHeight}));
    EXPECT_TRUE(maximize->IsAccessible());
    s->Show();
    Pump();
    EXPECT_TRUE(Service<IRUKBindingServiceAction>(u"Maximize")->Execute());
    Pump();
    EXPECT_TRUE(maximized->DataGetAsBoolean());
    EXPECT_FALSE(s->LayoutCanSizeStoreRestore()) << "a maximized scene stores no sizes";

    // Stay on top toggles and tells the clients.
    auto onTop = Service<IRUKBindingServiceDataBoolean>(u"StayOnTop");
    EXPECT_FALSE(onTop->DataGetAsBoolean());
    EXPECT_TRUE(Service<IRUKBindingServiceAction>(u"StayOnTop")->Execute());
    EXPECT_TRUE(onTop->DataGetAsBoolean());

    // "Pin" is for a screen-edge toolbar only.
    auto pin = Service<IRUKBindingServiceActionAccessibility>(u"Pin");
    EXPECT_FALSE(pin->IsAccessible());
    // The scene is still maximized from the steps above, so it goes back to normal before it
    // becomes a toolbar.
    s->Placement()->Restore();
    s->Placement()->MakeToolbar(TRUKToolbarZone(0, tpTop));
    Pump();
    // A strip that was just made is not fixed yet: the action can be used while the data of "Pin"
    // and "Docked" still reads false.
    EXPECT_TRUE(pin->IsAccessible());
    EXPECT_FALSE(Service<IRUKBindingServiceDataBoolean>(u"Pin")->DataGetAsBoolean());
    EXPECT_FALSE(Service<IRUKBindingServiceDataBoolean>(u"Docked")->DataGetAsBoolean());
    // The client is a local and dies before the scene, which lives until TearDown, so the links
    // are taken off while both ends exist.
    client.LinksClear();
}

TEST_F(RukSceneTest, AFixedWidthLayoutCannotBeSizedHorizontallyNorMaximized) {
    TRUKScene* s = Load();
    struct Case {
        TSize maximal;
        TRUKFormSizeTypes types;
    } cases[] = {
        {TSize(100, 0), {fstHeight}},
        {TSize(0, 60), {fstWidth}},
        {TSize(100, 60), {}},
        {TSize(0, 0), {fstWidth, fstHeight}},
    };
    // With the bar hidden, Back alone decides the limits of the layout, whose minimum is then 60
    // high.
    Item(u"Bar")->SetVisible(false);
    for (const Case& c : cases) {
        // A maximum of 0 means no limit. A maximum equal to the minimum fixes that direction:
        // (100, 0) leaves only the height free and (0, 60) only the width. All cases run on the
        // same scene, so the last one also shows that the limits come off again.
        Item(u"Back")->SetSizeMaximal(c.maximal);
        Pump();
        EXPECT_EQ(s->GetSizeType(), c.types) << c.maximal.cx << "x" << c.maximal.cy;
        EXPECT_EQ(s->Placement()->CanBeMaximized(),
                  c.types.Contains(fstWidth) && c.types.Contains(fstHeight));
    }
}

TEST_F(RukSceneTest, HintsComeFromTheActionsSectionWithTheScenesName) {
    TRUKScene* s = Load();
    // The part before the bar is the hint while the state is off, the part after it while it is
    // on, and %s takes the scene's name. So "Show|Hide" gives "Show" for a hidden scene and "Hide"
    // for a visible one.
    LangFile()->WriteString(u"Actions", u"Form.Maximize", u"Maximize %s|Restore %s");
    LangFile()->WriteString(u"Actions", u"Form.Visible", u"Show|Hide");
    LangFile()->WriteString(u"Actions", u"Form.StayOnTop", u"Keep on top");
    auto hint = [&](const char16_t* pin) { return Service<IRUKBindingServiceHint>(pin)->GetHint(); };
    EXPECT_EQ(hint(u"Maximize"), u"Maximize Main") << "no display name: the component name";
    // The display name is looked up in the same section under the component name, and replaces it
    // in the hint.
    LangFile()->WriteString(u"Actions", u"Main", u"Player");
    EXPECT_EQ(hint(u"Maximize"), u"Maximize Player");
    EXPECT_EQ(hint(u"Visible"), u"Show");
    s->Show();
    EXPECT_EQ(hint(u"Visible"), u"Hide");
    // A text without a bar has no second wording, so the state is added to the end.
    EXPECT_EQ(hint(u"StayOnTop"), u"Keep on top" + LangGetSwitchState(false));
}

// A value that names a port pins the form, and the margins become the ports' extension. 4, -1 and
// a missing value name none and leave it unpinned; 1 is mTop.
TEST_F(RukSceneTest, PlacementNodePinsOnlyForAPort) {
    struct Case {
        const char* xml;
        bool pinned;
    } cases[] = {
        {R"(<property name="Placement" value="4"/>)", false},
        {R"(<property name="Placement" value="-1"/>)", false},
        {R"(<property name="Placement"/>)", false},
        {R"(<property name="Placement" value="1" margins="1,2,3,4"/>)", true},
    };
    for (const Case& c : cases) {
        TRUKScene* s = Load();
        EXPECT_TRUE(s->Placement()->PinnedToMaster()->Pinned()) << "the fixture pins it";
        EXPECT_EQ(s->Placement()->PinnedToMaster()->Port(), mRight);
        EXPECT_EQ(s->Placement()->PinnedToMaster()->PortsExtend(), TRect(0, 5, 0, 5));
        // The fixture has already pinned the scene, so it is unpinned first; otherwise the result
        // could not be traced to the node read below.
        s->Placement()->PinnedToMaster()->SetPinned(false);
        TVUXXMLDocument doc;
        doc.LoadFromString(RawByteString("<properties>") + c.xml + "</properties>");
        schema_.LoadObjectProperties(s, doc.GetNode(0));
        EXPECT_EQ(s->Placement()->PinnedToMaster()->Pinned(), c.pinned) << c.xml;
        if (c.pinned) {
            EXPECT_EQ(s->Placement()->PinnedToMaster()->Port(), mTop);
            EXPECT_EQ(s->Placement()->PinnedToMaster()->PortsExtend(), TRect(1, 2, 3, 4));
        }
    }
    // Written back only while pinned.
    TVUXXMLDocument doc;
    TVUXXMLNode* node = doc.Add("properties");
    // The scene is the one from the last case, still pinned at port 1, which is the value expected
    // in the node.
    schema_.SaveObjectProperty(scene_.get(), node, u"Placement");
    TVUXXMLNode* placement = nullptr;
    ASSERT_TRUE(SchemaFindProperty(node, u"Placement", placement));
    EXPECT_EQ(placement->Attributes()->GetValueInteger("value", -1), 1);
    scene_->Placement()->PinnedToMaster()->SetPinned(false);
    TVUXXMLDocument doc2;
    TVUXXMLNode* node2 = doc2.Add("properties");
    schema_.SaveObjectProperty(scene_.get(), node2, u"Placement");
    // The pointer still holds the node found in the first document, so only the returned value
    // counts here.
    EXPECT_FALSE(SchemaFindProperty(node2, u"Placement", placement));
}

TEST_F(RukSceneTest, ConfigurationWritesThePlacementBeforeTheLayout) {
    // Set before loading and saving because the skin's name leads the layout section: "Classic"
    // and "Main" give "Classic.Main.Layout". Each skin thus keeps a layout of its own, while the
    // placement section is plain "Main".
    rukSceneHooks().SkinID = [] { return UnicodeString(u"Classic"); };
    TRUKScene* s = Load();
    EXPECT_EQ(s->GetLayoutSectionName(u"Main"), u"Classic.Main.Layout");
    Item(u"Bar")->SetVisible(false);
    TVUXIniFile ini;
    s->ConfigSave(&ini, u"Main");
    TVUXIniFileSection* found = nullptr;
    // FindSection returns the section's index, and a negative one when it is missing. Comparing
    // the two indexes therefore compares the order in which the sections were written.
    const Integer placement = ini.FindSection(u"Main", found);
    const Integer layout = ini.FindSection(u"Classic.Main.Layout.Bar", found);
    ASSERT_GE(placement, 0);
    ASSERT_GE(layout, 0);
    EXPECT_LT(placement, layout);

    // Read back into a fresh scene: the bar stays hidden.
    Load();
    // The pointer s refers to the scene that Load has just destroyed, so the new one is reached
    // through the fixture.
    scene_->ConfigLoad(&ini, u"Main");
    EXPECT_FALSE(Item(u"Bar")->Visible());
}

TEST_F(RukSceneTest, TheWindowHandsInputToItsControllerFirst) {
    RecordingInput* input = nullptr;
    // The hook is called while the scene is being made, so it has to be set before Load. The scene
    // owns the controller it gets back; input only watches it and is valid as long as the scene
    // lives.
    rukSceneHooks().CreateController = [&](TRUKScene*, TRUKSceneLayout* layout) {
        EXPECT_TRUE(layout);
        auto made = std::make_unique<RecordingInput>();
        input = made.get();
        return std::unique_ptr<TRUKSceneInput>(std::move(made));
    };
    TRUKScene* s = Load();
    ASSERT_TRUE(input);
    EXPECT_EQ(s->Controller(), input);
    s->Show();
    Pump();

    // Taken by the controller: the form does not start its drag.
    input->Take = WM_LBUTTONDOWN;
    s->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_FALSE(s->Dragger());
    EXPECT_NE(std::find(input->Seen.begin(), input->Seen.end(), UINT(WM_LBUTTONDOWN)), input->Seen.end());

    // A control asking for a window drag: the controller lets go, the form's drag starts.
    ComPtr<IRUKSceneDragHelper> drag;
    ASSERT_TRUE(Supports(s, drag));
    // From here the controller takes nothing, so it cannot be what decides whether the form's drag
    // starts.
    input->Take = 0;
    // StartDrag wants a screen point, while the mouse messages sent to the scene carry client
    // points.
    drag->StartDrag(s->ClientToScreen(TPoint(50, 50)));
    EXPECT_EQ(input->Released, 1);
    EXPECT_TRUE(s->Dragger());
    s->Perform(WM_LBUTTONUP, 0, MAKELPARAM(50, 50));

    // A previewed key is no shortcut of the form.
    TWMKey key{};
    input->Preview = true;
    EXPECT_FALSE(s->IsShortCut(key));

    // Scene lookup from the interfaces.
    EXPECT_TRUE(SceneIsUsed(s));
    // Without a parent the control belongs to no scene, so both lookups fail; once the scene is
    // its parent they succeed. It has no owner, so the unique_ptr alone deletes it, which is done
    // while the parent still exists.
    std::unique_ptr<TGraphicControl> child(new TGraphicControl(nullptr));
    EXPECT_FALSE(SceneIsUsed(child.get()));
    EXPECT_FALSE(SceneInvalidate(child.get(), TRect(0, 0, 5, 5), false));
    child->SetParent(s);
    EXPECT_TRUE(SceneIsUsed(child.get()));
    EXPECT_TRUE(SceneInvalidate(child.get(), TRect(0, 0, 5, 5), false));
    child.reset();
    ComPtr<IRUKSceneItem> item;
    ASSERT_TRUE(Supports(s, item));
    TRUKConstraints c;
    // Seen as an item, the scene reports its layout's minimum as its own, the same 100 x 80 that
    // it was given as its size.
    item->ItemGetConstraints(c);
    EXPECT_EQ(c.MinWidth, 100);
    EXPECT_EQ(c.MinHeight, 80);
}

// The engine's own scene controller takes a click on a control of the scene.
TEST_F(RukSceneTest, TheSceneControllerRoutesAClickToTheControlUnderIt) {
    // The factory is called while the scene is made, so it must be in place before Load.
    rukSceneHooks().CreateController = &rukCreateSceneController;
    TRUKScene* s = Load();
    ASSERT_TRUE(s->Controller());
    s->Show();
    Pump();
    TRUKLayoutContainer* bar = rtl::As<TRUKLayoutContainer>(Item(u"Bar"));
    ASSERT_TRUE(bar && bar->GetControlCount() == 1);
    auto* play = rtl::As<TRUKSceneTestButton>(bar->GetControl(0));
    ASSERT_TRUE(play);
    const TRect& r = play->BoundsRect();
    // The middle of the control's own rectangle is used, so the click hits it wherever the skin
    // places it. Press and release share the point and must count as one click.
    const TPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    s->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.X, at.Y));
    s->Perform(WM_LBUTTONUP, 0, MAKELPARAM(at.X, at.Y));
    EXPECT_EQ(play->Clicks, 1);
    EXPECT_FALSE(s->Dragger()); // taken by the control, not a window drag
}

TEST_F(RukSceneTest, BeforeReadingResetsSizingAndLinks) {
    TRUKScene* s = Load();
    ASSERT_EQ(s->Bindings()->GetLinkCount(), 1);
    TVUXXMLDocument doc;
    doc.LoadFromString("<properties/>");
    // An empty node sets nothing, so whatever changes comes from the reset that precedes reading:
    // the width goes from 7 to 5, the offsets from (1,2,3,4) to empty, and the visibility link is
    // gone. Without this reset, values of an earlier skin would survive into the next.
    schema_.LoadObjectProperties(s, doc.GetNode(0));
    EXPECT_EQ(s->SizingHitTestAreaWidth(), 5);
    EXPECT_EQ(s->MagnetRectOffsets(), TRect());
    EXPECT_EQ(s->Bindings()->GetLinkCount(), 0);
    // The list of layouts is shared by the process: a scene's layout is in it while the scene
    // lives and leaves it when the scene is destroyed.
    EXPECT_EQ(rukSceneLayouts().size(), 1u);
    scene_.reset();
    EXPECT_TRUE(rukSceneLayouts().empty());
}

} // namespace rukscenetest
