/*
 * Builds the display texts from the version constants, the full text extending the short one.
 */
#include "shared/core/ZOLV.Core.Version.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"

UnicodeString ZOLVVersionPrefix() {
    return UnicodeString();
}

UnicodeString ZOLVVersionDate() {
    return FormatDateTime(u"(dd.MM.yyyy)", FileDateToDateTime(ZOLVVersionBuildDate));
}

UnicodeString ZOLVVersionShortString() {
    const UnicodeString prefix = ZOLVVersionPrefix();
    // For 3601, 3601 / 1000 is 3 and 601 / 10 is 60, giving "v3.60"; the last digit is dropped.
    return Format(u"v%d.%.2d%s", {ZOLVVersionID / 1000, ZOLVVersionID % 1000 / 10,
                                  prefix.empty() ? UnicodeString() : u" " + prefix});
}

UnicodeString ZOLVVersionFullString() {
    return ZOLVVersionShortString() + u", build " + Format(u"%d", {ZOLVVersionBuild});
}
