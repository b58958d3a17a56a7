#pragma once
// The benchmarks' corpus of real files (bench/corpus/make_tag_corpus.py): 2,000 files of 5 s,
// MP3, FLAC and M4A in turn, encoded by ffmpeg and tagged by mutagen, a third with a 500x500
// JPEG cover. Made once in the temporary folder and kept there for later runs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zolvbench {

inline const std::vector<std::string>& TagCorpus() {
    static const std::vector<std::string> files = [] {
        const auto dir = std::filesystem::temp_directory_path() / "zolv-bench-corpus-1";
        const std::string command = std::string("/usr/bin/python3 '") + ZOLV_BENCH_DIR +
                                    "/corpus/make_tag_corpus.py' '" + dir.string() + "'";
        std::vector<std::string> out;
        if (std::system(command.c_str()) != 0) return out;
        std::ifstream list(dir / "list.txt");
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }();
    return files;
}

// A corpus of its own of `files` files of `seconds` each, made in `dir` once and kept there;
// the M3U that names them all, or empty when it could not be made.
inline std::string TagCorpusPlaylist(const std::filesystem::path& dir, int files, int seconds) {
    const std::string command = std::string("/usr/bin/python3 '") + ZOLV_BENCH_DIR +
                                "/corpus/make_tag_corpus.py' '" + dir.string() + "' " +
                                std::to_string(files) + " " + std::to_string(seconds);
    if (std::system(command.c_str()) != 0) return {};
    return (dir / "list.m3u").string();
}

// The corpus files of one extension (".mp3", ".flac", ".m4a").
inline std::vector<std::string> TagCorpusOf(const std::string& ext) {
    std::vector<std::string> out;
    for (const std::string& f : TagCorpus())
        if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0) out.push_back(f);
    return out;
}

} // namespace zolvbench
