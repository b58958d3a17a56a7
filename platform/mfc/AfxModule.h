#pragma once
// Module state: each module (the program, each shared library built on the class library) has
// one state with its instance handle (the module's load address), its resource handle and its
// one CWinApp. The current state is per thread: AFX_MANAGE_STATE(AfxGetStaticModuleState())
// at the top of a function a library exports makes that library's resources and application
// current for the call, and puts back the caller's when the scope ends. Without it the program's
// state is current.
//
// A module's CWinApp is a static object of the module; AFX_MODULE_APP("<module name>") in one of
// the module's sources runs its InitInstance when the module is initialized (rtl::InitializeModule)
// and its ExitInstance when it is finalized.
//
// Threading: states are made once per module and live until exit; the current state is the
// calling thread's.

#include "platform/mfc/AfxCore.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/Resources.h"

class CWnd;
class CWinApp;

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    CWinApp* m_pCurrentWinApp = nullptr;
};

namespace mfc {
// The state of the module at that load address (made on first use).
AFX_MODULE_STATE* ModuleStateOf(HINSTANCE module);
void RunModuleApp(HINSTANCE module, bool init);
} // namespace mfc

// The state of the module this is compiled into.
namespace {
inline AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return mfc::ModuleStateOf(HInstance());
}
} // namespace
AFX_MODULE_STATE* AfxGetModuleState();

// Makes a state current for its scope.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE2 _afxManagedState(state)

class CWinThread;

class CWinApp : public CObject {
public:
    // Registers the application of the module that holds the object.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    std::u16string m_pszAppName;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
};

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

#define AFX_MODULE_APP(module)                                                                               \
    namespace {                                                                                              \
    void AfxModuleAppInit() {                                                                                \
        ::mfc::RunModuleApp(HInstance(), true);                                                              \
    }                                                                                                        \
    void AfxModuleAppFinal() {                                                                               \
        ::mfc::RunModuleApp(HInstance(), false);                                                             \
    }                                                                                                        \
    }                                                                                                        \
    RTL_REGISTER_UNIT(module, 1000000, "CWinApp", &AfxModuleAppInit, &AfxModuleAppFinal)
