/*
 * Translates numbered requests from other programs into core commands and property accesses, with
 * the answer going back as the window message's result. In the other direction, core messages and
 * provider pin changes become notices posted to the registered windows. A file-information change
 * rewrites the shared block before its notice goes out, so a client that reads on the notice finds
 * the new track. The constructor attaches the object to the dispatcher and the provider, and
 * Shutdown detaches it; both must happen while the core is alive.
 */
#include "player/legacy/ZOLV.Plugins.Remote.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/Streams.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Handles.h"
#include "platform/win/IpcWire.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.Expressions.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// wParam of a notice. With kNoticeFileInfo, lParam is 0 for new file information and 1 for a new
// cover; with kNoticeProperty it is the remote property id.
constexpr WPARAM kNoticeFileInfo = 1;
constexpr WPARAM kNoticeTrack = 2;
constexpr WPARAM kNoticeProperty = 3;

struct CommandMap {
    Integer code;
    Cardinal core;
};
// 29 is absent because Command handles it itself, like 11 and 12. A code in neither place goes to
// the extension, so adding a row here takes that code away from it.
constexpr CommandMap kCommands[] = {
    {13, cmd::Play},
    {14, cmd::PlayPause},
    {15, cmd::Pause},
    {16, cmd::Stop},
    {17, cmd::Next},
    {18, cmd::Prev},
    {19, cmd::VisualNext},
    {20, cmd::VisualPrev},
    {21, cmd::Exit},
    {22, cmd::PlaylistAddFiles},
    {23, cmd::PlaylistAddFolder},
    {24, cmd::PlaylistAddPlaylists},
    {25, cmd::PlaylistAddURL},
    {26, cmd::OpenFiles},
    {27, cmd::OpenFolder},
    {28, cmd::OpenPlaylists},
    {30, cmd::VisualStart},
    {31, cmd::VisualStop},
};

// Remote property id -> core property of the notice table.
struct PropertyMap {
    Cardinal core;
    Integer remote;
};
// Read from core to remote when a property changes. The ids are multiples of 16 because the low
// four bits of a request select reading or writing.
constexpr PropertyMap kNoticeProperties[] = {
    {prop::Volume, 80},   {prop::Mute, 96},          {prop::Position, 32},          {prop::Repeat, 112},
    {prop::Shuffle, 128}, {prop::RadioCapture, 144}, {prop::FullScreenVisual, 160},
};

// A float scaled and truncated into the 32-bit result, held to its range (a NaN reads 0).
LRESULT Truncated(float value, double scale) {
    double v = static_cast<double>(value) * scale;
    // Must come before the clamp, which lets a NaN through to an integer cast with no defined
    // result.
    if (!(v == v)) return 0;
    v = std::clamp(v, static_cast<double>(std::numeric_limits<Integer>::min()),
                   static_cast<double>(std::numeric_limits<Integer>::max()));
    // Drops the fraction: a position of 12.3456 s scaled by 1000 reads 12345.
    return static_cast<Integer>(std::trunc(v));
}

// True is -1 here and in Accepted, with all bits set, so clients should test for nonzero and not
// for 1.
LRESULT BooleanRead(Cardinal prop) {
    return CorePropertyGetValue(prop, Integer(0)) != 0 ? -1 : 0;
}

LRESULT Accepted(bool ok) {
    return ok ? -1 : 0;
}

Cardinal TrackNumberOf(const TNUQFileInfo& info) {
    const UnicodeString text = info.GetTrackNumber();
    // Nine digits reach at most 999,999,999, which fits 32 bits, so the loop below needs no
    // overflow check.
    if (text.empty() || text.size() > 9) return 0;
    Cardinal n = 0;
    for (char16_t c : text) {
        // One foreign character rejects the whole text: "3/12" gives 0, not 3.
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + static_cast<Cardinal>(c - u'0');
    }
    return n;
}

// Holds no reference of its own; it is cleared in FreeRemoteService before the object can go.
TZOLVServiceRemote* g_service = nullptr;

} // namespace

ZOLV_CLASS_IMPL(TZOLVServiceRemote)

void RemoteInfoFill(std::uint8_t* block, std::size_t size, const TNUQFileInfo* info, float mark) {
    if (size < sizeof(TZOLVRemoteFileInfo)) return;
    // Clears the texts of the previous track, which may have been longer than the new ones.
    std::memset(block, 0, size);
    TZOLVRemoteFileInfo header{};
    header.Deprecated1 = sizeof(TZOLVRemoteFileInfo);
    if (info) {
        const TNUQStreamInfo& stream = info->StreamInfo();
        header.Active = -1;
        header.BitRate = stream.Bitrate;
        header.Channels = static_cast<std::uint32_t>(std::max(stream.Channels, 0));
        header.Duration = stream.Duration;
        header.SampleRate = stream.SampleRate;
        header.TrackNumber = TrackNumberOf(*info);
        header.FileSize = info->GetFileSize();
        // Rounds to the nearest whole mark, 3.5 to 4. Zero, negative, NaN and values from a
        // million up give 0, which keeps the conversion in range.
        header.FileMark = mark > 0 && mark < 1e6f ? static_cast<std::uint32_t>(std::lround(mark)) : 0;
        // The last byte stays zero, as the block always ended.
        std::size_t cursor = sizeof(TZOLVRemoteFileInfo);
        const std::size_t end = size - 1;
        // Runs parallel to `lengths` below: both arrays must keep the same order, which is also
        // the order of the texts in the block.
        const UnicodeString* texts[] = {&info->GetAlbum(),    &info->GetArtist(), &info->GetDate(),
                                        &info->GetFileName(), &info->GetGenre(),  &info->GetTitle()};
        std::uint32_t* lengths[] = {&header.AlbumLength,    &header.ArtistLength, &header.DateLength,
                                    &header.FileNameLength, &header.GenreLength,  &header.TitleLength};
        for (std::size_t i = 0; i < 6; ++i) {
            // Texts follow each other without separators, so a reader finds one by adding up the
            // lengths before it: with an album of 5 units and an artist of 3, the artist starts at
            // 88 + 10 = 98 and the date at 104. For the 65535-byte block the first text has room
            // for (65534 - 88) / 2 = 32723 units.
            const std::size_t room = (end - cursor) / 2;
            const std::size_t units = std::min(texts[i]->size(), room);
            for (std::size_t k = 0; k < units; ++k) {
                const char16_t c = (*texts[i])[k];
                // Low byte first, written bytewise so that `block` needs no alignment.
                block[cursor + 2 * k] = static_cast<std::uint8_t>(c & 0xFF);
                block[cursor + 2 * k + 1] = static_cast<std::uint8_t>(c >> 8);
            }
            *lengths[i] = static_cast<std::uint32_t>(units);
            cursor += 2 * units;
        }
    }
    // Copied last because the lengths are known only after the texts are written.
    std::memcpy(block, &header, sizeof header);
}

TZOLVServiceRemote::TZOLVServiceRemote() {
    // The handler captures `this`, so the window must be freed before the object is gone; the
    // destructor does that.
    window_ = WndCreate([this](TMessage& m) { WndProc(m); }, kRemoteInfoName, kRemoteInfoName);
    win::PublishWindow(window_);
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(kRemoteInfoSize), kRemoteInfoName);
    // Without the mapping the service still runs: commands and notices work, and
    // UpdateSharedMemory returns at once.
    if (mapping_) {
        // Readers see 88 and zeros until the first track.
        if (void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kRemoteInfoSize)) {
            RemoteInfoFill(static_cast<std::uint8_t*>(view), kRemoteInfoSize, nullptr, 0);
            UnmapViewOfFile(view);
        }
    }
    Core()->MessageDispatcher()->Hook(static_cast<IZOLVMessageHook*>(this));
    PlayingFileInfoProvider()->ListenerAdd(static_cast<IRUKBindingClient*>(this));
    hooked_ = true;
}

TZOLVServiceRemote::~TZOLVServiceRemote() {
    Shutdown();
    if (mapping_) CloseHandle(mapping_);
    if (window_) WndFree(window_);
}

void TZOLVServiceRemote::Shutdown() {
    // FreeRemoteService calls this and the destructor calls it again; the flag makes the second
    // call do nothing.
    if (!hooked_) return;
    hooked_ = false;
    PlayingFileInfoProvider()->ListenerRemove(static_cast<IRUKBindingClient*>(this));
    Core()->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
    extension_ = nullptr;
}

// --- Window ----------------------------------------------------------------------------------

void TZOLVServiceRemote::WndProc(TMessage& m) {
    switch (m.Msg) {
    // Returns without the default handling, which would destroy the window.
    case WM_CLOSE:
        // The window stays until shut-down.
        CoreSend(cmd::Exit);
        m.Result = 0;
        return;
    case WM_SHOWWINDOW:
        // Nonzero would mean that the window is being shown; the default handling gets a hide
        // instead.
        m.WParam = 0;
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked
        // off before comparing.
        if ((m.WParam & 0xFFF0) == SC_MINIMIZE || (m.WParam & 0xFFF0) == SC_RESTORE) {
            CorePropertyToggle(prop::HiddenToTray);
            ShowWindow(window_, SW_HIDE);
            m.Result = 0;
            return;
        }
        break;
    case kRemoteCommandMessage:
        m.Result = Command(static_cast<Integer>(static_cast<std::uint32_t>(m.WParam)), m.LParam);
        return;
    case kRemotePropertyMessage:
        m.Result = Property(m.WParam, m.LParam);
        return;
    default:
        break;
    }
    WndDefaultProc(window_, m);
}

LRESULT TZOLVServiceRemote::Command(Integer code, LPARAM param) {
    switch (code) {
    case 11:
        // A full list ignores the request, and the answer is 0 either way. A window registered
        // twice is listed twice and gets each notice twice.
        if (noticeWindows_.size() < kRemoteMaxNoticeWindows)
            noticeWindows_.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(param)));
        return 0;
    case 12: {
        auto it = std::find(noticeWindows_.begin(), noticeWindows_.end(),
                            reinterpret_cast<HWND>(static_cast<UINT_PTR>(param)));
        // Removes one entry, so a window registered twice needs two calls. An unknown window
        // changes nothing.
        if (it != noticeWindows_.end()) noticeWindows_.erase(it);
        return 0;
    }
    case 29:
        return SendAlbumArt(param);
    default:
        break;
    }
    for (const CommandMap& c : kCommands)
        if (c.code == code) return CoreSend(c.core);
    // 1 to 4 and every other code are the extension's.
    if (!extension_) return 0;
    return extension_->RemoteCommand(code, static_cast<Integer>(param));
}

LRESULT TZOLVServiceRemote::Property(WPARAM request, LPARAM value) {
    // The low four bits are the operation and the rest is the id: 80 reads the volume and 81
    // writes it. Any operation other than 1 reads.
    const bool write = (request & 0xF) == 1;
    const WPARAM id = request & ~WPARAM(0xF);
    const Integer v = static_cast<Integer>(value);
    auto boolean = [&](Cardinal prop) -> LRESULT {
        // Any nonzero value is written as -1, so the core sees just two values.
        if (write) return Accepted(CorePropertySetValue(prop, Integer(v != 0 ? -1 : 0)));
        return BooleanRead(prop);
    };
    switch (id) {
    case 16:
        // Version in the upper word, build in the lower: an ID of 5300 with build 2500 would give
        // 530 and 2500. This id, 48 and 64 ignore the write bit and answer with the value.
        return (ZOLVVersionBuild & 0xFFFF) | ((ZOLVVersionID / 10) << 16);
    case 32:
        // Clients count in milliseconds, the core in seconds: 1500 is written as 1.5.
        if (write) return Accepted(SetCoreProperty(prop::Position, static_cast<float>(v) / 1000.0f));
        return Truncated(CoreProperty(prop::Position, 0.0f), 1000);
    case 48:
        return Truncated(CoreProperty(prop::Duration, 0.0f), 1000);
    case 64:
        return CoreProperty(prop::PlayerState, Integer(0));
    case 80:
        // Percent outside, a fraction inside: 50 is written as 0.5.
        if (write) return Accepted(SetCoreProperty(prop::Volume, static_cast<float>(v) / 100.0f));
        return Truncated(CoreProperty(prop::Volume, 0.0f), 100);
    case 96:
        return boolean(prop::Mute);
    case 112:
        return boolean(prop::Repeat);
    case 128:
        return boolean(prop::Shuffle);
    case 144:
        return boolean(prop::RadioCapture);
    case 160:
        return boolean(prop::FullScreenVisual);
    default:
        return 0;
    }
}

LRESULT TZOLVServiceRemote::SendAlbumArt(LPARAM target) {
    HWND to = reinterpret_cast<HWND>(static_cast<UINT_PTR>(target));
    if (target == 0 || !IsWindow(to)) return 0;
    ComPtr<IZOLVImage> image = PlayingFileInfoProvider()->AlbumArt();
    if (!image) return 0;
    TMemoryStream stream;
    {
        // The adapter is released at the end of this block, while the stream it refers to is still
        // alive.
        ComPtr<IZOLVStream> adapter = rtl::New<TZOLVStreamAdapter>(&stream, TZOLVStreamOwnership::Reference);
        if (FAILED(image->SaveToStream(adapter.Get(), 4))) return 0;
    }
    const Int64 size = stream.Size();
    // Over the transport's cap the picture cannot be carried: nothing is sent.
    if (size <= 0 || size > static_cast<Int64>(win::ipc::kMaxPayload)) return 0;
    COPYDATASTRUCT data{};
    data.dwData = kRemoteCoverCopyDataId;
    data.cbData = static_cast<DWORD>(size);
    // The bytes stay the stream's, so the client must copy them while it handles the message.
    data.lpData = stream.Memory();
    // A client that does not answer must not hold the player for the default 30 s.
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(to, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                             kRemoteCoverSendTimeoutMs, &answer))
        return 0;
    // Says that the message was delivered in time; the client's own reply in `answer` is not
    // looked at.
    return 1;
}

// --- Notices ---------------------------------------------------------------------------------

void TZOLVServiceRemote::PostNotice(WPARAM kind, LPARAM value) {
    // Runs from the back so that erasing a dead window does not shift entries still to be visited.
    for (std::size_t i = noticeWindows_.size(); i-- > 0;) {
        HWND w = noticeWindows_[i];
        if (IsWindow(w)) {
            // Posted, not sent, so a slow client cannot hold up the player.
            PostMessageW(w, kRemoteNoticeMessage, kind, value);
        } else {
            noticeWindows_.erase(noticeWindows_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TZOLVServiceRemote::UpdateSharedMemory() {
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kRemoteInfoSize);
    if (!view) return;
    try {
        TRUKProviderPlayingFileInfo* provider = PlayingFileInfoProvider();
        if (provider->GetFileInfoAssigned()) {
            TNUQFileInfo info;
            provider->GetFileInfo(info);
            RemoteInfoFill(static_cast<std::uint8_t*>(view), kRemoteInfoSize, &info, provider->GetFileMark());
        } else {
            RemoteInfoFill(static_cast<std::uint8_t*>(view), kRemoteInfoSize, nullptr, 0);
        }
    } catch (...) {
        // Unmaps before passing the exception on; otherwise each failed update would leave a view
        // mapped.
        UnmapViewOfFile(view);
        throw;
    }
    UnmapViewOfFile(view);
}

void TZOLVServiceRemote::ProviderPinChanged(TObject*, const UnicodeString& pin) {
    // The block carries no picture, so there is nothing to rewrite; a client fetches the cover
    // with command 29.
    if (vuxCompareTokens(pin, u"CoverArt")) {
        PostNotice(kNoticeFileInfo, 1);
    } else if (vuxCompareTokens(pin, u"FileInfo")) {
        UpdateSharedMemory();
        PostNotice(kNoticeFileInfo, 0);
    }
}

void TZOLVServiceRemote::CoreMessage(Cardinal message, Integer param1, void*, HRESULT&) {
    switch (message) {
    case evt::StreamStarted:
    case evt::StreamTagsChanged:
        PostNotice(kNoticeTrack, 0);
        break;
    case evt::PlayerStateChanged:
        PostNotice(kNoticeProperty, 64);
        break;
    case evt::PositionChanged:
        PostNotice(kNoticeProperty, 32);
        break;
    case evt::PropertyChanged:
        // param1 is the core's property id; a property outside the table causes no notice.
        for (const PropertyMap& p : kNoticeProperties)
            if (static_cast<Integer>(p.core) == param1) PostNotice(kNoticeProperty, p.remote);
        break;
    default:
        break;
    }
}

HRESULT TZOLVServiceRemote::RegisterExtension(IUnknown* extension) noexcept {
    ComPtr<IZOLVExtensionRemote> ext;
    // There is one slot: a later extension replaces the earlier one. Null or an object without the
    // interface is ignored, still with S_OK.
    if (extension && Supports(extension, ext)) extension_ = ext;
    return S_OK;
}

HRESULT TZOLVServiceRemote::UnregisterExtension(IUnknown* extension) noexcept {
    ComPtr<IZOLVExtensionRemote> ext;
    // The comparison protects a successor: if A and then B registered, unregistering A leaves B in
    // place.
    if (extension && Supports(extension, ext) && ext.Get() == extension_.Get()) extension_ = nullptr;
    return S_OK;
}

// --- The process's service -------------------------------------------------------------------

TZOLVServiceRemote* StartRemoteService() {
    if (g_service) return g_service;
    // Keeps the object alive through the registration, as g_service does not count as a reference.
    ComPtr<TZOLVServiceRemote> service = rtl::New<TZOLVServiceRemote>();
    g_service = service.Get();
    Core()->RegisterService(static_cast<IZOLVServiceRemote*>(service.Get()));
    return g_service;
}

void FreeRemoteService() {
    if (!g_service) return;
    TZOLVServiceRemote* service = g_service;
    g_service = nullptr;
    // Detaches the hooks first, since unregistering may release the last reference to the object.
    service->Shutdown();
    Core()->UnregisterService(static_cast<IZOLVServiceRemote*>(service));
}
