#pragma once
// The test DSP library's one export and its module records, as a DSP module library lays them
// out: a table of C functions per module that works on interleaved float samples in place. The
// counters are the library's, so a test sees what the host called.

#include <cstdint>

extern "C" {

struct ZolvTestDSPModule {
    const char* description;                          // nil: the host names the module after the library
    int32_t (*initialize)(ZolvTestDSPModule* module); // 0 for success
    void (*quit)(ZolvTestDSPModule* module);
    void (*configure)(ZolvTestDSPModule* module);
    // Modifies the frames in place; the frames now in the buffer.
    int32_t (*modify)(ZolvTestDSPModule* module, float* samples, int32_t frames, int32_t channels,
                      int32_t rate);
    int32_t initialized;
    int32_t quits;
    int32_t configures;
};

// The module of that index; nil past the last.
using ZolvTestDSPGetModule = ZolvTestDSPModule* (*)(int32_t index);
inline constexpr const char* kZolvTestDSPExport = "zolv_test_dsp_get_module";
}
