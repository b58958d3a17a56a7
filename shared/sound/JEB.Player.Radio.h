#pragma once
// The decoder of an internet radio address: a net stream of the decoding library whose station
// description (HTTP/ICY headers, in-stream ICY, Ogg and WMA metadata, ID3v2 blocks) is gathered
// into a station record, whose title changes restart the position and reach the radio capture,
// and whose lost connection becomes silence and a reconnect request to the player.
//
// Threading story: Connect runs on the player's loader thread (again on the same object for a
// reconnect) while the player's decoding thread may be reading silence; the library calls the
// download, metadata and PCM procedures from its download and decoding threads. Locks, in the
// order they nest:
//   metadata gate - keeps metadata procedures off a channel that is being freed;
//   info lock     - the station record, the predefined record, the server headers, track start;
//   lock          - the player reference (so the capture is reached only while attached) and
//                   the loader; the capture's own lock nests inside it.
// The channel handle is atomic: the library keeps a channel alive while a call on another
// thread uses it, so Connect may free the old one while the decoding thread reads. Calls into
// the library are never made under the info lock or the lock (its procedures take them). The
// library's procedures run with its channel lock held (on the decoding thread) or call back into
// it (on the download thread), so everything they need of the library is read before the info
// lock is taken. Connect closes the metadata gate and waits for the procedures inside it before
// freeing the old channel, so the library never runs our tag reads while it joins its download
// thread. The information-changed notice is posted, never sent: the main
// thread may be waiting on one of these locks.

#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Player.RadioCapture.h"
#include "shared/sound/JEB.Player.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class TJEBErrorLog;
class TJEBRemoteStream;

// Information changed (wParam, lParam 0), posted to the player's window.
constexpr UINT WM_JEB_INFOCHANGED = 2396;

// How the player recognises a radio stream behind a decoder.
struct IJEBRemoteStream : IUnknown {
    ZOLV_INTERFACE(IJEBRemoteStream, "{A2455730-8B5C-4394-9EAF-09CC87162208}")
    virtual TJEBRemoteStream* GetObject() = 0;
};

// kbit/s of a "Quality n" text (n = -2..10); 128 for anything else.
Integer ExtractBitrateFromQuality(const UnicodeString& text);

// Parses metadata text ("StreamTitle='...';", "icy-name: ...", "key=value" lines) into the record.
class TJEBRemoteStreamMetaParser {
public:
    explicit TJEBRemoteStreamMetaParser(TJEBStationInfo* info) : info_(info) {}
    void Parse(const UnicodeString& text);

private:
    void Parse(const UnicodeString& text, Integer depth);
    void ProcessTitle(const UnicodeString& value);
    void SetBitrate(const UnicodeString& value);

    TJEBStationInfo* info_;
};

class TJEBRemoteStream : public TJEBBASSDecoder, public IJEBRemoteStream {
    ZOLV_CLASS(TJEBRemoteStream, TJEBBASSDecoder)
    ZOLV_INTERFACES(TJEBBASSDecoder, IJEBRemoteStream)
public:
    explicit TJEBRemoteStream(const UnicodeString& url);
    ~TJEBRemoteStream() override;
    void BeforeDestruction() override;

    // True when the stream was created. Runs on the loader thread; again for a reconnect.
    bool Connect(const RawByteString& url, IJEBPlayerFileLoader* loader);
    void SetPlayer(TJEBRemoteStreamPlayer* player);
    TJEBRemoteStream* GetObject() override { return this; }

    const UnicodeString& GetURL() const { return url_; }
    void SetPredefinedInfo(TNUQCustomFileInfo* info);
    // The station record mixed with the predefined one, with the channel's rate and channels.
    void GetInfo(TNUQCustomFileInfo* info);
    // The station's current title (under the info lock).
    UnicodeString GetTitle();
    void GetErrorInfo(TJEBErrorLog* log);
    UnicodeString GetServerHeaders();

    UnicodeString GetContentType();
    UnicodeString GetFormatType();
    Integer CalculateBitrate();
    bool Finished() const { return finished_.load(); }

    // The decoder.
    ZOLV_BOOL GetStreamInfo(Integer* sampleRate, Integer* channels, Integer* sampleFormat) noexcept override;
    ZOLV_BOOL IsRealTimeStream() noexcept override;
    Int64 GetSize() noexcept override;
    Int64 GetAvailableData() noexcept override;
    ZOLV_BOOL IsSeekable() noexcept override;
    // Within the current title.
    Int64 GetPosition() noexcept override;
    ZOLV_BOOL SetPosition(Int64 position) noexcept override;
    Integer Read(void* buffer, Integer count) noexcept override;

    // Parses metadata text as if it had arrived from the server (titles, station fields).
    void ReceiveMetaData(const UnicodeString& text);

private:
    static void DownloadProc(const void* buffer, DWORD length, void* user);
    static void MetaSyncProc(HSYNC sync, DWORD channel, DWORD data, void* user);
    static void PcmDspProc(HDSP dsp, DWORD channel, void* buffer, DWORD length, void* user);

    void ApplyProxy();
    void CaptureData(const void* data, Integer size, bool isPCM);
    void DoFinished();
    void DoTrackChanged();
    void InfoChangeHandler(TObject* sender);
    static RawByteString ReadID3v2Block(DWORD handle);
    static void ProcessID3v2Tags(const RawByteString& block, TNUQCustomFileInfo* info);
    void ReceiveMetaData(const UnicodeString& text, const RawByteString& id3v2);
    void CloseGate();
    void OpenGate();
    void ProcessServerHeaders(const UnicodeString& text);
    void ReceiveMetaData(DWORD handle);
    void UpdateCaptureStreamStatus();

    UnicodeString url_;
    ComPtr<IJEBPlayerFileLoader> loader_;
    std::unique_ptr<TNUQFileInfo> predefinedInfo_;
    std::unique_ptr<TJEBStationInfo> stationInfo_;
    UnicodeString serverHeaders_;
    Int64 trackStart_ = 0;
    TJEBRemoteStreamPlayer* player_ = nullptr;

    std::recursive_mutex infoLock_;
    TVUXCriticalSection lock_;
    // The metadata gate: procedures in progress, and whether new ones are turned away.
    std::mutex gateLock_;
    std::condition_variable gateIdle_;
    Integer gateActive_ = 0;
    bool gateClosed_ = false;

    std::atomic<bool> connecting_{false};
    std::atomic<bool> destroying_{false};
    std::atomic<bool> endReported_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> rawDataSeen_{false};
    std::atomic<bool> realTime_{false};
    // The channel; the base's handle stays 0.
    std::atomic<DWORD> channel_{0};
    std::atomic<Int64> bytesRead_{0};
    std::atomic<int> lastError_{0};
};
