// A library built on the class library, with its own application and strings, for the module
// state's tests (loaded with LoadLibraryW).

#include "platform/mfc/AfxModule.h"
#include "platform/mfc/AfxString.h"

#include <algorithm>

namespace {

class ModuleApp : public CWinApp {
public:
    ModuleApp() : CWinApp(u"MfcTestModule") {}
    BOOL InitInstance() override {
        ++inits;
        return TRUE;
    }
    int ExitInstance() override {
        ++exits;
        return 0;
    }
    int inits = 0, exits = 0;
};
ModuleApp theApp;

} // namespace

AFX_MODULE_APP("MfcTestModule")

// The module's string `id` and its application's name, with the module's state current.
extern "C" __attribute__((visibility("default"))) int MfcModuleString(UINT id, char16_t* out, int size) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CString s;
    if (!s.LoadString(id)) return -1;
    const CString text = s + u"|" + CString(AfxGetApp()->m_pszAppName);
    const int n = std::min(text.GetLength(), size - 1);
    std::copy_n(static_cast<const char16_t*>(text), n, out);
    out[n] = 0;
    return n;
}

extern "C" __attribute__((visibility("default"))) int MfcModuleInits(int* exits) {
    *exits = theApp.exits;
    return theApp.inits;
}
