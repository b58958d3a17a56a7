/*
 * Plays an internet radio stream through BASS as a decoder and keeps what is known about its
 * station and current track. Connect opens the URL and sets the channel up; from then on Read
 * pulls decoded data, while BASS calls back with downloaded bytes, server headers and metadata
 * changes. Header and tag text goes through a key/value parser into the station info, and a
 * changed title restarts the track position and tells the player's capture to split. infoLock_
 * guards the station data, lock_ guards the player and loader pointers, and a gate keeps metadata
 * callbacks out while a channel is freed. The player reaches all this through a table of functions
 * filled at load time.
 */
#include "shared/sound/JEB.Player.Radio.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Classes.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TJEBRemoteStream)

namespace {

// Re-parsed "data" values nest at most this deep (remote text).
constexpr Integer kMaxMetaDepth = 4;
// ID3v2 blocks larger than this are not copied.
constexpr std::uint32_t kMaxID3v2Size = 16 * 1024 * 1024;

// Characters that end a key in metadata text. Blanks are not included, so the parser tests for
// them separately.
bool IsMetaDelimiter(WideChar c) {
    return c == u'\r' || c == u'\n' || c == u';' || c == u':' || c == u'=';
}

bool IsLineEnd(WideChar c) {
    return c == u'\r' || c == u'\n';
}

UnicodeString TrimText(const UnicodeString& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.substr(a, b - a);
}

// Compares upper-cased copies, so the case of either text does not matter.
bool ContainsText(const UnicodeString& text, const UnicodeString& what) {
    return vuxUpperCase(text).find(vuxUpperCase(what)) != UnicodeString::npos;
}

// A library tag block (NUL-separated strings ending with an empty one) as CR LF lines.
UnicodeString TagListToText(const char* list) {
    UnicodeString text;
    // Each step jumps over one string and its NUL; reaching an empty string ends the list. A null
    // list gives empty text.
    for (const char* p = list; p && *p; p += std::strlen(p) + 1)
        text += TryDecodeUTF8(RawByteString(p)) + u"\r\n";
    return text;
}

// Blanks around the number are accepted; text that is not a number gives def.
Integer ToIntDef(const UnicodeString& s, Integer def) {
    Integer v = 0;
    return TryStrToInt(TrimText(s), v) ? v : def;
}

// The proxy text the library reads; kept for the process.
std::mutex g_proxyLock;
std::string g_proxyText;

} // namespace

// Turns text such as "Quality 6" into a nominal bitrate. The table starts at level -2, hence the
// offset of 2: level 6 reads kRates[8], which is 192. Text without the prefix, or without a digit
// after it, counts as level 4 and gives 128.
Integer ExtractBitrateFromQuality(const UnicodeString& text) {
    static constexpr Integer kRates[13] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    Integer level = 4;
    if (text.size() >= 8 && WideSameText(text.substr(0, 8), u"Quality ")) {
        const WideChar c = text.size() > 8 ? text[8] : 0;
        level = (c >= u'0' && c <= u'9') ? Integer(c - u'0') : 4;
    }
    level = std::clamp(level, -2, 10);
    return kRates[level + 2];
}

// --- Metadata parser -----------------------------------------------------------------------

void TJEBRemoteStreamMetaParser::Parse(const UnicodeString& text) {
    // The scope spans the whole parse, nested "data" values included, so the many single updates
    // belong to one change of the info.
    const rtl::UpdateScope update(*info_);
    Parse(text, 0);
}

// Accepts bits or kilobits per second: 128000 is above 10000 and becomes 128, while 128 stays as
// it is. Text that is no positive number is tried as a quality text, so an empty value ends up as
// 128.
void TJEBRemoteStreamMetaParser::SetBitrate(const UnicodeString& value) {
    Integer n = ToIntDef(value, 0);
    if (n > 10000) n /= 1000;
    if (n <= 0) n = ExtractBitrateFromQuality(value);
    TNUQStreamInfo si = info_->StreamInfo();
    si.Bitrate = Cardinal(n);
    info_->SetStreamInfo(si);
}

void TJEBRemoteStreamMetaParser::ProcessTitle(const UnicodeString& value) {
    // The spaced dash is tried first so that hyphens inside a name survive: "A-B - Song" gives
    // artist "A-B" and title "Song". Only without one does the first bare hyphen split the text.
    std::size_t at = value.find(u" - ");
    std::size_t len = 3;
    if (at == UnicodeString::npos) {
        at = value.find(u'-');
        len = 1;
    }
    if (at != UnicodeString::npos) {
        info_->SetArtist(TrimText(value.substr(0, at)));
        info_->SetTitle(TrimText(value.substr(at + len)));
    } else {
        // Without a dash the whole value is the title and the artist keeps what it had.
        info_->SetTitle(value);
    }
    // An empty title, for example from "Artist - ", falls back to the station name, so there is
    // something to show.
    if (info_->GetTitle().empty()) info_->SetTitle(info_->GetData(sidName));
}

// Walks the text with one cursor, p, which extractValue shares and moves. Each round reads a key
// and lets the matching branch consume its value. Later keys overwrite earlier ones, so the order
// of the text matters.
void TJEBRemoteStreamMetaParser::Parse(const UnicodeString& text, Integer depth) {
    const WideChar* p = text.data();
    const WideChar* const end = p + text.size();

    // The value after a key: the separator, blanks, then up to the line end or the terminator
    // (0: none). Quoted values lose their enclosing quotes; a quote followed by the terminator
    // ends them, so a terminator inside the quotes stays part of the value.
    auto extractValue = [&](WideChar separator, WideChar terminator) -> UnicodeString {
        if (p < end && *p == separator) ++p;
        while (p < end && (*p == u' ' || *p == u'\t'))
            ++p;
        // With a terminator, a delimiter right here means the value is empty. The icy- headers
        // pass 0 instead, so their values run to the line end and may contain ':' and ';', as a
        // URL does.
        if (p >= end || IsLineEnd(*p) || (terminator && *p == terminator) ||
            (terminator && IsMetaDelimiter(*p)))
            return {};
        const WideChar* start = p;
        const WideChar* stop = p;
        const WideChar quote = (*p == u'"' || *p == u'\'') ? *p : 0;
        while (stop < end && !IsLineEnd(*stop) && !(terminator && *stop == terminator))
            ++stop;
        if (quote && terminator) {
            // Looks for a quote directly followed by the terminator. In 'Don't; Stop'; the
            // apostrophe is followed by t and the first ';' by a blank, so the value ends at the
            // last quote and reads Don't; Stop.
            for (const WideChar* q = start + 1; q < end && !IsLineEnd(*q); ++q)
                if (*q == quote && q + 1 < end && q[1] == terminator) {
                    stop = q + 1;
                    break;
                }
        }
        UnicodeString value(start, std::size_t(stop - start));
        // The cursor stays on the terminator or line end, which the main loop skips as a
        // delimiter.
        p = stop;
        // Both quotes are still in the value here. The closing one is removed only if it is there,
        // since a value may be cut off at the line end.
        if (quote) {
            value.erase(0, 1);
            if (!value.empty() && value.back() == quote) value.pop_back();
        }
        // For stations whose description holds this marker, the value is taken as UTF-8 bytes
        // widened one by one to characters. They are folded back to bytes and decoded again. A
        // character of 256 or more shows the text was decoded properly, so it is left alone.
        if (ContainsText(info_->GetData(sidDescription), u"ZAYCEV") &&
            std::all_of(value.begin(), value.end(), [](WideChar c) { return c < 256; })) {
            RawByteString bytes;
            for (WideChar c : value)
                bytes += char(c);
            value = TryDecodeUTF8(bytes);
        }
        return value;
    };

    while (p < end) {
        while (p < end && (IsMetaDelimiter(*p) || *p == u' ' || *p == u'\t'))
            ++p;
        const WideChar* keyStart = p;
        while (p < end && !IsMetaDelimiter(*p) && *p != u' ' && *p != u'\t')
            ++p;
        // After the skipping above, an empty key is possible only at the end of the text. In other
        // rounds p moves past the key, known or not, so the loop ends.
        if (p == keyStart) break;
        const UnicodeString key(keyStart, std::size_t(p - keyStart));
        auto is = [&](const char16_t* name) { return WideSameText(key, name); };

        if (is(u"icy-genre"))
            info_->SetData(sidGenre, extractValue(u':', 0));
        else if (is(u"icy-name"))
            info_->SetData(sidName, extractValue(u':', 0));
        else if (is(u"icy-url"))
            info_->SetData(sidURL, extractValue(u':', 0));
        else if (is(u"icy-description"))
            info_->SetData(sidDescription, extractValue(u':', 0));
        else if (is(u"icy-br"))
            SetBitrate(extractValue(u':', 0));
        else if (is(u"genre") || is(u"WM/Genre"))
            info_->SetGenre(extractValue(u'=', u';'));
        else if (is(u"album") || is(u"WM/AlbumTitle"))
            info_->SetAlbum(extractValue(u'=', u';'));
        else if (is(u"author") || is(u"artist") || is(u"WM/AlbumArtist"))
            info_->SetArtist(extractValue(u'=', u';'));
        else if (is(u"bitrate"))
            SetBitrate(extractValue(u'=', u';'));
        else if (is(u"content-type"))
            info_->SetData(sidContentType, extractValue(u'=', u';'));
        else if (is(u"quality")) {
            TNUQStreamInfo si = info_->StreamInfo();
            si.Bitrate = Cardinal(ExtractBitrateFromQuality(extractValue(u'=', u';')));
            info_->SetStreamInfo(si);
        } else if (is(u"duration")) {
            TNUQStreamInfo si = info_->StreamInfo();
            // The value is multiplied by 1000, so "duration=215" stores 215000. Negative or
            // unreadable values become 0.
            si.Duration = Cardinal(std::max(0, ToIntDef(extractValue(u'=', u';'), 0))) * 1000u;
            info_->SetStreamInfo(si);
        } else if (is(u"server") || is(u"WMS_CONTENT_DESCRIPTION_SERVER_BRANDING_INFO"))
            info_->SetData(sidServer, extractValue(u'=', u';'));
        else if (is(u"streamtitle") || is(u"caption") || is(u"title"))
            ProcessTitle(extractValue(u'=', u';'));
        else if (is(u"data")) {
            // The value is itself a URL-encoded set of pairs and takes the rest of the line, so
            // ';' does not end it.
            if (p < end && *p == u'=') ++p;
            const WideChar* start = p;
            while (p < end && !IsLineEnd(*p))
                ++p;
            UnicodeString value(start, std::size_t(p - start));
            // The outer text has depth 0, so values are opened at depths 0 to 3. At depth 4 the
            // value is skipped, which bounds the recursion however the text nests.
            if (depth < kMaxMetaDepth) {
                UnicodeString lines;
                // Pairs are split at '&' before decoding. An encoded %26 inside a value turns into
                // '&' only afterwards and so does not split it.
                for (WideChar c : value)
                    lines += c == u'&' ? UnicodeString(u"\r\n") : UnicodeString(1, c);
                Parse(acURLDecode(lines), depth + 1);
            }
        }
    }
}

// --- Remote stream -------------------------------------------------------------------------

TJEBRemoteStream::TJEBRemoteStream(const UnicodeString& url)
    : TJEBBASSDecoder(0), url_(url), predefinedInfo_(std::make_unique<TNUQFileInfo>()),
      stationInfo_(std::make_unique<TJEBStationInfo>()) {
    // The base class starts with handle 0; there is no channel until Connect succeeds. The file
    // name is set before stationInfo_ gets its handler, so that first assignment notifies nobody.
    BassCheckState();
    predefinedInfo_->OnChange = TNotifyEvent(this, &TJEBRemoteStream::InfoChangeHandler);
    stationInfo_->SetFileName(url_);
    stationInfo_->OnChange = TNotifyEvent(this, &TJEBRemoteStream::InfoChangeHandler);
}

TJEBRemoteStream::~TJEBRemoteStream() = default;

void TJEBRemoteStream::BeforeDestruction() {
    // The order matters. The flag turns new callbacks away, clearing player_ stops calls into the
    // player, and CloseGate waits for metadata callbacks already running; only then is the channel
    // freed. lock_ must be released before CloseGate, because a running callback may need it to
    // finish.
    destroying_.store(true);
    lock_.Enter();
    player_ = nullptr;
    lock_.Leave();
    CloseGate();
    // Exchanging the handle for 0 makes sure it is freed once and that later readers see no
    // channel.
    if (const DWORD h = channel_.exchange(0)) BASS_StreamFree(h);
    TJEBBASSDecoder::BeforeDestruction();
}

// Sets the proxy for the whole library, so it has to run before the stream is created. The lock
// keeps streams connecting at the same time from rebuilding the shared text together.
void TJEBRemoteStream::ApplyProxy() {
    TVUXWebSettings* web = WebSettings();
    std::lock_guard<std::mutex> g(g_proxyLock);
    if (web->ConnectionMode == ncmDirect) {
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
        return;
    }
    // Modes other than direct and user-defined leave the text empty. BASS tells that apart from
    // null: null means no proxy, an empty string means the system's default settings.
    g_proxyText.clear();
    if (web->ConnectionMode == ncmUserDefined) {
        const TVUXWebProxyInfo& proxy = web->Proxy;
        // Builds user:password@server:port, or just server:port when no user name is set.
        if (!proxy.UserName.empty())
            g_proxyText = rtl::Utf16ToUtf8(proxy.UserName) + ":" + rtl::Utf16ToUtf8(proxy.UserPass) + "@";
        g_proxyText += rtl::Utf16ToUtf8(proxy.Server) + ":" + rtl::Utf16ToUtf8(proxy.ServerPort);
    }
    // BASS keeps this pointer and makes no copy, so the text has to outlive the call; a local
    // string would leave it dangling.
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, g_proxyText.c_str());
}

// Opens or reopens the stream; the same object serves every reconnect. The loader is used only
// during this call. Returns false when the object is being destroyed or BASS cannot open the URL,
// in which case lastError_ holds the code.
bool TJEBRemoteStream::Connect(const RawByteString& url, IJEBPlayerFileLoader* loader) {
    if (destroying_.load()) return false;
    lock_.Enter();
    loader_ = loader;
    lock_.Leave();
    connecting_.store(true);
    // Runs on every return from here on. Without it a later header callback could notify a loader
    // whose call is already over.
    struct Done {
        TJEBRemoteStream* self;
        ~Done() {
            self->connecting_.store(false);
            self->lock_.Enter();
            self->loader_ = nullptr;
            self->lock_.Leave();
        }
    } done{this};

    // A reconnect drops the old channel first; its metadata procedures stay out meanwhile.
    CloseGate();
    if (const DWORD old = channel_.exchange(0)) BASS_StreamFree(old);
    OpenGate();
    {
        // Drops what the previous connection left, so its title and headers do not mix with the
        // new ones. An empty URL falls back to the one given at construction.
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        stationInfo_->Clear();
        stationInfo_->SetFileName(url.empty() ? url_ : rtl::Utf8ToUtf16(url));
        serverHeaders_.clear();
        trackStart_ = 0;
    }
    ApplyProxy();
    // These resets must come before the create call. DownloadProc can already run inside it, and
    // clearing rawDataSeen_ afterwards would lose what it recorded.
    endReported_.store(false);
    finished_.store(false);
    rawDataSeen_.store(false);
    bytesRead_.store(0);
    lastError_.store(0);

    const DWORD h = BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS,
                                         &TJEBRemoteStream::DownloadProc, this);
    if (!h) {
        // Taken at once, because a further BASS call on this thread would replace the code.
        lastError_.store(BASS_ErrorGetCode());
        return false;
    }
    // A live stream reports no length (0, or the library's "not available").
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    realTime_.store(length == 0 || length == QWORD(-1));
    // The stream's format decides how it announces new metadata, so all four kinds are hooked to
    // the same procedure.
    for (DWORD type : {DWORD(BASS_SYNC_META), DWORD(BASS_SYNC_OGG_CHANGE), DWORD(BASS_SYNC_WMA_CHANGE),
                       DWORD(BASS_SYNC_WMA_META)})
        BASS_ChannelSetSync(h, type, 0, &TJEBRemoteStream::MetaSyncProc, this);
    BASS_ChannelSetDSP(h, &TJEBRemoteStream::PcmDspProc, this, 0);
    // GetStreamInfo, GetContentType and CalculateBitrate below read channel_, so the handle has to
    // be stored first. CalculateBitrate also needs realTime_ from above.
    channel_.store(h);

    TJEBStreamFormat format;
    Integer rate = 0, channels = 0, sampleFormat = 0;
    if (GetStreamInfo(&rate, &channels, &sampleFormat))
        format.Initialize(sampleFormat == ZOLV_SAMPLE_FORMAT_FLOAT  ? 32
                          : sampleFormat == ZOLV_SAMPLE_FORMAT_8BIT ? 8
                                                                    : 16,
                          channels, rate);
    // The library is asked before infoLock_ is taken. Its callbacks take that lock too, so calling
    // BASS while holding it could leave both sides waiting.
    const UnicodeString contentType = GetContentType();
    const Integer bitrate = CalculateBitrate();
    const char* wmaTags = BASS_ChannelGetTags(h, BASS_TAG_WMA);
    {
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        const rtl::UpdateScope update(*stationInfo_);
        stationInfo_->SetFormat(format);
        stationInfo_->SetData(sidContentType, contentType);
        // A bitrate already parsed from the server headers wins; the computed one only fills a
        // gap.
        if (stationInfo_->StreamInfo().Bitrate == 0) {
            TNUQStreamInfo si = stationInfo_->StreamInfo();
            si.Bitrate = Cardinal(std::max(0, bitrate));
            stationInfo_->SetStreamInfo(si);
        }
        // This takes lock_ and infoLock_ again while infoLock_ is held, which works because
        // infoLock_ is recursive. It also fixes the lock order: lock_ may be taken inside
        // infoLock_, so infoLock_ must not be taken while lock_ is held.
        if (wmaTags) ProcessServerHeaders(TagListToText(wmaTags));
    }
    UpdateCaptureStreamStatus();
    // The syncs report later changes; tags that are already there have to be read once by hand.
    ReceiveMetaData(h);
    return true;
}

// Null detaches the player. A newly attached one may already have a capture, so it is told at once
// whether raw data is available.
void TJEBRemoteStream::SetPlayer(TJEBRemoteStreamPlayer* player) {
    lock_.Enter();
    player_ = player;
    lock_.Leave();
    UpdateCaptureStreamStatus();
}

void TJEBRemoteStream::SetPredefinedInfo(TNUQCustomFileInfo* info) {
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    predefinedInfo_->Assign(info);
}

void TJEBRemoteStream::GetInfo(TNUQCustomFileInfo* info) {
    // The channel first: the library's procedures take the info lock inside its calls.
    BASS_CHANNELINFO ci{};
    const DWORD h = channel_.load();
    const bool haveInfo = h && BASS_ChannelGetInfo(h, &ci);
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    const rtl::UpdateScope update(*info);
    // Starts from the station info, mixes in the predefined info, and writes the channel's own
    // channel count and sample rate last, so these replace whatever the two sources held.
    info->Assign(stationInfo_.get());
    info->Mix(predefinedInfo_.get(), false);
    if (haveInfo) {
        TNUQStreamInfo si = info->StreamInfo();
        si.Channels = Integer(ci.chans);
        si.SampleRate = ci.freq;
        info->SetStreamInfo(si);
    }
}

UnicodeString TJEBRemoteStream::GetTitle() {
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    return stationInfo_->GetTitle();
}

void TJEBRemoteStream::GetErrorInfo(TJEBErrorLog* log) {
    const int code = lastError_.load();
    // Code 0 means no failure was recorded; the log then stays untouched.
    if (!log || code == 0) return;
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    log->SetInfo(code, BASS_ErrorGetDescription(code), serverHeaders_);
}

UnicodeString TJEBRemoteStream::GetContentType() {
    BASS_CHANNELINFO ci{};
    const DWORD h = channel_.load();
    if (!h || !BASS_ChannelGetInfo(h, &ci)) return {};
    switch (ci.ctype) {
    case BASS_CTYPE_STREAM_OGG:
    case BASS_CTYPE_STREAM_FLAC_OGG:
        return u"application/ogg";
    case BASS_CTYPE_STREAM_MP1:
    case BASS_CTYPE_STREAM_MP2:
    case BASS_CTYPE_STREAM_MP3:
        return u"audio/mpeg";
    case BASS_CTYPE_STREAM_WMA:
        return u"audio/wma";
    case BASS_CTYPE_STREAM_AAC:
        return u"audio/aac";
    default:
        return {};
    }
}

UnicodeString TJEBRemoteStream::GetFormatType() {
    const DWORD h = channel_.load();
    // The library's own name for the format is preferred. The content type is the fallback, and an
    // unlisted type gives an empty name.
    UnicodeString result = h ? BASS_ChannelGetFormatType(h) : UnicodeString();
    if (!result.empty()) return result;
    UnicodeString type;
    {
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        type = stationInfo_->GetData(sidContentType);
    }
    static const std::pair<const char16_t*, const char16_t*> kTypes[] = {{u"audio/aac", u"AAC"},
                                                                         {u"application/ogg", u"OGG"},
                                                                         {u"audio/wma", u"WMA"},
                                                                         {u"audio/aacp", u"AAC+"},
                                                                         {u"audio/mpeg", u"MP3"}};
    for (const auto& [mime, name] : kTypes)
        if (WideSameText(type, mime)) return name;
    return {};
}

// Returns kilobits per second, or 0 when it cannot be told.
Integer TJEBRemoteStream::CalculateBitrate() {
    const DWORD h = channel_.load();
    if (!h) return 0;
    const QWORD end = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    const Int64 p = end == QWORD(-1) ? 0 : Int64(end);
    if (p <= 0) return 0;
    if (realTime_.load()) {
        // For a live stream the end position is the size of the download buffer, and the setting
        // is its length in milliseconds. Bits per millisecond equal kilobits per second: 80000
        // bytes over 5000 ms give 80000 * 8 / 5000 = 128.
        const Int64 buffer = Int64(BASS_GetConfig(BASS_CONFIG_NET_BUFFER));
        return buffer > 0 ? Integer(MulDiv64(p, 8, buffer)) : 0;
    }
    // With a known length, the file size is set against the playing time in milliseconds.
    const double seconds = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
    return Integer(TNUQStreamInfoUtils::CalcBitrate(p, Int64(std::llround(seconds * 1000))));
}

ZOLV_BOOL TJEBRemoteStream::GetStreamInfo(Integer* sampleRate, Integer* channels,
                                          Integer* sampleFormat) noexcept {
    const DWORD h = channel_.load();
    return h ? ChannelStreamInfo(h, sampleRate, channels, sampleFormat) : ZOLV_FALSE;
}

ZOLV_BOOL TJEBRemoteStream::IsRealTimeStream() noexcept {
    return realTime_.load() ? ZOLV_TRUE : ZOLV_FALSE;
}

Int64 TJEBRemoteStream::GetSize() noexcept {
    if (realTime_.load()) return 0;
    const DWORD h = channel_.load();
    const QWORD length = h ? BASS_ChannelGetLength(h, BASS_POS_BYTE) : QWORD(-1);
    return length == QWORD(-1) ? 0 : Int64(length);
}

Int64 TJEBRemoteStream::GetAvailableData() noexcept {
    // A live stream has no end to count down to, so it reports the largest signed 32-bit value.
    if (realTime_.load()) return 2147483647;
    if (finished_.load()) return 0;
    // Both numbers count decoded bytes: a size of 1000000 with 400000 read leaves 600000.
    return std::max<Int64>(0, GetSize() - bytesRead_.load());
}

ZOLV_BOOL TJEBRemoteStream::IsSeekable() noexcept {
    BASS_CHANNELINFO info{};
    const DWORD h = channel_.load();
    // A stream downloaded in blocks does not keep its earlier data, so it cannot seek.
    if (!h || !BASS_ChannelGetInfo(h, &info) || (info.flags & BASS_STREAM_BLOCK)) return ZOLV_FALSE;
    return ZOLV_TRUE;
}

Int64 TJEBRemoteStream::GetPosition() noexcept {
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    // Counts from the start of the current track: if the title changed at byte 5000000 and 5400000
    // are read, the position is 400000. trackStart_ is not atomic, hence the lock.
    return std::max<Int64>(0, bytesRead_.load() - trackStart_);
}

ZOLV_BOOL TJEBRemoteStream::SetPosition(Int64 position) noexcept {
    const DWORD h = channel_.load();
    // State changes only after BASS has accepted the move, so a failed seek leaves the counters as
    // they were.
    if (position < 0 || !IsSeekable() ||
        !BASS_ChannelSetPosition(h, QWORD(position), BASS_POS_BYTE | BASS_POS_SCAN))
        return ZOLV_FALSE;
    {
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        bytesRead_.store(position);
        trackStart_ = 0;
    }
    // Seeking back from the end must make the stream readable again and let the next end be
    // reported anew.
    endReported_.store(false);
    finished_.store(false);
    return ZOLV_TRUE;
}

// Returns decoded data, silence while a connection is stalled, or 0 once the stream has finished.
// Callers must take 0 as the end, which is why a stall is not reported that way.
Integer TJEBRemoteStream::Read(void* buffer, Integer count) noexcept {
    if (!buffer || count <= 0) return 0;
    count = std::min(count, BASS_MaxDataCount);
    const DWORD h = channel_.load();
    const DWORD n = h ? BASS_ChannelGetData(h, buffer, DWORD(count)) : DWORD(-1);
    if (n != DWORD(-1) && n > 0) {
        bytesRead_.fetch_add(Int64(n));
        return Integer(n);
    }
    const int error = h ? BASS_ErrorGetCode() : BASS_ERROR_HANDLE;
    // The exchange runs only for these two errors and lets one Read through, so a reconnect is
    // requested once per end, not on each read. Connect and SetPosition rearm it.
    if ((error == BASS_ERROR_NOTAVAIL || error == BASS_ERROR_ENDED) && !endReported_.exchange(true))
        DoFinished();
    if (finished_.load()) return 0;
    // Silence while the connection waits for data or for the player's reconnect.
    std::memset(buffer, 0, std::size_t(count));
    return count;
}

void TJEBRemoteStream::DoFinished() {
    TJEBRemoteStreamPlayer* player = nullptr;
    lock_.Enter();
    player = player_;
    // A live stream with a player asks for a reconnect and stays unfinished, so Read goes on with
    // silence. The call is made under lock_ so the player cannot be detached during it.
    if (realTime_.load() && player) player->StartReconnection();
    lock_.Leave();
    // A stream with a known length, or one with no player to reconnect it, really ends here.
    if (!realTime_.load() || !player) finished_.store(true);
}

void TJEBRemoteStream::CaptureData(const void* data, Integer size, bool isPCM) {
    // Gets both the downloaded bytes and the decoded sound, told apart by isPCM. Holding lock_
    // through the write keeps SetPlayer and destruction waiting until it is done.
    lock_.Enter();
    if (player_)
        if (TJEBRadioCapture* capture = player_->GetRadioCapture()) capture->WriteData(data, size, isPCM);
    lock_.Leave();
}

void TJEBRemoteStream::DownloadProc(const void* buffer, DWORD length, void* user) {
    auto* self = static_cast<TJEBRemoteStream*>(user);
    // BASS passes a null buffer when the download ends; there is nothing to store then.
    if (!buffer || self->destroying_.load()) return;
    if (length > 0) {
        self->rawDataSeen_.store(true);
        self->CaptureData(buffer, Integer(length), false);
    } else {
        // Length 0 with a buffer marks the server's header lines, sent because the stream was
        // opened with BASS_STREAM_STATUS.
        self->ProcessServerHeaders(TagListToText(static_cast<const char*>(buffer)));
    }
}

void TJEBRemoteStream::MetaSyncProc(HSYNC, DWORD channel, DWORD, void* user) {
    auto* self = static_cast<TJEBRemoteStream*>(user);
    {
        // Entering the gate and counting up happen under one lock, so CloseGate either sees this
        // call or turns it away. The lock is not held during the work itself, which lets CloseGate
        // wait for the count to fall.
        std::lock_guard<std::mutex> g(self->gateLock_);
        if (self->gateClosed_ || self->destroying_.load()) return;
        ++self->gateActive_;
    }
    self->ReceiveMetaData(channel);
    std::lock_guard<std::mutex> g(self->gateLock_);
    if (--self->gateActive_ == 0) self->gateIdle_.notify_all();
}

// On return no metadata callback is running and new ones are turned away until OpenGate. Do not
// call it from such a callback, which would wait for itself, nor with lock_ or infoLock_ held,
// which a running callback may need.
void TJEBRemoteStream::CloseGate() {
    std::unique_lock<std::mutex> g(gateLock_);
    gateClosed_ = true;
    gateIdle_.wait(g, [this] { return gateActive_ == 0; });
}

void TJEBRemoteStream::OpenGate() {
    std::lock_guard<std::mutex> g(gateLock_);
    gateClosed_ = false;
}

// Only copies the decoded block to the capture; the buffer itself is not changed.
void TJEBRemoteStream::PcmDspProc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<TJEBRemoteStream*>(user);
    if (!buffer || length == 0 || self->destroying_.load()) return;
    self->CaptureData(buffer, Integer(length), true);
}

void TJEBRemoteStream::ProcessServerHeaders(const UnicodeString& text) {
    lock_.Enter();
    // Headers arriving during Connect show that the server has answered, so the loader moves on to
    // buffering. The pointer is read under lock_ because Connect clears it at its end.
    if (connecting_.load() && loader_) loader_->NotifyLoadingStatus(plsBuffering);
    lock_.Leave();
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    // Replaces the previous headers and does not add to them.
    serverHeaders_ = text;
    TJEBRemoteStreamMetaParser(stationInfo_.get()).Parse(text);
}

void TJEBRemoteStream::ReceiveMetaData(DWORD handle) {
    UnicodeString text;
    // This order decides which source wins, since the parser lets later keys overwrite earlier
    // ones. The tags are read before infoLock_ is taken.
    for (DWORD type :
         {DWORD(BASS_TAG_WMA), DWORD(BASS_TAG_META), DWORD(BASS_TAG_OGG), DWORD(BASS_TAG_WMA_META)}) {
        if (const char* list = BASS_ChannelGetTags(handle, type)) {
            if (!text.empty()) text += u"\r\n";
            // The ICY metadata is one string; the others are lists.
            text +=
                type == BASS_TAG_META ? TryDecodeUTF8(RawByteString(list)) + u"\r\n" : TagListToText(list);
        }
    }
    ReceiveMetaData(text, ReadID3v2Block(handle));
}

void TJEBRemoteStream::ReceiveMetaData(const UnicodeString& text) {
    ReceiveMetaData(text, ReadID3v2Block(channel_.load()));
}

// Rebuilds the track data from the weakest source to the strongest: station genre and name, then
// the ID3v2 block, then the stream's text.
void TJEBRemoteStream::ReceiveMetaData(const UnicodeString& text, const RawByteString& id3v2) {
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        const UnicodeString oldTitle = stationInfo_->GetTitle();
        {
            const rtl::UpdateScope update(*stationInfo_);
            stationInfo_->ClearData();
            stationInfo_->SetGenre(stationInfo_->GetData(sidGenre));
            stationInfo_->SetTitle(stationInfo_->GetData(sidName));
            ProcessID3v2Tags(id3v2, stationInfo_.get());
            TJEBRemoteStreamMetaParser(stationInfo_.get()).Parse(text);
        }
        // Only the title decides whether a new track began; a new artist with the same title does
        // not count.
        changed = stationInfo_->GetTitle() != oldTitle;
        if (changed) trackStart_ = bytesRead_.load();
    }
    // Called after infoLock_ is released, so the capture's work does not hold up readers of the
    // station info.
    if (changed) DoTrackChanged();
}

// Copies the whole tag out of the library's memory, working out its length from the ten-byte
// header. Returns an empty string without a tag or with a malformed or oversized one.
RawByteString TJEBRemoteStream::ReadID3v2Block(DWORD handle) {
    const auto* p =
        handle ? reinterpret_cast<const Byte*>(BASS_ChannelGetTags(handle, BASS_TAG_ID3V2)) : nullptr;
    if (!p || std::memcmp(p, "ID3", 3) != 0) return {};
    std::uint32_t size = 0;
    // The size is four bytes of seven bits, highest first; a set top bit makes it invalid. Bytes
    // 0, 0, 2, 1 give 2 * 128 + 1 = 257.
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) return {};
        size = size << 7 | p[i];
    }
    // The stored size leaves out the ten-byte header and the optional footer flagged by 0x10: 257
    // becomes 267, or 277 with a footer. At most 28 bits were read, so the sum cannot overflow.
    size += 10 + ((p[5] & 0x10) ? 10 : 0);
    if (size > kMaxID3v2Size) return {};
    return RawByteString(reinterpret_cast<const char*>(p), size);
}

void TJEBRemoteStream::ProcessID3v2Tags(const RawByteString& block, TNUQCustomFileInfo* info) {
    if (block.empty()) return;
    try {
        TMemoryStream stream;
        stream.WriteBuffer(block.data(), Int64(block.size()));
        // Writing left the stream at its end; the tag reader has to start at the beginning.
        stream.SetPosition(0);
        TQEKTagID3v2 tag;
        tag.ReadData(&stream, 0);
        info->Mix(&tag, false);
    } catch (...) {
        // A broken tag adds nothing.
    }
}

void TJEBRemoteStream::DoTrackChanged() {
    // Works on a copy so that infoLock_ is free again before lock_ is taken for the capture calls.
    TJEBStationInfo copy;
    {
        std::lock_guard<std::recursive_mutex> g(infoLock_);
        copy.Assign(stationInfo_.get());
    }
    lock_.Enter();
    if (player_)
        if (TJEBRadioCapture* capture = player_->GetRadioCapture()) {
            // The capture names the next file from this title: hand it over before the split.
            capture->UpdateStationInfo(&copy);
            capture->TrackChanged();
        }
    lock_.Leave();
}

void TJEBRemoteStream::InfoChangeHandler(TObject*) {
    lock_.Enter();
    const HWND window = player_ ? player_->GetWindow() : nullptr;
    lock_.Leave();
    // Posted and not sent: the handler may run with infoLock_ held, and waiting for the window's
    // thread could block both if it wants the same lock.
    if (window) PostMessageW(window, WM_JEB_INFOCHANGED, 0, 0);
}

void TJEBRemoteStream::UpdateCaptureStreamStatus() {
    lock_.Enter();
    if (player_)
        if (TJEBRadioCapture* capture = player_->GetRadioCapture())
            capture->SetCanCaptureStreamAsIs(rawDataSeen_.load());
    lock_.Leave();
}

UnicodeString TJEBRemoteStream::GetServerHeaders() {
    std::lock_guard<std::recursive_mutex> g(infoLock_);
    return serverHeaders_;
}

// --- The player's way to radio streams -----------------------------------------------------

namespace {

// Gives null for other kinds of decoder. The result carries no reference of its own, so it is
// valid only while the caller holds the decoder.
TJEBRemoteStream* AsRemote(IZOLVAudioDecoder* decoder) {
    ComPtr<IJEBRemoteStream> remote;
    return Supports(decoder, remote) ? remote->GetObject() : nullptr;
}

UnicodeString StationName(TJEBRemoteStream* stream) {
    TJEBStationInfo info;
    // Goes through GetInfo, so the predefined info can contribute to the name.
    stream->GetInfo(&info);
    return info.GetData(sidName);
}

// Filled when the library is loaded, before any player exists.
const bool g_remoteStreamsLinked = [] {
    TJEBPlayerRemoteStreams& r = SoundOutRemoteStreams();
    r.Connect = [](TJEBPlayer*, const UnicodeString& address, IJEBPlayerFileLoader* loader,
                   TJEBErrorLog* log) -> ComPtr<IZOLVAudioDecoder> {
        ComPtr<TJEBRemoteStream> stream = rtl::New<TJEBRemoteStream>(address);
        if (stream->Connect(rtl::Utf16ToUtf8(address), loader))
            return ComPtr<IZOLVAudioDecoder>(stream.Get());
        // The error has to be copied out now, since the failed stream is released on return.
        if (log) stream->GetErrorInfo(log);
        return nullptr;
    };
    r.Reconnect = [](IZOLVAudioDecoder* decoder, const UnicodeString& address, IJEBPlayerFileLoader* loader,
                     TJEBErrorLog* log) {
        TJEBRemoteStream* stream = AsRemote(decoder);
        if (!stream) return false;
        // Reuses the same stream object, so its player and predefined info carry over to the new
        // connection.
        if (stream->Connect(rtl::Utf16ToUtf8(address), loader)) return true;
        if (log) stream->GetErrorInfo(log);
        return false;
    };
    r.IsRemote = [](IZOLVAudioDecoder* decoder) { return AsRemote(decoder) != nullptr; };
    r.SetPlayer = [](IZOLVAudioDecoder* decoder, TJEBPlayer* player) {
        if (TJEBRemoteStream* stream = AsRemote(decoder)) stream->SetPlayer(player);
    };
    r.GetInfo = [](IZOLVAudioDecoder* decoder, TNUQFileInfo& info) {
        if (TJEBRemoteStream* stream = AsRemote(decoder)) stream->GetInfo(&info);
    };
    r.SetPredefinedInfo = [](IZOLVAudioDecoder* decoder, TNUQFileInfo* info) {
        if (TJEBRemoteStream* stream = AsRemote(decoder)) stream->SetPredefinedInfo(info);
    };
    r.GetStationName = [](IZOLVAudioDecoder* decoder) {
        TJEBRemoteStream* stream = AsRemote(decoder);
        return stream ? StationName(stream) : UnicodeString();
    };
    r.GetFormatName = [](IZOLVAudioDecoder* decoder) {
        TJEBRemoteStream* stream = AsRemote(decoder);
        return stream ? stream->GetFormatType() : UnicodeString();
    };
    r.GetServerHeaders = [](IZOLVAudioDecoder* decoder) {
        TJEBRemoteStream* stream = AsRemote(decoder);
        return stream ? stream->GetServerHeaders() : UnicodeString();
    };
    return true;
}();

} // namespace
