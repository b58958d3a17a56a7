// Every file in tests/data/tags broke a reader once (the name says how). Each is read through the
// manager, written back into memory (or refused as damaged, the bytes left as they were) and read
// again: no crash, no sanitizer report, no hang.

#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"

#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

TEST(HostileFiles, AreReadAndWrittenWithoutHarm) {
    const std::filesystem::path data = std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "tags";
    int count = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string bytes = zolv::testing::ReadFileBytes(entry.path());
        TBytesStream s(tagtest::Bytes(bytes));
        std::unique_ptr<TQEKTagsContainer> c;
        if (TagsManager()->Find(&s, c, nullptr, u"", true)) {
            TNUQFileInfo mixed;
            c->GetMixedInfo(&mixed);
            TBytesStream out(tagtest::Bytes(bytes));
            try {
                c->DataWrite(&out);
            } catch (const EQEKDamagedFile&) {
                EXPECT_EQ(tagtest::StreamBytes(out), bytes) << entry.path();
                ++refused;
            }
            TQEKTagsContainerMP3 again;
            again.Load(&out, nullptr);
        }
        ++count;
    }
    EXPECT_GT(count, 0);
    EXPECT_LT(refused, count);
}
