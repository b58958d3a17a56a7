#pragma once
// The audio library tests' fixture: the page fixture's program folder with our engine in it,
// the core's file manager, and what the tests do: play a file (the player's stream event) and
// make a file below the program folder.

#include "shared/core/ZOLVAudioLibraryAPI.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/tests/OptionsPageFixture.h"

#include <cstdint>
#include <string>

namespace audiolibtest {
using namespace optionspagetest;

constexpr uint32_t kStreamStarted = evt::StreamStarted, kStreamTagsChanged = evt::StreamTagsChanged;

class AudioLibraryFixture : public OptionsPageFixture {
protected:
    void SetUp() override {
        OptionsPageFixture::SetUp();
        manager = TZOLVFileManager::CreateInstance(Core());
        InstallEngine(ZOLV_TEST_AUDIOLIB_ENGINE);
        folder = ConfigGetPath(ZOLV_PATH_AUDIOLIBRARY);
    }
    void TearDown() override {
        AudioLibFinalize();
        TZOLVFileManager::FreeInstance();
        OptionsPageFixture::TearDown();
    }
    // A new file each time (never written over in place: the engine stays mapped once loaded).
    void InstallEngine(const fs::path& library) {
        fs::remove(program / "ZOLV3lib.so");
        fs::copy_file(library, program / "ZOLV3lib.so");
    }
    void Play(const UnicodeString& fileName, uint32_t event = kStreamStarted) {
        TNUQFileInfo info;
        info.SetFileName(fileName);
        CoreSend(event, 0, &info);
    }
    UnicodeString File(const std::string& name) {
        const fs::path p = program / "music" / name;
        fs::create_directories(p.parent_path());
        zolv::testing::WriteFileBytes(p, "audio");
        return U(p);
    }

    TZOLVFileManager* manager = nullptr;
    UnicodeString folder;
};

} // namespace audiolibtest
