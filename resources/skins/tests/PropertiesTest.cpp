// Every property the built-in skin's sources name exists on the object it is read into. The
// schema ignores names that match nothing, so a misspelt property would silently leave a
// control unskinned; this walk reads each form's layout document and the skin's providers
// beside the objects made from them.

#include "platform/rtl/TypInfo.h"
#include "platform/rtl/UnicodeConv.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"
#include "shared/skins/scene/RUK.Scene.Controls.Edit.h"

namespace builtinskintest {

// Walks the skin's XML documents and the live objects side by side and looks up each property the
// XML names in the object's published type information. The test loads the forms, then goes from
// each scene to its layout items, their nested items and controls, and at the end to the
// providers. An element is first matched to its object by name or link, because its properties can
// only be judged on that object. The checks all end in CheckProperties, which counts them so that
// the test can tell a real walk from an empty one.
class BuiltinSkinProperties : public RukFormsTest {
protected:
    // The forms are cleared while the base fixture is still in place; its own teardown has to come
    // last.
    void TearDown() override {
        forms_.Clear();
        Pump();
        ResetSceneHooks();
        RukFormsTest::TearDown();
    }

    // The "property" children of a node against the object's published properties, nested
    // objects included.
    void CheckProperties(TObject* obj, TVUXXMLNode* node, const std::string& where) {
        // An element without a "properties" child arrives here as a null node and has nothing to
        // check.
        for (Integer i = 0; node && i < node->GetCount(); ++i) {
            TVUXXMLNode* child = node->GetNode(i);
            if (child->NodeName != "property") continue;
            const UnicodeString name = child->Attributes()->GetValue("name");
            const PPropInfo prop = GetPropInfo(obj, name);
            ++checked_;
            // A soft check, so that one run reports the other misspelt names of the node as well.
            EXPECT_TRUE(prop) << where << " has no property " << U8(name);
            // Goes down only where the first child is itself a property. A nested object that is
            // null is passed over, and the path grows by a dot and the name, so a message shows
            // where the property sits.
            if (prop && prop->Kind() == tkClass && child->GetCount() > 0 &&
                child->GetNode(0)->NodeName == "property")
                if (TObject* nested = GetObjectProp(obj, prop))
                    CheckProperties(nested, child, where + "." + U8(name));
        }
    }
    void CheckItem(TRUKScene* scene, TVUXXMLNode* node) {
        const UnicodeString name = node->Attributes()->GetValue("name");
        TRUKLayoutCustomItem* item = nullptr;
        // A fatal failure returns from this helper only: the caller goes on with the next item,
        // and this one's children are not visited.
        ASSERT_TRUE(scene->Layout()->Find(name, item)) << "no item " << U8(name);
        CheckProperties(item, node->FindNode("properties"), U8(name));
        if (TVUXXMLNode* controls = node->FindNode("controls")) {
            auto* container = dynamic_cast<TRUKLayoutContainer*>(item);
            ASSERT_TRUE(container) << U8(name) << " holds controls but is no container";
            for (Integer i = 0; i < controls->GetCount(); ++i)
                CheckControl(container, controls->GetNode(i));
        }
        // Nested items are looked up by name in the scene's whole layout again, not below their
        // parent item.
        if (TVUXXMLNode* items = node->FindNode("items"))
            for (Integer i = 0; i < items->GetCount(); ++i)
                CheckItem(scene, items->GetNode(i));
    }
    void CheckControl(TRUKLayoutContainer* container, TVUXXMLNode* node) {
        TVUXXMLNode* properties = node->FindNode("properties");
        const UnicodeString link = node->Attributes()->GetValue("link");
        if (!link.empty()) {
            // The main form's own controls, which the skin only places and dresses.
            std::unique_ptr<TRUKControl> control;
            if (link == u"Playlist")
                control = rtl::Create<TZOLVPlaylistView>(nullptr);
            else if (link == u"PlaylistSearch")
                control = std::make_unique<TRUKEdit>(nullptr);
            else if (link.starts_with(u"DropWheel_"))
                control = std::make_unique<TRUKButton>(nullptr); // the wheel's buttons are buttons
            // A new kind of link in the layouts needs a branch above, or the check ends here for
            // that control.
            ASSERT_TRUE(control) << "a link to an unknown control " << U8(link);
            CheckProperties(control.get(), properties, U8(link));
            return;
        }
        const UnicodeString name = node->Attributes()->GetValue("name");
        TRUKControl* control = nullptr;
        // Looks at the container's direct controls only; containers nested as items are reached
        // through CheckItem.
        for (Integer i = 0; i < container->GetControlCount(); ++i)
            if (container->GetControl(i)->Name() == name) control = container->GetControl(i);
        ASSERT_TRUE(control) << "no control " << U8(name) << " of class "
                             << U8(node->Attributes()->GetValue("class"));
        CheckProperties(control, properties, U8(name));
    }

    BuiltinSkinForms forms_;
    int checked_ = 0;
};

TEST_F(BuiltinSkinProperties, EveryPropertyTheSourcesNameExistsOnItsObject) {
    ASSERT_TRUE(forms_.Load());
    // Kept until the end of the test, because the form and provider nodes used below belong to
    // this document.
    std::unique_ptr<TVUXXMLDocument> schema = forms_.Skin().Resources().LoadSchema(u"Schema");
    TVUXXMLNode* forms = schema->GetNode(0)->FindNode("forms");
    ASSERT_TRUE(forms);
    for (Integer i = 0; i < forms->GetCount(); ++i) {
        const UnicodeString name = forms->GetNode(i)->Attributes()->GetValue("name");
        SCOPED_TRACE(U8(name));
        TRUKScene* scene = forms_.Scene(name);
        ASSERT_TRUE(scene);
        CheckProperties(scene, forms->GetNode(i)->FindNode("properties"), U8(name));
        // A form's layout is stored as a document under the form's own name.
        std::unique_ptr<TVUXXMLDocument> layout = forms_.Skin().Resources().LoadSchema(name);
        TVUXXMLNode* items = layout->GetNode(0)->FindNode("items");
        ASSERT_TRUE(items);
        for (Integer j = 0; j < items->GetCount(); ++j)
            CheckItem(scene, items->GetNode(j));
    }
    // The providers the skin declares.
    TVUXXMLNode* providers = schema->GetNode(0)->FindNode("providers");
    ASSERT_TRUE(providers);
    for (Integer i = 0; i < providers->GetCount(); ++i) {
        const UnicodeString name = providers->GetNode(i)->Attributes()->GetValue("name");
        TComponent* provider = nullptr;
        for (const auto& p : forms_.SkinProviders())
            if (p->Name() == name) provider = p.get();
        ASSERT_TRUE(provider) << U8(name);
        CheckProperties(provider, providers->GetNode(i)->FindNode("properties"), U8(name));
    }
    // Guards against a walk that passes because it found next to nothing, for instance after the
    // "properties" elements were renamed.
    EXPECT_GT(checked_, 200);
}

} // namespace builtinskintest
