#pragma once
// The built-in skin as the program reads it: the resource "SKIN" through the skin manager.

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

struct PictureLine {
    std::string Name;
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
        if (words >> picture.Name >> picture.Frames >> picture.Layout) list.push_back(picture);
    }
    return list;
}

} // namespace builtinskintest
