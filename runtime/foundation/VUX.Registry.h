#pragma once
// Registry helpers: free routines over UTF-16 strings for opening, creating and deleting keys
// (whole trees too), reading and writing strings, 32-bit integers and binary values, and listing
// sub-keys. Nothing raises: failures give False, 0, an empty text or a null key, and a null key
// given to a routine makes it do nothing and fail.
//
// Strings are REG_SZ with their terminating zero (2 x length + 2 bytes), integers REG_DWORD,
// binary data REG_BINARY; an empty value name is the key's default value.
//
// Threading: the registry itself may be used from any thread; a key handle belongs to whoever
// opened it.

#include "platform/rtl/System.h"
#include "platform/win/Registry.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <vector>

// Opens a sub-key with the given access; null on failure.
HKEY WideRegOpen(HKEY root, const UnicodeString& path, REGSAM access);
HKEY WideRegOpenRead(HKEY root, const UnicodeString& path);
bool WideRegOpenRead(HKEY root, const UnicodeString& path, HKEY& key);
// Read, create sub-key and set value access; when opening fails and create is set, the key is
// created (WideRegOpenCreate).
HKEY WideRegOpenWrite(HKEY root, const UnicodeString& path, bool create);
bool WideRegOpenWrite(HKEY root, const UnicodeString& path, HKEY& key, bool create);
// Creates or opens the key (non-volatile, all access).
HKEY WideRegOpenCreate(HKEY root, const UnicodeString& path);
void WideRegClose(HKEY key);
bool WideRegKeyExists(HKEY root, const UnicodeString& path);

// Deletes a sub-key that has no sub-keys of its own.
bool WideRegKeyDelete(HKEY key, const UnicodeString& subKey);
// Deletes a sub-key with its whole tree, the last sub-key first. False for a null key or an
// empty name; True when there is no such sub-key.
bool WideRegKeyDeleteWithSubKeys(HKEY key, const UnicodeString& subKey);

bool WideRegDeleteValue(HKEY key, const UnicodeString& name);
// Opens the path for writing and deletes the value there; a missing key stays missing.
bool WideRegDeleteValue(HKEY root, const UnicodeString& path, const UnicodeString& name);
bool WideRegValueExists(HKEY key, const UnicodeString& name);
// The type and byte size of a value.
bool WideRegQueryValue(HKEY key, const UnicodeString& name, DWORD& type, DWORD& size);
// The raw bytes; size is the room of the buffer on entry and the bytes read on return.
bool WideRegReadValue(HKEY key, const UnicodeString& name, void* buffer, DWORD& size);

// The value when it is REG_SZ, up to its first zero character; empty otherwise.
UnicodeString WideRegReadStr(HKEY key, const UnicodeString& name);
UnicodeString WideRegReadStr(HKEY root, const UnicodeString& path, const UnicodeString& name);
UnicodeString WideRegReadDefaultStr(HKEY root, const UnicodeString& path);
bool WideRegWriteStr(HKEY key, const UnicodeString& name, const UnicodeString& value);
// Opens the path for writing (created when missing) first.
bool WideRegWriteStr(HKEY root, const UnicodeString& path, const UnicodeString& name,
                     const UnicodeString& value);
bool WideRegWriteDefaultStr(HKEY root, const UnicodeString& path, const UnicodeString& value);

// The value when it is REG_DWORD; 0 otherwise.
Integer WideRegReadInt(HKEY key, const UnicodeString& name);
bool WideRegWriteInt(HKEY key, const UnicodeString& name, Integer value);
// The bytes when the value is REG_BINARY; empty and False otherwise.
bool WideRegReadBinary(HKEY key, const UnicodeString& name, std::vector<Byte>& bytes);
bool WideRegWriteBinary(HKEY key, const UnicodeString& name, const void* data, DWORD size);

// Hands the name of every sub-key, in index order, to the receiver; whether the key could be
// opened for reading.
bool WideRegPopulateKeys(HKEY root, const UnicodeString& path, IStringReceiver* receiver);
