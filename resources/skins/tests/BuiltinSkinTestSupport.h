#pragma once
// The built-in skin as the program reads it: the resource "SKIN" through the skin manager.

#include "platform/rtl/UnicodeConv.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace builtinskintest {

inline std::unique_ptr<TRUKSkin> LoadBuiltinSkin() {
    auto skin = std::make_unique<TRUKSkin>();
    std::unique_ptr<TStream> stream = RUKSkinManager()->CreateSkinStream(UnicodeString());
    if (!stream || !RUKSkinManager()->LoadSkin(stream.get(), skin.get())) return nullptr;
    return skin;
}

// The light variant, a skin file of the program folder's Skins/.
inline const UnicodeString& LightSkinFile() {
    static const UnicodeString file = rtl::Utf8ToUtf16(ZOLV_LIGHT_SKIN);
    return file;
}
inline std::unique_ptr<TRUKSkin> LoadLightSkin() {
    auto skin = std::make_unique<TRUKSkin>();
    if (!RUKSkinManager()->LoadSkin(LightSkinFile(), skin.get())) return nullptr;
    return skin;
}

enum class SkinVariant { Dark, Light };

struct PictureLine {
    std::string Name;
    // 0: a plain bitmap.
    int Frames = 1;
    std::string Layout;
};

// The pictures the sources list (images.txt), for checking what was packed against them.
inline std::vector<PictureLine> ListedPictures() {
    std::ifstream in(ZOLV_TEST_SOURCE_DIR "/../default/images.txt");
    std::vector<PictureLine> list;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        PictureLine picture;
        std::string frames;
        if (!(words >> picture.Name >> frames)) continue;
        if (frames == "bitmap") {
            picture.Frames = 0;
            list.push_back(picture);
        } else if (words >> picture.Layout) {
            picture.Frames = std::stoi(frames);
            list.push_back(picture);
        }
    }
    return list;
}

} // namespace builtinskintest

#include "platform/rtl/Component.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "player/popups/ZOLVTrayControl.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "shared/skins/binding/RUK.Providers.Actions.h"
#include "shared/skins/binding/RUK.Providers.Equalizer.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"
#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"

#include <set>

namespace builtinskintest {

// The sources the player's main form publishes to skins, as its real classes: the actions of
// its action list that this skin may use, the slider and time providers and the playing-file
// provider.
inline const std::vector<const char16_t*>& PlayerActionNames() {
    static const std::vector<const char16_t*> names = {
        u"acMainExit",         u"acMainMinimize",
        u"acMainOpenFiles",    u"acMainAddFiles",
        u"acPlayerPlay",       u"acPlayerPause",
        u"acPlayerPlayPause",  u"acPlayerStop",
        u"acPlayerNextTrack",  u"acPlayerPrevTrack",
        u"acPlayerShuffle",    u"acPlayerRepeat",
        u"acPlayerVolumeMute", u"acPlaylistDeleteSelected",
        u"acEqualizerSwitch",  u"acMainStayOnTop",
    };
    return names;
}

// The main form's popup menus this skin's controls open, stood in for by empty skinned popups.
inline const std::vector<const char16_t*>& PlayerMenuNames() {
    static const std::vector<const char16_t*> names = {
        u"pmMainMenu", u"pmJump",   u"pmSorting",        u"pmEqualizer", u"pmPlaylistTabs",
        u"pmAdd",      u"pmDelete", u"pmManagePlaylist", u"pmMisc",      u"pmStopOptions",
    };
    return names;
}

// The scene hooks as the program has them: a bare TRUKSceneHooks has no controller factory, and
// scenes made after it get no input (no hover, no clicks).
inline void ResetSceneHooks() {
    rukSceneHooks() = TRUKSceneHooks();
    rukSceneHooks().CreateController = &rukCreateSceneController;
}

// A control of a form's layout by its name, depth first.
inline TRUKControl* FindControl(TRUKLayoutCustomItem* item, const UnicodeString& name) {
    if (auto* container = dynamic_cast<TRUKLayoutContainer*>(item))
        for (Integer i = 0; i < container->GetControlCount(); ++i)
            if (container->GetControl(i)->Name() == name) return container->GetControl(i);
    for (Integer i = 0; i < item->GetCount(); ++i)
        if (TRUKControl* found = FindControl(item->GetItem(i), name)) return found;
    return nullptr;
}

// What the runtime manager does with a skin: a scene for each form node with the node's
// properties and its layout, the skin's own providers, then every reference resolved by name.
// The player's main form is stood in for by its providers and the two singleton controls skins
// link into their layouts, "Playlist" and "PlaylistSearch", and its popup menus.
class BuiltinSkinForms {
public:
    ~BuiltinSkinForms() { Clear(); }
    // At the scale given (the runtime manager takes the screen's, rukSkinScale).
    bool Load(Integer scale = 1, SkinVariant variant = SkinVariant::Dark) {
        skin_ = variant == SkinVariant::Light ? LoadLightSkin() : LoadBuiltinSkin();
        if (!skin_) return false;
        schema_ = std::make_unique<TRUKSchema>(&skin_->Resources());
        schema_->Scale = scale;
        for (const char16_t* name : PlayerActionNames()) {
            auto action = std::make_unique<TRUKAction>(nullptr);
            action->SetName(name);
            providers_.push_back(std::move(action));
        }
        auto add = [this](TComponent* provider, const char16_t* name) {
            provider->SetName(name);
            providers_.emplace_back(provider);
        };
        for (const char16_t* name : PlayerMenuNames())
            add(new TVUXPopup(nullptr), name);
        add(new TRUKProviderPlayerState(nullptr), u"prvPlayerState");
        add(new TRUKProviderVolume(nullptr), u"prvVolume");
        add(new TRUKProviderSystemTime(nullptr), u"prvSystemTime");
        add(rtl::New<TRUKProviderVisual>(static_cast<TComponent*>(nullptr)), u"prvVisual");
        add(rtl::New<TRUKProviderEqualizer>(static_cast<TComponent*>(nullptr)), u"prvEqualizer");
        add(rtl::New<TRUKPlaylist>(static_cast<TComponent*>(nullptr)), u"Playlist");
        add(rtl::New<TRUKSearchEdit>(static_cast<TComponent*>(nullptr)), u"PlaylistSearch");
        rukFormsHooks().FindControlSingleton = [this](TRUKForm*, const UnicodeString& name) {
            return rtl::As<TRUKControl>(Provider(name));
        };
        // The quick file information's provider: a file-information provider with its buttons'
        // pins.
        add(new TZOLVQuickFileInfoProvider(nullptr), u"prvQFI");

        std::unique_ptr<TVUXXMLDocument> document = skin_->Resources().LoadSchema(u"Schema");
        TVUXXMLNode* forms = document->GetCount() ? document->GetNode(0)->FindNode("forms") : nullptr;
        if (!forms) return false;
        for (Integer i = 0; i < forms->GetCount(); ++i) {
            TVUXXMLNode* node = forms->GetNode(i);
            const UnicodeString name = node->Attributes()->GetValue("name");
            // The tray control and the quick file information are the player's own scenes.
            std::unique_ptr<TRUKScene> scene(
                name == u"TrayControl" ? rtl::New<TZOLVTrayControl>(static_cast<TComponent*>(nullptr))
                : name == u"QFI"       ? rtl::New<TZOLVQuickFileInfo>(static_cast<TComponent*>(nullptr))
                                       : rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
            scene->SetName(name);
            schema_->LoadObject(scene.get(), node);
            scene->Layout()->LoadFromSkin(schema_.get());
            masters_.emplace_back(scene.get(), node->Attributes()->GetValue("master"));
            scenes_.push_back(std::move(scene));
        }
        if (TVUXXMLNode* providers = document->GetNode(0)->FindNode("providers"))
            for (Integer i = 0; i < providers->GetCount(); ++i) {
                TVUXXMLNode* node = providers->GetNode(i);
                TClass cls = nullptr;
                if (!SchemaGetClass(node, cls, ClassOf<TComponent>()) || !cls) return false;
                std::unique_ptr<TComponent> provider(rtl::CreateComponent(cls, nullptr));
                provider->SetName(node->Attributes()->GetValue("name"));
                schema_->LoadObject(provider.get(), node);
                skinProviders_.push_back(std::move(provider));
            }
        schema_->FixupReferences([this](const UnicodeString& name) { return Resolve(name); });
        return true;
    }

    // Each form's master as the schema names it (the runtime manager sets them while loading;
    // a form whose master is hidden stays hidden, so runs of one form leave them unset).
    void UseMasters() {
        for (const auto& [scene, master] : masters_)
            if (TRUKScene* m = master.empty() ? nullptr : Scene(master)) scene->SetMasterForm(m);
    }

    TRUKSkin& Skin() { return *skin_; }
    TRUKScene* Scene(const UnicodeString& name) const {
        for (const auto& scene : scenes_)
            if (scene->Name() == name) return scene.get();
        return nullptr;
    }
    const std::vector<std::unique_ptr<TRUKScene>>& Scenes() const { return scenes_; }
    TComponent* Provider(const UnicodeString& name) const {
        for (const auto& provider : providers_)
            if (provider->Name() == name) return provider.get();
        return nullptr;
    }
    // The providers the skin declares itself.
    const std::vector<std::unique_ptr<TComponent>>& SkinProviders() const { return skinProviders_; }
    // The names asked for that nothing answered.
    const std::set<UnicodeString>& Missing() const { return missing_; }
    // The skin's providers and scenes go first: they link to the player's.
    void Clear() {
        skinProviders_.clear();
        scenes_.clear();
        masters_.clear();
        providers_.clear();
        rukFormsHooks().FindControlSingleton = nullptr;
    }

private:
    TComponent* Resolve(const UnicodeString& name) {
        for (const auto& provider : providers_)
            if (provider->Name() == name) return provider.get();
        if (name == u"prvPlayingFileInfo") return PlayingFileInfoProvider();
        for (const auto& provider : skinProviders_)
            if (provider->Name() == name) return provider.get();
        for (const auto& scene : scenes_) {
            if (scene->Name() == name) return scene.get();
            TRUKLayoutCustomItem* item = nullptr;
            if (scene->Layout()->Find(name, item)) return item;
        }
        // Controls that publish pins of their own (the playlist tabs), as the manager finds them.
        if (TComponent* component = rukBindingComponents()->Find(name)) return component;
        missing_.insert(name);
        return nullptr;
    }

    std::unique_ptr<TRUKSkin> skin_;
    std::unique_ptr<TRUKSchema> schema_;
    std::vector<std::unique_ptr<TComponent>> providers_;
    std::vector<std::unique_ptr<TRUKScene>> scenes_;
    std::vector<std::pair<TRUKScene*, UnicodeString>> masters_;
    std::vector<std::unique_ptr<TComponent>> skinProviders_;
    std::set<UnicodeString> missing_;
};

} // namespace builtinskintest
