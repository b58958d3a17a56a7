// The file manager and the plug-in host: a finalized plug-in takes its containers out of the
// cache of virtual files, since its expanders and tracks go with it.
#include "FileManagerFakes.h"
#include "PluginFixture.h"

#include <gtest/gtest.h>

namespace {
struct FileManagerPlugins : plugintest::PluginFixture {
    void SetUp() override {
        PluginFixture::SetUp();
        fileManager = TZOLVFileManager::CreateInstance(core.get());
    }
    void TearDown() override {
        TZOLVFileManager::FreeInstance();
        PluginFixture::TearDown();
    }
    TZOLVFileManager* fileManager = nullptr;
};
} // namespace

TEST_F(FileManagerPlugins, FinalizingAPlugInEmptiesTheCacheOfVirtualFiles) {
    const auto library = Install("good");
    ASSERT_TRUE(manager->Load(plugintest::U(library)));
    TZOLVPlugin* plugin = manager->Find(plugintest::U(library));
    ASSERT_NE(plugin, nullptr);
    ComPtr<TZOLVFileContainer> container(new TZOLVFileContainer());
    container->Add(ComPtr<IZOLVVirtualFile>(new fmtest::TFakeTrack(u"/m/a.cue:1", 0, 1, u"t", 0)).Get());
    fileManager->VirtualFileCache()->Add(container.Get());
    ASSERT_EQ(fileManager->VirtualFileCache()->Count(), 1);
    plugin->Finalize();
    EXPECT_EQ(fileManager->VirtualFileCache()->Count(), 0);
}
