// The player program as a user runs it, beside audacious (its GTK interface) and qmmp (its skinned
// one), measured the same way in one run: a private Xvfb with openbox, and for each player a
// sandbox of its own (home, configuration, runtime folder, D-Bus session) with a PulseAudio server
// of its own playing to a null sink. Each player and its sound server run on one fixed core; the
// players take turns run by run (interleaved), and each figure is the median of the runs.
//
// Rows (one benchmark each, so --benchmark_filter picks rows):
//   Playing     CPU of the player while it plays a 3-minute FLAC with its windows visible, and of
//               its sound server meanwhile (PulseAudio's work for the stream);
//   PlayingEq   the same with the equalizer on (flat);
//   Start       spawn until the first window of the process is mapped;
//   Rss         resident memory 5 s after the spawn, empty playlist;
//   Idle        CPU with nothing playing, empty playlist, over ZOLV_BENCH_IDLE_S (60) seconds;
//   M3U10k/50k  spawn with a 10,000 (50,000) entry M3U of tagged files until the CPU has been
//               quiet for 1 s (the time of its last CPU tick), and the resident memory then
//               (qmmp only for 10,000: it needs minutes for more);
//   Exit        the main window closed (as its title bar's button does, through the window
//               manager) while playing, until the process has ended.
// At the end the table: median per player, and ours over audacious'.
//
// Environment: ZOLV_BENCH_ROUNDS (5), ZOLV_BENCH_CORE (the last CPU), ZOLV_BENCH_PLAY_S (20),
// ZOLV_BENCH_IDLE_S (60). The load average at the start and the end of each row is printed, since
// the machine may be shared. Ours is the ZOLV3 of the same build's program folder (build the
// release preset for figures that mean something).

#include "bench/common/PeerProcess.h"
#include "bench/corpus/TagCorpus.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zolvbench::OnCore;
using zolvbench::Process;
using zolvbench::Sandbox;

namespace {

using UChar = unsigned char;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

int Rounds() {
    return std::max(1, EnvInt("ZOLV_BENCH_ROUNDS", 5));
}

int Core() {
    return EnvInt("ZOLV_BENCH_CORE", int(::sysconf(_SC_NPROCESSORS_ONLN)) - 1);
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// ---- Settings files the players read -------------------------------------------------------

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-16 LE with byte order mark (as ours writes its settings) to UTF-8 and back; other files
// are taken as UTF-8.
std::string FromUtf16(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned c = unsigned(UChar(bytes[i])) | unsigned(UChar(bytes[i + 1])) << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned d = unsigned(UChar(bytes[i + 2])) | unsigned(UChar(bytes[i + 3])) << 8;
            c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ToUtf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    auto put = [&](unsigned u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        const UChar b = UChar(text[i]);
        unsigned c = b;
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (more) c = b & (0x3F >> more);
        ++i;
        for (; more > 0 && i < text.size(); --more, ++i)
            c = c << 6 | (UChar(text[i]) & 0x3F);
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Sets `key` of `[section]` in an INI file (made when missing), keeping the rest and the file's
// encoding.
void SetIniValue(const fs::path& file, const std::string& section, const std::string& key,
                 const std::string& value) {
    const std::string bytes = ReadBytes(file);
    const bool wide = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    std::istringstream in(wide ? FromUtf16(bytes) : bytes);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    const std::string header = "[" + section + "]";
    auto at = std::find(lines.begin(), lines.end(), header);
    if (at == lines.end()) {
        lines.push_back(header);
        lines.push_back(key + "=" + value);
    } else {
        auto end =
            std::find_if(at + 1, lines.end(), [](const std::string& l) { return !l.empty() && l[0] == '['; });
        auto found =
            std::find_if(at + 1, end, [&](const std::string& l) { return l.rfind(key + "=", 0) == 0; });
        if (found != end)
            *found = key + "=" + value;
        else
            lines.insert(at + 1, key + "=" + value);
    }
    std::string text;
    for (const std::string& l : lines)
        text += l + (wide ? "\r\n" : "\n");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << (wide ? ToUtf16(text) : text);
}

// ---- The players ----------------------------------------------------------------------------

struct Player {
    std::string name;
    std::vector<std::string> argv;
    std::string mainClass; // WM_CLASS class of the main window
    // Writes the equalizer's on/off into the player's settings in the sandbox.
    std::function<void(const Sandbox&, bool)> equalizer;
    // The arguments that add a list without playing it, and the settings that takes.
    std::vector<std::string> enqueue;
    std::function<void(const Sandbox&)> enqueueSettings;
};

fs::path OurIni(const Sandbox& box) {
    return box.Root() / "config" / "ZOLV3" / "ZOLV3.ini";
}

const std::vector<Player>& Players() {
    static const std::vector<Player> players = {
        {"ZOLV3",
         {std::string(ZOLV_DIST_DIR) + "/ZOLV3"},
         "TZOLVMainForm",
         [](const Sandbox& box, bool on) {
             SetIniValue(OurIni(box), "ZOLVSoundOut", "FFTEqualizerActive", on ? "1" : "0");
         },
         {},
         [](const Sandbox& box) {
             SetIniValue(OurIni(box), "Playlist.Manager", "AutoPlayAfterImport", "0");
         }},
        {"audacious",
         {"/usr/bin/audacious", "--gtk"},
         "Audacious",
         [](const Sandbox& box, bool on) {
             SetIniValue(box.Root() / "config" / "audacious" / "config", "audacious", "equalizer_active",
                         on ? "TRUE" : "FALSE");
         },
         {"-e"},
         [](const Sandbox&) {}},
        {"qmmp",
         {"/usr/bin/qmmp"},
         "Qmmp",
         [](const Sandbox& box, bool on) {
             SetIniValue(box.Root() / "home" / ".qmmp" / "qmmprc", "Equalizer_10", "enabled",
                         on ? "true" : "false");
         },
         {"-e"},
         [](const Sandbox&) {}},
    };
    return players;
}

bool Installed(const Player& p) {
    return ::access(p.argv[0].c_str(), X_OK) == 0;
}

// ---- X: the process's windows ---------------------------------------------------------------

class X {
public:
    X() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        pid_ = Atom("_NET_WM_PID");
        transient_ = Atom("WM_TRANSIENT_FOR");
        close_ = Atom("_NET_CLOSE_WINDOW");
    }
    ~X() {
        if (c_) xcb_disconnect(c_);
    }
    bool Ok() const { return c_ && !xcb_connection_has_error(c_) && root_; }

    // The mapped client windows of the process (below the window manager's frames) with their
    // WM_CLASS class and whether they are transient for another.
    struct Window {
        xcb_window_t id;
        std::string cls;
        bool transient;
    };
    std::vector<Window> Visible(pid_t pid) {
        std::vector<Window> out;
        Walk(root_, 0, pid, out);
        return out;
    }

    // The main window: not transient, of the class when one has it, else the first.
    xcb_window_t Main(pid_t pid, const std::string& cls) {
        xcb_window_t any = 0;
        for (const Window& w : Visible(pid)) {
            if (w.transient) continue;
            if (w.cls == cls) return w.id;
            if (!any) any = w.id;
        }
        return any;
    }

    // Asks the window manager to close the window, as its close button does.
    void Close(xcb_window_t w) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = close_;
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = 2; // a pager or a tool asks
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    xcb_atom_t Atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    void Walk(xcb_window_t parent, int depth, pid_t pid, std::vector<Window>& out) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree) return;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        std::vector<xcb_window_t> children(kids, kids + n);
        std::free(tree);
        for (xcb_window_t w : children) {
            auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attr);
            if (!viewable) continue;
            auto* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, pid_, XCB_ATOM_CARDINAL, 0, 1),
                                             nullptr);
            const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                              *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == std::uint32_t(pid);
            std::free(p);
            if (ours) {
                out.push_back({w, Class(w), Transient(w)});
            } else if (depth < 3) {
                Walk(w, depth + 1, pid, out);
            }
        }
    }
    std::string Class(xcb_window_t w) {
        auto* p = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        std::string v;
        if (p)
            v.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
        std::free(p);
        // "instance\0class\0"
        const std::size_t zero = v.find('\0');
        if (zero == std::string::npos) return {};
        v = v.substr(zero + 1);
        return v.substr(0, v.find('\0'));
    }
    bool Transient(xcb_window_t w) {
        auto* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, transient_, XCB_ATOM_WINDOW, 0, 1),
                                         nullptr);
        const bool yes = p && xcb_get_property_value_length(p) == 4;
        std::free(p);
        return yes;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pid_ = 0, transient_ = 0, close_ = 0;
};

X& Screen() {
    static X x;
    return x;
}

// ---- One player's run -----------------------------------------------------------------------

// A sandbox with a sound server, the player's settings made, warmed by one start (first-run work
// left out for all alike).
class Seat {
public:
    Seat(const Player& player, int core) : player_(player), core_(core), box_(player.name) {
        sound_ = box_.StartSound(core);
        if (auto p = Spawn({}); p && WaitForWindow(*p) >= 0) Quit(*p);
    }
    bool Ready() const { return sound_; }
    const Sandbox& Box() const { return box_; }
    const Player& Who() const { return player_; }

    std::unique_ptr<Process> Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> argv = player_.argv;
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(OnCore(core_, argv), box_.Env(), box_.Log());
    }
    // Seconds from now until the process has a visible window; -1 when none came.
    double WaitForWindow(Process& p) {
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(zolvbench::kPeerBoundMs);
        while (Screen().Visible(p.Pid()).empty()) {
            if (Clock::now() > end || zolvbench::CpuTicks(p.Pid()) < 0) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Ends the player the way that keeps its settings: its main window closed, SIGTERM after 10 s.
    void Quit(Process& p) {
        if (const xcb_window_t w = Screen().Main(p.Pid(), player_.mainClass)) Screen().Close(w);
        if (p.Wait(10000) < 0) p.Stop();
    }
    // Whether its sound server has a stream that plays (a sink input, the sink running).
    bool Playing() const {
        std::vector<std::string> command = {"env"};
        for (const auto& [k, v] : box_.Env())
            command.push_back(k + "=" + v);
        command.insert(command.end(), {"/usr/bin/pactl", "list", "short", "sinks"});
        return zolvbench::Output(command).find("RUNNING") != std::string::npos;
    }

private:
    const Player& player_;
    int core_;
    Sandbox box_;
    bool sound_ = false;
};

// A 3-minute FLAC of pink noise (which compresses as music does), made once.
const std::string& Track() {
    static const std::string file = [] {
        const fs::path dir = fs::temp_directory_path() / "zolv-bench-desktop";
        fs::create_directories(dir);
        const fs::path f = dir / "pink-3min.flac";
        if (!fs::exists(f)) {
            const std::string tmp = (dir / "making.flac").string();
            const std::string command =
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                "'anoisesrc=color=pink:amplitude=0.25:duration=180:sample_rate=44100' -ac 2 -sample_fmt s16 "
                "-c:a flac -metadata title='Pink noise' -metadata artist='Bench' '" +
                tmp + "'";
            if (std::system(command.c_str()) != 0) return std::string();
            fs::rename(tmp, f);
        }
        return f.string();
    }();
    return file;
}

// ---- Results and the table ------------------------------------------------------------------

struct Row {
    std::string work, unit;
    std::map<std::string, std::vector<double>> values; // by player, one per run
    std::string note;
};

std::deque<Row>& Rows() {
    static std::deque<Row> rows; // rows stay where they are as others are added
    return rows;
}

Row& RowNamed(const std::string& work, const std::string& unit) {
    for (Row& r : Rows())
        if (r.work == work) return r;
    Rows().push_back({work, unit, {}, {}});
    return Rows().back();
}

void Report(benchmark::State& state, const Row& row) {
    for (const auto& [name, v] : row.values)
        state.counters[name] = Median(v);
}

// Runs `each(seat)` for every installed player, `Rounds()` times in turn; a player whose runs
// failed has no values.
template <typename F> void Interleave(benchmark::State& state, const std::vector<std::string>& only, F each) {
    if (!zolvbench::Display(state)) return;
    if (!Screen().Ok()) return state.SkipWithError("no X connection");
    std::vector<std::unique_ptr<Seat>> seats;
    for (const Player& p : Players())
        if (Installed(p) && (only.empty() || std::count(only.begin(), only.end(), p.name)))
            if (auto seat = std::make_unique<Seat>(p, Core()); seat->Ready())
                seats.push_back(std::move(seat));
    if (seats.empty()) return state.SkipWithError("no player with a sound server");
    std::printf("  load at start: %s\n", Load().c_str());
    for (int round = 0; round < Rounds(); ++round)
        for (auto& seat : seats)
            each(*seat);
    std::printf("  load at end:   %s\n", Load().c_str());
}

// ---- Rows -----------------------------------------------------------------------------------

void Playing(benchmark::State& state, bool eq) {
    Row& row = RowNamed(eq ? "CPU playing a 3-min FLAC, window visible, equalizer on"
                           : "CPU playing a 3-min FLAC, window visible",
                        "%");
    Row& server = RowNamed("PulseAudio's CPU while it plays for the player", "%");
    if (Track().empty()) return state.SkipWithError("no track (ffmpeg)");
    const double seconds = EnvInt("ZOLV_BENCH_PLAY_S", 20);
    for (auto _ : state)
        Interleave(state, {}, [&](Seat& seat) {
            seat.Who().equalizer(seat.Box(), eq);
            auto p = seat.Spawn({Track()});
            if (seat.WaitForWindow(*p) < 0) return;
            std::this_thread::sleep_for(std::chrono::seconds(5));
            if (!seat.Playing()) {
                std::printf("  %s does not play\n", seat.Who().name.c_str());
                seat.Quit(*p);
                return;
            }
            const double a0 = zolvbench::TaskCpuSeconds(p->Pid());
            const double s0 = zolvbench::TaskCpuSeconds(seat.Box().SoundPid());
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
            const double a1 = zolvbench::TaskCpuSeconds(p->Pid());
            const double s1 = zolvbench::TaskCpuSeconds(seat.Box().SoundPid());
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const bool still = seat.Playing();
            seat.Quit(*p);
            if (a0 < 0 || a1 < 0 || !still) return;
            row.values[seat.Who().name].push_back(100 * (a1 - a0) / wall);
            if (!eq && s0 >= 0 && s1 >= 0) server.values[seat.Who().name].push_back(100 * (s1 - s0) / wall);
        });
    Report(state, row);
}

void Start(benchmark::State& state) {
    Row& row = RowNamed("spawn to main window mapped", "s");
    for (auto _ : state)
        Interleave(state, {}, [&](Seat& seat) {
            const auto t0 = Clock::now();
            auto p = seat.Spawn({});
            if (seat.WaitForWindow(*p) < 0) return;
            row.values[seat.Who().name].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            seat.Quit(*p);
        });
    Report(state, row);
}

void Rss(benchmark::State& state) {
    Row& row = RowNamed("RSS 5 s after start, empty playlist", "MB");
    for (auto _ : state)
        Interleave(state, {}, [&](Seat& seat) {
            const auto t0 = Clock::now();
            auto p = seat.Spawn({});
            if (seat.WaitForWindow(*p) < 0) return;
            std::this_thread::sleep_until(t0 + std::chrono::seconds(5));
            const long kib = RssKiB(p->Pid());
            seat.Quit(*p);
            if (kib > 0) row.values[seat.Who().name].push_back(double(kib) / 1024);
        });
    Report(state, row);
}

void Idle(benchmark::State& state) {
    const int seconds = EnvInt("ZOLV_BENCH_IDLE_S", 60);
    Row& row = RowNamed("CPU when idle, nothing playing (" + std::to_string(seconds) + " s)", "%");
    for (auto _ : state)
        Interleave(state, {}, [&](Seat& seat) {
            auto p = seat.Spawn({});
            if (seat.WaitForWindow(*p) < 0) return;
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const double a0 = zolvbench::TaskCpuSeconds(p->Pid());
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            const double a1 = zolvbench::TaskCpuSeconds(p->Pid());
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            seat.Quit(*p);
            if (a0 >= 0 && a1 >= 0) row.values[seat.Who().name].push_back(100 * (a1 - a0) / wall);
        });
    Report(state, row);
}

// Spawn with the list until the CPU has not moved for 1 s (polled every 10 ms); the time of the
// last CPU tick and the memory then. Each run has a fresh sandbox (the players keep their lists).
void Playlist(benchmark::State& state, int entries, const std::vector<std::string>& only) {
    Row& time = RowNamed(std::to_string(entries) + "-entry M3U until all titled", "s");
    Row& rss = RowNamed(std::to_string(entries) + "-entry M3U, RSS then", "MB");
    const std::string m3u = zolvbench::TagCorpusPlaylist(
        fs::temp_directory_path() / ("zolv-bench-playlist-" + std::to_string(entries)), entries, 1);
    if (m3u.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    for (auto _ : state) {
        if (!zolvbench::Display(state)) return;
        std::printf("  load at start: %s\n", Load().c_str());
        for (int round = 0; round < Rounds(); ++round)
            for (const Player& player : Players()) {
                if (!Installed(player) ||
                    (!only.empty() && !std::count(only.begin(), only.end(), player.name)))
                    continue;
                Seat seat(player, Core());
                if (!seat.Ready()) continue;
                player.enqueueSettings(seat.Box());
                const auto start = Clock::now();
                std::vector<std::string> args = player.enqueue;
                args.push_back(m3u);
                auto p = seat.Spawn(args);
                const auto end = start + std::chrono::minutes(5);
                long long ticks = 0;
                auto changed = start;
                double seconds = -1;
                long kib = -1;
                while (Clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    const long long now = zolvbench::CpuTicks(p->Pid());
                    if (now < 0) break;
                    if (now != ticks) {
                        ticks = now;
                        changed = Clock::now();
                    } else if (Clock::now() - changed >= std::chrono::seconds(1) &&
                               !Screen().Visible(p->Pid()).empty()) {
                        seconds = std::chrono::duration<double>(changed - start).count();
                        kib = RssKiB(p->Pid());
                        break;
                    }
                }
                seat.Quit(*p);
                if (seconds < 0) continue;
                time.values[player.name].push_back(seconds);
                rss.values[player.name].push_back(double(kib) / 1024);
            }
        std::printf("  load at end:   %s\n", Load().c_str());
    }
    Report(state, time);
}

void Exit(benchmark::State& state) {
    Row& row = RowNamed("exit while playing (main window closed)", "s");
    if (Track().empty()) return state.SkipWithError("no track (ffmpeg)");
    for (auto _ : state)
        Interleave(state, {}, [&](Seat& seat) {
            seat.Who().equalizer(seat.Box(), false);
            auto p = seat.Spawn({Track()});
            if (seat.WaitForWindow(*p) < 0) return;
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const xcb_window_t w = Screen().Main(p->Pid(), seat.Who().mainClass);
            if (!w || !seat.Playing()) return seat.Quit(*p);
            Screen().Close(w);
            const double seconds = p->Wait(30000);
            if (seconds < 0) return p->Stop();
            row.values[seat.Who().name].push_back(seconds);
        });
    Report(state, row);
}

void PrintTable() {
    if (Rows().empty()) return;
    std::vector<std::string> names;
    for (const Player& p : Players())
        names.push_back(p.name);
    std::printf("\n%-60s", "work (median of runs)");
    for (const std::string& n : names)
        std::printf(" %11s", n.c_str());
    std::printf(" %9s\n", "ratio");
    for (const Row& r : Rows()) {
        std::printf("%-60s", (r.work + " (" + r.unit + ")").c_str());
        std::map<std::string, double> m;
        for (const std::string& n : names) {
            const auto it = r.values.find(n);
            if (it == r.values.end() || it->second.empty()) {
                std::printf(" %11s", "-");
                continue;
            }
            m[n] = Median(it->second);
            std::printf(" %11.3f", m[n]);
        }
        if (m.count("ZOLV3") && m.count("audacious") && m["audacious"] > 0)
            std::printf(" %8.2fx", m["ZOLV3"] / m["audacious"]);
        else
            std::printf(" %9s", "-");
        std::printf("\n");
    }
    std::printf("ratio: ZOLV3 over audacious (below 1: ours costs less); %d runs each, core %d\n", Rounds(),
                Core());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kSecond);
    };
    add("Playing", [](benchmark::State& s) { Playing(s, false); });
    add("PlayingEq", [](benchmark::State& s) { Playing(s, true); });
    add("Start", Start);
    add("Rss", Rss);
    add("Idle", Idle);
    add("M3U10k", [](benchmark::State& s) { Playlist(s, 10000, {}); });
    add("M3U50k", [](benchmark::State& s) { Playlist(s, 50000, {"ZOLV3", "audacious"}); });
    add("Exit", Exit);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
