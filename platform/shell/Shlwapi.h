#pragma once
// The path calls of the shell's light-weight utility library on POSIX paths: '/' is the only
// delimiter (PathAddBackslashW adds '/'), and buffers hold MAX_PATH characters as the platform's
// do. Names compare as the file system does: with their case.

#include "platform/win/WinTypes.h"

BOOL PathFileExistsW(LPCWSTR path);
// FILE_ATTRIBUTE_DIRECTORY for a folder (links followed), else FALSE.
BOOL PathIsDirectoryW(LPCWSTR path);
// The last part of the path (a last part that ends in '/' keeps it), or the path itself.
LPWSTR PathFindFileNameW(LPCWSTR path);
// The '.' of the file name's extension, or the terminator when it has none (a '/' or a blank
// after the last '.' ends the extension).
LPWSTR PathFindExtensionW(LPCWSTR path);
void PathRemoveExtensionW(LPWSTR path);
// Replaces (or adds) the extension; FALSE when the result would not fit in MAX_PATH.
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR extension);
// Drops the last part and its '/' (the root stays "/"); TRUE when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);
// Leaves the file name only.
void PathStripPathW(LPWSTR path);
// Adds a '/' when the path does not end with one; the new end, or null when it would not fit.
LPWSTR PathAddBackslashW(LPWSTR path);
// path + '/' + more (without doubling the '/'); FALSE when it would not fit in MAX_PATH.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);

// The file name of a path, with its extension (the desktop shows extensions). 0 on success; the
// size needed (with the terminator) when the buffer is too small; -1 for an invalid name.
short GetFileTitleW(LPCWSTR file, LPWSTR title, WORD size);
