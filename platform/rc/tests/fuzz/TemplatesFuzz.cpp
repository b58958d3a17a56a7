// Fuzzes the readers of dialog and menu templates (and the smaller layouts) with hostile bytes:
// templates come from modules and from callers that build them by hand. Every reader must refuse
// or read within the bytes it was given; a crash, a hang or a sanitizer report is a finding.

#include "platform/rc/ResourceTemplates.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy on the heap, so that a read past the end is reported.
    std::vector<std::uint8_t> bytes(data, data + size);
    const void* p = bytes.empty() ? static_cast<const void*>("") : bytes.data();
    rc::DialogTemplate dialog;
    if (rc::ReadDialogTemplate(p, size, dialog)) {
        const bool font = (dialog.style & 0x40) != 0;
        if (font != dialog.hasFont) std::abort();
    }
    rc::MenuTemplate menu;
    (void)rc::ReadMenuTemplate(p, size, menu);
    std::vector<rc::AcceleratorEntry> accel;
    (void)rc::ReadAcceleratorTable(p, size, accel);
    rc::ToolbarTemplate toolbar;
    (void)rc::ReadToolbarTemplate(p, size, toolbar);
    std::vector<rc::GroupEntry> group;
    (void)rc::ReadGroupDirectory(p, size, size % 2 == 0, group);
    const char16_t* text = nullptr;
    std::size_t length = 0;
    if (rc::ReadBlockString(p, size, unsigned(size % 16), &text, &length) && length) {
        volatile char16_t last = text[length - 1];
        (void)last;
    }
    return 0;
}
