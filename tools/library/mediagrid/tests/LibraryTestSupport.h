#pragma once
// The library browser tests' fixture: an engine session on a library of a private folder (the
// engine linked, as the browser links it), mount points given through the engine's seam, and the
// outside readers of the library: the sqlite3 tool and Python's sqlite3 module, which runs a
// condition with its bound values (tests/data/query.py).

#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace librarytest {
namespace fs = std::filesystem;

inline UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
inline UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}
inline std::string N(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// A statement's values as JSON, doubles to the last bit.
inline std::string JsonValues(const TVUXSQLiteParams& params) {
    std::string out = "[";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += ",";
        const Variant& v = params[i];
        if (v.VarType() == varDouble) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", v.AsDouble());
            out += buffer;
        } else if (v.VarType() == varUString) {
            out += "\"";
            for (const char c : N(v.AsString())) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += c;
                }
            }
            out += "\"";
        } else {
            out += std::to_string(v.AsInt64());
        }
    }
    return out + "]";
}

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TZOLVAudioLibraryMounts::SetTable({u"/"});
        Open();
    }
    void TearDown() override {
        AudioLibCloseSession();
        CheckSynchronize();
        TZOLVAudioLibraryMounts::SetTable({});
    }
    void Open() {
        ComPtr<IUnknown> statistics;
        ASSERT_NE(AudioLibOpenSession(U(folder).c_str(), statistics.Out()), 0) << N(AudioLibLastError());
        library = AudioLib();
        ASSERT_TRUE(library);
    }
    void Close() {
        library = nullptr;
        AudioLibCloseSession();
        CheckSynchronize();
    }
    std::string DataBase() const { return (folder / "AudioLibrary.db").string(); }
    // The sqlite3 tool's answer, without the last line end.
    std::string Sql(const std::string& query) {
        std::string out;
        EXPECT_EQ(zolv::testing::RunTool({"sqlite3", DataBase(), query}, &out), 0) << query;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The first column of the rows Python's sqlite3 returns for the statement and its values.
    std::vector<std::string> PyRows(const UnicodeString& sql, const TVUXSQLiteParams& params) {
        const fs::path request = zolv::testing::MakeTempDir("query") / "request.json";
        std::string json = "{\"db\":\"" + DataBase() + "\",\"sql\":\"";
        for (const char c : N(sql))
            json += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        json += "\",\"params\":" + JsonValues(params) + "}";
        zolv::testing::WriteFileBytes(request, json);
        const std::string script = std::string(ZOLV_TEST_SOURCE_DIR_MEDIAGRID) + "/data/query.py";
        std::string out;
        EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", script, request.string()}, &out), 0) << N(sql);
        std::vector<std::string> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        return rows;
    }

    fs::path folder = zolv::testing::MakeTempDir("library");
    std::shared_ptr<TZOLVAudioLibrary> library;
};

} // namespace librarytest
