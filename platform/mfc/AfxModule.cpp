/*
 * Keeps one state per module handle in a locked map, and a per-thread pointer to the state in
 * force. An application object enters itself in its module's state when constructed; RunModuleApp
 * later finds it there and starts or ends it. The global getters all go through AfxGetModuleState,
 * so their answers depend on the AFX_MAINTAIN_STATE2 scopes open on the calling thread.
 */
#include "platform/mfc/AfxModule.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

struct States {
    std::mutex lock;
    std::map<HINSTANCE, std::unique_ptr<AFX_MODULE_STATE>> byModule;
};
States& AllStates() {
    static auto* s = new States; // used while other statics are destroyed
    return *s;
}

thread_local AFX_MODULE_STATE* t_current = nullptr;

} // namespace

namespace mfc {

AFX_MODULE_STATE* ModuleStateOf(HINSTANCE module) {
    States& s = AllStates();
    std::lock_guard<std::mutex> g(s.lock);
    auto& state = s.byModule[module];
    // The map owns each state through a pointer and nothing erases entries, so the returned
    // address stays valid after the lock is released. The lock covers the map, not the fields of a
    // state.
    if (!state) {
        state = std::make_unique<AFX_MODULE_STATE>();
        state->m_hCurrentInstanceHandle = module;
        state->m_hCurrentResourceHandle = module;
    }
    return state.get();
}

void RunModuleApp(HINSTANCE module, bool init) {
    AFX_MODULE_STATE* state = ModuleStateOf(module);
    CWinApp* app = state->m_pCurrentWinApp;
    if (!app) return;
    // Makes AfxGetApp and the resource handle refer to this module while its application code
    // runs.
    AFX_MAINTAIN_STATE2 current(state);
    if (init)
        app->InitInstance();
    else
        app->ExitInstance();
}

} // namespace mfc

AFX_MODULE_STATE* AfxGetModuleState() {
    return t_current ? t_current : mfc::ModuleStateOf(rtl::MainInstance());
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : previous_(t_current) {
    t_current = state;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
    t_current = previous_;
}

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName ? appName : u"") {
    // The module is found from the object's own address, which is why the application must be a
    // static object of its module.
    m_hInstance = rtl::ModuleHandleOf(this);
    if (!m_hInstance) m_hInstance = rtl::MainInstance();
    mfc::ModuleStateOf(m_hInstance)->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    AFX_MODULE_STATE* state = mfc::ModuleStateOf(m_hInstance);
    // A later application of the same module may have taken the place; it must stay registered.
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}

HINSTANCE AfxGetResourceHandle() {
    return AfxGetModuleState()->m_hCurrentResourceHandle;
}

void AfxSetResourceHandle(HINSTANCE resources) {
    AfxGetModuleState()->m_hCurrentResourceHandle = resources;
}

CWinApp* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}
