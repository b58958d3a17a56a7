/*
 * Both exported functions loop over a file list and hand each file to one shared helper, which
 * loads it, sets values on every page of the editor and saves once. Writing results passes the
 * measured numbers, while removal passes zeros through the same path. The helper's true or false
 * drives the returned count, and save failures add a line to the optional message list.
 */
#include "tools/tageditor/zATEUtils.h"

#include "runtime/audioinfo/QEK.Editor.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>

#include <cmath>

UnicodeString ATEMessage(Integer number, const UnicodeString& english) {
    const UnicodeString text = LangGetMsg(number);
    return text.empty() ? english : text;
}

namespace {

UnicodeString SaveFailure(const UnicodeString& fileName) {
    return Format(ATEMessage(25, u"Cannot save tags to file \"%s\""), {fileName});
}

// With bpm true only tempo is used and the gain arguments are ignored; otherwise tempo is ignored.
bool WriteValues(const UnicodeString& fileName, bool bpm, float trackGain, float trackPeak, float albumGain,
                 float albumPeak, float tempo, TVUXStringList* messages) {
    TQEKEditor editor;
    if (!editor.LoadFromFile(fileName)) return false;
    for (Integer i = 0; i < editor.GetPageCount(); ++i) {
        TQEKQuickSetMask* page = editor.GetPage(i);
        if (bpm) {
            page->Fields += qsBPM;
            // Clamping comes before the cast so the value fits a SmallInt: 127.9 becomes 127,
            // 40000 becomes 32767 and -3 becomes 0.
            page->SetBPM(SmallInt(std::clamp<float>(std::trunc(tempo), 0, 32767)));
        } else {
            page->Fields += qsTrackGain;
            page->Fields += qsAlbumGain;
            page->Fields += qsTrackPeak;
            page->Fields += qsAlbumPeak;
            page->SetAlbumGain(albumGain);
            page->SetAlbumPeak(albumPeak);
            page->SetTrackGain(trackGain);
            page->SetTrackPeak(trackPeak);
        }
    }
    if (editor.SaveTags()) return true;
    if (messages) messages->Add(SaveFailure(fileName));
    return false;
}

} // namespace

Integer ATEWriteAnalysisResults(const TATEFileAnalyzerFileInfoList& files, TATEFileAnalyzerMode mode,
                                TVUXStringList* messages, const TQEKToolsProgress& progress) {
    Integer written = 0;
    const Integer count = Integer(files.size());
    for (Integer i = 0; i < count; ++i) {
        const TATEFileAnalyzerFileInfo& e = files[std::size_t(i)];
        // The flags are tested first, so a skipped or failed entry is never opened, yet it still
        // reaches the progress call.
        if (!e.Skipped && !e.Failed &&
            WriteValues(e.FileName, mode == ateBPM, e.TrackGain, e.TrackPeak, e.AlbumGain, e.AlbumPeak, e.BPM,
                        messages))
            ++written;
        // Progress gets the zero-based index after the file is handled, so cancelling keeps and
        // counts that file.
        if (progress && !progress(i, count)) break;
    }
    return written;
}

Integer ATERemoveReplayGain(const std::vector<UnicodeString>& files, TVUXStringList* messages,
                            const TQEKToolsProgress& progress) {
    Integer written = 0;
    const Integer count = Integer(files.size());
    for (Integer i = 0; i < count; ++i) {
        if (WriteValues(files[std::size_t(i)], false, 0, 0, 0, 0, 0, messages)) ++written;
        if (progress && !progress(i, count)) break;
    }
    return written;
}
