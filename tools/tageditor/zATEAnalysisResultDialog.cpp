/*
 * Shows analysis results in a modal dialog and reports whether the user confirmed them.
 * ATEShowAnalysisResults creates the dialog, has Fill load the rows, and frees it once the modal
 * loop ends. Fill also records one flag per row in skipped_, which GetRowBackground reads back by
 * row index to choose the tint. Nothing is written to the files here; the caller acts on the
 * returned bool.
 */
#include "tools/tageditor/zATEAnalysisResultDialog.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "tools/tageditor/zATEUtils.h"

ZOLV_CLASS_IMPL(TZOLVATEAnalysisResultPreview)

TZOLVATEAnalysisResultPreview::TZOLVATEAnalysisResultPreview(TComponent* owner)
    : TQEKToolDialog(owner, u"ATEAnalysisResultPreview", 640, 400) {
    SetCaption(ATEMessage(23, u"Analysis results"));
    lvResults = AddControl<TVUXListView>(this, u"lvResults", TRect(8, 8, 632, 356));
    lvResults->OnGetItemBackground =
        TVUXListViewGetItemBackgroundEvent(this, &TZOLVATEAnalysisResultPreview::GetRowBackground);
    btnOK->SetCaption(LangGet(u"ATEForm", u"B5", u"Save"));
    btnCancel->SetCaption(QEKToolsCancelCaption());
}

void TZOLVATEAnalysisResultPreview::Fill(const TATEFileAnalyzerFileInfoList& files,
                                         TATEFileAnalyzerMode mode) {
    lvResults->BeginUpdate();
    lvResults->Clear();
    lvResults->AddColumn(LangGet(u"ATEForm.lvTable", u"c[2]", u"FileName"), 260);
    // The captions must keep the order in which the row loop pushes its texts: one value for
    // ateBPM, four for any other mode, after the file name.
    const std::vector<UnicodeString> columns =
        mode == ateBPM ? std::vector<UnicodeString>{u"BPM"}
                       : std::vector<UnicodeString>{u"Track Gain (dB)", u"Track Peak", u"Album Gain (dB)",
                                                    u"Album Peak"};
    for (const UnicodeString& caption : columns)
        lvResults->AddColumn(caption, 85)->SetTextAlign(taRightJustify);
    skipped_.clear();
    for (const TATEFileAnalyzerFileInfo& e : files) {
        if (e.Failed) continue;
        std::vector<UnicodeString> texts{WideExtractFileName(e.FileName)};
        if (mode == ateBPM) {
            texts.push_back(FormatFloat(u"0.0", e.BPM));
        } else {
            texts.push_back(ReplayGainTrackGainToStringW(e.TrackGain));
            texts.push_back(ReplayGainTrackPeakToStringW(e.TrackPeak));
            texts.push_back(ReplayGainTrackGainToStringW(e.AlbumGain));
            texts.push_back(ReplayGainTrackPeakToStringW(e.AlbumPeak));
        }
        lvResults->Add(texts);
        // Pushed together with the row, so skipped_ is indexed by row and not by position in
        // files. With A analysed, B failed and C skipped, the flags are {false, true} and row 1,
        // C, is tinted.
        skipped_.push_back(e.Skipped);
    }
    lvResults->EndUpdate();
}

void TZOLVATEAnalysisResultPreview::GetRowBackground(TObject*, Integer index, TColor& color) {
    // Out-of-range indexes and rows not skipped leave color as the list view passed it in.
    if (index >= 0 && index < Integer(skipped_.size()) && skipped_[std::size_t(index)])
        color = SkippedRowColor;
}

bool ATEShowAnalysisResults(TComponent* owner, const TATEFileAnalyzerFileInfoList& files,
                            TATEFileAnalyzerMode mode) {
    auto* dialog = rtl::New<TZOLVATEAnalysisResultPreview>(owner);
    dialog->Fill(files, mode);
    const bool ok = dialog->ShowModal() == mrOk;
    rtl::Free(dialog);
    return ok;
}
