#pragma once
// What the quick tag editor tests share: mutagen's view of a file's tags.

#include "runtime/audioinfo/tests/EditorTestSupport.h"

namespace qtetest {

inline interop::TDump Mutagen(const std::filesystem::path& path) {
    return interop::RunDump({"/usr/bin/python3",
                             ZOLV_TEST_SOURCE_DIR
                             "/../../../../runtime/audioinfo/tests/helpers/mutagen_fields.py",
                             "dump", path.string()});
}

} // namespace qtetest
