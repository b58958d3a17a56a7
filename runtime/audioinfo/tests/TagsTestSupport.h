#pragma once
// Builders of small tagged files for the tag tests: MPEG frames, ID3v2 tags and frames, APEv2
// tags, and reading a container over bytes.

#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.Core.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tagtest {

using namespace std::string_literals;

// count MPEG 1 layer III frames, 44100 Hz, stereo, at a bitrate index (9 = 128 kbit/s).
inline std::string MpegFrames(int count, int bitrateIndex = 9, char fill = '\x55') {
    static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const int len = 144 * kRates[bitrateIndex] * 1000 / 44100;
    std::string frame = "\xFF\xFB"s + char(bitrateIndex << 4) + "\x00"s;
    frame.append(std::size_t(len - 4), fill);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

// A Xing frame (128 kbit/s) announcing `frames` frames, then the frames (or `actual` of them).
inline std::string XingFile(int frames, const char* kind = "Xing", int actual = -1) {
    std::string first = MpegFrames(1, 9, '\0');
    std::string xing = kind;
    QEKPutBE32(xing, 1);
    QEKPutBE32(xing, Cardinal(frames));
    first.replace(36, xing.size(), xing);
    return first + MpegFrames(actual < 0 ? frames : actual);
}

// A frame of the version; plainSize writes a version 2.4 size as a plain integer, as some writers do.
inline std::string Frame(Byte version, const std::string& id, const std::string& content, Byte flags1 = 0,
                         bool plainSize = false) {
    std::string out = id;
    const Cardinal n = Cardinal(content.size());
    if (version == 2) {
        out += char(n >> 16);
        out += char(n >> 8);
        out += char(n);
    } else {
        if (version == 4 && !plainSize)
            QEKPutSynchsafe32(out, n);
        else
            QEKPutBE32(out, n);
        out += '\0';
        out += char(flags1);
    }
    return out + content;
}

inline std::string Latin1(const std::string& text) {
    return "\0"s + text;
}

inline std::string Tag(Byte version, const std::string& body, Byte flags = 0, std::size_t padding = 0) {
    std::string out = "ID3"s + char(version) + '\0' + char(flags);
    QEKPutSynchsafe32(out, Cardinal(body.size() + padding));
    return out + body + std::string(padding, '\0');
}

// An APEv2 tag: footer only, or with a header in front.
inline std::string ApeTag(const std::vector<std::pair<std::string, std::string>>& items, bool header = false,
                          Cardinal flags = 0) {
    std::string body;
    for (const auto& [k, v] : items) {
        QEKPutLE32(body, Cardinal(v.size()));
        QEKPutLE32(body, flags);
        body += k + '\0' + v;
    }
    auto block = [&](Cardinal blockFlags) {
        std::string f = "APETAGEX";
        QEKPutLE32(f, 2000);
        QEKPutLE32(f, Cardinal(body.size() + 32));
        QEKPutLE32(f, Cardinal(items.size()));
        QEKPutLE32(f, blockFlags);
        return f + std::string(8, '\0');
    };
    const Cardinal hasHeader = header ? 0x80000000u : 0;
    return (header ? block(hasHeader | 0x20000000u) : "") + body + block(hasHeader);
}

inline std::string Id3v1(const std::string& title, const std::string& artist = "", int track = 0,
                         int genre = 255) {
    std::string t(128, '\0');
    t.replace(0, 3, "TAG");
    t.replace(3, std::min<std::size_t>(30, title.size()), title.substr(0, 30));
    t.replace(33, std::min<std::size_t>(30, artist.size()), artist.substr(0, 30));
    if (track) t[126] = char(track);
    t[127] = char(genre);
    return t;
}

inline TBytes Bytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

inline std::string StreamBytes(TStream& s) {
    std::string out(std::size_t(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(out.data(), s.Size());
    return out;
}

template <class C> std::unique_ptr<C> Read(const std::string& bytes) {
    TBytesStream stream(Bytes(bytes));
    auto c = std::make_unique<C>();
    c->Load(&stream, nullptr);
    return c;
}

// Reads a container of the class over the bytes, edits it and writes it back into them.
template <class C> std::string Save(const std::string& bytes, const std::function<void(C&)>& edit) {
    TBytesStream s(Bytes(bytes));
    C c;
    c.Load(&s, nullptr);
    EXPECT_TRUE(c.Loaded);
    edit(c);
    s.SetPosition(0);
    EXPECT_TRUE(c.DataWrite(&s));
    return StreamBytes(s);
}

// Reads a container of the class over the bytes, edits it and expects the save refused as
// damaged with a message naming the damage, the bytes left as they were.
template <class C>
void ExpectRefused(const std::string& bytes, const std::function<void(C&)>& edit, const std::string& damage,
                   const char* name) {
    TBytesStream s(Bytes(bytes));
    C c;
    c.Load(&s, nullptr);
    ASSERT_TRUE(c.Loaded) << name;
    edit(c);
    s.SetPosition(0);
    try {
        c.DataWrite(&s);
        ADD_FAILURE() << name << ": saved";
    } catch (const EQEKDamagedFile& e) {
        const std::string message = rtl::Utf16ToUtf8(e.Message());
        EXPECT_NE(message.find(damage), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find("The file was left as it was."), std::string::npos) << name;
    }
    EXPECT_EQ(StreamBytes(s), bytes) << name;
}

} // namespace tagtest
