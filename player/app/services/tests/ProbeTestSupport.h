#pragma once
// What the tests of the services' probe plug-ins share: reading back the journal a probe keeps
// of what its plug-in heard.

#include "player/app/tests/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace playertest {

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
