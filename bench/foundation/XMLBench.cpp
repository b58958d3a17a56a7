// Reading a 5 MB XML document (a playlist-like tree: elements with attributes, text with entity
// and character references, comments, CDATA) with the foundation's reader, and the same file with
// /usr/bin/python3's xml.etree.ElementTree (its expat parser, timed inside Python so that the
// interpreter's start does not count). Counter "python_ratio" is Python's time over ours (above 1:
// we are faster).

#include "runtime/foundation/VUX.XML.h"

#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 5 * 1,048,576 = 5,242,880 bytes.
constexpr std::size_t kTargetBytes = 5u << 20;

// The size is tested before each item, so the document is always well formed and passes the target
// by at most one item and the closing tag.
std::string MakeDocument() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<playlist version=\"2\">\r\n";
    for (int i = 0; s.size() < kTargetBytes; ++i) {
        const std::string n = std::to_string(i);
        s += "\t<item id=\"" + n + "\" duration=\"" + std::to_string(180 + i % 300) +
             "\" file=\"/home/user/Music/Artist " + n + "/Album &amp; Co/" + n + " - Track.flac\">\r\n";
        // The literal is split after \x9f because a hex escape takes in every hex digit that
        // follows, and the e of the next word is one.
        s += "\t\t<title>Track " + n +
             " &#x263A; Gr\xc3\xbc\xc3\x9f"
             "e &lt;live&gt;</title>\r\n";
        s += "\t\t<artist>Artist " + n + "</artist>\r\n";
        // Items 0, 10, 20 and so on also carry a comment and a CDATA section.
        if (i % 10 == 0)
            s += "\t\t<!-- checked -->\r\n\t\t<comment><![CDATA[raw <b>text</b> " + n + "]]></comment>\r\n";
        s += "\t\t<stats plays=\"" + std::to_string(i % 97) + "\" rating=\"" + std::to_string(i % 5) +
             "\"/>\r\n";
        s += "\t</item>\r\n";
    }
    s += "</playlist>\r\n";
    return s;
}

const std::string& InputFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/zolv-bench-xml-" + std::to_string(getpid()) + ".xml";
        const std::string doc = MakeDocument();
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(doc.data(), 1, doc.size(), f);
        std::fclose(f);
        std::atexit([] { std::remove(InputFile().c_str()); });
        return p;
    }();
    return path;
}

// Python's best of five parses, in seconds; negative when it could not run.
double PythonSeconds() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Python's print goes to descriptor 1, which is now the pipe. The two original descriptors
        // are then no longer needed in the child.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/usr/bin/python3", "python3", "-c",
              "import sys, time, xml.etree.ElementTree as E\n"
              "best = 1e9\n"
              "for _ in range(5):\n"
              "    t = time.perf_counter(); E.parse(sys.argv[1]); best = min(best, time.perf_counter() - t)\n"
              "print(best)\n",
              InputFile().c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the atexit handlers copied from the parent,
        // and 127 makes the status check below return -1.
        _exit(127);
    }
    // While the parent held this write end open, read would never report the end of the output.
    close(fds[1]);
    std::string out;
    char buf[256];
    // Reads until the child closes its end; one read may bring only part of the output.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::strtod(out.c_str(), nullptr);
}

void BM_XMLParse5MB(benchmark::State& state) {
    const UnicodeString file = rtl::Utf8ToUtf16(InputFile());
    double best = 1e9;
    Integer items = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The constructor takes the file name and does the reading as well as the parsing, as
        // E.parse does on Python's side.
        TVUXXMLDocument doc(file);
        const auto t1 = std::chrono::steady_clock::now();
        // Outside the timed span, like the destruction of doc at the end of the pass.
        items = doc.GetNode(0)->GetCount();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        // The fastest pass is kept because Python also reports its best; both sides make five.
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    // Run after the loop, so the two parsers do not compete for the machine.
    const double py = PythonSeconds();
    if (py < 0) {
        state.SkipWithError("/usr/bin/python3 could not parse the file");
        return;
    }
    state.counters["ours_best_ms"] = best * 1000;
    state.counters["python_best_ms"] = py * 1000;
    // Python at 60 ms against 20 ms here gives 3.
    state.counters["python_ratio"] = py / best;
    state.counters["items"] = double(items);
    state.SetBytesProcessed(Int64(state.iterations()) * Int64(kTargetBytes));
}
BENCHMARK(BM_XMLParse5MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
