// zolv_rc [-I <folder>]... [-D <name>[=<value>]]... --out <folder> [--depfile <file> <target>]
//         <script.rc>
// Compiles a resource script: <out>/resources.spec lists "name|type|file" for each resource
// (what cmake/ZolvResourceGen.cmake turns into a module's resource table) and <out>/rN.bin holds
// its bytes. The dependency file names every file the script read, for the build to watch.

#include "platform/rc/compiler/Script.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

namespace {

// Returns 2 for a bad command line, while main returns 1 for a script or a write that fails, so a
// build can tell the two apart.
int Usage() {
    std::fprintf(stderr, "usage: zolv_rc [-I dir]... [-D name[=value]]... --out dir [--depfile file target] "
                         "script.rc\n");
    return 2;
}

// Writes beside the target and renames over it, so a run that stops halfway leaves the previous
// file in place instead of a truncated one.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    const std::string tmp = path + ".tmp";
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // rename moves it.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Make-style quoting of a path in a dependency file.
std::string DepQuote(const std::string& p) {
    std::string r;
    for (char c : p) {
        if (c == ' ' || c == '#' || c == '\\') r += '\\';
        if (c == '$') r += '$';
        r += c;
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> includes, defines;
    std::string outDir, depFile, depTarget, script;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The i + 1 < argc test lets a trailing "-I", "-D" or "--out" fall through to Usage, as no
        // later branch takes it.
        if ((a == "-I" || a == "-D" || a == "--out") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "-I")
                includes.push_back(v);
            else if (a == "-D")
                defines.push_back(v);
            else
                outDir = v;
        } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
            includes.push_back(a.substr(2));
        } else if (a.size() > 2 && a.compare(0, 2, "-D") == 0) {
            defines.push_back(a.substr(2));
        } else if (a == "--depfile" && i + 2 < argc) {
            depFile = argv[++i];
            depTarget = argv[++i];
        } else if (!a.empty() && a[0] != '-' && script.empty()) {
            // Only one script is accepted: a second plain argument finds script filled and ends in
            // Usage.
            script = a;
        } else {
            return Usage();
        }
    }
    if (script.empty() || outDir.empty()) return Usage();
    try {
        // pp must outlive Run, since Compile works with it and its dependency list is read at the
        // end.
        rcc::Preprocessor pp(includes, defines);
        const std::vector<rcc::Token> tokens = pp.Run(script);
        const std::vector<rcc::Resource> resources = rcc::Compile(tokens, pp);
        ::mkdir(outDir.c_str(), 0777);
        std::string spec;
        for (std::size_t i = 0; i < resources.size(); ++i) {
            const rcc::Resource& r = resources[i];
            // The index in the list names the file, so the third resource goes to r2.bin.
            const std::string file = outDir + "/r" + std::to_string(i) + ".bin";
            if (!WriteFile(file, r.data.data(), r.data.size())) {
                std::fprintf(stderr, "zolv_rc: cannot write %s\n", file.c_str());
                return 1;
            }
            spec += r.name.Text() + "|" + r.type.Text() + "|" + file + "\n";
        }
        // Written after all the .bin files, so a spec from this run does not name a file that
        // failed to be written.
        if (!WriteFile(outDir + "/resources.spec", spec.data(), spec.size())) {
            std::fprintf(stderr, "zolv_rc: cannot write %s/resources.spec\n", outDir.c_str());
            return 1;
        }
        // Comes last, so a script that fails to compile leaves an earlier dependency file
        // untouched.
        if (!depFile.empty()) {
            std::string dep = DepQuote(depTarget) + ":";
            for (const std::string& d : pp.Dependencies())
                dep += " \\\n  " + DepQuote(d);
            dep += "\n";
            if (!WriteFile(depFile, dep.data(), dep.size())) {
                std::fprintf(stderr, "zolv_rc: cannot write %s\n", depFile.c_str());
                return 1;
            }
        }
    } catch (const rcc::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
