/*
 * Gives each test its own program folder and profile on disk, points the configuration at them and
 * fills them with small packages before any list enumerates them. SetUp builds on the base fixture
 * and TearDown undoes the steps in reverse, starting with the page. The page is created on the
 * first call of Page(), so tests that need only a list, or that let the dialog create its page, go
 * without it.
 */
#pragma once
// The skins page's test fixture: a temporary profile and program folder with generated skin
// packages (two good ones and a damaged one in the profile, one shipped with the program) over
// the runtime manager's fixture.

#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include "shared/core/ZOLV.Core.Config.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zolvskinspagetest {

namespace fs = std::filesystem;
using rukmanagertest::Utf8;

inline UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// A package of a one-form skin with these details.
inline void WriteSkin(const fs::path& path, const UnicodeString& name, const UnicodeString& author,
                      const UnicodeString& info) {
    // The details are stored inside the package, so a list knows only the file name until the
    // package has been read.
    std::unique_ptr<TRUKSkin> skin =
        rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/></forms></skin>)", 100);
    skin->Details().Name = name;
    skin->Details().Author = author;
    skin->Details().Info = info;
    TMemoryStream package;
    TRUKSkinFormatTUZ3v6().Save(&package, skin.get());
    zolv::testing::WriteFileBytes(
        path, std::string(static_cast<const char*>(package.Memory()), std::size_t(package.Size())));
}

class ZolvSkinsPageTest : public rukmanagertest::RukManagerTest {
protected:
    void SetUp() override {
        RukManagerTest::SetUp();
        fs::create_directories(root_ / "program" / "Skins");
        fs::create_directories(root_ / "profile" / "Skins");
        ConfigSetProgramPath(U(root_ / "program") + u"/");
        ConfigInitialize(U(root_ / "profile") + u"/", {});
        // File names and skin names differ on purpose of searching: "breeze" finds Alpha.tuz3 only
        // through its details, "alp" already through its file name.
        WriteSkin(root_ / "profile" / "Skins" / "Alpha.tuz3", u"Aqua Breeze", u"Ann", u"calm blue");
        WriteSkin(root_ / "profile" / "Skins" / "beta.tuz3", u"Night", u"Bob", u"dark\nand quiet");
        zolv::testing::WriteFileBytes(root_ / "profile" / "Skins" / "Damaged.tuz3", "TUZ3\x06 no package");
        WriteSkin(root_ / "program" / "Skins" / "Shipped.tuz3", u"Shipped", u"Us", u"comes with the program");
        MakeMain();
    }
    void TearDown() override {
        // The page must go while the configuration, the skin files and the base fixture it works
        // with still exist.
        page_.reset();
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
        fs::remove_all(root_);
        RukManagerTest::TearDown();
    }
    std::vector<std::string> Names(TZOLVSkinList& list) {
        std::vector<std::string> names;
        for (Integer i = 0; i < list.Count(); ++i)
            names.push_back(Utf8(list.Item(i)->FileName));
        return names;
    }
    TZOLVOptionsFrameSkins& Page() {
        if (!page_) {
            page_.reset(rtl::New<TZOLVOptionsFrameSkins>(static_cast<TComponent*>(nullptr)));
            // Deletes directly and records the path first, so a failed attempt is listed too; the
            // result is false when there was no such file.
            page_->DeleteFile = [this](const UnicodeString& fileName) {
                deleted_.push_back(Utf8(fileName));
                return fs::remove(Utf8(fileName));
            };
        }
        return *page_;
    }

    fs::path root_ = zolv::testing::MakeTempDir("skinspage");
    std::unique_ptr<TZOLVOptionsFrameSkins> page_;
    std::vector<std::string> deleted_;
};

} // namespace zolvskinspagetest
