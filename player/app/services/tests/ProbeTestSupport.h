#pragma once
// What the tests of the services' plug-ins share: a program folder whose plug-ins folder takes
// the plug-ins the tests built, and reading back the journal a probe keeps of what its plug-in
// heard.

#include "player/app/tests/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace playertest {

// The controller fixture with a program folder of its own for the plug-in manager to load from.
class ProgramFolderFixture : public ControllerFixture {
protected:
    void SetUp() override {
        program = zolv::testing::MakeTempDir("program");
        ConfigSetProgramPath(U(program) + u"/");
        ControllerFixture::SetUp();
    }
    void TearDown() override {
        ControllerFixture::TearDown();
        ConfigSetProgramPath(UnicodeString());
    }
    // The test plug-in of that name, built by the tests, into the program's plug-ins folder.
    void InstallPlugin(const std::string& name) {
        const fs::path target = program / "Plugins" / name / (name + ".so");
        fs::create_directories(target.parent_path());
        fs::copy_file(fs::path(ZOLV_TEST_PLAYER_PLUGINS_DIR) / name / (name + ".so"), target);
    }

    fs::path program;
};

// The probe's journal, one entry a line.
template <class Probe> std::vector<std::string> ProbeJournal(Probe& probe) {
    ComPtr<IZOLVString> text;
    EXPECT_EQ(probe.Journal(text.Out()), S_OK);
    std::vector<std::string> lines;
    std::istringstream in(S(SafeGetString(text->GetData(), text->GetLength())));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the probe's journal holds this line.
template <class Probe> bool ProbeHeard(Probe& probe, const std::string& line) {
    const auto lines = ProbeJournal(probe);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace playertest
