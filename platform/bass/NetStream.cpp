// Net streams: libcurl downloads on a thread of its own into a bounded buffer; ICY metadata is
// cut out of the audio here; the decoder (built-in or an add-on's) reads the buffer through
// file callbacks on the decoding thread.
//
// A file of known length (no ICY metadata) seeks: outside the buffer the transfer restarts
// at the wanted byte with a range request. Live streams are read as they come (BLOCK).
// A restart joins the download thread from the decoding thread, which holds the channel's
// lock: such a stream fires no META syncs, and its download procedure must not call into the
// channel.
//
// Threads: the download thread writes the buffer, the header and tag texts and calls the
// download procedure and the META syncs; the decoding thread reads the buffer. Both meet only
// under `Net::lock`; the download thread never takes the channel's lock, so a sync procedure
// may call back into the library while the decoding thread waits for data.

#include "platform/bass/Channel.h"
#include "platform/curl/CurlCommon.h"

#include "platform/curl/Curl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

namespace bass {
namespace {

constexpr size_t kMaxHeaders = 64 * 1024;
constexpr size_t kMaxPlaylist = 64 * 1024;

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool WebAddress(const std::string& url) {
    const std::string l = Lower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

// Settings shared by every transfer: only http(s), redirects too; TLS checked; the proxy as
// configured.
void CommonOptions(CURL* c, const NetConfig& cfg, const std::string& url) {
    zolv::curl::SetWebOptions(c, url, 5, zolv::curl::Redirects::WithinWeb);
    zolv::curl::api::easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                                 static_cast<long>(std::max<DWORD>(cfg.timeoutMs, 100)));
    zolv::curl::api::easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);
    if (!cfg.agent.empty())
        zolv::curl::api::easy_setopt(c, CURLOPT_USERAGENT, cfg.agent.c_str()); // curl refuses CR/LF in it
    if (!cfg.proxySet) {
        zolv::curl::SetProxyOptions(c, zolv::curl::ProxyMode::Direct); // whatever the environment says
    } else if (!cfg.proxy.empty()) {
        // "user:pass@host:port": the credentials go apart, never into the address.
        zolv::curl::SetProxyOptions(c, zolv::curl::ProxyMode::Named,
                                    zolv::curl::ParseProxyAddress(cfg.proxy));
    } // "" leaves libcurl's own reading of the system's proxy variables
}

// The first http(s) entry of an M3U or PLS playlist.
std::string PlaylistEntry(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (Lower(line.substr(0, 4)) == "file" && eq != std::string::npos) line = line.substr(eq + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && WebAddress(line.substr(first))) return line.substr(first);
    }
    return {};
}

class Net {
public:
    Net(DWORD flags, DOWNLOADPROC* proc, void* user, const NetConfig& cfg)
        : flags_(flags), proc_(proc), user_(user), cfg_(cfg) {
        // The buffer holds at least the configured time at a high bit rate.
        capacity_ = std::max<size_t>(256 * 1024, size_t(cfg.bufferMs) * 320 / 8);
    }
    ~Net() { Stop(); }

    std::mutex lock;
    std::condition_variable changed;

    // Connects; BASS_OK once the headers are in and the first audio arrived.
    int Start(const std::string& url, uint64_t offset) {
        url_ = url;
        curl_ = zolv::curl::api::easy_init();
        if (!curl_) return BASS_ERROR_MEM;
        CommonOptions(curl_, cfg_, url);
        headersList_ = zolv::curl::api::slist_append(nullptr, "Icy-MetaData: 1");
        zolv::curl::api::easy_setopt(curl_, CURLOPT_HTTPHEADER, headersList_);
        if (offset)
            zolv::curl::api::easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        if (restarted_) // a range of the file: no metadata in it
            zolv::curl::api::easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Net::OnHeader);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Net::OnData);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Net::OnProgress);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        // A live stream that stops sending for the time-out counts as lost.
        zolv::curl::api::easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        zolv::curl::api::easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME,
                                     static_cast<long>(std::max<DWORD>(cfg_.timeoutMs / 1000, 1)));
        thread_ = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> g(lock);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg_.timeoutMs + 1000);
        changed.wait_until(g, deadline, [&] { return ended_ || (headersDone_ && Unread() > 0); });
        if (headersDone_ && status_ >= 400) return BASS_ERROR_FILEOPEN;
        if (headersDone_ && Unread() > 0) return BASS_OK;
        if (!ended_) return BASS_ERROR_TIMEOUT;
        return curlResult_ == CURLE_OPERATION_TIMEDOUT ? BASS_ERROR_TIMEOUT
               : headersDone_                          ? BASS_ERROR_FILEFORM
                                                       : BASS_ERROR_NONET;
    }

    void Stop() {
        {
            // Under the lock: a download thread between its wait's test and its sleep would
            // otherwise miss the wake-up and the join below would wait for ever.
            std::lock_guard<std::mutex> g(lock);
            stop_ = true;
        }
        changed.notify_all();
        if (thread_.joinable()) thread_.join();
        if (curl_) zolv::curl::api::easy_cleanup(curl_);
        curl_ = nullptr;
        zolv::curl::api::slist_free_all(headersList_);
        headersList_ = nullptr;
    }

    // File callbacks for the decoder: blocks until data, the end or the time-out. Until the
    // decoder is open, what it read is kept so that its probes can rewind.
    static DWORD Read(void* buf, DWORD n, void* u) {
        auto* self = static_cast<Net*>(u);
        std::unique_lock<std::mutex> g(self->lock);
        self->changed.wait_for(g, std::chrono::milliseconds(self->cfg_.timeoutMs),
                               [&] { return self->ended_ || self->Unread() > 0; });
        const size_t got = std::min<size_t>(n, self->Unread());
        const size_t at = static_cast<size_t>(self->readPos_ - self->bufBase_);
        std::copy_n(self->buffer_.begin() + static_cast<long>(at), got, static_cast<uint8_t*>(buf));
        self->readPos_ += got;
        self->DropRead();
        self->changed.notify_all();
        return static_cast<DWORD>(got);
    }
    static QWORD Length(void* u) {
        auto* self = static_cast<Net*>(u);
        std::lock_guard<std::mutex> g(self->lock);
        return self->KnownLengthLocked() ? static_cast<QWORD>(self->contentLength_) : 0;
    }
    static BOOL Seek(QWORD off, void* u) {
        auto* self = static_cast<Net*>(u);
        {
            std::lock_guard<std::mutex> g(self->lock);
            if (off >= self->bufBase_ && off <= self->bufBase_ + self->buffer_.size()) {
                self->readPos_ = off;
                return 1;
            }
            // While the decoder opens, only what is kept; live streams never.
            if (self->keep_ || !self->SeekableLocked() || off > uint64_t(self->contentLength_)) return 0;
        }
        return self->Restart(off);
    }

    // A file of known length without ICY metadata: its ranges can be fetched anew.
    bool Seekable() {
        std::lock_guard<std::mutex> g(lock);
        return SeekableLocked();
    }
    // The decoder is open: read bytes need not be kept any more.
    void Commit() {
        std::lock_guard<std::mutex> g(lock);
        keep_ = false;
        DropRead();
        changed.notify_all();
    }

    // Starved: connected, nothing ended, too little buffered to decode on without waiting.
    bool Starved() {
        std::lock_guard<std::mutex> g(lock);
        return !ended_ && Unread() < 4096;
    }
    bool Lost() {
        std::lock_guard<std::mutex> g(lock);
        return ended_ && curlResult_ != CURLE_OK;
    }

    int64_t FilePosition(DWORD mode, int64_t bitrate) {
        std::lock_guard<std::mutex> g(lock);
        switch (mode) {
        case BASS_FILEPOS_CURRENT:
            return static_cast<int64_t>(readPos_);
        case BASS_FILEPOS_DOWNLOAD:
            return static_cast<int64_t>(downloaded_);
        case BASS_FILEPOS_BUFFER:
            return static_cast<int64_t>(Unread());
        case BASS_FILEPOS_CONNECTED:
            return ended_ ? 0 : 1;
        case BASS_FILEPOS_START:
            return 0;
        case BASS_FILEPOS_END:
            if (KnownLengthLocked()) return contentLength_;
            // A live stream: the bytes of the configured buffer time at its bit rate.
            if (bitrate > 0) return bitrate / 8 * cfg_.bufferMs / 1000;
            return static_cast<int64_t>(downloaded_);
        default:
            break;
        }
        SetError(BASS_ERROR_ILLTYPE);
        return -1;
    }

    // Tag texts. Callers on other threads read a returned text without the lock, so a
    // metadata text is never rewritten: each change gets a string of its own, and the
    // last kMetaKept of them stay alive.
    const char* Tag(DWORD type) {
        std::lock_guard<std::mutex> g(lock);
        switch (type) {
        case BASS_TAG_HTTP:
            return httpTags_.empty() ? nullptr : httpTags_.c_str();
        case BASS_TAG_ICY:
            return icyTags_.empty() ? nullptr : icyTags_.c_str();
        case BASS_TAG_META:
            return metaKept_.empty() ? nullptr : metaKept_.back()->c_str();
        default:
            return nullptr;
        }
    }

    int64_t icyBitrate() {
        std::lock_guard<std::mutex> g(lock);
        return icyBr_ * 1000;
    }

    std::mutex syncLock;
    std::vector<SyncEntry> metaSyncs; // copied from the channel under syncLock
    DWORD channel = 0;

private:
    static constexpr size_t kProbeRoom = 4u << 20;
    static constexpr size_t kBackRoom = 512u << 10;

    // A station (an ICY answer or ICY headers) is live whatever Content-Length it sends: some
    // send a made-up one, and the stream was then taken for a file that ended at the first drop.
    bool KnownLengthLocked() const { return contentLength_ > 0 && !station_; }
    bool SeekableLocked() const { return KnownLengthLocked() && !icyMeta_; }

    // A new transfer from byte `off` on (on the decoding thread). The download procedure and
    // the tags belong to the first transfer only.
    bool Restart(uint64_t off) {
        Stop();
        {
            std::lock_guard<std::mutex> g(lock);
            buffer_.clear();
            bufBase_ = readPos_ = downloaded_ = off;
            ended_ = false;
            headersDone_ = false;
            status_ = 0;
            headerLines_.clear();
            headerBytes_ = 0;
            restarted_ = true;
            skip_ = off; // until the server's answer says the range was taken
            if (off == uint64_t(contentLength_)) {
                ended_ = true; // the end: nothing to fetch
                return true;
            }
        }
        stop_ = false;
        curlResult_ = CURLE_OK;
        sniffing_ = false;
        bodyHead_.clear();
        metaInt_ = audioLeft_ = metaLeft_ = 0;
        metaText_.clear();
        if (Start(url_, off) != BASS_OK) {
            Stop();
            std::lock_guard<std::mutex> g(lock);
            ended_ = true;
            curlResult_ = CURLE_RECV_ERROR; // reads end as lost
            return false;
        }
        return true;
    }

    size_t Unread() const { return static_cast<size_t>(bufBase_ + buffer_.size() - readPos_); }
    void DropRead() {
        if (keep_) return;
        // A file that seeks keeps some bytes behind the reader, so that the decoder's small
        // steps back need no new transfer.
        const uint64_t back = SeekableLocked() ? kBackRoom : 0;
        if (readPos_ - bufBase_ <= back) return;
        const size_t n = static_cast<size_t>(readPos_ - bufBase_ - back);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(n));
        bufBase_ += n;
    }

    void Run() {
        curlResult_ = zolv::curl::api::easy_perform(curl_);
        if (proc_ && !stop_ && !restarted_) proc_(nullptr, 0, user_);
        std::lock_guard<std::mutex> g(lock);
        ended_ = true;
        changed.notify_all();
    }

    static size_t OnHeader(char* data, size_t size, size_t n, void* u) {
        const size_t len = size * n;
        return static_cast<Net*>(u)->HeaderLine(std::string(data, len)) ? len : 0;
    }

    // One header line (its line break included or not); false stops the transfer.
    bool HeaderLine(std::string line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        std::unique_lock<std::mutex> g(lock);
        if (line.rfind("HTTP/", 0) == 0 || line.rfind("ICY ", 0) == 0) {
            // A new response (after a redirect): start the list over.
            headerLines_.clear();
            headerBytes_ = 0;
            if (!restarted_) station_ = line.rfind("ICY ", 0) == 0;
            const size_t sp = line.find(' ');
            status_ = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
        }
        if (!line.empty()) {
            headerBytes_ += line.size();
            if (headerBytes_ > kMaxHeaders) return false; // no server needs this much
            headerLines_.push_back(line);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string key = Lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                if (!restarted_ && key.rfind("icy-", 0) == 0) station_ = true;
                if (restarted_) {
                    // Only whether the range was taken matters here.
                    if (key == "content-range" &&
                        value.rfind("bytes " + std::to_string(bufBase_) + "-", 0) == 0)
                        skip_ = 0;
                } else if (key == "icy-metaint") {
                    metaInt_ = std::strtoul(value.c_str(), nullptr, 10);
                    icyMeta_ = metaInt_ > 0;
                } else if (key == "icy-br") {
                    icyBr_ = std::atoi(value.c_str());
                } else if (key == "content-length") {
                    contentLength_ = std::atoll(value.c_str());
                }
            }
            return true;
        }
        // The blank line ends the headers (of this response).
        if (headerLines_.empty() || (status_ >= 300 && status_ < 400)) return true; // a redirect follows
        if (restarted_) {
            if (status_ == 206 && skip_ != 0) return false; // a range other than the one asked for
            headersDone_ = true;
            changed.notify_all();
            return true;
        }
        // Shoutcast answers "ICY 200 OK": its lines are the ICY tags, else the HTTP tags.
        (headerLines_.front().rfind("ICY ", 0) == 0 ? icyTags_ : httpTags_) = NulList(headerLines_);
        const std::string all = NulList(headerLines_);
        audioLeft_ = metaInt_; // audio first, then the first metadata block
        headersDone_ = true;
        changed.notify_all();
        g.unlock();
        if (proc_ && status_ < 400) proc_(all.data(), 0, user_);
        return true;
    }

    // libcurl takes an "ICY 200 OK" answer for a headerless one: its header lines come
    // with the data and are read here. Returns the bytes of `data` that were header.
    size_t BodyHeaders(const char* data, size_t len, bool* failed) {
        size_t used = 0;
        while (used < len && !headersDone_) {
            const char* nl = static_cast<const char*>(std::memchr(data + used, '\n', len - used));
            const size_t take = nl ? static_cast<size_t>(nl - (data + used)) + 1 : len - used;
            bodyHead_.append(data + used, take);
            used += take;
            if (bodyHead_.size() > kMaxHeaders) {
                *failed = true;
                return used;
            }
            if (!nl) break; // the line goes on in the next block
            if (!HeaderLine(bodyHead_)) {
                *failed = true;
                return used;
            }
            bodyHead_.clear();
        }
        return used;
    }

    static size_t OnData(char* data, size_t size, size_t n, void* u) {
        auto* self = static_cast<Net*>(u);
        const size_t len = size * n;
        if (self->stop_) return 0;
        size_t pos = 0;
        if (!self->headersDone_ && (self->sniffing_ || self->headerLines_.empty())) {
            // Only an answer that starts "ICY " is read for headers here.
            if (self->sniffing_ || (len >= 4 && std::memcmp(data, "ICY ", 4) == 0)) {
                self->sniffing_ = true;
                bool failed = false;
                pos = self->BodyHeaders(data, len, &failed);
                if (failed) return 0;
                if (!self->headersDone_) return len;
                self->sniffing_ = false;
            }
        }
        if (self->status_ >= 400) return len; // an error page is not audio
        while (pos < len) {
            if (self->metaInt_ == 0 || (self->metaLeft_ == 0 && self->audioLeft_ > 0)) {
                const size_t take = self->metaInt_ ? std::min(len - pos, self->audioLeft_) : len - pos;
                if (!self->Audio(reinterpret_cast<const uint8_t*>(data + pos), take)) return 0;
                pos += take;
                if (self->metaInt_) self->audioLeft_ -= take;
                continue;
            }
            if (self->metaLeft_ == 0) {
                // The length byte: 16-byte units of metadata follow.
                self->metaLeft_ = static_cast<size_t>(static_cast<uint8_t>(data[pos++])) * 16;
                self->metaText_.clear();
                if (self->metaLeft_ == 0) self->audioLeft_ = self->metaInt_;
                continue;
            }
            const size_t take = std::min(len - pos, self->metaLeft_);
            self->metaText_.append(data + pos, take);
            pos += take;
            self->metaLeft_ -= take;
            if (self->metaLeft_ == 0) {
                self->audioLeft_ = self->metaInt_;
                self->Metadata();
            }
        }
        return len;
    }

    static int OnProgress(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Net*>(u)->stop_ ? 1 : 0;
    }

    bool Audio(const uint8_t* p, size_t n) {
        {
            std::unique_lock<std::mutex> g(lock);
            if (skip_ > 0) {
                // A server that ignored the range sends the file from its start.
                const size_t drop = static_cast<size_t>(std::min<uint64_t>(skip_, n));
                skip_ -= drop;
                p += drop;
                n -= drop;
                if (n == 0) return true;
            }
            // A full buffer holds the download back until the decoder reads.
            // While the decoder probes, the kept bytes may take more room.
            changed.wait(g, [&] {
                return stop_ || buffer_.size() + n <= capacity_ + (keep_ ? kProbeRoom : kBackRoom);
            });
            if (stop_) return false;
            buffer_.insert(buffer_.end(), p, p + n);
            downloaded_ += n;
            headersDone_ = true; // a headerless (HTTP/0.9) answer has only data
            changed.notify_all();
        }
        if (proc_ && !restarted_) proc_(p, static_cast<DWORD>(n), user_);
        return true;
    }

    void Metadata() {
        std::string text = metaText_.substr(0, metaText_.find('\0'));
        {
            std::lock_guard<std::mutex> g(lock);
            if (text.empty() || (!metaKept_.empty() && text == *metaKept_.back())) return;
            metaKept_.push_back(std::make_unique<const std::string>(std::move(text)));
            if (metaKept_.size() > kMetaKept) metaKept_.pop_front();
        }
        std::vector<SyncEntry> syncs;
        {
            std::lock_guard<std::mutex> g(syncLock);
            syncs = metaSyncs;
        }
        for (const auto& s : syncs)
            if ((s.type & ~BASS_SYNC_ONETIME) == BASS_SYNC_META) s.proc(s.id, channel, 0, s.user);
    }

    DWORD flags_;
    DOWNLOADPROC* proc_;
    void* user_;
    NetConfig cfg_;
    CURL* curl_ = nullptr;
    curl_slist* headersList_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    CURLcode curlResult_ = CURLE_OK; // written by the download thread before ended_
    size_t capacity_;

    std::string url_; // after the playlist was resolved

    // Guarded by lock:
    std::deque<uint8_t> buffer_; // file bytes from bufBase_ on
    bool restarted_ = false;     // a transfer after a seek (also read by the download thread)
    uint64_t skip_ = 0;          // bytes to drop before the wanted offset
    bool icyMeta_ = false;
    bool station_ = false; // the answer is a station's
    uint64_t bufBase_ = 0;
    uint64_t readPos_ = 0;
    bool keep_ = true;
    uint64_t downloaded_ = 0;
    bool ended_ = false;
    bool headersDone_ = false;
    int status_ = 0;
    int64_t contentLength_ = -1;
    int icyBr_ = 0;
    std::string contentType_;
    std::vector<std::string> headerLines_;
    size_t headerBytes_ = 0;
    std::string httpTags_, icyTags_;
    static constexpr size_t kMetaKept = 16;
    std::deque<std::unique_ptr<const std::string>> metaKept_;

    // The download thread's own:
    bool sniffing_ = false;
    std::string bodyHead_;
    size_t metaInt_ = 0;
    size_t audioLeft_ = 0;
    size_t metaLeft_ = 0;
    std::string metaText_;
};

class NetChannel final : public Channel {
public:
    NetChannel(std::unique_ptr<Net> net, std::shared_ptr<Channel> inner)
        : net_(std::move(net)), inner_(std::move(inner)) {
        plugin = inner_->plugin;
    }
    ~NetChannel() override {
        net_->Stop();   // no more callbacks
        inner_.reset(); // then the decoder, which closes nothing of ours
    }

    void Info(BASS_CHANNELINFO* info) const override {
        inner_->Info(info);
        info->flags |= BASS_STREAM_STATUS;
        if (!net_->Seekable()) info->flags |= BASS_STREAM_BLOCK;
    }
    DWORD FrameBytes() const override { return inner_->FrameBytes(); }
    int64_t LengthFrames() const override { return inner_->LengthFrames(); }
    int64_t PositionFrames() const override { return inner_->PositionFrames(); }
    int Seek(int64_t frame) override {
        if (frame == inner_->PositionFrames()) return BASS_OK;
        if (!net_->Seekable()) return BASS_ERROR_NOTAVAIL;
        return inner_->Seek(frame);
    }

    int64_t Read(uint8_t* out, DWORD length) override {
        if (net_->Starved()) {
            SetError(BASS_OK);
            return 0; // connected, waiting for data
        }
        const int64_t n = inner_->Read(out, length);
        if (n < 0 && net_->Lost()) SetError(BASS_ERROR_ENDED);
        return n;
    }

    const char* Tags(DWORD type) override {
        if (const char* t = net_->Tag(type)) return t;
        return inner_->Tags(type);
    }

    int64_t FilePosition(DWORD mode) override {
        BASS_CHANNELINFO info;
        inner_->Info(&info);
        int64_t bitrate = net_->icyBitrate();
        return net_->FilePosition(mode, bitrate);
    }

    // The download thread fires META syncs from its own copy of the list.
    void SyncsChanged() override {
        std::lock_guard<std::mutex> g(net_->syncLock);
        net_->metaSyncs = syncs;
        net_->channel = handle;
    }

private:
    std::unique_ptr<Net> net_;
    std::shared_ptr<Channel> inner_;
};

const BASS_FILEPROCS kNetProcs = {nullptr, &Net::Length, &Net::Read, &Net::Seek};

// The body of a small download (a playlist).
std::string Fetch(const std::string& url, const NetConfig& cfg, std::string* contentType) {
    CURL* c = zolv::curl::api::easy_init();
    if (!c) return {};
    std::string body;
    CommonOptions(c, cfg, url);
    zolv::curl::api::easy_setopt(c, CURLOPT_TIMEOUT_MS,
                                 static_cast<long>(std::max<DWORD>(cfg.timeoutMs, 100)));
    zolv::curl::api::easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
            auto* b = static_cast<std::string*>(u);
            if (b->size() + s * n > kMaxPlaylist) return 0;
            b->append(d, s * n);
            return s * n;
        });
    zolv::curl::api::easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode r = zolv::curl::api::easy_perform(c);
    const char* type = nullptr;
    zolv::curl::api::easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    if (type) *contentType = Lower(type);
    zolv::curl::api::easy_cleanup(c);
    return r == CURLE_OK ? body : std::string();
}

bool LooksLikePlaylist(const std::string& url) {
    std::string path = Lower(url.substr(0, url.find_first_of("?#")));
    for (const char* ext : {".m3u", ".m3u8", ".pls"})
        if (path.size() > std::strlen(ext) &&
            path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

} // namespace

std::shared_ptr<Channel> OpenUrl(const std::string& address, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                 void* user) {
    if (!zolv::curl::GlobalInit()) {
        SetError(BASS_ERROR_NONET);
        return nullptr;
    }
    if (!WebAddress(address) || address.find_first_of("\r\n") != std::string::npos) {
        SetError(BASS_ERROR_FILEOPEN);
        return nullptr;
    }
    const NetConfig cfg = CurrentNetConfig();
    std::string url = address;
    if (cfg.playlists && LooksLikePlaylist(url)) {
        std::string type;
        const std::string entry = PlaylistEntry(Fetch(url, cfg, &type));
        if (entry.empty()) {
            SetError(BASS_ERROR_FILEFORM);
            return nullptr;
        }
        url = entry; // one level: a playlist in a playlist is not followed
    }
    auto net = std::make_unique<Net>(flags, proc, user, cfg);
    if (int e = net->Start(url, offset)) {
        net->Stop();
        SetError(e);
        return nullptr;
    }
    auto inner = OpenFromProcs(kNetProcs, net.get(), flags | BASS_STREAM_DECODE);
    if (!inner) {
        const int e = BASS_ErrorGetCode();
        net->Stop();
        SetError(e);
        return nullptr;
    }
    net->Commit();
    auto ch = std::make_shared<NetChannel>(std::move(net), std::move(inner));
    SetError(BASS_OK);
    return ch;
}

} // namespace bass
