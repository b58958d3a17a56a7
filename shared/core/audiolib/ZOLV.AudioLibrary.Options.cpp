/*
 * Shows and edits the audio library's settings in the options dialog. The constructor builds the
 * controls, LoadConfig and SaveConfig move the folder between the edit field and the
 * configuration, and UpdateInfo reads the database name and file count from the open session. The
 * folder is only a setting for the next start, so editing it does not touch the session in use.
 * Without a session the page still works and shows that there is no database.
 */
#include "shared/core/audiolib/ZOLV.AudioLibrary.Options.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

ZOLV_CLASS_IMPL(TZOLVAudioLibraryOptionsFrame)

namespace {

// The page's texts that are no component captions, from its language section.
UnicodeString AudioLibraryText(const char16_t* key, const char16_t* fallback) {
    return LangGet(u"OptionsFrameAudioLibrary", key, fallback);
}

template <class T>
T* AudioLibraryControl(TZOLVAudioLibraryOptionsFrame* page, const char16_t* name, Integer left, Integer top,
                       Integer width, Integer height) {
    // Turns a size into edges: 12, 32 with 450 x 22 becomes the rectangle 12, 32, 462, 54.
    return vuxNewControl<T>(page, page, name, TRect(left, top, left + width, top + height));
}

} // namespace

TZOLVAudioLibraryOptionsFrame::TZOLVAudioLibraryOptionsFrame(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFrameAudioLibrary");
    SetCaption(u"Audio library");
    SetClientWidth(474);
    SetClientHeight(417);
    L1 = AudioLibraryControl<TVUXLabel>(this, u"L1", 12, 12, 450, 16);
    L1->SetCaption(u"Database folder (empty: the profile's folder; used from the next start):");
    edFolder = AudioLibraryControl<TVUXEdit>(this, u"edFolder", 12, 32, 450, 22);
    edFolder->OnChange = TNotifyEvent(this, &TZOLVAudioLibraryOptionsFrame::FolderChange);
    L2 = AudioLibraryControl<TVUXLabel>(this, u"L2", 12, 68, 450, 16);
    L2->SetCaption(u"Database in use:");
    lbFile = AudioLibraryControl<TVUXLabel>(this, u"lbFile", 12, 88, 450, 16);
    lbCount = AudioLibraryControl<TVUXLabel>(this, u"lbCount", 12, 108, 450, 16);
    btnClear = AudioLibraryControl<TVUXButton>(this, u"btnClear", 12, 136, 160, 25);
    btnClear->SetCaption(u"Clear statistics");
    btnClear->OnClick = TNotifyEvent(this, &TZOLVAudioLibraryOptionsFrame::btnClearClick);
}

void TZOLVAudioLibraryOptionsFrame::LoadConfig() {
    edFolder->SetText(
        GlobalConfig()->ReadString(AudioLibrarySection, AudioLibraryFolderKey, UnicodeString()));
    UpdateInfo();
}

void TZOLVAudioLibraryOptionsFrame::SaveConfig() {
    GlobalConfig()->WriteString(AudioLibrarySection, AudioLibraryFolderKey, edFolder->Text(),
                                UnicodeString());
}

void TZOLVAudioLibraryOptionsFrame::LangChange() {
    // The inherited call goes first; UpdateInfo then fills in the texts that depend on both the
    // session and the new language.
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    UpdateInfo();
}

void TZOLVAudioLibraryOptionsFrame::UpdateInfo() {
    TZOLVAudioLibrarySession* session = AudioLibrarySession();
    std::shared_ptr<TZOLVAudioLibrary> library = session ? session->Library() : nullptr;
    lbFile->SetCaption(library ? session->DataBaseFileName() : AudioLibraryText(u"NoDataBase", u"(none)"));
    UnicodeString count = AudioLibraryText(u"Count", u"Files in the library: %s");
    const std::size_t at = count.find(u"%s");
    // A translation without "%s" is shown as it stands; with 120 files the fallback text becomes
    // "Files in the library: 120".
    if (at != UnicodeString::npos) count.replace(at, 2, IntToStr(library ? library->FileCount() : 0));
    lbCount->SetCaption(count);
    btnClear->SetEnabled(library != nullptr);
}

void TZOLVAudioLibraryOptionsFrame::btnClearClick(TObject*) {
    TZOLVAudioLibrarySession* session = AudioLibrarySession();
    // This reference keeps the library alive while the question is open, even when the session
    // closes meanwhile.
    std::shared_ptr<TZOLVAudioLibrary> library = session ? session->Library() : nullptr;
    if (!library) return;
    const UnicodeString text = AudioLibraryText(
        u"ClearQuery", u"Clear the play counts and play times of all files? Rating marks stay.");
    // Cancel is the default button, so a hasty Enter clears nothing.
    if (ShowMessage(text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK) return;
    library->DropStatistics();
    UpdateInfo();
}
