// Ids of every.rc, shared with the tests.
#pragma once
// Holds plain integer macros, which a resource compiler's preprocessor can read as well as a C++
// one; no two ids share a number.
#define IDD_LINK 112
#define IDD_PAGE 228
#define IDD_PLAIN 2001
#define IDM_CONTEXT 101
#define IDM_EDITOR 220
#define IDR_ACCEL 130
#define IDR_TOOLBAR 131
#define IDB_GREY16 104
#define IDI_TWO 214
#define IDC_SEEK 121
#define IDH_PAGE 2002
#define IDR_DATA 300

#define IDC_SONG_PATH 1060
#define IDC_LYRIC_PATH 1061
#define IDC_LINK 1090
#define IDC_BROWSE 1078
#define IDC_MODE 1065
#define IDC_RATE 1073
#define IDC_SPIN 1011
#define IDC_RESULTS 1039
#define IDC_OPTIONS 1166
#define IDC_FIRST 1100

// From here the command ids exceed 32767, so they need unsigned 16 bits or more.
#define ID_OPEN 32771
#define ID_EXIT 32772
#define ID_LINE_MODE 32987
#define ID_UNDO 33000

#define IDS_TITLE 7
#define IDS_QUOTED 18
#define IDS_WIDE 40000
