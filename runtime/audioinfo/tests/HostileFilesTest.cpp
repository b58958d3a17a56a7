// Every file in tests/data/tags broke a reader once (the name says how). Each is read through the
// manager, written back into memory and read again: no crash, no sanitizer report, no hang.

#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"

#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(HostileFiles, AreReadAndWrittenWithoutHarm) {
    const std::filesystem::path data = std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "tags";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string bytes = zolv::testing::ReadFileBytes(entry.path());
        TBytesStream s(tagtest::Bytes(bytes));
        std::unique_ptr<TQEKTagsContainer> c;
        if (TagsManager()->Find(&s, c, nullptr, u"", true)) {
            TNUQFileInfo mixed;
            c->GetMixedInfo(&mixed);
            TBytesStream out(tagtest::Bytes(bytes));
            c->DataWrite(&out);
            TQEKTagsContainerMP3 again;
            again.Load(&out, nullptr);
        }
        ++count;
    }
    EXPECT_GT(count, 0);
}
