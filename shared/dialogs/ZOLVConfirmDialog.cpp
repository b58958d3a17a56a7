/*
 * Asks what to do when a file to be written already exists. ReplaceConfirmation builds a form for
 * one question, fills its two labels from ConfirmDialogDescribeFile and runs it modally. An answer
 * comes either from a button's modal result or from Dispatch, which takes Enter and Escape before
 * the focused control can, and both end the same ShowModal call. Nothing is remembered between
 * calls.
 */
#include "shared/dialogs/ZOLVConfirmDialog.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.FileManager.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

ZOLV_CLASS_IMPL(TZOLVConfirmDialogForm)

namespace {
UnicodeString ConfirmDialogWriteTime(const std::string& path) {
    struct stat st {};
    // A file that can't be read gives an empty time, so the description's last line ends after the
    // message.
    if (::stat(path.c_str(), &st) != 0) return UnicodeString();
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    char text[80]; // room for any six ints, whatever the file's time
    // tm_year counts from 1900 and tm_mon from 0, so 124, 2, 5 is written as 2024.03.05; the zero
    // padding keeps both files' times aligned.
    std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return rtl::Utf8ToUtf16(text);
}

Int64 ConfirmDialogFileSize(const std::string& path) {
    struct stat st {};
    // 0 stands for an empty file as well as for one that can't be read.
    return ::stat(path.c_str(), &st) == 0 ? Int64(st.st_size) : 0;
}
} // namespace

UnicodeString ConfirmDialogDescribeFile(const UnicodeString& fileName) {
    const std::string path = rtl::Utf16ToUtf8(fileName);
    Int64 size = ConfirmDialogFileSize(path);
    // The size alone is ready first; it stays if there is no file manager or the file's
    // information can't be read.
    UnicodeString details = SizeFormat(size, true);
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (manager) {
        TNUQFileInfo info;
        if (manager->FileGetInfo(fileName, &info, AllFileGetInfoOptions())) {
            const TNUQStreamInfo& s = info.StreamInfo();
            // The reader's size replaces the one on disk only when positive, so an unfilled 0 does
            // not hide the real size.
            if (info.GetFileSize() > 0) size = info.GetFileSize();
            details = SizeFormat(size, true) + u", " + IntToStr(Int64(s.SampleRate)) + u" Hz, " +
                      IntToStr(Int64(s.Bitrate)) + u" kbps, " + ChannelsToString(s.Channels);
        }
    }
    return fileName + u"\r\n" + details + u"\r\n" + LangGetMsg(65) + u" " + ConfirmDialogWriteTime(path);
}

TZOLVConfirmDialogForm::TZOLVConfirmDialogForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"ConfirmDialog");
    SetCaption(u"Confirm replace");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(560, 236);
    auto group = [this](const char16_t* name, const char16_t* caption, int left, TVUXLabel*& label) {
        auto* box = rtl::New<TVUXGroupBox>(this);
        box->SetName(name);
        box->SetParent(this);
        // Two boxes of 268 at 8 and 284 leave a gap of 8 between them and a margin of 8 in the
        // width of 560.
        box->SetBoundsRect(TRect(left, 8, left + 268, 184));
        box->SetCaption(caption);
        label = rtl::New<TVUXLabel>(box);
        // Skipping the first two letters turns gbFile1 into lbFile1.
        label->SetName(UnicodeString(u"lb") + (name + 2));
        label->SetParent(box);
        label->SetAutoSize(false);
        label->Style()->SetWordWrap(true);
        label->SetBoundsRect(TRect(8, 22, 260, 168));
        label->SetCaption(UnicodeString());
        return box;
    };
    gbFile1 = group(u"gbFile1", u"Existing file", 8, lbFile1);
    gbFile2 = group(u"gbFile2", u"New file", 284, lbFile2);
    // One row for each button: the member that receives it, its component name, its caption and
    // the answer it gives.
    struct ButtonSpec {
        TVUXButton** field;
        const char16_t* name;
        const char16_t* caption;
        TModalResult result;
    } const specs[] = {{&B1, u"B1", u"Replace", mrYes},  {&B2, u"B2", u"Replace all", mrYesToAll},
                       {&B3, u"B3", u"Skip", mrNo},      {&B4, u"B4", u"Skip all", mrNoToAll},
                       {&B5, u"B5", u"Keep both", mrOk}, {&B6, u"B6", u"Cancel", mrCancel}};
    int left = 8;
    for (const ButtonSpec& s : specs) {
        auto* b = rtl::New<TVUXButton>(this);
        b->SetName(s.name);
        b->SetParent(this);
        b->SetBoundsRect(TRect(left, 196, left + 84, 226));
        b->SetCaption(s.caption);
        b->SetModalResult(s.result);
        *s.field = b;
        // Buttons of 84 with gaps of 8: the sixth runs from 468 to 552, level with the right edge
        // of the second box.
        left += 92;
    }
    B1->SetDefault(true);
}

void TZOLVConfirmDialogForm::Dispatch(TMessage& message) {
    // Enter is Yes and Escape is No, whichever button has the focus.
    if (message.Msg == CM_DIALOGKEY && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0 &&
        GetKeyState(VK_SHIFT) >= 0 && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
        // Setting the modal result is what ends ShowModal. A result of 1 marks the key as handled,
        // so a focused Skip button, say, does not get Enter as its own click. With Ctrl, Alt or
        // Shift held, the keys take the inherited path.
        SetModalResult(message.WParam == VK_RETURN ? mrYes : mrNo);
        message.Result = 1;
        return;
    }
    TVUXLocalizableForm::Dispatch(message);
}

TModalResult ReplaceConfirmation(const UnicodeString& existingFile, const UnicodeString& newFile) {
    auto* form = rtl::New<TZOLVConfirmDialogForm>(static_cast<TComponent*>(nullptr));
    // The form has no owner, so the holder frees it on every way out, exceptions included.
    std::unique_ptr<TZOLVConfirmDialogForm> holder(form);
    // Both labels must be filled before ShowModal, which returns only once the question is
    // answered.
    form->lbFile1->SetCaption(ConfirmDialogDescribeFile(existingFile));
    form->lbFile2->SetCaption(ConfirmDialogDescribeFile(newFile));
    MessageBeep(MB_ICONQUESTION);
    const TModalResult result = form->ShowModal();
    // The close button leaves mrCancel; anything but the six answers stops too.
    switch (result) {
    // The "all" answers go back as they are; applying them to later files is up to the caller.
    case mrYes:
    case mrYesToAll:
    case mrNo:
    case mrNoToAll:
    case mrOk:
        return result;
    default:
        return mrCancel;
    }
}
