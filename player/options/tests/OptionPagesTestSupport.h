#pragma once
// The option pages' fixture: the main form's headless fixture with a temporary XDG tree (the
// system and file-type pages write there), the build's program folder (its icon library), and
// the live settings loaded from a file of values that are none of the defaults, so a page that
// writes defaults back instead of what it loaded shows.

#include "player/mainform/tests/MainFormTestSupport.h"

#include "player/options/ZOLVOptionFrameCommon.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "testing/TestSupport.h"

#include <functional>
#include <memory>
#include <sstream>

namespace optionpagestest {

namespace fs = std::filesystem;
using playertest::S;
using playertest::U;

class OptionPagesFixture : public mainformtest::MainFormFixture {
public:
    void SetUp() override {
        MainFormFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        xdg_ = zolv::testing::MakeTempDir("xdg");
        for (const char* d : {"home", "data", "config", "sys", "sysconfig"})
            fs::create_directories(xdg_ / d);
        env_.push_back(std::make_unique<zolv::testing::ScopedEnv>("HOME", (xdg_ / "home").string()));
        env_.push_back(std::make_unique<zolv::testing::ScopedEnv>("XDG_DATA_HOME", (xdg_ / "data").string()));
        env_.push_back(
            std::make_unique<zolv::testing::ScopedEnv>("XDG_CONFIG_HOME", (xdg_ / "config").string()));
        env_.push_back(std::make_unique<zolv::testing::ScopedEnv>("XDG_DATA_DIRS", (xdg_ / "sys").string()));
        env_.push_back(
            std::make_unique<zolv::testing::ScopedEnv>("XDG_CONFIG_DIRS", (xdg_ / "sysconfig").string()));
        env_.push_back(std::make_unique<zolv::testing::ScopedEnv>("XDG_CURRENT_DESKTOP", ""));
        ZOLVShellExecutableOverride() = U(ZOLV_DIST_DIR "/ZOLV3");
        ConfigSetProgramPath(U(ZOLV_DIST_DIR "/"));
        // The program's album-art manager, with its cache in the profile.
        ComPtr<IZOLVAlbumArtManager> registered;
        if (FAILED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, registered.ReleaseAndGetAddressOf())))
            albumArt_ = ComPtr<TZOLVAlbumArtManager>(new TZOLVAlbumArtManager(Core(), UnicodeString()));
        MakeForm();
    }
    void TearDown() override {
        page_.reset();
        if (albumArt_) std::exchange(albumArt_, nullptr)->Unregister();
        ConfigSetProgramPath(UnicodeString());
        ZOLVShellExecutableOverride().clear();
        IconsLibrary = u"zolv_icons.so";
        MainFormFixture::TearDown();
        env_.clear();
        fs::remove_all(xdg_);
    }

    // The live settings from the file of non-default values, as the program loads them.
    void LoadNonDefaults() {
        TVUXIniFile ini(U(ZOLV_TEST_SOURCE_DIR "/data/NonDefaults.ini"));
        LoadPlayerConfigs(&ini);
        form->ConfigLoad(&ini);
        form->LateConfigLoad(&ini);
        form->VisualProvider()->ConfigLoad(ini);
        SavedBytes();
        // The skin manager's part is loaded with the skin; its values directly.
        TRUKManager* m = RUKManager();
        m->SetLayeredDrawMode(false);
        m->SetAlphaBlendBehavior(TRUKAlphaBlendBehavior{aboDisableIfHover});
        m->SetAlphaBlendPercent(70);
        UseSpectrumAnimation = false;
        DockEngineToolBarAnimation = false;
    }
    // The main configuration's file as the program saves it (the form's settings, then the skin
    // manager's). Some parts write their sections anew at every save, which moves them to the
    // end once: compare saves after the first.
    std::string SavedBytes() {
        TZOLVConfigFile* ini = GlobalConfig();
        form->ConfigSave(ini);
        RUKManager()->ConfigSave(ini, u"Skins");
        ini->UpdateFile();
        return zolv::testing::ReadFileBytes(S(ini->FileName()));
    }
    // The configuration file's text (it is UTF-16), for reading and for messages.
    static std::string Text(const std::string& bytes) {
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(Byte(bytes[i]) | (Byte(bytes[i + 1]) << 8)));
        return rtl::Utf16ToUtf8(text);
    }
    // The lines that differ, for a failure's message.
    static std::string Diff(const std::string& a, const std::string& b) {
        std::istringstream x(Text(a)), y(Text(b));
        std::string l, r, out;
        for (;;) {
            l.clear();
            r.clear();
            const bool left = bool(std::getline(x, l)), right = bool(std::getline(y, r));
            if (!left && !right) break;
            if (l != r) out += "\n- " + l + "\n+ " + r;
        }
        return out;
    }
    template <class T> T* Page() {
        page_.reset(rtl::New<T>(static_cast<TComponent*>(nullptr)));
        page_->InternalLoadConfig();
        page_->PrepareData();
        return static_cast<T*>(page_.get());
    }
    TZOLVPlayerOptionsFrame* CurrentPage() const { return page_.get(); }

protected:
    fs::path xdg_;

private:
    std::vector<std::unique_ptr<zolv::testing::ScopedEnv>> env_;
    std::unique_ptr<TZOLVPlayerOptionsFrame> page_;
    ComPtr<TZOLVAlbumArtManager> albumArt_;
};

} // namespace optionpagestest
