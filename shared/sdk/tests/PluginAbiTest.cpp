// Plug-ins built apart, one in plain C and one in C++ on the SDK, loaded from their files: they
// register a service with the core and exchange strings and property lists with the host.
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "plugins/TestExchange.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.Core.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {
std::string PluginPath(const std::string& name) {
    // Each plug-in sits in a folder of its own name, as in zolv_test_cplugin/zolv_test_cplugin.so.
    return std::string(ZOLV_TEST_PLUGINS_DIR) + "/" + name + "/" + name + ".so";
}

// The host's side of the exchange: a count, a factor, a failure switch and property 0.
class THostList : public TZOLVPropertyList {
    ZOLV_CLASS(THostList, TZOLVPropertyList)
public:
    // Served as property 1, the only one writable as an integer; the exchange is expected to turn
    // 21 into 42.
    Integer count = 21;
    // Served as property 3; the failure test sets it to 1.
    Integer fail = 0;

protected:
    HRESULT DoGetValueAsInt32(Integer id, Integer& v) override {
        if (id == 1)
            v = count;
        else if (id == 3)
            v = fail;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT DoSetValueAsInt32(Integer id, Integer v) override {
        if (id != 1) return E_INVALIDARG;
        count = v;
        return S_OK;
    }
};

// The interface pointers must be dropped before the module is freed, since their code lives in it.
// Nothing here frees the module, so tests do it explicitly.
struct TLoadedPlugin {
    HMODULE module = nullptr;
    ComPtr<IZOLVPlugin> plugin;
    ComPtr<IZOLVTestExchange> exchange;
};

class PluginAbiTest : public ::testing::TestWithParam<const char*> {
protected:
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();

    // Returns a partly filled record when a step fails, so tests check exchange first. It uses
    // EXPECT because googletest's ASSERT macros need a function returning void.
    TLoadedPlugin Load() {
        TLoadedPlugin p;
        const UnicodeString path = rtl::Utf8ToUtf16(PluginPath(GetParam()));
        p.module = LoadLibraryW(path.c_str());
        EXPECT_NE(p.module, nullptr) << PluginPath(GetParam());
        if (!p.module) return p;
        auto getHeader =
            reinterpret_cast<ZOLVPluginGetHeaderProc>(GetProcAddress(p.module, ZOLV_PLUGIN_HEADER_EXPORT));
        EXPECT_NE(getHeader, nullptr);
        if (!getHeader) return p;
        IZOLVPlugin* header = nullptr;
        EXPECT_EQ(getHeader(&header), S_OK);
        // Attach takes over the reference that the header call returned, without adding another.
        p.plugin = ComPtr<IZOLVPlugin>::Attach(header);
        EXPECT_EQ(p.plugin->Initialize(core.get()), S_OK);
        // Works only after Initialize, during which the plug-in registers this service with the
        // core.
        EXPECT_EQ(core->QueryInterface(IZOLVTestExchange::IID, p.exchange.ReleaseAndGetAddressOf()), S_OK);
        return p;
    }

    // The order matters: unregister the service, count the live objects while the exchange can
    // still answer, finalize, drop both pointers, and free the library last. Releasing a pointer
    // after that would run unloaded code.
    void Unload(TLoadedPlugin& p) {
        if (p.exchange) {
            EXPECT_EQ(core->UnregisterService(p.exchange.Get()), S_OK);
            EXPECT_EQ(p.exchange->LiveObjects(), 2); // the plug-in object and the exchange
        }
        if (p.plugin) p.plugin->Finalize();
        p.exchange = nullptr;
        p.plugin = nullptr;
        if (p.module) FreeLibrary(p.module);
    }
};
} // namespace
ZOLV_CLASS_IMPL(THostList)

TEST_P(PluginAbiTest, ExchangesStringsAndPropertyListsThroughTheCoresFactories) {
    TLoadedPlugin p = Load();
    ASSERT_TRUE(p.exchange);
    EXPECT_NE(UnicodeString(p.plugin->InfoGet(ZOLV_PLUGIN_INFO_NAME)), u"");
    EXPECT_EQ(p.plugin->GetCategories(), ZOLV_PLUGIN_CATEGORY_ADDON);

    ComPtr<THostList> list = rtl::New<THostList>();
    ComPtr<IZOLVString> text = MakeStringAdapter(u"größe ☃");
    ASSERT_EQ(list->SetValueAsObject(0, text.Get()), S_OK);

    ComPtr<IZOLVString> reply;
    ASSERT_EQ(p.exchange->Describe(list.Get(), reply.Out()), S_OK);
    const UnicodeString prefix = std::string(GetParam()) == "zolv_test_cplugin" ? u"C" : u"C++";
    // The reply still shows 21, the count before the plug-in wrote 42 back to property 1.
    EXPECT_EQ(TZOLVStringHelper::GetData(reply.Get()), prefix + u":größe ☃:21");
    // The reply is the core's own string object, made by its factory.
    EXPECT_TRUE(reply.As<IZOLVStringData>());
    EXPECT_EQ(list->count, 42);
    // Property 0 held the host's text; the plug-in has replaced it with its own, such as "from C".
    ComPtr<IZOLVString> back;
    ASSERT_EQ(list->GetValueAsObject(0, IZOLVString::IID, back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(back.Get()), u"from " + prefix);

    Unload(p);
}

TEST_P(PluginAbiTest, OnlyTheHeaderExportIsVisible) {
    ZOLV_REQUIRE_TOOL("nm");
    std::string out;
    ASSERT_EQ(zolv::testing::RunTool({"nm", "-D", "--defined-only", PluginPath(GetParam())}, &out), 0);
    std::istringstream lines(out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // The symbol name follows the last space, as in "0000000000001139 T ZOLVPluginGetHeader".
        // A line without spaces is kept whole, since npos + 1 is 0.
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    // Comparing the whole list makes any additional exported symbol fail the test.
    EXPECT_EQ(names, std::vector<std::string>{"ZOLVPluginGetHeader"}) << out;
}

// Runs both parameterised tests once for the C plug-in and once for the C++ one.
INSTANTIATE_TEST_SUITE_P(Plugins, PluginAbiTest,
                         ::testing::Values("zolv_test_cplugin", "zolv_test_cxxplugin"));

TEST(PluginAbiCxxTest, AnExceptionInsideTheCallAnswersUnexpectedAndLeavesTheOutNil) {
    auto core = std::make_unique<TZOLVCore>();
    const UnicodeString path = rtl::Utf8ToUtf16(PluginPath("zolv_test_cxxplugin"));
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto getHeader =
        reinterpret_cast<ZOLVPluginGetHeaderProc>(GetProcAddress(module, ZOLV_PLUGIN_HEADER_EXPORT));
    IZOLVPlugin* header = nullptr;
    ASSERT_EQ(getHeader(&header), S_OK);
    ComPtr<IZOLVPlugin> plugin = ComPtr<IZOLVPlugin>::Attach(header);
    ASSERT_EQ(plugin->Initialize(core.get()), S_OK);
    ComPtr<IZOLVTestExchange> exchange;
    ASSERT_EQ(core->QueryInterface(IZOLVTestExchange::IID, exchange.ReleaseAndGetAddressOf()), S_OK);

    ComPtr<THostList> list = rtl::New<THostList>();
    list->fail = 1;
    // Starts as a non-null dummy, never dereferenced, so the null check below proves that Describe
    // cleared it.
    IZOLVString* reply = reinterpret_cast<IZOLVString*>(0x1);
    EXPECT_EQ(exchange->Describe(list.Get(), &reply), E_UNEXPECTED);
    EXPECT_EQ(reply, nullptr);
    // Still 21: the call failed before it wrote the count back.
    EXPECT_EQ(list->count, 21);

    // Same order as Unload: both pointers are gone before the library is freed.
    core->UnregisterService(exchange.Get());
    exchange = nullptr;
    plugin->Finalize();
    plugin = nullptr;
    FreeLibrary(module);
}
