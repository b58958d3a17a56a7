#pragma once
// The missing files finder: the library records whose files no longer exist, the search of
// chosen folders for files that look like them (scored by duration, name and tags), and moving
// the records to the new names (marks and plays kept) or removing them.
//
// Threading story: the list and its rows belong to the main thread. The search worker reads
// files on its own thread and hands each candidate to the main thread through Synchronize,
// where it is compared with the rows; freeing the worker stops it and waits for it.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "tools/library/ZOLVLib.Workers.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

class TZOLVAudioLibrary;

struct TZOLVLibMissFileItem {
    static constexpr Integer ProposeScore = 40;
    static constexpr Integer TickScore = 60;
    static constexpr Integer HandPicked = 100;

    UnicodeString FileName;
    UnicodeString NewFile;
    Int64 ID = 0;
    Integer Score = 0;
    bool Checked = false;

    // Stores the score and the name; ticked at 60 or more.
    void SetNewFile(const UnicodeString& fileName, Integer score);
    // A file picked by hand: "file,3" (a track of a container) becomes "file:3"; scored 100.
    void Browse(const UnicodeString& chosen);
    // Only a row with a new file can be ticked.
    void SetChecked(bool value) { Checked = value && !NewFile.empty(); }
    // The record's tags, read from the library on first use.
    const TNUQFileInfo& Record(TZOLVAudioLibrary* library);

private:
    std::unique_ptr<TNUQFileInfo> record_;
};

class TZOLVLibMissedFiles {
public:
    enum class TRemove { Selected, Unchecked, All };

    // 0..100: duration within a second (+34, over 1000 ms), equal names ignoring case (+34), then
    // title 10, album 7, artist 6, date 5, genre 3, track 1 for the record's non-empty fields.
    static Integer Score(const TNUQCustomFileInfo& record, const TNUQCustomFileInfo& candidate);
    // The name the score compares: the file name without folder and extension; for a track of a
    // container the container's name with its extension, ':' and the part.
    static UnicodeString ScoreName(const UnicodeString& fileName);

    // The library's files that the file manager reports missing; stop() ends the listing early.
    void List(const std::vector<std::pair<UnicodeString, Int64>>& files,
              const std::function<bool()>& stop = {});
    // The candidate against every row: proposed at 40 or more when it beats the row's score.
    void Offer(TZOLVAudioLibrary* library, const TNUQCustomFileInfo& candidate);
    // Each ticked row's record moves to its new name, in order; stop() ends it early.
    void Apply(TZOLVAudioLibrary* library, const std::function<bool(const UnicodeString&)>& stop = {});
    // The rows' records go from the library; the rows too.
    void Remove(TZOLVAudioLibrary* library, TRemove which, const std::vector<bool>& selected = {});

    std::vector<std::unique_ptr<TZOLVLibMissFileItem>>& Rows() { return rows_; }
    // The library's names, which the search passes over.
    const std::set<UnicodeString>& Known() const { return known_; }

private:
    std::vector<std::unique_ptr<TZOLVLibMissFileItem>> rows_;
    std::set<UnicodeString> known_;
};

// Scans the settings' folders (extensions, exclusions and recursion, no size or duration filter)
// and hands every readable file the library does not hold to the main thread.
class TZOLVLibMissScanThread final : public TZOLVCustomPathScanner {
    ZOLV_CLASS(TZOLVLibMissScanThread, TZOLVCustomPathScanner)
public:
    using TCandidate = std::function<void(const TNUQCustomFileInfo& candidate)>;
    TZOLVLibMissScanThread(HWND window, const TZOLVPathScanSettings* settings, std::set<UnicodeString> known,
                           TCandidate candidate);
    ~TZOLVLibMissScanThread() override;

protected:
    bool CanScanFolder(const UnicodeString& folder) override;
    std::unique_ptr<TVUXStringList> CreatePathList() override;
    void ProcessFile(const UnicodeString& fileName) override;

private:
    std::unique_ptr<TZOLVPathScanSettings> settings_;
    std::set<UnicodeString> known_;
    TCandidate candidate_;
    TNUQFileInfo info_;
};
