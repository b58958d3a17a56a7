// The COM basics on their own: what CoCreateInstance makes of registered and unknown classes,
// the per-thread initialization count, the task allocator and OleCheck.

#include "platform/com/ComBase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Checks class creation, the initialization count and task memory by the HRESULTs they answer. Two
// makers are registered once for the whole suite, one giving a live object and one giving null,
// while a third class id stays unregistered. Live objects are counted in g_live, so a test sees
// whether a failed creation left one behind.
constexpr TGUID kCountedClass = MakeGUID("{6B1E0C2A-3D44-4F1B-9C61-0A7E52D1C001}");
constexpr TGUID kFailingClass = MakeGUID("{6B1E0C2A-3D44-4F1B-9C61-0A7E52D1C002}");
constexpr TGUID kUnknownClass = MakeGUID("{6B1E0C2A-3D44-4F1B-9C61-0A7E52D1C003}");

std::atomic<int> g_live{0};

// Answers IUnknown only and counts the objects alive, so a refused query shows it was released.
class Counted final : public IUnknown {
public:
    Counted() { ++g_live; }
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (iid != IUnknown::IID) {
            *obj = nullptr;
            return E_NOINTERFACE;
        }
        *obj = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    Integer AddRef() noexcept override { return ++refs_; }
    Integer Release() noexcept override {
        const Integer left = --refs_;
        if (left == 0) {
            --g_live;
            delete this;
        }
        return left;
    }

private:
    // Starts at 0, so the maker must take the first reference itself, as MakeCounted does.
    std::atomic<Integer> refs_{0};
};

// Hands over one reference. The successful query adds a second and the maker's is then dropped,
// which is why the caller's single Release is expected to return 0.
IUnknown* MakeCounted() {
    IUnknown* u = new Counted;
    u->AddRef();
    return u;
}

// A maker that fails: the table below expects E_OUTOFMEMORY for it.
IUnknown* MakeNothing() {
    return nullptr;
}

struct ComBase : ::testing::Test {
    static void SetUpTestSuite() {
        com::RegisterInProcessClass(kCountedClass, MakeCounted);
        com::RegisterInProcessClass(kFailingClass, MakeNothing);
    }
};

TEST_F(ComBase, CreatesRegisteredClassesAndRefusesTheRest) {
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kCountedClass, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0);
    EXPECT_EQ(g_live, 0);

    // A refused query gives the made object back.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kCountedClass, nullptr, CLSCTX_ALL, IMalloc::IID, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_live, 0);

    struct Case {
        const TGUID* clsid;
        bool outer;
        DWORD context;
        HRESULT result;
    };
    // Lives on the stack, so its count must not be brought down to 0: Release would delete it. Its
    // constructor still adds 1 to g_live.
    Counted outer;
    for (const Case& c : {Case{&kUnknownClass, false, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
                          Case{&kCountedClass, true, CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
                          Case{&kCountedClass, false, 0x10 /* remote only */, REGDB_E_CLASSNOTREG},
                          Case{&kFailingClass, false, CLSCTX_INPROC_SERVER, E_OUTOFMEMORY}}) {
        // Set to a non-null value before each call, so the null check shows that the failing call
        // cleared it.
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer ? &outer : nullptr, c.context, IUnknown::IID, &object),
                  c.result);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(CoCreateInstance(kCountedClass, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID, nullptr),
              E_POINTER);
    EXPECT_EQ(g_live, 1); // only the stack object
}

TEST_F(ComBase, InitializationCountsPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The second call on a thread succeeds with S_FALSE and still needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    HRESULT other = E_FAIL;
    // A new thread starts from zero and gets S_OK although this one is initialized twice; join
    // makes `other` ready to read.
    std::thread([&] {
        other = CoInitialize(nullptr);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    // S_OK again shows that two uninitializations balanced the two calls above.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST_F(ComBase, TaskAllocatorAndOleCheck) {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(1, &malloc), S_OK);
    void* block = malloc->Alloc(0);
    EXPECT_NE(block, nullptr);
    block = malloc->Realloc(block, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc->GetSize(block), 40u);
    malloc->Free(block);
    EXPECT_EQ(malloc->GetSize(nullptr), SIZE_T(-1));
    EXPECT_EQ(CoGetMalloc(1, nullptr), E_POINTER);

    // S_FALSE is a success code, so only the failing E_FAIL below may throw.
    EXPECT_NO_THROW(OleCheck(S_FALSE));
    try {
        OleCheck(E_FAIL);
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
        // The message carries the HRESULT in hexadecimal: E_FAIL is 0x80004005.
        EXPECT_EQ(e.Message(), u"OLE error 80004005");
    }
}

} // namespace
