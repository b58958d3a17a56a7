#pragma once
// Runs of the real program for the tests that start ZOLV3 from the program folder: a run with its
// output in a log, killed if still running at the end, and what xdotool tells of its windows.

#include "testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace programtest {

// The bound of every wait for the program: with the bus off the UI thread it maps its window and
// answers in well under a second; a wait that runs out fails, in seconds rather than minutes.
constexpr int kBoundMs = 20000;

// One run of ZOLV3 (stdout and stderr into a log), killed if still running at the end.
class Program : public zolv::testing::ChildRun {
public:
    Program(const std::vector<std::string>& args, const std::filesystem::path& log,
            const std::filesystem::path& cwd = {})
        : ChildRun(WithProgram(args), log, cwd) {}
    int Wait(int boundMs = kBoundMs) { return ChildRun::Wait(boundMs); }

private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(ZOLV_DIST_DIR) + "/ZOLV3"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
};

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The visible windows of the process (xdotool), one id a line.
inline std::vector<std::string> VisibleWindows(pid_t pid) {
    std::vector<std::string> windows;
    const std::string out = zolv::testing::ToolOutput(
        {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)});
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) windows.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return windows;
}

inline std::string WindowName(const std::string& window) {
    return Trim(zolv::testing::ToolOutput({"xdotool", "getwindowname", window}));
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

inline Geometry GeometryOf(const std::string& window) {
    Geometry g;
    const std::string out = zolv::testing::ToolOutput({"xdotool", "getwindowgeometry", "--shell", window});
    auto value = [&](const std::string& key) {
        const std::size_t at = out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    g.x = value("X");
    g.y = value("Y");
    g.width = value("WIDTH");
    g.height = value("HEIGHT");
    return g;
}

} // namespace programtest
