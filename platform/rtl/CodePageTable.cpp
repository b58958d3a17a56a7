/*
 * Holds the fixed list of code pages and finds a row by its number with a binary search. The
 * search relies on the rows standing in ascending order of number, and the row pointer it returns
 * also serves CodePages.cpp as an index, by its distance from the start of the table. The data is
 * constant, so lookups need no lock and the pointers stay valid for the whole run.
 */
#include "platform/rtl/CodePageTable.h"

#include <algorithm>

namespace rtl::detail {

const CodePageEntry kCodePageTable[] = {
    {37, "ibm-37", "IBM EBCDIC - U.S./Canada"},
    {437, "ibm-437", "OEM - United States"},
    {500, "ibm-500", "IBM EBCDIC - International"},
    {720, "ibm-720", "Arabic - DOS"},
    {737, "ibm-737", "Greek - DOS"},
    {775, "ibm-775", "Baltic - DOS"},
    {850, "ibm-850", "Western European - DOS"},
    {852, "ibm-852", "Central European - DOS"},
    {855, "ibm-855", "Cyrillic - DOS"},
    {857, "ibm-857", "Turkish - DOS"},
    {858, "ibm-858", "Western European with euro - DOS"},
    {860, "ibm-860", "Portuguese - DOS"},
    {861, "ibm-861", "Icelandic - DOS"},
    {862, "ibm-862", "Hebrew - DOS"},
    {863, "ibm-863", "French Canadian - DOS"},
    {864, "ibm-864", "Arabic - IBM"},
    {865, "ibm-865", "Nordic - DOS"},
    {866, "ibm-866", "Cyrillic (Russian) - DOS"},
    {869, "ibm-869", "Modern Greek - DOS"},
    {874, "windows-874", "Thai - Windows"},
    {932, "windows-932", "Japanese - Shift-JIS"},
    {936, "windows-936", "Chinese Simplified - GBK"},
    {949, "windows-949", "Korean - Unified Hangul"},
    {950, "windows-950", "Chinese Traditional - Big5"},
    {1026, "ibm-1026", "IBM EBCDIC - Turkish"},
    {1047, "ibm-1047", "IBM EBCDIC - Latin 1/Open System"},
    {1140, "ibm-1140", "IBM EBCDIC - U.S./Canada with euro"},
    {1200, "UTF-16LE", "Unicode - UTF-16 little endian"},
    {1201, "UTF-16BE", "Unicode - UTF-16 big endian"},
    {1250, "windows-1250", "Central European - Windows"},
    {1251, "windows-1251", "Cyrillic - Windows"},
    {1252, "windows-1252", "Western European - Windows"},
    {1253, "windows-1253", "Greek - Windows"},
    {1254, "windows-1254", "Turkish - Windows"},
    {1255, "windows-1255", "Hebrew - Windows"},
    {1256, "windows-1256", "Arabic - Windows"},
    {1257, "windows-1257", "Baltic - Windows"},
    {1258, "windows-1258", "Vietnamese - Windows"},
    {10000, "macintosh", "Western European - Mac"},
    {10006, "x-mac-greek", "Greek - Mac"},
    {10007, "x-mac-cyrillic", "Cyrillic - Mac"},
    {10029, "x-mac-centraleurroman", "Central European - Mac"},
    {10081, "x-mac-turkish", "Turkish - Mac"},
    {12000, "UTF-32LE", "Unicode - UTF-32 little endian"},
    {12001, "UTF-32BE", "Unicode - UTF-32 big endian"},
    {20127, "US-ASCII", "US-ASCII"},
    {20866, "KOI8-R", "Cyrillic - KOI8-R"},
    {21866, "KOI8-U", "Cyrillic - KOI8-U"},
    {28591, "ISO-8859-1", "ISO 8859-1 - Western European"},
    {28592, "ISO-8859-2", "ISO 8859-2 - Central European"},
    {28593, "ISO-8859-3", "ISO 8859-3 - Latin 3"},
    {28594, "ISO-8859-4", "ISO 8859-4 - Baltic"},
    {28595, "ISO-8859-5", "ISO 8859-5 - Cyrillic"},
    {28596, "ISO-8859-6", "ISO 8859-6 - Arabic"},
    {28597, "ISO-8859-7", "ISO 8859-7 - Greek"},
    {28598, "ISO-8859-8", "ISO 8859-8 - Hebrew (visual)"},
    {28599, "ISO-8859-9", "ISO 8859-9 - Turkish"},
    {28603, "ISO-8859-13", "ISO 8859-13 - Estonian"},
    {28605, "ISO-8859-15", "ISO 8859-15 - Latin 9"},
    {38598, "ISO-8859-8-I", "ISO 8859-8 - Hebrew (logical)"},
    {50220, "ISO-2022-JP", "Japanese - JIS (ISO-2022-JP)"},
    {50225, "ISO-2022-KR", "Korean - ISO-2022-KR"},
    {51932, "EUC-JP", "Japanese - EUC"},
    {51949, "EUC-KR", "Korean - EUC"},
    {52936, "HZ-GB-2312", "Chinese Simplified - HZ"},
    {54936, "GB18030", "Chinese Simplified - GB18030"},
    {65000, "UTF-7", "Unicode - UTF-7"},
    {65001, "UTF-8", "Unicode - UTF-8"},
};
// Computed from the array, so adding a row needs no second edit; the slots in CodePages.cpp are
// allocated from this count too.
const std::size_t kCodePageTableSize = sizeof(kCodePageTable) / sizeof(kCodePageTable[0]);

// Finds the first row whose number is not below the one asked for, then checks that it is the same
// number. For 859 the search stops at 860, so the result is nullptr.
const CodePageEntry* FindCodePageEntry(Cardinal id) {
    const CodePageEntry* end = kCodePageTable + kCodePageTableSize;
    const CodePageEntry* it = std::lower_bound(kCodePageTable, end, id,
                                               [](const CodePageEntry& e, Cardinal v) { return e.id < v; });
    // The test against the end comes first: a number above 65001 stops there, where no row may be
    // read.
    return it != end && it->id == id ? it : nullptr;
}

} // namespace rtl::detail
