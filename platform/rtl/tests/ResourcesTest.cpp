/*
 * Looks up resources embedded in the test program and in a shared library loaded at run time. A
 * lookup takes a module handle, a name or id and a type, and fills in a pointer and a size. The
 * tests cover matching rules, failures, reading through a stream, and what happens to a library's
 * resources and units once it is unloaded. The last test repeats lookups on several threads while
 * the library is loaded and unloaded.
 */
#include "platform/rtl/Resources.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The explicit size means the data needs no terminating NUL and may contain NUL bytes.
std::string Bytes(const rtl::ResourceData& d) {
    return std::string(reinterpret_cast<const char*>(d.data), d.size);
}

const std::string kModulePath = ZOLV_TEST_BINARY_DIR "/rtl_test_resource_module.so";

} // namespace

TEST(Resources, FoundByNameAndTypeInTheirModule) {
    rtl::ResourceData d;
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), u"GREETING", RT_RCDATA, d));
    EXPECT_EQ(Bytes(d), "Hello, resources\n");
    // Names and named types ignore case; "#10" is the id 10; a null module is the program.
    ASSERT_TRUE(rtl::FindResourceData(nullptr, u"greeting", u"#10", d));
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), u"map", u"xml", d));
    EXPECT_EQ(Bytes(d), "Hello, resources\n");
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), MAKEINTRESOURCEW(7), RT_RCDATA, d));
    EXPECT_EQ(Bytes(d), "from the module");
    // An empty resource counts as found, so callers must judge success by the return value and not
    // by the size.
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), u"EMPTY", u"DATA", d));
    EXPECT_EQ(d.size, 0u);
    // A bitmap is stored without its 14-byte file header.
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), u"ARROW", RT_BITMAP, d));
    EXPECT_EQ(Bytes(d), "DIBDATA");
    EXPECT_EQ(HInstance(), rtl::MainInstance());
}

TEST(Resources, MissingOnesReportOrRaise) {
    rtl::ResourceData d;
    EXPECT_FALSE(rtl::FindResourceData(HInstance(), u"GREETING", u"XML", d)); // other type
    EXPECT_FALSE(rtl::FindResourceData(HInstance(), u"NOPE", RT_RCDATA, d));
    // An unknown handle must give a plain false; the address is made up and must not be read.
    EXPECT_FALSE(rtl::FindResourceData(reinterpret_cast<HINSTANCE>(0x1000), u"GREETING", RT_RCDATA, d));
    try {
        rtl::LoadResourceData(HInstance(), u"RUDIZODIZUREZ", RT_RCDATA);
        FAIL();
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), u"Resource RUDIZODIZUREZ not found");
    }
}

TEST(Resources, EachModuleHasItsOwnAndUnloadingWithdrawsThem) {
    void* lib = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // With RTLD_LOCAL the library's symbols do not join the global scope, so its functions are
    // fetched through the handle.
    auto instanceOf = reinterpret_cast<HINSTANCE (*)()>(dlsym(lib, "ResourceModuleInstance"));
    ASSERT_NE(instanceOf, nullptr);
    const HINSTANCE module = instanceOf();
    EXPECT_NE(module, HInstance());
    EXPECT_EQ(rtl::ModuleHandleFromDlopen(lib), module);

    rtl::ResourceData d;
    ASSERT_TRUE(rtl::FindResourceData(module, u"GREETING", RT_RCDATA, d));
    EXPECT_EQ(Bytes(d), "from the module");
    // Both modules hold a resource of the same name and type; the handle alone decides which bytes
    // come back.
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), u"GREETING", RT_RCDATA, d));
    EXPECT_EQ(Bytes(d), "Hello, resources\n");

    // Its units take part in its own lifetime.
    auto initCount = reinterpret_cast<int (*)()>(dlsym(lib, "ResourceModuleInitCount"));
    rtl::InitializeModule("rtl.test.module");
    EXPECT_EQ(initCount(), 1);
    rtl::FinalizeModule("rtl.test.module");
    EXPECT_EQ(initCount(), 0);

    // From here on the function pointers taken from the library are dangling. The module handle is
    // used further as a mere value to look up.
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_FALSE(rtl::FindResourceData(module, u"GREETING", RT_RCDATA, d));
    rtl::InitializeModule("rtl.test.module"); // its unit is gone: nothing runs into unmapped code
    rtl::FinalizeModule("rtl.test.module");
}

TEST(Resources, StreamReadsTheBytesAndRefusesWrites) {
    TResourceStream s(HInstance(), u"GREETING", RT_RCDATA);
    EXPECT_EQ(s.Size(), 17);
    char buf[8] = {};
    s.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "Hello");
    // The resource has 17 bytes, so one before the end is offset 16. A single byte is left: the
    // first Read returns 1 and the next returns 0, while ReadBuffer raises because it needs the
    // full count.
    EXPECT_EQ(s.Seek(-1, soEnd), 16);
    EXPECT_EQ(s.Read(buf, 8), 1);
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
    // A seek to before the start returns -1 instead of raising.
    EXPECT_EQ(s.Seek(-100, soCurrent), -1);
    EXPECT_THROW(s.WriteBuffer(buf, 1), EStreamError);
    EXPECT_THROW(s.SetSize(0), EStreamError);
    EXPECT_THROW(TResourceStream(HInstance(), u"NOPE", RT_RCDATA), EResNotFound);
}

TEST(Resources, LookupsWhileModulesComeAndGo) {
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            rtl::ResourceData d;
            while (!stop) {
                // The null module stands for the program, whose own resource must stay findable
                // while the library comes and goes. Misses are added to an atomic because three
                // threads may count at once.
                if (!rtl::FindResourceData(nullptr, u"GREETING", RT_RCDATA, d) || d.size != 17) ++misses;
            }
        });
    for (int i = 0; i < 20; ++i) {
        void* lib = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        ASSERT_EQ(dlclose(lib), 0);
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(misses.load(), 0);
}
