/*
 * Runs an Xvfb child, learns its display number through a pipe and keeps one xcb connection to it,
 * which carries the screenshots, the synthetic input and the selection queries. The window manager
 * and the compositor are further children on the same display, judged ready by the selection they
 * own and, for the window manager, by a probe window it frames. Reap ends these children and
 * resets their pid fields, so a positive pid doubles as the mark of a running child. The tray host
 * stands apart: it inherits $DISPLAY and its caller holds the pid.
 */
#include "testing/XServer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zolv::testing {

namespace {

xcb_connection_t* C(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    // For "/a:/b" the first round tests /a/tool and moves to 3, the second tests /b/tool and moves
    // to 6, past the size of 5, which ends the loop.
    for (std::size_t at = 0; at <= p.size();) {
        std::size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        const std::string f = p.substr(at, end - at) + "/" + tool;
        if (::access(f.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Starts argv with output to /dev/null, `keepFd` left open, ended when this process dies; with a
// `display`, the program's $DISPLAY names it (this process's own may name another server).
pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1, const std::string& display = {}) {
    // Everything the child needs is made before the fork: it only calls what is safe there.
    std::vector<std::string> env;
    // The inherited DISPLAY is dropped only when a new one is added below, so the child never sees
    // two entries.
    for (char** e = environ; *e; ++e)
        if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    // The pointers are taken once env is complete: a growing vector moves its strings and would
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // With this variable set the child's stderr stays that of the test, which shows why a server
    // or window manager fails to start.
    const bool log = std::getenv("ZOLV_X_TEST_LOG") != nullptr;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent leaves here, also with -1 from a failed fork, which Reap later ignores.
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call; one that died before
    // it shows as a changed parent pid. The signal is tied to the thread that forked, so that
    // thread has to outlive the child.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (!log) ::dup2(null, 2);
    // Without this the child would hold copies of the test's pipes and connections, and their
    // other ends would not see them close. keepFd survives because Xvfb writes its display number
    // there.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) ::close(fd);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Sends sig, collects the child and sets the pid to -1, so a second call does nothing.
void Reap(pid_t* pid, int sig) {
    if (*pid <= 0) return;
    ::kill(*pid, sig);
    int st;
    // Xvfb has been seen to sleep on through a SIGTERM: after a while it is killed, so that the
    // test process never waits for it for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Zero means the child still runs; its pid, or an error, ends the loop.
    while (::waitpid(*pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *pid = -1;
}

} // namespace

XServer* XServer::Shared(std::string* why) {
    static std::unique_ptr<XServer> shared;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failure is remembered too: later callers get the same
        // reason at once rather than another wait of up to 30 seconds.
        tried = true;
        shared = Start(&reason);
        // The tools the tests run (xdotool, xprop, xwininfo) reach this server; a server a
        // test starts of its own leaves $DISPLAY alone, so it cannot point at one that is gone.
        if (shared) ::setenv("DISPLAY", shared->display_.c_str(), 1);
    }
    if (!shared && why) *why = reason;
    return shared.get();
}

std::unique_ptr<XServer> XServer::Start(std::string* why) {
    // The constructor is private, which rules out make_unique. When Open fails the destructor runs
    // on the half-made object; the pids are then -1 and c_ is null, so it has nothing to undo.
    std::unique_ptr<XServer> s(new XServer);
    if (!s->Open(why)) return nullptr;
    return s;
}

bool XServer::Open(std::string* why) {
    if (!OnPath("Xvfb")) {
        *why = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    // Xvfb gets the pipe's write end by number. The parent closes its own copy right after, so a
    // server that dies early shows as end of file and ends the loop below before the deadline.
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                  "tcp", "-noreset"},
                 fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The short poll lets the deadline be checked ten times a second while nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char ch;
        const ssize_t n = ::read(fds[0], &ch, 1);
        if (n <= 0) break;
        // The newline ends the number: the bytes "99\n" give the display ":99".
        if (ch == '\n') break;
        number += ch;
    }
    ::close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb did not report a display";
        Reap(&pid_, SIGKILL);
        return false;
    }
    display_ = ":" + number;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and that
    // object still needs xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        *why = "cannot connect to " + display_;
        if (c) xcb_disconnect(c);
        Reap(&pid_, SIGKILL);
        return false;
    }
    c_ = c;
    // A white root, so pictures over it have a known background.
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t white = s->white_pixel;
    xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXEL, &white);
    // A new background repaints nothing by itself. Width and height 0 reach to the window's edges,
    // so this clears the whole root.
    xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
    // Compositors paint the root from _XROOTPMAP_ID (grey without one): a white tile.
    const xcb_pixmap_t tile = xcb_generate_id(c);
    // One pixel is enough, as a tile repeats. It is not freed like the graphics context, because
    // the property set below names it for as long as the server runs.
    xcb_create_pixmap(c, s->root_depth, tile, s->root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t one{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c, tile, gc, 1, &one);
    xcb_free_gc(c, gc);
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID"), nullptr);
    if (a) {
        // The 13 above is the length of the atom's name, which xcb takes without a terminating
        // zero.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, a->atom, XCB_ATOM_PIXMAP, 32, 1, &tile);
        std::free(a);
    }
    // Makes sure the server has handled all of the above before a test draws or takes a picture.
    Sync();
    return true;
}

// The order matters: stopping the two clients polls selections over the connection, so that is
// closed after them, and the server goes last.
XServer::~XServer() {
    StopCompositor();
    StopWindowManager();
    if (c_) xcb_disconnect(C(c_));
    Reap(&pid_, SIGTERM);
}

// Resetting all three pids lets the later destructor skip its stop steps, which would otherwise
// question a server that is gone. The connection object stays for the destructor to free.
void XServer::Kill() {
    Reap(&cm_, SIGKILL);
    Reap(&wm_, SIGKILL);
    Reap(&pid_, SIGKILL);
}

bool XServer::SelectionOwned(const std::string& name) {
    auto* a = xcb_intern_atom_reply(
        C(c_), xcb_intern_atom(C(c_), 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    // No reply means the connection is broken. This counts as not owned, so a wait for a selection
    // to be released ends at once when the server has died.
    if (!a) return false;
    auto* o = xcb_get_selection_owner_reply(C(c_), xcb_get_selection_owner(C(c_), a->atom), nullptr);
    const bool owned = o && o->owner != XCB_NONE;
    std::free(a);
    std::free(o);
    return owned;
}

bool XServer::StartWindowManager(std::string* why) {
    if (wm_ > 0) return true;
    if (!OnPath("openbox")) {
        *why = "openbox is not installed";
        return false;
    }
    // Ready is when it frames a window mapped now: owning the screen comes early in its start, and
    // windows mapped before its event loop runs stay unmanaged. A probe is mapped until one is
    // framed; a start that never frames one is tried again.
    xcb_connection_t* c = C(c_);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // One attempt may take 15 seconds for the selection and then ten probes of one second each.
    for (int attempt = 0; attempt < 3; ++attempt) {
        wm_ = Spawn({"openbox", "--sm-disable"}, -1, display_);
        if (!WaitUntil([&] { return SelectionOwned("WM_S0"); })) {
            Reap(&wm_, SIGKILL);
            continue;
        }
        bool framed = false;
        for (int probes = 0; probes < 10 && !framed; ++probes) {
            // Each probe is a new window, since one mapped too early would stay unmanaged however
            // long it is watched.
            const xcb_window_t probe = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, s->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(c, probe);
            framed = WaitUntil(
                [&] {
                    auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
                    // Framing means reparenting: the probe's parent is then the manager's frame
                    // and no longer the root.
                    const bool inFrame = t && t->parent != s->root;
                    std::free(t);
                    return inFrame;
                },
                1000);
            xcb_destroy_window(c, probe);
            Sync();
        }
        if (framed) return true;
        Reap(&wm_, SIGKILL);
        // The dead manager's selection lasts until the server notices its closed connection;
        // without this wait the next attempt could take the old owner for the new one.
        WaitUntil([&] { return !SelectionOwned("WM_S0"); });
    }
    *why = "openbox frames no window";
    return false;
}

void XServer::StopWindowManager() {
    if (wm_ <= 0) return;
    Reap(&wm_, SIGTERM);
    // Waiting for the release keeps a later StartWindowManager from seeing the old owner and going
    // on too early.
    if (c_) WaitUntil([&] { return !SelectionOwned("WM_S0"); });
}

bool XServer::StartCompositor(std::string* why) {
    if (cm_ > 0) return true;
    if (!OnPath("xcompmgr")) {
        *why = "xcompmgr is not installed";
        return false;
    }
    cm_ = Spawn({"xcompmgr"}, -1, display_);
    // Owning this selection is the whole test of readiness here; there is no probe as for the
    // window manager.
    if (!WaitUntil([&] { return SelectionOwned("_NET_WM_CM_S0"); })) {
        *why = "xcompmgr did not take the screen";
        Reap(&cm_, SIGKILL);
        return false;
    }
    return true;
}

void XServer::StopCompositor() {
    if (cm_ <= 0) return;
    Reap(&cm_, SIGTERM);
    if (c_) WaitUntil([&] { return !SelectionOwned("_NET_WM_CM_S0"); });
}

std::uint32_t XServer::Pixel(int x, int y) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C(c_))).data;
    auto* r = xcb_get_image_reply(
        C(c_),
        xcb_get_image(C(c_), XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
        nullptr);
    std::uint32_t v = 0;
    if (r && xcb_get_image_data_length(r) >= 4) std::memcpy(&v, xcb_get_image_data(r), 4);
    std::free(r);
    // The mask drops the unused top byte. A failed request gives 0, which cannot be told from a
    // black pixel.
    return v & 0xFFFFFF;
}

std::vector<std::uint32_t> XServer::Pixels(int x, int y, int width, int height) {
    std::vector<std::uint32_t> out;
    if (width <= 0 || height <= 0) return out;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C(c_))).data;
    auto* r =
        xcb_get_image_reply(C(c_),
                            xcb_get_image(C(c_), XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, std::int16_t(x),
                                          std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u),
                            nullptr);
    // The server's 24-bit depth comes as 32 bits a pixel, rows unpadded.
    const std::size_t n = std::size_t(width) * height;
    // A 10x2 rectangle is 20 pixels and needs 80 bytes; a shorter or missing reply leaves the
    // result empty rather than partly filled.
    if (r && std::size_t(xcb_get_image_data_length(r)) >= n * 4) {
        out.resize(n);
        std::memcpy(out.data(), xcb_get_image_data(r), n * 4);
        for (std::uint32_t& v : out)
            v &= 0xFFFFFF;
    }
    std::free(r);
    return out;
}

// The condition is tested before the clock, so it is tried at least once even with a timeout of 0,
// and once more after the last sleep.
bool XServer::WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (pump) pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void XServer::MovePointer(int x, int y) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C(c_))).data;
    // Detail 0 makes the coordinates absolute, counted from the root window's corner; 1 would make
    // them relative.
    xcb_test_fake_input(C(c_), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, std::int16_t(x),
                        std::int16_t(y), 0);
    Sync();
}

void XServer::Button(int button, bool down) {
    xcb_test_fake_input(C(c_), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The server has taken the event on return, but the programs that receive it may not have
    // reacted yet, so tests still have to poll for the effect.
    Sync();
}

void XServer::Key(int keycode, bool down) {
    xcb_test_fake_input(C(c_), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
}

void XServer::Click(int button) {
    Button(button, true);
    Button(button, false);
}

void XServer::Sync() {
    // The focus itself does not matter. The server handles one connection's requests in order, so
    // this reply proves that the earlier ones were handled.
    std::free(xcb_get_input_focus_reply(C(c_), xcb_get_input_focus(C(c_)), nullptr));
}

pid_t StartTrayer() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/trayer", "trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                "--width", "120", "--heighttype", "pixel", "--height", "32", nullptr);
        ::_exit(127);
    }
    // -1 comes from a failed fork only. When the program cannot be executed the caller still gets
    // a pid, whose process ends with 127. No death signal is set here, so the caller has to call
    // StopTrayer.
    return pid;
}

void StopTrayer(pid_t pid) {
    // The guard matters beyond a failed start: kill with -1 would signal every process this user
    // may signal, and with 0 the whole process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

} // namespace zolv::testing
