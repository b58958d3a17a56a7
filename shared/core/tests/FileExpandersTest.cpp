// Folder and shortcut expansion on temporary trees: order, recursion keys, skip and stop,
// symbolic-link loops and links out of the tree, symbolic links and .desktop link files.
#include "FileManagerFakes.h"

#include <gtest/gtest.h>

using namespace fmtest;
using namespace zolv::testing;
namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

class FileExpanders : public TFileManagerFixture {
protected:
    void SetUp() override {
        TFileManagerFixture::SetUp();
        RegisterAudio(u"*.mp3;*.flac;");
        root = MakeTempDir("tree");
        for (const char* f : {"b.mp3", "a.mp3", "10.mp3", "2.mp3", "notes.txt", "Disc 10/x.mp3",
                              "Disc 2/y.flac", "Disc 2/deeper/z.mp3"}) {
            fs::create_directories((root / f).parent_path());
            WriteFileBytes(root / f, "x");
        }
        receiver = ComPtr<TRecordingReceiver>(new TRecordingReceiver());
        attributes.Add(u"ScanForExts", Variant(u"*.mp3;*.flac;"));
    }
    Names Expand(const fs::path& what) {
        receiver->files.clear();
        receiver->paths.clear();
        bool stop = false;
        manager->AddObject(U(what), nullptr, receiver.Get(), &attributes, stop);
        return Relative(receiver->files, root);
    }
    fs::path root;
    ComPtr<TRecordingReceiver> receiver;
    TZOLVFileManagerExpandAttributes attributes;
};
} // namespace

TEST_F(FileExpanders, FilesComeInListingOrderOrSortedAndSubfoldersAlwaysLogically) {
    EXPECT_EQ(Expand(root), (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3"}));
    attributes.Add(u"Recursive", Variant(true));
    EXPECT_EQ(Expand(root), (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3", "Disc 2/y.flac",
                                   "Disc 2/deeper/z.mp3", "Disc 10/x.mp3"}));
    attributes.Add(u"SortChildren", Variant(true));
    EXPECT_EQ(Expand(root), (Names{"2.mp3", "10.mp3", "a.mp3", "b.mp3", "Disc 2/y.flac",
                                   "Disc 2/deeper/z.mp3", "Disc 10/x.mp3"}));
    EXPECT_EQ(Relative(receiver->paths, root), (Names{"", "Disc 2/", "Disc 2/deeper/", "Disc 10/"}));
}

TEST_F(FileExpanders, RecursionIsReadForTheFolderAsItWasGiven) {
    attributes.Add(u"Recursive", Variant(true));
    attributes.Add(u"Recursive" + U(root), Variant(false));
    EXPECT_EQ(Expand(root), (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3"}));
    // Another spelling of the folder is another key: the default (true) applies.
    EXPECT_EQ(Expand(root.string() + "/").size(), 7u);
    // Without "Recursive" the per-folder key is not read.
    attributes.Add(u"Recursive", Variant(false));
    attributes.Add(u"Recursive" + U(root), Variant(true));
    EXPECT_EQ(Expand(root).size(), 4u);
}

TEST_F(FileExpanders, ASkippedFolderIsNotReadAndStopEndsTheRun) {
    attributes.Add(u"Recursive", Variant(true));
    receiver->skipFolderName = u"Disc 2";
    EXPECT_EQ(Expand(root), (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3", "Disc 10/x.mp3"}));
    receiver->skipFolderName.clear();
    receiver->stopAfter = 5;
    EXPECT_EQ(Expand(root), (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3", "Disc 2/y.flac"}));
    EXPECT_EQ(receiver->paths.size(), 2u);
    // Without attributes a folder is not expanded, and is no file to add either.
    receiver->stopAfter = 0;
    receiver->files.clear();
    bool stop = false;
    manager->AddObject(U(root), nullptr, receiver.Get(), nullptr, stop);
    EXPECT_TRUE(receiver->files.empty());
}

TEST_F(FileExpanders, SymbolicLinkLoopsEndAndLinksOutOfTheTreeAreFollowedOnce) {
    attributes.Add(u"Recursive", Variant(true));
    fs::create_directory_symlink(root, root / "Disc 2" / "loop");
    fs::create_directory_symlink(root / "Disc 10", root / "again");
    const fs::path outside = MakeTempDir("outside");
    const fs::path further = MakeTempDir("further");
    WriteFileBytes(outside / "out.mp3", "x");
    WriteFileBytes(further / "far.mp3", "x");
    fs::create_directory_symlink(outside, root / "zout");
    fs::create_directory_symlink(further, outside / "further");
    fs::create_directory_symlink(outside, outside / "self");
    const Names names = Expand(root);
    // Each folder once: "again" is Disc 10 seen first through the link, so Disc 10 is not
    // read again; the loop back to the root ends; the link out of the tree is followed, the
    // links out of there are not.
    EXPECT_EQ(names, (Names{"10.mp3", "2.mp3", "a.mp3", "b.mp3", "again/x.mp3", "Disc 2/y.flac",
                            "Disc 2/deeper/z.mp3", "zout/out.mp3"}));
}

TEST_F(FileExpanders, ShortcutsLeadToTheirTargets) {
    attributes.Add(u"Recursive", Variant(true));
    const fs::path links = MakeTempDir("links");
    // A link without a playable name is resolved; one with a playable name stays as it is.
    fs::create_symlink(root / "a.mp3", links / "favourite");
    fs::create_symlink(root / "b.mp3", links / "alias.mp3");
    EXPECT_EQ(Expand(links / "favourite"), Names{"a.mp3"});
    EXPECT_EQ(Expand(links / "alias.mp3"), Names{(links / "alias.mp3").string()});
    // A .desktop link to a folder expands the folder with the same attributes.
    WriteFileBytes(links / "Music.desktop",
                   "[Desktop Entry]\nName=Music\nType=Link\nURL=file://" + (root / "Disc 2").string() + "\n");
    EXPECT_EQ(Expand(links / "Music.desktop"), (Names{"Disc 2/y.flac", "Disc 2/deeper/z.mp3"}));
    // A link with an escaped name.
    fs::create_directories(root / "With Space");
    WriteFileBytes(root / "With Space" / "s.mp3", "x");
    WriteFileBytes(links / "Space.desktop",
                   "[Desktop Entry]\nType=Link\nURL=file://" + root.string() + "/With%20Space\n");
    EXPECT_EQ(Expand(links / "Space.desktop"), Names{"With Space/s.mp3"});

    // A broken link gives nothing, unless names are not checked: then the link itself.
    WriteFileBytes(links / "Broken.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
    EXPECT_TRUE(Expand(links / "Broken.desktop").empty());
    attributes.Add(u"CheckExt", Variant(false));
    EXPECT_EQ(Expand(links / "Broken.desktop"), Names{(links / "Broken.desktop").string()});

    // A link file that names itself ends.
    attributes.Add(u"CheckExt", Variant(true));
    WriteFileBytes(links / "Self.desktop",
                   "[Desktop Entry]\nType=Link\nURL=file://" + (links / "Self.desktop").string() + "\n");
    EXPECT_TRUE(Expand(links / "Self.desktop").empty());
}

TEST_F(FileExpanders, AListOfNamesIsExpandedWithItsKeepers) {
    TVUXStringList names;
    ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper());
    names.Add(U(root / "a.mp3"), nullptr, ComPtr<IUnknown>(keeper.Get()));
    names.Add(U(root / "notes.txt"));
    names.Add(U(root / "Disc 10"));
    struct TKeeperReceiver : TRecordingReceiver {
        std::vector<bool> kept;
        void AddFile(const UnicodeString& name, INUQFileInfo* k, bool& stop) override {
            kept.push_back(k != nullptr);
            TRecordingReceiver::AddFile(name, k, stop);
        }
    };
    ComPtr<TKeeperReceiver> r(new TKeeperReceiver());
    manager->AddObjects(&names, r.Get(), &attributes);
    EXPECT_EQ(Relative(r->files, root), (Names{"a.mp3", "Disc 10/x.mp3"}));
    EXPECT_EQ(r->kept, (std::vector<bool>{true, false}));
}
