#pragma once
// The fixture of the option pages' headless tests: the headless back end on a fake clock, a
// program folder with its profile and main configuration, the options dialog's registry on the
// process core, and what the tests ask of a page: its window, the configuration's bytes on disk,
// and OK pressed without a change.

#include "shared/core/ZOLVOptionsDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/tests/PathText.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace optionspagetest {
namespace fs = std::filesystem;
using coretest::U;

// The program folder (with the profile, the languages, plug-ins and audio library folders) and
// the options dialog's registry on the process core; and their end.
inline void OptionsPageProgramUp(const fs::path& program) {
    fs::create_directories(program / "profile");
    ConfigSetProgramPath(U(program) + u"/");
    ConfigInitialize(U(program / "profile") + u"/", {0, 2, 4, 6});
    FLastSelectedFrameID = -1;
    OptionsDialogInitialize(Core());
}
inline void OptionsPageProgramDown() {
    OptionsDialogFinalize();
    PumpMessages();
    ConfigFinalize();
    ConfigSetProgramPath(UnicodeString());
}

class OptionsPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        OptionsPageProgramUp(program);
    }
    void TearDown() override {
        OptionsPageProgramDown();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }

    std::string IniBytes() {
        const fs::path p = fs::path(rtl::Utf16ToUtf8(GlobalConfig()->FileName()));
        return fs::exists(p) ? zolv::testing::ReadFileBytes(p) : std::string();
    }
    // Opens the dialog on the page of that identifier (negative: the first).
    void Open(Integer id = -1) {
        ASSERT_TRUE(ExecuteOptions(id));
        PumpMessages();
    }
    template <class T> T* Page() {
        for (Integer i = 0; i < OptionsFrames()->GetCount(); ++i) {
            auto* frame = dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(i)->Frame());
            if (T* page = frame ? dynamic_cast<T*>(frame->FrameWindow()) : nullptr) return page;
        }
        return nullptr;
    }
    // The file as saved now, then the dialog's save (every page saves and reloads, and the file
    // is written): the bytes must not change.
    void ExpectSaveWithoutChangeKeepsTheFile() {
        ASSERT_TRUE(GlobalConfig()->UpdateFile());
        const std::string before = IniBytes();
        OptionsDialog()->SaveChanges();
        EXPECT_EQ(IniBytes(), before);
    }

    fs::path program = zolv::testing::MakeTempDir("options-page");
    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
    win::Clock* previousClock_ = nullptr;
};

} // namespace optionspagetest
