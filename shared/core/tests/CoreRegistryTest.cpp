/*
 * Exercises the core's registry of services, extensions, object factories and dependencies, and
 * then the layout of interface identifiers. TTestService objects write each notification to one
 * shared log as a pair of service and id, which makes the order across several services
 * comparable. The fixture gives each test its own core and program folder; its destructor
 * finalizes the core even where a test never initialized it or has already finalized it. The
 * identifier tests are largely static_asserts, so a wrong identifier stops the build instead of
 * failing a run.
 */
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "testing/TestSupport.h"
#include "zolv/api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
struct IZOLVTestThing : IUnknown {
    ZOLV_API_INTERFACE(IZOLVTestThing, "TestThing")
    virtual int Name() noexcept = 0;

protected:
    // Protected and not virtual: nobody can delete an object through this interface, its lifetime
    // goes by reference counting.
    ~IZOLVTestThing() = default;
};

using TLog = std::vector<std::pair<int, int>>; // (service, notification id)

// A service that implements the test interface, listens to notifications and takes extensions.
class TTestService : public TInterfacedObject,
                     public IZOLVTestThing,
                     public IZOLVCoreSystemNotification,
                     public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TTestService, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVTestThing, IZOLVCoreSystemNotification,
                    IZOLVServiceAttrExtendable)
public:
    TTestService(TLog* log, int name, bool refuse = false) : log_(log), name_(name), refuse_(refuse) {}
    int Name() noexcept override { return name_; }
    void SystemNotification(Integer id, IUnknown*) override { log_->push_back({name_, id}); }
    HRESULT RegisterExtension(IUnknown*) override {
        // Thrown instead of returned, to show that the core turns an exception from a service into
        // an error code.
        if (refuse_) throw std::runtime_error("refused");
        ++extensions;
        return S_OK;
    }
    HRESULT UnregisterExtension(IUnknown*) override {
        --extensions;
        return S_OK;
    }
    int extensions = 0;

private:
    TLog* log_;
    int name_;
    bool refuse_;
};

IUnknown* Unk(const ComPtr<TTestService>& s) {
    // The class reaches IUnknown through several interfaces, so a direct conversion would be
    // ambiguous. Going through the same one each time also gives the same pointer for registering
    // and unregistering.
    return static_cast<IZOLVTestThing*>(s.Get());
}

struct CoreTest : ::testing::Test {
    // Initialize writes beside the executable: a program folder of the test's own.
    CoreTest() { ConfigSetProgramPath(rtl::Utf8ToUtf16(zolv::testing::MakeTempDir("program").string())); }
    ~CoreTest() override {
        // The core member still exists in the destructor's body, and it is finalized while the
        // program path is still the test's own.
        core->Finalize();
        ConfigSetProgramPath(UnicodeString());
    }
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();
    TLog log;
    ComPtr<TTestService> Make(int name, bool refuse = false) {
        return rtl::New<TTestService>(&log, name, refuse);
    }
    // Zero means that no service was found, so the services in these tests have to use other
    // numbers.
    int Found() {
        ComPtr<IZOLVTestThing> t;
        return SUCCEEDED(core->QueryInterface(IZOLVTestThing::IID, t.ReleaseAndGetAddressOf())) ? t->Name()
                                                                                                : 0;
    }
};

// Codes in the order of declaration: 1 for the start, 2 and 3 for the two endings, so one list
// shows which ran and when.
struct TDeps {
    std::vector<int> calls;
    void Init() { calls.push_back(1); }
    void Fin() { calls.push_back(2); }
    void Fin2() { calls.push_back(3); }
};
} // namespace
ZOLV_CLASS_IMPL(TTestService)

TEST_F(CoreTest, TheFirstRegisteredServiceIsFoundAndNotificationsFollowTheRegistry) {
    auto a = Make(1), b = Make(2);
    EXPECT_EQ(Found(), 0);
    EXPECT_EQ(core->RegisterService(Unk(a)), S_OK);
    EXPECT_EQ(core->RegisterService(Unk(b)), S_OK);
    EXPECT_EQ(core->RegisterService(Unk(a)), S_OK); // twice in the list
    // Each registration notifies the whole list, the new entry included: first a, then a and b,
    // then a, b and a again, six entries in all.
    EXPECT_EQ(log, (TLog{{1, 1}, {1, 1}, {2, 1}, {1, 1}, {2, 1}, {1, 1}}));
    EXPECT_EQ(Found(), 1);

    log.clear();
    EXPECT_EQ(core->UnregisterService(Unk(a)), S_OK);
    // Removing a takes out its first entry only. The remaining list is b and a, and both are told
    // with id 2.
    EXPECT_EQ(log, (TLog{{2, 2}, {1, 2}}));
    EXPECT_EQ(Found(), 2);
    EXPECT_EQ(core->UnregisterService(Unk(b)), S_OK);
    EXPECT_EQ(core->UnregisterService(Unk(a)), S_OK);
    log.clear();
    // Both entries of a are gone by now, so the call fails and nobody is notified.
    EXPECT_EQ(core->UnregisterService(Unk(a)), E_HANDLE);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Found(), 0);

    // The core answers for itself, and an interface without identifier finds nothing.
    ComPtr<IZOLVCore> self;
    EXPECT_EQ(core->QueryInterface(IZOLVCore::IID, self.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(core->QueryInterface(GUID_NULL, none.ReleaseAndGetAddressOf()), E_NOINTERFACE);
}

TEST_F(CoreTest, ExtensionsGoToTheFoundServiceAndWithdrawalReachesEveryExtendable) {
    auto a = Make(1), b = Make(2), c = Make(3);
    for (auto* s : {a.Get(), b.Get(), c.Get()})
        core->RegisterService(static_cast<IZOLVTestThing*>(s));
    auto ext = Make(9);
    IUnknown* extension = static_cast<IZOLVTestThing*>(ext.Get());
    EXPECT_EQ(core->RegisterExtension(IZOLVTestThing::IID, extension), S_OK);
    // All three services implement the interface, but the extension goes to the one a query finds,
    // which is the first registered.
    EXPECT_EQ(a->extensions, 1);
    EXPECT_EQ(core->RegisterExtension(zolv::api::ApiIID("Nothing"), extension), E_NOINTERFACE);

    log.clear();
    EXPECT_EQ(core->UnregisterExtension(extension), S_OK);
    // Three extendable services give three rounds of notification 3, each reaching services 1, 2
    // and 3 in the order of registration: nine entries.
    TLog threeTimes;
    for (int i = 0; i < 3; ++i)
        for (int s = 1; s <= 3; ++s)
            threeTimes.push_back({s, 3});
    EXPECT_EQ(log, threeTimes);

    auto refusing = Make(4, true);
    TZOLVCore other;
    other.RegisterService(static_cast<IZOLVTestThing*>(refusing.Get()));
    EXPECT_EQ(other.RegisterExtension(IZOLVTestThing::IID, extension), E_UNEXPECTED);
}

TEST_F(CoreTest, FactoriesAreAskedFirstAndTheirObjectIsQueried) {
    auto made = Make(5);
    // The factory returns a plain IUnknown; CreateObject then has to ask that object for the
    // requested interface.
    core->RegisterObject(IZOLVTestThing::IID,
                         [&] { return ComPtr<IUnknown>(static_cast<IZOLVTestThing*>(made.Get())); });
    ComPtr<IZOLVTestThing> t;
    EXPECT_EQ(core->CreateObject(IZOLVTestThing::IID, t.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(t->Name(), 5);
    // This factory is now the one asked for the identifier. It returns no object, so the call
    // fails and leaves the caller's pointer empty.
    core->RegisterObject(IZOLVTestThing::IID, [] { return ComPtr<IUnknown>(); });
    EXPECT_EQ(core->CreateObject(IZOLVTestThing::IID, t.ReleaseAndGetAddressOf()), E_NOINTERFACE);
    EXPECT_FALSE(t);
    core->UnregisterObject(IZOLVTestThing::IID);
    EXPECT_EQ(core->CreateObject(IZOLVTestThing::IID, t.ReleaseAndGetAddressOf()), E_NOINTERFACE);
}

TEST_F(CoreTest, DependenciesBeforeAndAfterInitialize) {
    TDeps deps;
    core->RegisterDependency(TZOLVCoreSimpleProc(&deps, &TDeps::Init),
                             TZOLVCoreSimpleProc(&deps, &TDeps::Fin));
    EXPECT_TRUE(deps.calls.empty());
    core->Initialize();
    EXPECT_EQ(deps.calls, (std::vector<int>{1}));
    // A second Initialize must not run the start procedure again; the only new 1 below comes from
    // the registration that follows.
    core->Initialize();
    core->RegisterDependency(TZOLVCoreSimpleProc(&deps, &TDeps::Init),
                             TZOLVCoreSimpleProc(&deps, &TDeps::Fin2));
    // The core is already initialized, so the start procedure runs during the registration instead
    // of being queued.
    EXPECT_EQ(deps.calls, (std::vector<int>{1, 1}));
    core->UnregisterDependency(TZOLVCoreSimpleProc(&deps, &TDeps::Init)); // never queued: not called
    EXPECT_EQ(deps.calls, (std::vector<int>{1, 1}));
    core->Finalize();
    // Endings run in the reverse order of registration: Fin2, registered last, comes first.
    EXPECT_EQ(deps.calls, (std::vector<int>{1, 1, 3, 2}));
}

TEST_F(CoreTest, LoadedIsReadThroughPropertyAndAnnounced) {
    ComPtr<IZOLVServiceMessageDispatcher> d = core->MessageDispatcher();
    // Starts at a value that is neither false (0) nor true (-1), so the read must really have
    // written it.
    Integer value = 5;
    EXPECT_EQ(d->Send(prop::Loaded, 0, &value), S_OK);
    EXPECT_EQ(value, 0);
    // Loaded throws while the core has not been initialized.
    EXPECT_ANY_THROW(core->Loaded());
    core->Initialize();
    core->Loaded();
    EXPECT_EQ(d->Send(prop::Loaded, 0, &value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(d->Send(prop::Loaded, 0, nullptr), S_OK);
    // Initialize registered the dispatcher as a service.
    ComPtr<IZOLVServiceMessageDispatcher> found;
    EXPECT_EQ(core->QueryInterface(IZOLVServiceMessageDispatcher::IID, found.ReleaseAndGetAddressOf()), S_OK);
    core->Finalize();
}

TEST(ApiIdentifiers, SpellZolvAndTheAbbreviation) {
    static_assert(IZOLVCore::IID == MakeGUID("{5A4F4C56-436F-7265-0000-000000000000}"));
    static_assert(zolv::api::ApiIID("String") == MakeGUID("{5A4F4C56-5374-7269-6E67-000000000000}"));
    // The first four characters of the text, "IZOL", are 49 5A 4F 4C in hex and form the first
    // field.
    static_assert(zolv::api::SpelledIID("IZOLVSrvAlbArtCh").D1 == 0x495A4F4C);
    static_assert(IZOLVMessageHook::IID == MakeGUID("{FC6FB524-A959-4089-AA0A-EA40AB7374CD}"));
    // The first three fields of a GUID are stored with their low byte first: 5A4F4C56 lies in
    // memory as 56 4C 4F 5A, and 436F as 6F 43. The last eight bytes keep their written order.
    const unsigned char stored[16] = {0x56, 0x4C, 0x4F, 0x5A, 0x6F, 0x43, 0x65, 0x72, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&IZOLVCore::IID, stored, 16), 0);
}

TEST(ApiIdentifiers, ExceptionsAndStoredBytesOfTheTable) {
    static_assert(IZOLVString::IID == MakeGUID("{5A4F4C56-5374-7269-6E67-000000000000}"));
    static_assert(IID_IZOLVServiceAlbumArtCache == zolv::api::SpelledIID("IZOLVSrvAlbArtCh"));
    static_assert(IID_IZOLVServiceAlbumArtCache.D1 == 0x495A4F4C);
    static_assert(IZOLVServiceConnectionSettings::IID == zolv::api::SpelledIID("IZOLVSrvConnCfg"));
    static_assert(IZOLVPlugin::IID == TGUID{}, "the plug-in interface has no identifier");
    TZOLVCore core;
    // Starts as a non-null pointer, so the check below proves that a failed query clears it.
    void* found = &core;
    EXPECT_EQ(core.QueryInterface(IZOLVPlugin::IID, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    const unsigned char stored[16] = {0x56, 0x4C, 0x4F, 0x5A, 0x74, 0x53, 0x69, 0x72,
                                      0x6E, 0x67, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(&IZOLVString::IID, stored, 16), 0);
    // Written as the signed 32-bit number: 0x80004002 minus 2^32 gives -2147467262.
    EXPECT_EQ(E_NOINTERFACE, -2147467262);
    EXPECT_EQ(ZOLV_HRESULT_FROM_WIN32(2), static_cast<HRESULT>(0x80070002u));
}
