/*
 * Pairs library records whose files are gone with files found elsewhere. List comes first, since
 * it replaces both the rows and the set of known names. The scan thread walks the chosen folders
 * on a worker and passes readable files outside its known set to a callback on the main thread.
 * Offer scores such a candidate against the rows and keeps the best proposal in each, after which
 * Apply renames the ticked records or Remove drops records together with their rows.
 */
#include "tools/library/ZOLVLib.MissedFiles.h"

#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include <algorithm>
#include <cstdlib>

ZOLV_CLASS_IMPL(TZOLVLibMissScanThread)

void TZOLVLibMissFileItem::SetNewFile(const UnicodeString& fileName, Integer score) {
    // The name has to be stored before SetChecked runs, because SetChecked refuses to tick a row
    // whose NewFile is empty.
    Score = score;
    NewFile = fileName;
    SetChecked(score >= TickScore);
}

void TZOLVLibMissFileItem::Browse(const UnicodeString& chosen) {
    UnicodeString name = chosen;
    // A comma counts only when no dot or slash follows it: "album.cue,3" becomes "album.cue:3",
    // while "one, two.mp3" stays as it is.
    const std::size_t last = name.find_last_of(u"./\\,");
    if (last != UnicodeString::npos && name[last] == u',') name[last] = u':';
    SetNewFile(name, HandPicked);
}

const TNUQFileInfo& TZOLVLibMissFileItem::Record(TZOLVAudioLibrary* library) {
    if (!record_) {
        // Created before the read and then kept, so the library is asked at most once per row
        // however many candidates are scored.
        record_ = std::make_unique<TNUQFileInfo>();
        if (library) library->ReadTags(ID, *record_);
    }
    return *record_;
}

UnicodeString TZOLVLibMissedFiles::ScoreName(const UnicodeString& fileName) {
    // "/music/Song.flac" gives "Song", and "/music/album.cue:3" gives "album.cue:3". The folder
    // goes first, so a colon in a folder name has no effect.
    const std::size_t slash = fileName.rfind(u'/');
    UnicodeString name = slash == UnicodeString::npos ? fileName : fileName.substr(slash + 1);
    // "album.cue:3": the container's name stays whole.
    if (name.find(u':') != UnicodeString::npos) return name;
    const std::size_t dot = name.rfind(u'.');
    return dot == UnicodeString::npos ? name : name.substr(0, dot);
}

Integer TZOLVLibMissedFiles::Score(const TNUQCustomFileInfo& record, const TNUQCustomFileInfo& candidate) {
    Integer score = 0;
    const Int64 duration = candidate.StreamInfo().Duration, recorded = record.StreamInfo().Duration;
    // Both limits are strict: 200000 ms matches a recorded 200999 ms but not 201000 ms.
    if (duration > 1000 && std::llabs(duration - recorded) < 1000) score += 34;
    if (rtl::SameText(ScoreName(record.GetFileName()), ScoreName(candidate.GetFileName()))) score += 34;
    const struct {
        const UnicodeString& mine;
        const UnicodeString& theirs;
        Integer weight;
    } fields[] = {
        {record.GetTitle(), candidate.GetTitle(), 10},  {record.GetAlbum(), candidate.GetAlbum(), 7},
        {record.GetArtist(), candidate.GetArtist(), 6}, {record.GetDate(), candidate.GetDate(), 5},
        {record.GetGenre(), candidate.GetGenre(), 3},   {record.GetTrack(), candidate.GetTrack(), 1},
    };
    // An empty field of the record earns nothing, so missing tags never count as equal. Duration
    // and title alone give 34 + 10 = 44, which is proposed but not ticked.
    for (const auto& f : fields)
        if (!f.mine.empty() && rtl::SameText(f.mine, f.theirs)) score += f.weight;
    return score;
}

void TZOLVLibMissedFiles::List(const std::vector<std::pair<UnicodeString, Int64>>& files,
                               const std::function<bool()>& stop) {
    rows_.clear();
    known_.clear();
    // Filled completely before the check below, so a listing stopped early still knows every
    // library name.
    for (const auto& file : files)
        known_.insert(file.first);
    for (const auto& [name, id] : files) {
        if (stop && stop()) break;
        if (FileManager()->IsFileExists(name)) continue;
        auto row = std::make_unique<TZOLVLibMissFileItem>();
        row->FileName = name;
        row->ID = id;
        rows_.push_back(std::move(row));
    }
}

void TZOLVLibMissedFiles::Offer(TZOLVAudioLibrary* library, const TNUQCustomFileInfo& candidate) {
    for (const auto& row : rows_) {
        const Integer score = Score(row->Record(library), candidate);
        // On a tie the earlier proposal stays. A hand-picked row holds 100, the highest possible
        // score, so no candidate replaces it.
        if (score >= TZOLVLibMissFileItem::ProposeScore && score > row->Score)
            row->SetNewFile(candidate.GetFileName(), score);
    }
}

void TZOLVLibMissedFiles::Apply(TZOLVAudioLibrary* library,
                                const std::function<bool(const UnicodeString&)>& stop) {
    if (!library) return;
    for (const auto& row : rows_) {
        if (!row->Checked) continue;
        if (stop && stop(row->FileName)) break;
        library->FileRename(row->FileName, row->NewFile);
    }
}

void TZOLVLibMissedFiles::Remove(TZOLVAudioLibrary* library, TRemove which,
                                 const std::vector<bool>& selected) {
    std::vector<Int64> ids;
    // Runs backwards because erasing shifts the rows behind it; the lower indices still agree with
    // the positions in selected.
    for (std::size_t i = rows_.size(); i-- > 0;) {
        const bool match = which == TRemove::All || (which == TRemove::Unchecked && !rows_[i]->Checked) ||
                           (which == TRemove::Selected && i < selected.size() && selected[i]);
        if (!match) continue;
        ids.push_back(rows_[i]->ID);
        rows_.erase(rows_.begin() + std::ptrdiff_t(i));
    }
    if (!ids.empty() && library) library->DropFiles(TZOLVAudioLibraryQueryBuilder::QueryConditionByID(ids));
}

// --- The search ---

TZOLVLibMissScanThread::TZOLVLibMissScanThread(HWND window, const TZOLVPathScanSettings* settings,
                                               std::set<UnicodeString> known, TCandidate candidate)
    : TZOLVCustomPathScanner(window), settings_(std::make_unique<TZOLVPathScanSettings>()),
      known_(std::move(known)), candidate_(std::move(candidate)) {
    if (settings) settings_->Assign(settings);
    ExpandAttributes().Add(u"Recursive", Variant(settings_->RecursiveScan));
    ExpandAttributes().Add(u"ScanForExts", Variant(settings_->ExtList));
}

TZOLVLibMissScanThread::~TZOLVLibMissScanThread() {
    // The wait belongs here, while the members and overrides that the worker uses still exist.
    StopAndWait();
}

bool TZOLVLibMissScanThread::CanScanFolder(const UnicodeString& folder) {
    return !settings_->Paths->IsExcluded(folder);
}

std::unique_ptr<TVUXStringList> TZOLVLibMissScanThread::CreatePathList() {
    return settings_->Paths->CreatePathList();
}

void TZOLVLibMissScanThread::ProcessFile(const UnicodeString& fileName) {
    if (known_.count(fileName) || !ReadFileInfo(fileName, info_)) return;
    // Synchronize holds the worker until the callback returns, so info_ is not overwritten by the
    // next file while it is being compared.
    TThread::Synchronize(this, [this] {
        if (candidate_) candidate_(info_);
    });
}
