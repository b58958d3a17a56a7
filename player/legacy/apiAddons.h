/* The add-on API of version 3100: the add-on's own interface and the interfaces the add-on
 * controller serves to add-ons through the old core unit. C and C++; the test add-ons include
 * it. Identifiers spell "ZOLV", a zero byte, "3CORE", five zero bytes and the interface's
 * number: {5A4F4C56-0033-434F-5245-0000000000NN}. Texts passed in come as pointer and length in
 * characters (read up to the length or the first zero); buffers are sized in characters. */
#ifndef ZOLV_API_ADDONS_H
#define ZOLV_API_ADDONS_H

#include "player/legacy/apiLegacy.h"

#define ZOLV_ADDONS_IID(nn) ZOLV_GUID_INIT(0x5A4F4C56, 0x0033, 0x434F, 0x52, 0x45, 0, 0, 0, 0, 0, nn)

#ifdef __cplusplus
namespace zolv::api {
// The same identifier spelled from its characters, to pin the numbers above.
constexpr TGUID AddonsIID(unsigned char nn) {
    const char text[17] = {
        'Z', 'O', 'L', 'V', 0, '3', 'C', 'O', 'R', 'E', 0, 0, 0, 0, 0, static_cast<char>(nn), 0};
    return SpelledIID(text);
}
} // namespace zolv::api
#define ZOLV_ADDONS_CHECK(I, nn) static_assert(I::IID == ::zolv::api::AddonsIID(nn), "identifier of " #I);
#else
#define ZOLV_ADDONS_CHECK(I, nn)
#endif

/* The add-on, handed out by "ZOLV_QueryAddon3" (32-bit Boolean result). Flags bit 0: it has a
 * settings dialog. */
#define ZOLV_ADDON_FLAG_HAS_SETTINGS 1
#define ZOLV_METHODS_IZOLVAddonPlugin(M, S)                                                                  \
    M(S, const char16_t*, GetAuthor, (S * This))                                                             \
    M(S, const char16_t*, GetDescription, (S * This))                                                        \
    M(S, const char16_t*, GetName, (S * This))                                                               \
    M(S, int32_t, GetFlags, (S * This))                                                                      \
    M(S, HRESULT, Initialize, (S * This, IZOLVCoreUnit * Core))                                              \
    M(S, HRESULT, Finalize, (S * This))                                                                      \
    M(S, HRESULT, ShowSettings, (S * This, uintptr_t ParentWindow))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVAddonPlugin, IUnknown)
typedef int32_t (*TZOLVQueryAddon3Proc)(IZOLVAddonPlugin** Header);

#define ZOLV_METHODS_IZOLVAddonsConfigFile(M, S)                                                             \
    M(S, HRESULT, ReadString,                                                                                \
      (S * This, const char16_t* Section, const char16_t* Key, char16_t* Buffer, int32_t SectionLength,      \
       int32_t KeyLength, int32_t BufferSize))                                                               \
    M(S, HRESULT, ReadInteger,                                                                               \
      (S * This, const char16_t* Section, const char16_t* Key, int32_t SectionLength, int32_t KeyLength,     \
       int32_t* Value))                                                                                      \
    M(S, HRESULT, WriteString,                                                                               \
      (S * This, const char16_t* Section, const char16_t* Key, const char16_t* Value, int32_t SectionLength, \
       int32_t KeyLength, int32_t ValueLength))                                                              \
    M(S, HRESULT, WriteInteger,                                                                              \
      (S * This, const char16_t* Section, const char16_t* Key, int32_t SectionLength, int32_t KeyLength,     \
       int32_t Value))                                                                                       \
    M(S, HRESULT, SectionExists, (S * This, const char16_t* Section, int32_t SectionLength))                 \
    M(S, HRESULT, SectionRemove, (S * This, const char16_t* Section, int32_t SectionLength))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVAddonsConfigFile, IUnknown, ZOLV_ADDONS_IID(0x10))
ZOLV_ADDONS_CHECK(IZOLVAddonsConfigFile, 0x10)

/* RegisterWindow: the window gets WM_USER+101 after each change of the language. */
#define ZOLV_ADDONS_LANGUAGE_CHANGED (0x0400 + 101)
#define ZOLV_METHODS_IZOLVAddonsLanguageFile(M, S)                                                           \
    M(S, int32_t, GetVersion, (S * This))                                                                    \
    M(S, int32_t, GetFileName, (S * This, char16_t* Buffer, int32_t BufferSize))                             \
    M(S, HRESULT, SectionExists, (S * This, const char16_t* Section, int32_t SectionLength))                 \
    M(S, HRESULT, ReadString,                                                                                \
      (S * This, const char16_t* Section, const char16_t* Key, char16_t* Buffer, int32_t SectionLength,      \
       int32_t KeyLength, int32_t BufferSize))                                                               \
    M(S, HRESULT, RegisterWindow, (S * This, uintptr_t Window, ZOLV_BOOL Register))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVAddonsLanguageFile, IUnknown, ZOLV_ADDONS_IID(0x12))
ZOLV_ADDONS_CHECK(IZOLVAddonsLanguageFile, 0x12)

/* A file list the host hands an add-on (counted: the add-on's last release frees it). Add takes
 * a file name (may be nil) and an old file-information record (may be nil). */
#define ZOLV_METHODS_IZOLVAddonsPlaylistStrings(M, S)                                                        \
    M(S, HRESULT, Add, (S * This, const char16_t* FileName, TZOLVFileInfo* Info))                            \
    M(S, int32_t, GetCount, (S * This))                                                                      \
    M(S, HRESULT, GetFileName, (S * This, int32_t Index, char16_t* Buffer, int32_t BufferSize))              \
    M(S, HRESULT, GetFileInfo, (S * This, int32_t Index, TZOLVFileInfo * Info))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVAddonsPlaylistStrings, IUnknown, ZOLV_ADDONS_IID(0x18))
ZOLV_ADDONS_CHECK(IZOLVAddonsPlaylistStrings, 0x18)

/* An options page of an add-on (no identifier). The host calls CreateFrame, GetName,
 * DestroyFrame, LoadSettings and SaveSettings; slots 4 and 5 are the add-on's own. */
#define ZOLV_METHODS_IZOLVAddonsOptionsDialogFrame(M, S)                                                     \
    M(S, uintptr_t, CreateFrame, (S * This, uintptr_t ParentWindow))                                         \
    M(S, HRESULT, Reserved1, (S * This))                                                                     \
    M(S, HRESULT, Reserved2, (S * This))                                                                     \
    M(S, const char16_t*, GetName, (S * This))                                                               \
    M(S, HRESULT, DestroyFrame, (S * This, uintptr_t Window))                                                \
    M(S, HRESULT, LoadSettings, (S * This))                                                                  \
    M(S, HRESULT, SaveSettings, (S * This))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVAddonsOptionsDialogFrame, IUnknown)

#define ZOLV_METHODS_IZOLVAddonsOptionsDialog(M, S)                                                          \
    M(S, HRESULT, FrameAdd, (S * This, IZOLVAddonsOptionsDialogFrame * Frame))                               \
    M(S, HRESULT, FrameRemove, (S * This, IZOLVAddonsOptionsDialogFrame * Frame))                            \
    M(S, HRESULT, FrameModified, (S * This, IZOLVAddonsOptionsDialogFrame * Frame))                          \
    M(S, HRESULT, FrameShow, (S * This, IZOLVAddonsOptionsDialogFrame * Frame, ZOLV_BOOL Create))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVAddonsOptionsDialog, IUnknown, ZOLV_ADDONS_IID(0x14))
ZOLV_ADDONS_CHECK(IZOLVAddonsOptionsDialog, 0x14)

#endif /* ZOLV_API_ADDONS_H */
