// The shell integration in a temporary XDG tree: registration checked by desktop-file-validate,
// associations read back by xdg-mime (also the earlier default coming back, byte for byte), the
// MIME package compiled by update-mime-database, autostart on and off (also over a system
// entry), the program link on the user's PATH, the registration switch's actions, and the icon
// library the program ships.

#include "player/shell/ZOLVFileAssociations.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zolvshelltest {
namespace {

namespace fs = std::filesystem;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::ScopedEnv;
using zolv::testing::WriteFileBytes;

UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}
std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// The compare is exact, so callers pass the extension in upper case with its dot. An unknown one
// throws, which fails the test at once instead of handing out a reference to nothing.
const TZOLVFileTypeInfo& Type(const char16_t* ext) {
    for (const TZOLVFileTypeInfo& t : FileTypes())
        if (t.Ext == ext) return t;
    throw std::runtime_error("no such type");
}

// Each test gets its own directory tree, and the environment variables point into it. The xdg
// tools run as child processes and inherit those variables, so the program under test and the
// tools that check it look at the same files.
class ShellIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zolv::testing::MakeTempDir("xdg");
        // "data" and "config" play the user's own folders, "sys" and "sysconfig" the system-wide
        // ones that are searched after them. Folders that the program has to create itself, such
        // as data/applications or home/.local/bin, are left out on purpose.
        for (const char* d :
             {"home", "data", "config", "sys/applications", "sysconfig", "program", "my apps"})
            fs::create_directories(root_ / d);
        home_ = std::make_unique<ScopedEnv>("HOME", (root_ / "home").string());
        data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (root_ / "data").string());
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").string());
        dataDirs_ = std::make_unique<ScopedEnv>("XDG_DATA_DIRS", (root_ / "sys").string());
        configDirs_ = std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", (root_ / "sysconfig").string());
        desktop_ = std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "");
        // Another player the user had chosen before.
        WriteFileBytes(root_ / "sys/applications/other.desktop",
                       "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %F\n"
                       "MimeType=audio/flac;audio/mpeg;\n");
        exe_ = root_ / "program" / "ZOLV3";
        WriteFileBytes(exe_, "#!/bin/sh\n");
        // The desktop entry names this file in TryExec, and an entry whose TryExec is not
        // executable counts as not installed. Hence the script needs its execute bit.
        fs::permissions(exe_, fs::perms::owner_all);
        // Entries, links and comparisons use this path in place of the running test binary. It is
        // a process-wide value, so TearDown has to clear it.
        ZOLVShellExecutableOverride() = U(exe_.string());
        // The program folder of the build, whose Icons/ holds the shipped library.
        ConfigSetProgramPath(U(ZOLV_DIST_DIR "/"));
        // The profile lies under root_ as well, so deleting the tree takes the settings with it.
        ConfigInitialize(U((root_ / "profile").string() + "/"), {0});
        IconsLibrary = u"zolv_icons.so";
    }
    // The program path, the executable override and IconsLibrary outlive the fixture object and
    // would leak into the next test if they were not put back here. ConfigFinalize runs before the
    // tree is deleted, while the profile folder can still be there. The ScopedEnv members go
    // later, with the fixture object itself.
    void TearDown() override {
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
        ZOLVShellExecutableOverride().clear();
        IconsLibrary = u"zolv_icons.so";
        fs::remove_all(root_);
    }

    // Asks xdg-mime rather than the program, so the answer is what other applications would get.
    // The trailing newline and blanks are cut off to allow an exact compare.
    std::string QueryDefault(const std::string& mime) {
        std::string out;
        EXPECT_EQ(RunTool({"xdg-mime", "query", "default", mime}, &out), 0);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
    // desktop-file-validate's complaints (empty when clean).
    std::string Validate(const fs::path& file) {
        std::string out;
        // Output is returned even with exit code 0, so mere warnings fail a test that expects an
        // empty string. A failing exit always adds text, for example " (exit 1)", so a silent
        // failure cannot pass as valid.
        const int code = RunTool({"desktop-file-validate", file.string()}, &out);
        return code == 0 ? out : out + " (exit " + std::to_string(code) + ")";
    }
    fs::path MimeApps() const { return root_ / "config/mimeapps.list"; }
    fs::path UserEntry() const { return root_ / "data/applications/ZOLV3.desktop"; }

    // The ScopedEnv objects are held by pointer because their values are known only after SetUp
    // has made root_.
    fs::path root_, exe_;
    std::unique_ptr<ScopedEnv> home_, data_, config_, dataDirs_, configDirs_, desktop_;
};

TEST_F(ShellIntegrationTest, RegisteringAssociatingAndRemovingGiveTheEarlierDefaultsBackByteForByte) {
    ZOLV_REQUIRE_TOOL("xdg-mime");
    ZOLV_REQUIRE_TOOL("desktop-file-validate");
    ZOLV_REQUIRE_TOOL("update-mime-database");
    // The text mixes a comment, a value with and one without the closing semicolon, a blank line
    // and a second section. A rewrite that merely kept the meaning would still fail the byte
    // compare further down.
    const std::string before =
        "# the user's own\n[Default Applications]\naudio/flac=other.desktop;\n"
        "text/plain=editor.desktop\n\n[Added Associations]\naudio/flac=other.desktop;\n";
    WriteFileBytes(MimeApps(), before);
    // Proves the starting point: the tool already sees the user's choice before the program
    // touches anything.
    ASSERT_EQ(QueryDefault("audio/flac"), "other.desktop");

    EXPECT_FALSE(TZOLVFileAssociationHelper::IsRegistered());
    TZOLVFileAssociationHelper::SetRegistered(true);
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsRegistered());
    EXPECT_EQ(Validate(UserEntry()), "");
    const std::string entry = ReadFileBytes(UserEntry());
    EXPECT_NE(entry.find("Exec=" + exe_.string() + " %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("TryExec=" + exe_.string() + "\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=audio/aac;audio/ac3;"), std::string::npos) << "in the types' order";
    for (const char* mime :
         {"audio/flac;", "audio/x-zolv3-playlist;", "application/x-zolv3-skin;", "audio/x-mpegurl;"})
        EXPECT_NE(entry.find(mime), std::string::npos) << mime;
    EXPECT_NE(entry.find("Exec=" + exe_.string() + " /NEXT"), std::string::npos) << "the actions name us too";
    EXPECT_EQ(ReadFileBytes(MimeApps()), before) << "registering chooses nothing";
    // The MIME package is compiled into the user's database, with our types' icons.
    const std::string globs = ReadFileBytes(root_ / "data/mime/globs2");
    // A line in globs2 starts with a weight, as in "50:type:pattern", so the search text begins at
    // the type.
    EXPECT_NE(globs.find("audio/x-zolv3-playlist:*.zolvpl"), std::string::npos) << globs;
    EXPECT_NE(globs.find("audio/flac:*.fla"), std::string::npos);
    // The compiled icons file maps a MIME type to an icon name. The PNG checked next must carry
    // that same name, or a file manager would find no picture for the type.
    EXPECT_NE(ReadFileBytes(root_ / "data/mime/icons").find("audio/x-zolv3-playlist:zolv-assocfile-zolvpl"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root_ / "data/icons/hicolor/32x32/mimetypes/zolv-assocfile-zolvpl.png"));
    EXPECT_TRUE(fs::exists(root_ / "data/icons/hicolor/scalable/apps/ZOLV3.svg"));

    TZOLVFileAssociationHelper::Associate(Type(u".FLAC"));
    EXPECT_EQ(QueryDefault("audio/flac"), "ZOLV3.desktop");
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsAssociated(Type(u".FLAC")));
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsAssociated(Type(u".FLA"))) << "the same MIME type";
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsAssociated(Type(u".MP3")));
    // Associating again keeps the first backup.
    TZOLVFileAssociationHelper::Associate(Type(u".FLA"));
    // At the second call the current default is already ZOLV3.desktop. Were the backup written
    // anew, it would hold our own entry and Unassociate could no longer bring back other.desktop.
    EXPECT_NE(ReadFileBytes(root_ / "config/ZOLV3-mimeapps-backup.list").find("audio/flac=other.desktop;"),
              std::string::npos);
    const std::string afterFlac = ReadFileBytes(MimeApps());
    EXPECT_NE(afterFlac.find("text/plain=editor.desktop\n"), std::string::npos) << "others' lines stay";

    TZOLVFileAssociationHelper::Unassociate(Type(u".FLAC"));
    EXPECT_EQ(QueryDefault("audio/flac"), "other.desktop");
    EXPECT_EQ(ReadFileBytes(MimeApps()), before);

    // A type without a default of the user's has none again after the removal.
    TZOLVFileAssociationHelper::Associate(Type(u".MP3"));
    // Two cases are now open at once: audio/mpeg had no line in the user's list, audio/flac had
    // one. SetRegistered(false) is called without Unassociate, so it must drop the first and
    // restore the second by itself.
    TZOLVFileAssociationHelper::Associate(Type(u".FLAC"));
    EXPECT_EQ(QueryDefault("audio/mpeg"), "ZOLV3.desktop");
    TZOLVFileAssociationHelper::SetRegistered(false);
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsRegistered());
    EXPECT_EQ(ReadFileBytes(MimeApps()), before);
    EXPECT_EQ(QueryDefault("audio/flac"), "other.desktop");
    // Only our own entry is ruled out. Without a choice of the user's, the lookup may fall back to
    // an entry that declares the type, and other.desktop declares audio/mpeg.
    EXPECT_NE(QueryDefault("audio/mpeg"), "ZOLV3.desktop");
    EXPECT_FALSE(fs::exists(UserEntry()));
    EXPECT_FALSE(fs::exists(root_ / "data/mime/packages/ZOLV3.xml"));
    EXPECT_FALSE(fs::exists(root_ / "data/icons/hicolor/32x32/mimetypes/zolv-assocfile-zolvpl.png"));
    // Deleting the package XML is not enough, because globs2 is generated from it; the database
    // has to be compiled again after the removal.
    EXPECT_EQ(ReadFileBytes(root_ / "data/mime/globs2").find("zolvpl"), std::string::npos);
}

// The page applies all types at once: a MIME type that a checked type shares stays ours.
TEST_F(ShellIntegrationTest, ApplyingTheCheckedTypesKeepsSharedMimeTypesAndTheUpdateKeepsTheChoice) {
    ZOLV_REQUIRE_TOOL("xdg-mime");
    TZOLVFileAssociationHelper::SetRegistered(true);
    // The flags run parallel to FileTypes(): checked[i] belongs to the type at index i, so both
    // must have the same length.
    std::vector<bool> checked(FileTypes().size(), false);
    for (std::size_t i = 0; i < FileTypes().size(); ++i)
        checked[i] = FileTypes()[i].Ext == u".MP3" || FileTypes()[i].Ext == u".M3U8";
    TZOLVFileAssociationHelper::ApplyAssociations(checked);
    EXPECT_EQ(QueryDefault("audio/mpeg"), "ZOLV3.desktop") << "MPGA and MP1 are unchecked";
    // M3U8 stands for two MIME types, this one and audio/x-mpegurl. M3U was left unchecked yet
    // reads as associated, since the state belongs to the MIME type and not to the extension.
    EXPECT_EQ(QueryDefault("application/vnd.apple.mpegurl"), "ZOLV3.desktop");
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsAssociated(Type(u".M3U"))) << "shares audio/x-mpegurl";
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsAssociated(Type(u".FLAC")));

    // Another icon library rewrites the registration; what the user chose stays.
    TZOLVFileAssociationHelper::UpdateRegistration();
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsRegistered());
    EXPECT_EQ(QueryDefault("audio/mpeg"), "ZOLV3.desktop");

    TZOLVFileAssociationHelper::UnassociateAll();
    // There was no mimeapps.list before this test, so both a missing file and one without our name
    // are right. The && keeps a missing file from being read.
    EXPECT_FALSE(fs::exists(MimeApps()) && ReadFileBytes(MimeApps()).find("ZOLV3") != std::string::npos);
    TZOLVFileAssociationHelper::SetRegistered(false);
}

TEST_F(ShellIntegrationTest, AnExecutableWithBlanksIsQuotedAndTheEntryStaysValid) {
    ZOLV_REQUIRE_TOOL("desktop-file-validate");
    // A raw path and the form it must take as an argument of an Exec line.
    struct Case {
        const char* arg;
        const char* quoted;
    };
    // A plain path stays as it is, and a blank calls for double quotes. A percent sign is doubled,
    // because a single one starts a field code such as %F, but it needs no quotes. Inside quotes
    // the characters ", $ and backslash get a backslash in front: /x/a"b$c becomes "/x/a\"b\$c".
    for (const Case& c :
         {Case{"/opt/zolv3/ZOLV3", "/opt/zolv3/ZOLV3"}, Case{"/opt/my apps/ZOLV3", "\"/opt/my apps/ZOLV3\""},
          Case{"/x/100%/ZOLV3", "/x/100%%/ZOLV3"}, Case{"/x/a\"b$c", "\"/x/a\\\"b\\$c\""},
          Case{"/x/back\\slash", "\"/x/back\\\\slash\""}})
        EXPECT_EQ(zolvshell::QuoteExecArgument(c.arg), c.quoted) << c.arg;

    const fs::path spaced = root_ / "my apps" / "ZOLV3";
    WriteFileBytes(spaced, "#!/bin/sh\n");
    // Replaces the path that SetUp chose. It must be set before registering, since the entry is
    // written with the path valid at that moment.
    ZOLVShellExecutableOverride() = U(spaced.string());
    TZOLVFileAssociationHelper::SetRegistered(true);
    const std::string entry = ReadFileBytes(UserEntry());
    // Only the path stands in quotes. %F stays outside, because field codes are not to be used
    // within a quoted argument.
    EXPECT_NE(entry.find("Exec=\"" + spaced.string() + "\" %F\n"), std::string::npos) << entry;
    EXPECT_EQ(Validate(UserEntry()), "");
    TZOLVFileAssociationHelper::SetRegistered(false);
}

TEST_F(ShellIntegrationTest, AutostartGoesOnAndOffAlsoOverASystemEntry) {
    ZOLV_REQUIRE_TOOL("desktop-file-validate");
    const fs::path user = root_ / "config/autostart/ZOLV3.desktop";
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAutoRunEnabled());
    TZOLVIntegrationHelper::SetAutoRunEnabled(true);
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAutoRunEnabled());
    EXPECT_EQ(Validate(user), "");
    TZOLVIntegrationHelper::SetAutoRunEnabled(false);
    // With no system entry to override, switching off removes the user's file instead of leaving a
    // hidden one behind.
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAutoRunEnabled());

    // An administrator's entry for the program: the user turns it off with a hidden entry.
    fs::create_directories(root_ / "sysconfig/autostart");
    WriteFileBytes(root_ / "sysconfig/autostart/ZOLV3.desktop",
                   "[Desktop Entry]\nType=Application\nName=ZOLV3\nExec=\"" + exe_.string() + "\"\n");
    // The system entry alone counts as enabled, with no file of the user's present. Its Exec value
    // is quoted, so the quotes must be taken off before the path is compared.
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAutoRunEnabled()) << "quoted or not";
    TZOLVIntegrationHelper::SetAutoRunEnabled(false);
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAutoRunEnabled());
    // The user cannot delete the administrator's file. An entry of the same file name in the
    // user's folder takes precedence, and Hidden=true makes it count as deleted.
    EXPECT_NE(ReadFileBytes(user).find("Hidden=true"), std::string::npos);
    EXPECT_EQ(Validate(user), "");
    TZOLVIntegrationHelper::SetAutoRunEnabled(true);
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAutoRunEnabled());
    // Switching on again must drop the Hidden line, as the user's file goes on covering the system
    // one.
    EXPECT_EQ(ReadFileBytes(user).find("Hidden"), std::string::npos);

    // An entry of another program of that name is not ours.
    WriteFileBytes(user, "[Desktop Entry]\nType=Application\nName=X\nExec=/usr/bin/other\n");
    // The system entry for our program still exists here, but the user's file of the same name
    // covers it. The answer therefore depends on the Exec line of the user's file alone.
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAutoRunEnabled());
}

TEST_F(ShellIntegrationTest, TheProgramLinkReplacesNoFileOfTheUsers) {
    const fs::path link = root_ / "home/.local/bin/ZOLV3";
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAppPathRegistered());
    TZOLVIntegrationHelper::SetAppPathRegistered(true);
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAppPathRegistered());
    // read_symlink gives the target as stored, so this proves a real link to the program and not a
    // copy of it.
    EXPECT_EQ(fs::read_symlink(link), exe_);
    TZOLVIntegrationHelper::SetAppPathRegistered(false);
    // symlink_status looks at the link itself. A plain exists follows it and would also report
    // false for a leftover link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // The link has to be gone by now, or this write would pass through it into the program file.
    // From here on an ordinary file occupies the name, and neither switching on nor switching off
    // may touch it.
    WriteFileBytes(link, "the user's own script\n");
    TZOLVIntegrationHelper::SetAppPathRegistered(true);
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAppPathRegistered());
    TZOLVIntegrationHelper::SetAppPathRegistered(false);
    EXPECT_EQ(ReadFileBytes(link), "the user's own script\n");
}

TEST_F(ShellIntegrationTest, TheRegistrationSwitchesRegisterAssociateAndRemoveEverything) {
    ZOLV_REQUIRE_TOOL("xdg-mime");
    ZOLVRunRegistrationAction(u"xyz");
    ZOLVRunRegistrationAction(u"MENU");
    // SetUp does not create this folder, so its absence shows that an unknown action wrote no
    // entry.
    EXPECT_FALSE(fs::exists(root_ / "data/applications")) << "nothing written";

    // Lower case here and upper case below: the letters work either way. This action both
    // registers the program and makes it the default for every type in the table.
    ZOLVRunRegistrationAction(u"r");
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsRegistered());
    for (const TZOLVFileTypeInfo& t : FileTypes())
        EXPECT_TRUE(TZOLVFileAssociationHelper::IsAssociated(t)) << S(t.Ext);
    EXPECT_EQ(QueryDefault("audio/x-zolv3-playlist"), "ZOLV3.desktop");
    // Takes back the associations only; the registration stays, as the last check of this group
    // shows.
    ZOLVRunRegistrationAction(u"U");
    EXPECT_EQ(S(zolvshell::UserDefault(u"audio/flac")), "") << "the user had no default";
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsAssociated(Type(u".FLAC")));
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsRegistered());

    ZOLVRunRegistrationAction(u"I");
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAppPathRegistered());
    // Autostart is switched on by hand, so that UALL finds a registration, a program link and an
    // autostart entry to remove.
    TZOLVIntegrationHelper::SetAutoRunEnabled(true);
    ZOLVRunRegistrationAction(u"UALL");
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsRegistered());
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAppPathRegistered());
    EXPECT_FALSE(TZOLVIntegrationHelper::IsAutoRunEnabled());
}

TEST_F(ShellIntegrationTest, TheShippedIconLibraryAndTheLookup) {
    // The pointer leads to the library object that registration uses too. Loading another map
    // through it further down therefore changes what Register writes.
    TZOLVFileTypeIconsLibrary* library = FileTypeIconsLibrary();
    ASSERT_EQ(S(library->FileName()), ZOLV_DIST_DIR "/Icons/zolv_icons.so");
    EXPECT_EQ(S(library->Name()), "ZOLV3 file types");
    EXPECT_EQ(S(library->Author()), "ZOLV3");
    ASSERT_EQ(library->Items().size(), 10u);
    // A PNG file starts with one non-text byte followed by the letters PNG, so the compare begins
    // at index 1.
    for (const TZOLVFileTypeIconsLibraryItem& item : library->Items())
        EXPECT_EQ(library->IconData(item.ID).substr(1, 3), "PNG") << item.ID;
    EXPECT_EQ(IconsLibraryFiles(), std::vector<UnicodeString>{u"zolv_icons.so"});
    struct Case {
        const char16_t* ext;
        Integer id;
    };
    for (const Case& c : {Case{u".MP3", 1}, Case{u".fla", 6}, Case{u".AAC", 4}, Case{u".ZOLVPL", 9},
                          Case{u".TUZ3", 8}, Case{u".UMX", 5}, Case{u".MP+", 7}}) {
        TZOLVFileTypeIconsLibraryItem item;
        // Find gets the extension in its given case, while Type needs upper case. The kind is
        // passed along because a map entry can serve a whole kind instead of listing extensions,
        // as Type="playlists" does below.
        ASSERT_TRUE(library->Find(c.ext, Type(vuxUpperCase(c.ext).c_str()).Kind, item)) << S(c.ext);
        EXPECT_EQ(item.ID, c.id) << S(c.ext);
    }

    // No map gives the built-in one, a map that is no XML none; names ignore case.
    TZOLVFileTypeIconsLibrary other;
    other.LoadMap(std::string());
    EXPECT_EQ(other.Items().size(), 10u);
    other.LoadMap("not xml <");
    EXPECT_TRUE(other.Items().empty());
    other.LoadMap(
        R"(<m><AUTHOR>Ann</AUTHOR><Icon ID="1" exts="*.mp3;"/><icon id="x" Type="PLAYLISTS"/></m>)");
    EXPECT_EQ(S(other.Author()), "Ann");
    ASSERT_EQ(other.Items().size(), 2u);
    // The entry with the id "x" is kept, with 0 as its number, rather than dropped. Its kind is
    // read although the value is in upper case.
    EXPECT_EQ(other.Items()[1].ID, 0) << "no number";
    EXPECT_EQ(other.Items()[1].Kind, ftkPlaylist);

    // Registered are only the types that library has icons for: MP3 (with the types sharing its
    // MIME type) and the eight playlists.
    library->LoadMap(R"(<m><icon id="1" Exts="*.mp3;"/><icon id="9" Type="playlists"/></m>)");
    TZOLVFileAssociationHelper::Register();
    const std::string entry = ReadFileBytes(UserEntry());
    const std::size_t at = entry.find("MimeType=");
    ASSERT_NE(at, std::string::npos);
    // The line follows the order of the type table and names each MIME type once: M3U and M3U8
    // share audio/x-mpegurl, which appears a single time.
    EXPECT_EQ(entry.substr(at, entry.find('\n', at) - at),
              "MimeType=audio/mpeg;audio/x-ms-asx;audio/x-zolv3-playlist;application/x-cue;audio/x-mpegurl;"
              "application/vnd.apple.mpegurl;audio/x-scpls;application/xspf+xml;");
    TZOLVFileAssociationHelper::Unregister();
    // A library file that does not exist leaves the list empty: nothing would be registered.
    IconsLibrary = u"../../etc/passwd";
    EXPECT_TRUE(FileTypeIconsLibrary()->Items().empty());
    EXPECT_FALSE(TZOLVFileTypeInfoHelper::HasIcon(Type(u".MP3")));
}

// Runs without the fixture, as it needs neither the XDG tree nor the tools.
TEST(ZolvFileTypes, TheTableHoldsTheTypesInTheirOrderWithTheirKindsAndSettingsRoundTrip) {
    const std::vector<TZOLVFileTypeInfo>& types = FileTypes();
    // The checks below index the table directly, so a wrong size must stop the test here.
    ASSERT_EQ(types.size(), 47u);
    EXPECT_EQ(S(types.front().Ext), ".AAC");
    EXPECT_EQ(S(types[36].Ext), ".XM");
    EXPECT_EQ(S(types[37].Ext), ".ASX");
    EXPECT_EQ(S(types.back().Ext), ".TUZ3");
    // Indexed by the kind of the type. The three counts 37, 8 and 2 add up to the 47 entries, so
    // no type can have a fourth kind.
    int counts[4] = {};
    for (const TZOLVFileTypeInfo& t : types) {
        ++counts[t.Kind];
        EXPECT_FALSE(t.MimeTypes.empty()) << S(t.Ext);
    }
    EXPECT_EQ(counts[ftkAudio], 37);
    EXPECT_EQ(counts[ftkPlaylist], 8);
    EXPECT_EQ(counts[ftkSkin], 2);
    EXPECT_EQ(S(TZOLVFileTypeInfoHelper::GetProgID(types[18])), "ZOLV.AssocFile.MP3");
    // The plus sign does not go into the icon name: MP+ becomes mpp.
    EXPECT_EQ(S(TZOLVFileTypeInfoHelper::GetIconName(Type(u".MP+"))), "zolv-assocfile-mpp");

    TVUXIniFile ini;
    // The ini holds no such key yet, so loading must give the default name.
    IconsLibraryConfigLoad(&ini);
    EXPECT_EQ(S(IconsLibrary), "zolv_icons.so");
    IconsLibrary = u"other.so";
    IconsLibraryConfigSave(&ini);
    EXPECT_EQ(S(ini.ReadString(u"System", u"IconsLibrary", UnicodeString())), "other.so");
    // No TearDown follows a plain TEST, so the global is put back by hand for the tests that run
    // later in the same process.
    IconsLibrary = u"zolv_icons.so";
}

} // namespace
} // namespace zolvshelltest
