// Send-to runs on real temporary trees: sub-paths, additional files, the six answers of a name
// clash, errors that stop a run and keep what was done, merged requests, and a move from tmpfs
// to disk that deletes the source only after a whole copy.

#include "shared/dialogs/ZOLVSendToCopyDialog.h"
#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "testing/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sendtotest {

namespace fs = std::filesystem;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;

// Makes the parent folders first, so a test can name a file in a tree that does not exist yet. The
// inner call is fully qualified, as the plain name would call this function again.
void WriteFileBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    zolv::testing::WriteFileBytes(p, bytes);
}

UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// The sink goes in as a bare pointer that the returned owner does not cover, so it must outlive
// the thread. The fixture's member does.
std::unique_ptr<TZOLVFileOperationThread> MakeThread(const TZOLVSendToSettings& settings,
                                                     const std::vector<UnicodeString>& files, bool move,
                                                     IZOLVFileOperationSink* sink) {
    return std::unique_ptr<TZOLVFileOperationThread>(
        rtl::New<TZOLVFileOperationThread>(settings, files, move, sink));
}

// Records what a run reports. The numbers start at -1 so that a callback that never came differs
// from a reported 0. Tests read it after WaitFor and CheckSynchronize, when the run is over.
class Sink : public IZOLVFileOperationSink {
public:
    void FileBegins(const UnicodeString& name) override { begun.push_back(rtl::Utf16ToUtf8(name)); }
    void Progress(Integer, Integer total) override { lastTotal = total; }
    // Only the start of a wait is counted, not its end, so the total can be compared with the
    // number of questions asked.
    void WaitingForConfirmation(bool waiting) override { waits += waiting ? 1 : 0; }
    void Done(Integer r, bool) override {
        result = r;
        ++dones;
    }
    std::vector<std::string> begun;
    Integer lastTotal = -1, result = -1;
    int waits = 0, dones = 0;
};

// Answers the name clash questions from a list for as long as it lives and puts the former
// procedure back at the end. The installed lambda holds this object's address, so the object must
// stay where it is and outlive the run that asks.
struct ConfirmScript {
    explicit ConfirmScript(std::vector<TModalResult> answers) : answers_(std::move(answers)) {
        previous_ = TZOLVFileOperationThread::SetConfirmProc(
            [this](const UnicodeString& existing, const UnicodeString&) {
                // The question is recorded before it is answered, so the first one finds size 1
                // and takes answers_[0]. A question past the end of the list gets mrCancel, which
                // ends the run instead of letting an unexpected clash pass.
                asked.push_back(rtl::Utf16ToUtf8(existing));
                if (during) during();
                return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : mrCancel;
            });
    }
    ~ConfirmScript() { TZOLVFileOperationThread::SetConfirmProc(previous_); }
    std::vector<std::string> asked;
    std::function<void()> during;

private:
    std::vector<TModalResult> answers_;
    TZOLVFileOperationThread::TConfirmProc previous_;
};

class SendToCopy : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir("sendto");
        src = root / "Music" / "Album";
        out = root / "Out";
        // The files have different contents, so reading a target back shows which source it came
        // from.
        WriteFileBytes(src / "01.mp3", std::string(200000, 'a'));
        WriteFileBytes(src / "02.mp3", "two");
        WriteFileBytes(src / "CD2" / "03.mp3", "three");
        WriteFileBytes(src / "cover.jpg", "jpg");
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs one operation to its end. CheckSynchronize comes after the wait to deliver calls the
    // worker queued for this thread; without it a test could look at the sink before they had
    // arrived.
    int Run(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files, bool move = false) {
        auto thread = MakeThread(settings, files, move, &sink);
        thread->WaitFor();
        CheckSynchronize();
        return thread->ReturnValue();
    }
    TZOLVSendToSettings& To(const fs::path& folder, bool subPaths = true) {
        // Each settings object is allocated on its own and kept until the test ends. The returned
        // reference therefore stays good when a later call makes the vector grow.
        kept.push_back(std::make_unique<TZOLVSendToSettings>());
        kept.back()->SetPath(U(folder));
        kept.back()->SaveSubPathStruct = subPaths;
        return *kept.back();
    }
    std::vector<std::unique_ptr<TZOLVSendToSettings>> kept;

    fs::path root, src, out;
    Sink sink;
};

TEST_F(SendToCopy, SettingsKeepTheirKeysAndThePathDelimiter) {
    TZOLVSendToSettings s;
    s.SetPath(u"/x/y");
    EXPECT_EQ(s.GetPath(), u"/x/y/");
    // An empty path must stay empty: with a delimiter added, "no folder" would turn into "/", the
    // root.
    s.SetPath(UnicodeString());
    EXPECT_TRUE(s.GetPath().empty());
    TVUXIniFile ini;
    TZOLVSendToSettings loaded;
    // The ini is still empty here, so this shows the value used when the key is absent. The second
    // load below goes into the same object and must replace what this one set.
    loaded.ConfigLoad(&ini, u"S");
    EXPECT_EQ(loaded.AdditionalFilesMask, u"cover*");
    s.SetPath(u"/a");
    s.Rename = true;
    s.RenameTemplate = u"%T";
    s.ConfigSave(&ini, u"S");
    loaded.ConfigLoad(&ini, u"S");
    EXPECT_EQ(loaded.GetPath(), u"/a/");
    EXPECT_TRUE(loaded.Rename);
    EXPECT_EQ(loaded.RenameTemplate, u"%T");

    TZOLVSendToHistory history;
    history.ConfigLoad(&ini);
    EXPECT_EQ(history.RenameTemplates, u"%R - %T\r\n%tn. %T\r\n%tn. %R - %T");
}

TEST_F(SendToCopy, AFolderKeepsItsSubPathsAndAdditionalFilesComeOnce) {
    TZOLVSendToSettings& s = To(out);
    s.AdditionalFiles = true;
    // cover.jpg fits the second mask, fits the first as well if case is ignored, and lies beside
    // both songs. It must still be listed once: 2 songs + 1 additional file = 3 operations.
    s.AdditionalFilesMask = u"COVER*;*.jpg";
    TZOLVFileOperationList ops;
    SendToBuildOperations(s, {U(src / "01.mp3"), U(src / "02.mp3")}, ops);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[2].TargetName, u"cover.jpg");

    // The source is the folder itself, so its own name is kept under the target and CD2 below
    // that. The additional files are off in these settings.
    ASSERT_EQ(Run(To(out), {U(src)}), 1);
    EXPECT_EQ(ReadFileBytes(out / "Album" / "01.mp3"), std::string(200000, 'a'));
    EXPECT_EQ(ReadFileBytes(out / "Album" / "CD2" / "03.mp3"), "three");
    EXPECT_EQ(sink.lastTotal, 100);
    EXPECT_EQ(sink.dones, 1);

    fs::path flat = root / "Flat";
    ASSERT_EQ(Run(To(flat, false), {U(src / "CD2" / "03.mp3")}), 1);
    EXPECT_TRUE(fs::exists(flat / "03.mp3"));
}

// Each answer to an existing target, with the run's result and what the targets hold after.
TEST_F(SendToCopy, TheSixAnswersToAClash) {
    // One row is one run over two clashing files. An answer "to all" is asked for once and covers
    // both files. A cancel is also asked for once, but ends the run with 0 and leaves the second
    // file untouched.
    struct Case {
        std::vector<TModalResult> answers;
        int result;
        std::string first, second; // "old" = kept, "new" = replaced, "" = not written
        bool freeName;
        size_t asked;
    } const cases[] = {
        {{mrYes, mrYes}, 1, "new", "new", false, 2}, {{mrYesToAll}, 1, "new", "new", false, 1},
        {{mrNo, mrNo}, 1, "old", "old", false, 2},   {{mrNoToAll}, 1, "old", "old", false, 1},
        {{mrOk, mrOk}, 1, "old", "old", true, 2},    {{mrCancel}, 0, "old", "old", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answers[0]));
        // The target is rebuilt for each row, since a replaced file or a "(2)" copy from the row
        // before would change the next outcome. The sink is renewed too, so its waits belong to
        // one run.
        fs::remove_all(out);
        WriteFileBytes(out / "02.mp3", "old");
        WriteFileBytes(out / "cover.jpg", "old");
        ConfirmScript script(c.answers);
        sink = Sink();
        EXPECT_EQ(Run(To(out), {U(src / "02.mp3"), U(src / "cover.jpg")}), c.result);
        EXPECT_EQ(script.asked.size(), c.asked);
        EXPECT_EQ(ReadFileBytes(out / "02.mp3"), c.first == "new" ? "two" : "old");
        EXPECT_EQ(ReadFileBytes(out / "cover.jpg"), c.second == "new" ? "jpg" : "old");
        // With mrOk the existing 02.mp3 keeps "old" and the new copy goes beside it as "02
        // (2).mp3". In the other rows no such file may appear.
        EXPECT_EQ(fs::exists(out / "02 (2).mp3"), c.freeName);
        EXPECT_EQ(fs::exists(out / "cover (2).jpg"), c.freeName);
        EXPECT_EQ(sink.waits, int(c.asked));
    }
    // A second free name counts on.
    WriteFileBytes(out / "02 (2).mp3", "old");
    ConfirmScript script({mrOk});
    // The last row was a cancel, which left 02.mp3 in place. With "02 (2).mp3" taken as well, the
    // next number is 3.
    ASSERT_EQ(Run(To(out), {U(src / "02.mp3")}), 1);
    EXPECT_EQ(ReadFileBytes(out / "02 (3).mp3"), "two");
}

TEST_F(SendToCopy, AFailureStopsTheRunAndKeepsWhatWasCopied) {
    // The second file's target is a folder that cannot be replaced by a file.
    fs::create_directories(out / "02.mp3" / "inside");
    ConfirmScript script({mrYes});
    // The first question, should one come, is answered with yes, so a refusal there cannot be what
    // stops the run. The order of the files matters: one before the failure must stay copied, one
    // after it must not be reached.
    EXPECT_EQ(Run(To(out, false), {U(src / "01.mp3"), U(src / "02.mp3"), U(src / "cover.jpg")}), 0);
    EXPECT_EQ(fs::file_size(out / "01.mp3"), 200000u);
    EXPECT_TRUE(fs::exists(out / "02.mp3" / "inside"));
    EXPECT_FALSE(fs::exists(out / "cover.jpg"));
    EXPECT_EQ(sink.result, 0);

    // The same file under both names is left alone, never replaced by itself.
    ASSERT_EQ(Run(To(src, false), {U(src / "02.mp3")}), 1);
    // The contents are checked as well as the result, because opening the target for writing would
    // empty the source when both are one file.
    EXPECT_EQ(ReadFileBytes(src / "02.mp3"), "two");
    fs::create_hard_link(src / "02.mp3", root / "link.mp3");
    TZOLVSendToSettings& s = To(src, false);
    ASSERT_EQ(Run(s, {U(root / "link.mp3")}), 1);
    EXPECT_EQ(ReadFileBytes(src / "link.mp3"), "two");
}

TEST_F(SendToCopy, ARequestJoinsARunThatStillHasWork) {
    WriteFileBytes(out / "02.mp3", "old");
    TZOLVFileOperationThread* running = nullptr;
    // Each flag starts as the opposite of what is expected, so the checks fail if the lambda never
    // runs.
    bool joinedSame = false, joinedMove = true, joinedOther = true;
    ConfirmScript script({mrNo});
    // While the run waits for the answer it still has work: the same folder and mode join it.
    script.during = [&] {
        // The first request matches the run in folder and mode. Each of the other two differs in
        // just one of them, the second in mode and the third in folder, so each shows that this
        // difference alone keeps it out.
        joinedSame = running->TryCombine(To(out), {U(src / "cover.jpg")}, false);
        joinedMove = running->TryCombine(To(out), {U(src / "cover.jpg")}, true);
        joinedOther = running->TryCombine(To(root / "Else"), {U(src / "cover.jpg")}, false);
    };
    auto thread = MakeThread(To(out), std::vector<UnicodeString>{U(src / "02.mp3")}, false, &sink);
    running = thread.get();
    thread->WaitFor();
    CheckSynchronize();
    EXPECT_TRUE(joinedSame);
    EXPECT_FALSE(joinedMove);
    EXPECT_FALSE(joinedOther);
    // The thread was made with 02.mp3 only, so this file can have come only from the joined
    // request.
    EXPECT_EQ(ReadFileBytes(out / "cover.jpg"), "jpg");
    // Once it has run out of work, nothing joins.
    EXPECT_FALSE(thread->TryCombine(To(out), {U(src / "01.mp3")}, false));
}

TEST_F(SendToCopy, AMoveRenamesOnOneFileSystemAndCopiesThenDeletesAcrossThem) {
    // Source and target lie under the same temporary root, so this is the case within one file
    // system.
    ASSERT_EQ(Run(To(out), {U(src / "02.mp3")}, true), 1);
    EXPECT_FALSE(fs::exists(src / "02.mp3"));
    EXPECT_EQ(ReadFileBytes(out / "02.mp3"), "two");

    // Skipping here ends the test, but the move checked above has already run. The process id in
    // the folder name keeps runs at the same time apart.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const fs::path shm = fs::path("/dev/shm") / ("sendto-" + std::to_string(::getpid()));
    WriteFileBytes(shm / "big.flac", std::string(300000, 'b'));
    WriteFileBytes(shm / "small.flac", "s");
    ASSERT_EQ(Run(To(out), {U(shm / "big.flac"), U(shm / "small.flac")}, true), 1);
    EXPECT_FALSE(fs::exists(shm / "big.flac"));
    EXPECT_EQ(fs::file_size(out / "big.flac"), 300000u);

    // Interrupted across file systems: the source stays whole and no half copy is left.
    WriteFileBytes(shm / "again.flac", std::string(300000, 'c'));
    WriteFileBytes(out / "again.flac", "old");
    ConfirmScript script({mrYes});
    // The owner is declared before the lambda so that the lambda can name it. The existing target
    // forces a question, which gives a sure moment to call Terminate: before the answer is used
    // and any bytes replace "old".
    std::unique_ptr<TZOLVFileOperationThread> thread;
    script.during = [&] { thread->Terminate(); };
    thread = MakeThread(To(out), std::vector<UnicodeString>{U(shm / "again.flac")}, true, &sink);
    thread->WaitFor();
    CheckSynchronize();
    // The answer was yes, so the 0 comes from the interruption and not from a refusal.
    EXPECT_EQ(thread->ReturnValue(), 0);
    EXPECT_EQ(fs::file_size(shm / "again.flac"), 300000u);
    EXPECT_EQ(ReadFileBytes(out / "again.flac"), "old");
    // This folder lies outside the fixture's root, so TearDown would not remove it.
    fs::remove_all(shm);
}

TEST_F(SendToCopy, RunRefusesATargetThatCannotBeMade) {
    // A plain file stands where a parent folder is needed, so "file/sub" cannot be created. Run
    // must say so at once, and the count of 0 shows that no thread was left behind.
    WriteFileBytes(root / "file", "x");
    EXPECT_FALSE(TZOLVSendTo::Run(U(root / "file" / "sub"), U(src / "02.mp3"), nullptr, false));
    EXPECT_EQ(TZOLVSendTo::GetThreadsCount(), 0);
}

} // namespace sendtotest
