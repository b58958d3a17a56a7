#pragma once
// File mappings (mmap) and the system information that governs them.
//
// A mapping is a win::KernelObject over its own descriptor (a duplicate of the file's, or an
// anonymous memfd for INVALID_HANDLE_VALUE), so it outlives the file handle; a view outlives
// both until UnmapViewOfFile. Views start at multiples of the allocation granularity, which
// is 65536 as Windows reports it.
//
// Named memory (INVALID_HANDLE_VALUE and a name) is shared with the user's other processes
// through a file in the per-user folder (NamedMappings.h): the first creator's size stands, a
// create that finds the name open elsewhere sets ERROR_ALREADY_EXISTS, and the memory goes when
// the last process holding a handle lets go. Names on mappings of files are not supported
// (ERROR_NOT_SUPPORTED).
//
// Threading: the table of views is guarded by its mutex; mapping and unmapping may happen on
// any thread.

#include "platform/win/WinTypes.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

void GetSystemInfo(SYSTEM_INFO* info);

// Null (not INVALID_HANDLE_VALUE) on failure, as on Windows. A size of 0 maps the whole file;
// an empty file cannot be mapped (ERROR_FILE_INVALID). A read-write mapping larger than the
// file grows the file to that size; a read-only one cannot (ERROR_NOT_ENOUGH_MEMORY).
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// A named mapping another process (or this one) holds; ERROR_FILE_NOT_FOUND when nobody does.
// FILE_MAP_WRITE (or FILE_MAP_ALL_ACCESS) opens it for writing.
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// The offset must be a multiple of the allocation granularity (ERROR_MAPPED_ALIGNMENT); 0 bytes
// maps to the mapping's end; a view past the end is refused (ERROR_ACCESS_DENIED).
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID baseAddress);
