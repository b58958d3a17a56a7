/*
 * Shows a file dialog through the desktop portal or a zenity child process and brings either
 * answer into the same result and outcome. RunFileDialog clears the result, disables the owner and
 * chooses the backend. RunPortal and RunZenity each translate the request, wait through
 * WaitPumping so that messages keep moving, and convert the chosen UTF-8 paths to UTF-16.
 */
#include "platform/shell/FileDialog.h"

#include "platform/dbus/FileChooser.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"

#include <sys/mman.h>
#include <unistd.h>

namespace shell {

namespace filedialog {

// More than any selection needs; the rest of a runaway output is dropped.
constexpr std::size_t kMaxOutput = std::size_t(16) << 20;

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// Waits for `h` while handling the thread's messages; false when the pump gave up.
bool WaitPumping(HANDLE h, const std::function<bool()>& pump) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &h, 0, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        // A caller's pump replaces the loop below entirely, WM_QUIT included; its false return is
        // then what ends the wait early.
        if (pump) {
            if (!pump()) return false;
            continue;
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(int(m.wParam)); // the outer loop still has to see it
                return false;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

// Disables the owner for the dialog's life and gives it back only when it was enabled.
class OwnerDisabled {
public:
    explicit OwnerDisabled(HWND owner) : owner_(owner && IsWindowEnabled(owner) ? owner : nullptr) {
        if (owner_) EnableWindow(owner_, 0);
    }
    ~OwnerDisabled() {
        if (owner_) EnableWindow(owner_, 1);
    }
    // A copy would enable the owner when the first of the two is destroyed, while the dialog may
    // still be open.
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    // Null when there is nothing to undo: no owner, or one that was already disabled.
    HWND owner_;
};

// The zenity arguments carry no selected index, so being first stands in for it. The others keep
// their order: A, B, C with index 2 becomes C, A, B. An index of 0, -1 or past the end changes
// nothing.
std::vector<FileDialogFilter> SelectedFirst(const FileDialogRequest& r) {
    std::vector<FileDialogFilter> out = r.filters;
    if (r.filterIndex > 0 && r.filterIndex < int(out.size())) {
        // This has to be a copy, since the erase shifts or destroys the element a reference would
        // name.
        auto chosen = out[r.filterIndex];
        out.erase(out.begin() + r.filterIndex);
        out.insert(out.begin(), chosen);
    }
    return out;
}

// With folder "/home/a" and no file name this gives "/home/a/". The trailing slash makes zenity
// open that folder instead of preselecting "a" inside "/home".
UnicodeString StartName(const FileDialogRequest& r) {
    if (r.folder.empty()) return r.fileName;
    UnicodeString name = r.folder;
    if (name.back() != u'/') name += u"/";
    return name + r.fileName;
}

FileDialogOutcome RunZenity(const FileDialogRequest& request, FileDialogResult& result,
                            const std::function<bool()>& pump) {
    // The output goes to a memory file because nobody reads it until the child has exited. A pipe
    // could fill up, block the child and keep the wait from ending.
    const int out = ::memfd_create("zolv-file-dialog", MFD_CLOEXEC);
    if (out < 0) return FileDialogOutcome::Failed;
    win::ProcessStartInfo info;
    info.commandLine = win::JoinCommandLine(ZenityArguments(request));
    info.stdoutFd = out;
    auto process = win::Process::Start(info);
    if (!process) {
        ::close(out);
        return FileDialogOutcome::Failed;
    }
    // The handle serves the wait alone and is closed right after it; process is still needed for
    // Terminate and ExitCode.
    HANDLE h = AddHandle(process);
    const bool ended = WaitPumping(h, pump);
    CloseHandle(h);
    if (!ended) {
        // The dialog would otherwise stay on screen after the caller gave up. Whatever it has
        // written is dropped.
        process->Terminate(1);
        ::close(out);
        return FileDialogOutcome::Cancelled;
    }
    const DWORD code = process->ExitCode();
    // The child's writes moved the offset of the shared open file, so it is rewound before
    // reading.
    std::string text;
    ::lseek(out, 0, SEEK_SET);
    char buf[8192];
    // The size is tested before each append, so text can pass kMaxOutput by less than one buffer.
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0 && text.size() < kMaxOutput;)
        text.append(buf, std::size_t(n));
    ::close(out);
    // 1 is Cancel or the window closed; anything else but 0 is a failure to show.
    if (code == 1) return FileDialogOutcome::Cancelled;
    if (code != 0) return FileDialogOutcome::Failed;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::size_t at = 0;
    // For "a\nb" the first pass takes 0 to 1 and moves to 2; the second finds no newline, takes
    // the rest up to 3 and moves to 4, which ends the loop. Empty pieces are skipped.
    while (at <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) result.files.push_back(rtl::Utf8ToUtf16(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    if (!request.multiSelect && result.files.size() > 1) result.files.resize(1);
    // A successful exit that names no file counts as a cancel. The filter index keeps its -1, as
    // zenity's output is read for paths alone.
    return result.files.empty() ? FileDialogOutcome::Cancelled : FileDialogOutcome::Chosen;
}

// Sets unavailable on every return, so the caller can tell a portal that could not be asked from a
// dialog that ended without a choice. The latter is reported as Cancelled.
FileDialogOutcome RunPortal(const FileDialogRequest& request, FileDialogResult& result,
                            const std::function<bool()>& pump, bool& unavailable) {
    desktopbus::FileChooserRequest r;
    r.save = request.save;
    r.multiple = request.multiSelect;
    r.directory = request.directory;
    r.title = Utf8(request.title);
    for (const auto& f : request.filters) {
        desktopbus::FileChooserFilter g;
        g.name = Utf8(f.name);
        for (const auto& p : f.patterns)
            g.patterns.push_back(Utf8(p));
        r.filters.push_back(std::move(g));
    }
    // Without filters there is no current one, so -1; otherwise a negative index means the first,
    // so -1 becomes 0 and 2 stays 2.
    r.currentFilter = request.filters.empty() ? -1 : std::max(0, request.filterIndex);
    r.currentFolder = Utf8(request.folder);
    r.currentName = Utf8(request.fileName);
    desktopbus::FileChooserResult got;
    // The chooser gets WaitPumping as its way to wait, so the caller's pump works as it does for
    // zenity.
    const auto outcome =
        desktopbus::RunFileChooser(r, got, [&](HANDLE done) { return WaitPumping(done, pump); });
    unavailable = outcome == desktopbus::FileChooserOutcome::Unavailable;
    if (outcome != desktopbus::FileChooserOutcome::Chosen)
        return unavailable ? FileDialogOutcome::Failed : FileDialogOutcome::Cancelled;
    for (const auto& p : got.paths)
        result.files.push_back(rtl::Utf8ToUtf16(p));
    if (request.save && result.files.size() > 1) result.files.resize(1);
    result.filterIndex = got.filter;
    return result.files.empty() ? FileDialogOutcome::Cancelled : FileDialogOutcome::Chosen;
}

} // namespace filedialog

std::vector<UnicodeString> ZenityArguments(const FileDialogRequest& r) {
    std::vector<UnicodeString> a{u"zenity", u"--file-selection", u"--modal"};
    if (!r.title.empty()) a.push_back(u"--title=" + r.title);
    // The modes exclude each other in this order: a request with both save and multiSelect set
    // yields --save without --multiple.
    if (r.save) {
        a.push_back(u"--save");
        if (r.overwritePrompt) a.push_back(u"--confirm-overwrite");
    } else if (r.directory) {
        a.push_back(u"--directory");
    } else if (r.multiSelect) {
        a.push_back(u"--multiple");
        // RunZenity splits the output at newlines. zenity's default separator, '|', is more likely
        // to occur in a file name.
        a.push_back(u"--separator=\n");
    }
    if (const UnicodeString start = filedialog::StartName(r); !start.empty())
        a.push_back(u"--filename=" + start);
    for (const auto& f : filedialog::SelectedFirst(r)) {
        if (f.patterns.empty()) continue;
        // zenity splits the name off at the first '|' and the patterns at spaces.
        UnicodeString name = f.name;
        for (auto& c : name)
            if (c == u'|') c = u'/';
        // A filter "Music" with *.mp3 and *.ogg becomes "--file-filter=Music | *.mp3 *.ogg".
        UnicodeString arg = u"--file-filter=" + name + u" |";
        for (const auto& p : f.patterns)
            if (!p.empty()) arg += u" " + p;
        a.push_back(arg);
    }
    return a;
}

FileDialogOutcome RunFileDialog(const FileDialogRequest& request, FileDialogResult& result,
                                const std::function<bool()>& pump) {
    result = {};
    // One guard spans both attempts, so the owner stays disabled between a missing portal and
    // zenity.
    filedialog::OwnerDisabled disabled(request.owner);
    if (request.backend != FileDialogBackend::Zenity) {
        bool unavailable = false;
        const auto outcome = filedialog::RunPortal(request, result, pump, unavailable);
        // A cancelled portal dialog is final and must not bring up a second one. Only an
        // unavailable portal leads on to zenity, and not when the request names Portal, which then
        // gets Failed.
        if (!unavailable || request.backend == FileDialogBackend::Portal) return outcome;
    }
    return filedialog::RunZenity(request, result, pump);
}

} // namespace shell
