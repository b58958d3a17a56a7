#pragma once
// A program folder with a Plugins/ tree of real test libraries, a core with the journal the
// test plug-ins write to and the extendable service they register with, and a plug-in manager.

#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/core/tests/PathText.h"
#include "shared/core/tests/plugins/TestPlugins.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plugintest {
namespace fs = std::filesystem;

using coretest::U;

// The plug-ins write what happens to them here.
class TJournal : public TInterfacedObject, public IZOLVTestJournal {
    ZOLV_CLASS(TJournal, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVTestJournal)
public:
    void Log(const char16_t* line) noexcept override { lines.push_back(rtl::Utf16ToUtf8(line)); }
    // The lines that end with suffix, without it.
    std::vector<std::string> With(const std::string& suffix) const;
    std::vector<std::string> lines;
};

// The extendable service the plug-ins hand their probe extension to, found under the test's own
// service identifier.
class TExtHost : public TInterfacedObject, public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TExtHost, TInterfacedObject)
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TInterfacedObject::AddRef(); }
    Integer Release() noexcept override { return TInterfacedObject::Release(); }
    HRESULT RegisterExtension(IUnknown* ext) noexcept override;
    HRESULT UnregisterExtension(IUnknown* ext) noexcept override;
    // The names of the probes among the extensions.
    std::vector<std::string> Names() const;
    std::vector<ComPtr<IUnknown>> extensions;
};

struct PluginFixture : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();
    ComPtr<TJournal> journal = rtl::New<TJournal>();
    ComPtr<TExtHost> extHost = rtl::New<TExtHost>();
    std::unique_ptr<TZOLVPluginManager> manager;
    std::vector<std::string> messages;

    void SetUp() override;
    void TearDown() override;
    // Plugins/<folder>/<file> from the built library zolv_core_<kind> (folder and file default
    // to the library's own names).
    fs::path Install(const std::string& kind, std::string folder = {}, std::string file = {});
    std::vector<std::string> Loaded() const;
    std::vector<std::string> Disabled() const;
    bool CoreHasProbeService();
};

// The same with the core's file manager and the API helpers bound to the core (the file
// formats' texts are made through them); the plug-ins go before the file manager.
struct FileManagerPluginFixture : PluginFixture {
    void SetUp() override;
    void TearDown() override;
    TZOLVFileManager* fileManager = nullptr;
};

} // namespace plugintest
