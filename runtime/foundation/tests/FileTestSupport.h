#pragma once
// Helpers of the foundation tests that work on temporary trees.

#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <filesystem>

namespace fs = std::filesystem;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

// A test path as the system's UTF-16 path.
inline UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
