/*
 * Builds and takes down the surroundings the plug-in tests run in. SetUp points the configuration
 * at a temporary program folder, registers the journal and the extension host as core services,
 * then creates the manager; a test copies libraries in with Install and has the manager load them.
 * What the plug-ins do comes back as journal lines, held extensions and recorded messages.
 * TearDown drops the manager before the core it was given.
 */
#include "shared/core/tests/PluginFixture.h"

#include "shared/core/ZOLV.Core.Config.h"
#include "zolv/apiWrappers.h"

#include <algorithm>

namespace plugintest {

std::vector<std::string> TJournal::With(const std::string& suffix) const {
    std::vector<std::string> r;
    // A line must be longer than the suffix: for ":initialize", "good:initialize" gives "good",
    // while a bare ":initialize" is passed over.
    for (const auto& l : lines)
        if (l.size() > suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            r.push_back(l.substr(0, l.size() - suffix.size()));
    return r;
}

HRESULT TExtHost::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (iid == IID_IZOLVTestExtHost || iid == IZOLVServiceAttrExtendable::IID) {
        *obj = static_cast<IZOLVServiceAttrExtendable*>(this);
        AddRef();
        return S_OK;
    }
    return TInterfacedObject::QueryInterface(iid, obj);
}

HRESULT TExtHost::RegisterExtension(IUnknown* ext) noexcept {
    extensions.emplace_back(ext);
    return S_OK;
}

HRESULT TExtHost::UnregisterExtension(IUnknown* ext) noexcept {
    // Takes out each entry with this address and answers S_OK even when there was none.
    std::erase_if(extensions, [&](const ComPtr<IUnknown>& e) { return e.Get() == ext; });
    return S_OK;
}

std::vector<std::string> TExtHost::Names() const {
    std::vector<std::string> r;
    // Extensions that do not answer IZOLVTestProbe are skipped, so the result can be shorter than
    // the list.
    for (const auto& e : extensions)
        if (auto probe = e.As<IZOLVTestProbe>()) r.push_back(rtl::Utf16ToUtf8(probe->Name()));
    return r;
}

void PluginFixture::SetUp() {
    ConfigSetProgramPath(U(program) + u"/");
    ConfigInitialize(U(program / "profile") + u"/", {});
    core->RegisterService(static_cast<IZOLVTestJournal*>(journal.Get()));
    core->RegisterService(static_cast<IZOLVServiceAttrExtendable*>(extHost.Get()));
    TZOLVPluginManager::SetMessageProc([this](const UnicodeString& text, const UnicodeString& caption) {
        messages.push_back(rtl::Utf16ToUtf8(caption + u": " + text));
    });
    manager = std::make_unique<TZOLVPluginManager>(core.get());
}

void PluginFixture::TearDown() {
    // Unloading can still report a message and write to the journal, so the manager goes while
    // both are in place.
    manager.reset();
    TZOLVPluginManager::SetMessageProc(nullptr);
    core.reset();
    ConfigFinalize();
    ConfigSetProgramPath(UnicodeString());
}

fs::path PluginFixture::Install(const std::string& kind, std::string folder, std::string file) {
    const std::string name = "zolv_core_" + kind;
    // The file's default follows the folder: Install("throws", "again") gives
    // Plugins/again/again.so.
    if (folder.empty()) folder = name;
    if (file.empty()) file = folder + ".so";
    const fs::path target = program / "Plugins" / folder / file;
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::path(ZOLV_TEST_CORE_PLUGINS_DIR) / name / (name + ".so"), target,
                  fs::copy_options::overwrite_existing);
    return target;
}

std::vector<std::string> PluginFixture::Loaded() const {
    std::vector<std::string> r;
    for (Integer i = 0; i < manager->GetCount(); ++i)
        r.push_back(rtl::Utf16ToUtf8(manager->GetItem(i)->GetID()));
    return r;
}

std::vector<std::string> PluginFixture::Disabled() const {
    std::vector<std::string> r;
    for (Integer i = 0; i < manager->Disabled().GetCount(); ++i)
        r.push_back(rtl::Utf16ToUtf8(manager->Disabled().GetString(i)));
    std::sort(r.begin(), r.end());
    return r;
}

bool PluginFixture::CoreHasProbeService() {
    void* obj = nullptr;
    const bool found = core->QueryInterface(IZOLVTestProbe::IID, &obj) == S_OK;
    // QueryInterface handed over a reference, which is given back at once.
    if (found) static_cast<IUnknown*>(obj)->Release();
    return found;
}

} // namespace plugintest

using plugintest::TExtHost;
using plugintest::TJournal;
ZOLV_CLASS_IMPL(TJournal)
ZOLV_CLASS_IMPL(TExtHost)

namespace plugintest {

void FileManagerPluginFixture::SetUp() {
    PluginFixture::SetUp();
    fileManager = TZOLVFileManager::CreateInstance(core.get());
    TZOLVAPIWrappers::Initialize(core.get());
}

void FileManagerPluginFixture::TearDown() {
    // Unloads the plug-ins while the file manager still exists; the reset in the base TearDown
    // then finds an empty pointer.
    manager.reset();
    TZOLVFileManager::FreeInstance();
    TZOLVAPIWrappers::Finalize();
    PluginFixture::TearDown();
}

} // namespace plugintest
