#pragma once
// The private-profile calls: INI files read and written by section and key, with the platform's
// return rules.
//
// Reading. Section and key names compare ignoring case and surrounding blanks (a file can ask
// for exact section names, see ProfileExactSections). A section is the first "[name]" line of its
// name; a key is the first "key=value" line of its name in that section (a line without '=' is a
// key without a value); lines starting with ';' are comments. Values lose their surrounding
// blanks and one pair of matching quotes. The string calls copy at most size - 1 characters
// and a terminator and return the count copied without it (size - 1 when the value was cut);
// lists (the keys of a section, the sections of a file, a whole section) are terminated
// strings followed by one more terminator, and return size - 2 when cut. A missing key,
// section or file gives the default without its trailing blanks.
//
// Encoding: UTF-16 LE when the file starts with FF FE, UTF-8 when it starts with EF BB BF (both
// marks are kept), else the ANSI code page (GetACP), and under a UTF-8 locale bytes that are not
// UTF-8 in the code page charset detection finds. New files are ANSI.
//
// Writing replaces the file atomically and changes nothing but the lines written: the first
// matching key is replaced in place, a new key goes after the section's last key, a new
// section at the end; comments, odd lines, order, duplicates and line ends stay as they are. A
// null value deletes the key, a null key the whole section. A write to a read-only file or
// folder returns 0 with the error, and the file stays as it was. A file over 16 MiB reads as
// empty and is never rewritten. Writes are seen at once by later reads in this process; other
// processes see each write (or each batch) whole.
//
// Threading: every call may come from any thread; one lock guards the cache of parsed files.

#include "platform/win/WinTypes.h"

#include <string>

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR fileName);
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
// Replaces the section's lines with "key=value" strings (each terminated, the list ended by one
// more terminator); a null list deletes the section.
BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR fileName);
// The user's win.ini does not exist here: these give their defaults.
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue);
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size);

namespace win {

// While one lives, the writes to its file (of any thread) are kept in memory and replace the
// file once when the last batch of that file ends, so a burst of writes (a settings save) costs
// one replacement. Reads see the writes at once. Batches of one file nest.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(LPCWSTR fileName);
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;
    // False when the batch's replacement failed (the last error says why); ends the batch early.
    bool Flush();

private:
    std::string path_;
    bool open_ = true;
};

// Section names of this file compare with their case (blanks around them still do not count),
// for files whose sections are names that may differ only in case, such as paths.
void ProfileExactSections(LPCWSTR fileName, bool exact);

} // namespace win
