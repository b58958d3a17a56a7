#pragma once
// The remote-control endpoint other programs of the desktop use: a hidden published window of
// class and title "ZOLV2_RemoteInfo" that answers commands (WM_USER+117) and property requests
// (WM_USER+119), posts notices (WM_USER+118) to the windows registered with it and sends the
// cover by WM_COPYDATA; and the named shared block "ZOLV2_RemoteInfo" with the playing track's
// information. Every command and property is carried out by a core message: the service only
// translates the remote numbering into the core's.
//
// Windows in lParam (register, unregister, cover) are the 32-bit keys of win::WindowKey, as a
// client of another process can only pass those. The block holds a fixed 88-byte header and
// the six texts, cut in order to what fits (RemoteInfoFill).
//
// Threading: main thread only (window messages come through the main loop; core messages and
// provider notices are delivered there).

#include "platform/win/WinTypes.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/apiCore.h"
#include "shared/core/apiMessages.h"
#include "shared/skins/binding/RUK.Binding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char16_t* kRemoteInfoName = u"ZOLV2_RemoteInfo";
constexpr std::size_t kRemoteInfoSize = 0xFFFF;
constexpr UINT kRemoteCommandMessage = 0x0400 + 117;
constexpr UINT kRemoteNoticeMessage = 0x0400 + 118;
constexpr UINT kRemotePropertyMessage = 0x0400 + 119;
// dwData of the cover's WM_COPYDATA: "ZVPC".
constexpr std::uint32_t kRemoteCoverCopyDataId = 0x5A565043;
// How long the cover's send waits for the client (0 answered when it did not take it).
constexpr UINT kRemoteCoverSendTimeoutMs = 5000;
// A client cannot grow the notice list without end.
constexpr std::size_t kRemoteMaxNoticeWindows = 1024;

#pragma pack(push, 1)
struct TZOLVRemoteFileInfo {
    std::uint32_t Deprecated1;
    std::int32_t Active;
    std::uint32_t BitRate;
    std::uint32_t Channels;
    std::uint32_t Duration;
    std::int64_t FileSize;
    std::uint32_t FileMark;
    std::uint32_t SampleRate;
    std::uint32_t TrackNumber;
    std::uint32_t AlbumLength;
    std::uint32_t ArtistLength;
    std::uint32_t DateLength;
    std::uint32_t FileNameLength;
    std::uint32_t GenreLength;
    std::uint32_t TitleLength;
    std::uint8_t Deprecated2[24];
};
#pragma pack(pop)
static_assert(sizeof(TZOLVRemoteFileInfo) == 88);
static_assert(offsetof(TZOLVRemoteFileInfo, FileSize) == 20);
static_assert(offsetof(TZOLVRemoteFileInfo, FileMark) == 28);
static_assert(offsetof(TZOLVRemoteFileInfo, AlbumLength) == 40);
static_assert(offsetof(TZOLVRemoteFileInfo, TitleLength) == 60);
static_assert(offsetof(TZOLVRemoteFileInfo, Deprecated2) == 64);

// Fills a block of `size` bytes: zeros, 88 at offset 0 and, with a record, the track's fields and
// the texts album, artist, date, file name, genre and title. A text that does not fit before the
// block's last byte is cut (and those after it left empty); the length fields say what was
// written.
void RemoteInfoFill(std::uint8_t* block, std::size_t size, const TNUQFileInfo* info, float mark);

// The hook for command codes the service does not know itself (the old add-ons' helper).
struct IZOLVExtensionRemote : IUnknown {
    ZOLV_INTERFACE(IZOLVExtensionRemote, "{5A4F4C56-4578-7452-6D74-507276740000}")
    virtual Integer RemoteCommand(Integer code, Integer param) = 0;
};

// Names the service in the core's registry; it has no operations.
struct IZOLVServiceRemote : IUnknown {
    ZOLV_INTERFACE(IZOLVServiceRemote, "{495A4F4C-5653-7276-526D-745072767400}")
};

class TZOLVServiceRemote : public TInterfacedObject,
                           public IRUKBindingClient,
                           public IZOLVMessageHook,
                           public IZOLVServiceRemote,
                           public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TZOLVServiceRemote, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IRUKBindingClient, IZOLVMessageHook, IZOLVServiceRemote,
                    IZOLVServiceAttrExtendable)
public:
    // Creates the window and the block, hooks the dispatcher and listens to the playing-file
    // provider.
    TZOLVServiceRemote();
    ~TZOLVServiceRemote() override;

    // Unhooks and stops listening; the window and the block go with the object.
    void Shutdown();

    HWND Handle() const { return window_; }
    const std::vector<HWND>& NoticeWindows() const { return noticeWindows_; }

    void ProviderPinChanged(TObject* sender, const UnicodeString& pin) override;
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // Rewrites the block from the playing-file provider.
    void UpdateSharedMemory();
    void PostNotice(WPARAM kind, LPARAM value);

private:
    void WndProc(TMessage& message);
    LRESULT Command(Integer code, LPARAM param);
    LRESULT Property(WPARAM request, LPARAM value);
    LRESULT SendAlbumArt(LPARAM target);

    HWND window_ = nullptr;
    ComPtr<IZOLVExtensionRemote> extension_;
    std::vector<HWND> noticeWindows_;
    HANDLE mapping_ = nullptr;
    bool hooked_ = false;
};

// Creates the process's service and registers it with the core; FreeRemoteService ends it.
TZOLVServiceRemote* StartRemoteService();
void FreeRemoteService();
