#pragma once
// The runtime manager's test fixture: the skin forms' headless fixture, a fresh manager per test,
// a generated built-in skin, and helpers that build skin packages and write them to files.

#include "shared/skins/manager/RUK.Manager.h"

#include "platform/rtl/Component.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <memory>
#include <string>

// A binding provider a skin names by class ("ManagerTestProvider").
class TRUKManagerTestProvider : public TRUKCustomProvider, public IRUKConfigurableObject {
    ZOLV_CLASS(TRUKManagerTestProvider, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IRUKConfigurableObject)
public:
    using TRUKCustomProvider::TRUKCustomProvider;
    Integer Level = 0;
    int Loads = 0;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

// A component that is no binding provider.
class TRUKManagerTestPlain : public TComponent {
    ZOLV_CLASS(TRUKManagerTestPlain, TComponent)
public:
    using TComponent::TComponent;
};

namespace rukmanagertest {

inline std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// A skin of version 350.1 with the schema, a main scene layout whose minimal width is
// mainWidth, a layout for every other form the tests use, and theme pictures.
std::unique_ptr<TRUKSkin> MakeSkin(const std::string& schema, int mainWidth);

class RukManagerTest : public RukFormsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TRUKManager* Manager() { return RUKManager(); }
    // The player's main scene ("Main"), created before the skin.
    TRUKScene* MakeMain();
    // The folder the packages are written to, with a trailing delimiter.
    const UnicodeString& Dir() const { return dir_; }
    UnicodeString WritePackage(const UnicodeString& name, TRUKSkin& skin);
    UnicodeString WritePackage(const UnicodeString& name, std::unique_ptr<TRUKSkin> skin) {
        return WritePackage(name, *skin);
    }
    UnicodeString WriteBytes(const UnicodeString& name, const std::string& bytes);

    int skinChanged_ = 0;
    std::unique_ptr<TRUKScene> main_;
    TRUKBuiltinSkinSource previousBuiltin_;
    UnicodeString dir_;
    TBytes builtin_;
};

} // namespace rukmanagertest
