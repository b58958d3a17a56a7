// The decoder manager: the order in which extensions are asked and how their answers combine,
// the stream rewound for each, registration of both kinds, the read-ahead cache by setting,
// the messages of a failed open, and the error information into a load's log.

#include "shared/sound/tests/DecoderTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.BufferedStream.h"
#include "shared/sound/tests/StreamTestSupport.h"
#include "zolv/apiWrappers.h"

#include <functional>

using namespace soundtest;
namespace zt = zolv::testing;

namespace {

// A decoder that only answers its stream information.
class TFakeDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    // The interface methods not named here give neutral answers (zero, false or a fixed true),
    // since these tests look at a decoder only through GetStreamInfo or as a pointer that is or is
    // not null.
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    // The defaults describe a working float decoder, which is what TFakeExtension hands out.
    // Passing false for info makes GetStreamInfo answer false.
    TFakeDecoder(Integer format = ZOLV_SAMPLE_FORMAT_FLOAT, bool info = true)
        : format_(format), info_(info) {}
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    // The three outputs are filled even when the answer is false. A caller that ignored the result
    // would therefore see a plausible 48000 Hz stereo format, and the last part of
    // StreamFormatOfADecoder would catch it.
    ZOLV_BOOL GetStreamInfo(Integer* rate, Integer* channels, Integer* format) noexcept override {
        *rate = 48000;
        *channels = 2;
        *format = format_;
        return info_ ? ZOLV_TRUE : ZOLV_FALSE;
    }
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_TRUE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_FALSE; }
    Int64 GetAvailableData() noexcept override { return 0; }
    Int64 GetSize() noexcept override { return 0; }
    Int64 GetPosition() noexcept override { return 0; }
    ZOLV_BOOL SetPosition(Int64) noexcept override { return ZOLV_FALSE; }
    Integer Read(void*, Integer) noexcept override { return 0; }

private:
    Integer format_;
    bool info_;
};

// An extension of both kinds with a set answer; notes what it was asked with.
class TFakeExtension : public TInterfacedObject,
                       public IZOLVExtensionAudioDecoder,
                       public IZOLVExtensionAudioDecoderOld {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder, IZOLVExtensionAudioDecoderOld)
public:
    // The log is borrowed and shared by several extensions so that their entries form one
    // sequence; it must live as long as calls can reach the extension. The one answer serves both
    // the stream form and the name form.
    TFakeExtension(std::string name, std::vector<std::string>* log, HRESULT answer)
        : name_(std::move(name)), log_(log), answer_(answer) {}

    bool giveDecoder = true;
    // -1 leaves the stream where it is. Any other value is applied only by the stream form, and
    // only when the answer is a failure.
    Int64 leaveAt = -1; // where a failing extension leaves the stream
    // Stays -1 until the stream form is asked, so an extension that was passed over cannot be
    // mistaken for one that saw position 0.
    Int64 seenPosition = -1;
    bool sawCache = false;
    Cardinal seenFlags = 0;
    UnicodeString seenName;
    std::function<void(IZOLVErrorInfo*)> report;

    // Everything is noted before the answer is made, so the position recorded is the one the
    // caller left and not the one this extension seeks to on failure.
    HRESULT CreateDecoder(IZOLVStream* stream, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override {
        log_->push_back(name_);
        seenPosition = stream->GetPosition();
        // The read-ahead cache is a stream class of its own, so the dynamic type of the stream
        // received tells whether the manager put it around the file.
        sawCache = dynamic_cast<TJEBBufferedStream*>(stream) != nullptr;
        seenFlags = flags;
        return Answer(errorInfo, decoder, [&] {
            if (leaveAt >= 0) stream->Seek(leaveAt, ZOLV_SEEK_BEGIN);
        });
    }
    // The suffix in the log keeps the two forms apart, so one list can show the order across both
    // kinds. There is no stream to move here, hence the empty failure step.
    HRESULT CreateDecoder(IZOLVString* fileName, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override {
        seenName = IZOLVStringToString(fileName);
        log_->push_back(name_ + " by name");
        seenFlags = flags;
        return Answer(errorInfo, decoder, [] {});
    }

private:
    // Shared by both forms. The output is cleared first, so a failure, or a success with
    // giveDecoder off, leaves a null decoder behind. The report callback runs whatever the answer
    // is.
    template <class F> HRESULT Answer(IZOLVErrorInfo* errorInfo, IZOLVAudioDecoder** decoder, F&& onFailure) {
        *decoder = nullptr;
        // The callback receives the pointer exactly as the caller passed it, so a report that
        // dereferences it belongs only in opens that supply error information.
        if (report) report(errorInfo);
        if (SUCCEEDED(answer_)) {
            if (giveDecoder) {
                // Detach gives the one reference to the caller through the output, so the decoder
                // outlives this local pointer.
                ComPtr<IZOLVAudioDecoder> d = rtl::New<TFakeDecoder>();
                *decoder = d.Detach();
            }
        } else {
            onFailure();
        }
        return answer_;
    }

    std::string name_;
    std::vector<std::string>* log_;
    HRESULT answer_;
};

ComPtr<TFakeExtension> Fake(const char* name, std::vector<std::string>& log, HRESULT answer) {
    return ComPtr<TFakeExtension>(rtl::New<TFakeExtension>(name, &log, answer));
}

// The class can reach IUnknown through more than one base, so the way is named here. Registering
// and unregistering then hand the manager the same pointer.
IUnknown* Unk(const ComPtr<TFakeExtension>& e) {
    return static_cast<IZOLVExtensionAudioDecoder*>(e.Get());
}

// Stream extensions only, so that the name form is not asked.
class TStreamOnly : public TInterfacedObject, public IZOLVExtensionAudioDecoder {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder)
public:
    // The inner extension does all the recording, so tests read the results from it and register
    // only this wrapper. The counted pointer keeps it alive for as long as the wrapper is
    // registered.
    explicit TStreamOnly(TFakeExtension* inner) : inner_(inner) {}
    HRESULT CreateDecoder(IZOLVStream* s, Cardinal f, IZOLVErrorInfo* e,
                          IZOLVAudioDecoder** d) noexcept override {
        return static_cast<IZOLVExtensionAudioDecoder*>(inner_.Get())->CreateDecoder(s, f, e, d);
    }

private:
    ComPtr<TFakeExtension> inner_;
};

} // namespace

// A is registered before B, so B is asked first. When nobody takes the stream the result is
// E_INVALIDARG and not the extensions' own E_FAIL; only E_PENDING gets through, whichever of the
// two gave it.
TEST(DecoderManager, LaterExtensionsAreAskedFirstAndOnlyPendingReplacesTheAnswer) {
    struct Case {
        HRESULT a, b, result;
        std::vector<std::string> asked;
    };
    // The columns are A's answer, B's answer, the expected result and the expected log. In the
    // third row B fails first, then A answers E_PENDING, and that is the result. In the last row B
    // succeeds, so A is not asked.
    const Case cases[] = {
        {E_FAIL, E_FAIL, E_INVALIDARG, {"B", "A"}},
        {E_FAIL, E_PENDING, E_PENDING, {"B", "A"}},
        {E_PENDING, E_FAIL, E_PENDING, {"B", "A"}},
        {S_OK, E_FAIL, S_OK, {"B", "A"}},
        {E_FAIL, S_OK, S_OK, {"B"}},
    };
    // One stream serves all the rows, so each row has to set its own starting position.
    ComPtr<TPatternStream> stream = rtl::New<TPatternStream>(5000);
    for (const Case& c : cases) {
        TJEBDecoderManager manager;
        std::vector<std::string> log;
        auto a = Fake("A", log, c.a);
        auto b = Fake("B", log, c.b);
        // Takes effect in the four rows where B answers with a failure code; where B succeeds the
        // stream stays put.
        b->leaveAt = 1000;
        ASSERT_EQ(manager.RegisterExtension(Unk(a)), S_OK);
        ASSERT_EQ(manager.RegisterExtension(Unk(b)), S_OK);
        // Starting away from 0 shows that the manager rewinds before the first extension too, and
        // not just between two of them.
        stream->Seek(77, ZOLV_SEEK_BEGIN);
        ComPtr<IZOLVAudioDecoder> decoder;
        EXPECT_EQ(
            manager.CreateDecoderForStream(stream.Get(), ZOLV_DECODER_FLAG_DECODE, nullptr, decoder.Out()),
            c.result);
        EXPECT_EQ(decoder != nullptr, c.result == S_OK);
        EXPECT_EQ(log, c.asked);
        EXPECT_EQ(b->seenPosition, 0);
        // In the last row A is not asked and its position is still -1, so the check applies only
        // when both names are in the log.
        if (log.size() > 1) {
            EXPECT_EQ(a->seenPosition, 0) << "the stream B left at 1000 is rewound";
        }
        EXPECT_EQ(b->seenFlags, Cardinal(ZOLV_DECODER_FLAG_DECODE));
    }
}

// An object that offers both interfaces is counted once in each list, even after two
// registrations, and one unregistration takes it out of both.
TEST(DecoderManager, RegistrationKeepsBothKindsOnceAndRefusesEmptyCalls) {
    TJEBDecoderManager manager;
    std::vector<std::string> log;
    auto both = Fake("both", log, S_OK);
    manager.RegisterExtension(Unk(both));
    manager.RegisterExtension(Unk(both));
    EXPECT_EQ(manager.ExtensionCount(), 1);
    EXPECT_EQ(manager.OldExtensionCount(), 1);
    // A plain object offers neither decoder interface, so registering it adds nothing to the
    // count.
    ComPtr<IUnknown> plain = rtl::New<TInterfacedObject>();
    manager.RegisterExtension(plain.Get());
    EXPECT_EQ(manager.ExtensionCount(), 1);
    manager.UnregisterExtension(Unk(both));
    EXPECT_EQ(manager.ExtensionCount(), 0);
    EXPECT_EQ(manager.OldExtensionCount(), 0);

    ComPtr<TPatternStream> stream = rtl::New<TPatternStream>(10);
    ComPtr<IZOLVAudioDecoder> decoder;
    // Each of these calls lacks one thing it needs: the source to read or the place to put the
    // decoder. They are refused with the same code as a stream that nobody takes.
    EXPECT_EQ(manager.CreateDecoderForStream(nullptr, 0, nullptr, decoder.Out()), E_INVALIDARG);
    EXPECT_EQ(manager.CreateDecoderForStream(stream.Get(), 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(manager.CreateDecoderForFileURI(nullptr, 0, nullptr, decoder.Out()), E_INVALIDARG);
    EXPECT_EQ(manager.CreateDecoderForFileURI(MakeStringAdapter(u"").Get(), 0, nullptr, decoder.Out()),
              E_INVALIDARG);

    // An extension that claims success without a decoder has not taken the stream.
    auto liar = Fake("liar", log, S_OK);
    liar->giveDecoder = false;
    manager.RegisterExtension(Unk(liar));
    // The extension's S_OK is not passed on. With no decoder in hand the manager ends with the
    // result it gives when every extension has declined.
    EXPECT_EQ(manager.CreateDecoderForStream(stream.Get(), 0, nullptr, decoder.Out()), E_INVALIDARG);
    EXPECT_EQ(decoder, nullptr);
}

// The probe is registered with the core after the built-in decoders, so it is asked before them.
// It notes what kind of stream arrived and fails, which lets the built-in decoder open the same
// file.
TEST(DecoderManager, TheCacheSettingWrapsTheFileOnlyFrom1To250) {
    EnsureDecoders();
    const auto dir = zt::MakeTempDir("cachesetting");
    // 4410 frames are a tenth of a second. The file holds 4 bytes a frame, but the decoder gives
    // float stereo at 8 bytes a frame, hence the expected size of 35280 bytes.
    zt::WriteFileBytes(dir / "a.wav", StereoWav16(44100, 4410));
    std::vector<std::string> log;
    // The answer has to be a failure: a success would end the search and the built-in decoder
    // would not be reached.
    auto probe = Fake("probe", log, E_FAIL);
    ComPtr<IZOLVExtensionAudioDecoder> streamOnly = rtl::New<TStreamOnly>(probe.Get());
    ASSERT_EQ(Core()->RegisterExtension(IZOLVServiceAudioDecoders::IID, streamOnly.Get()), S_OK);
    // Both ends of the range are tried. A value above it is not cut down to 250 but turns the
    // cache off, as 0 and negative values do.
    for (const auto& [megabytes, cached] : std::vector<std::pair<Integer, bool>>{
             {0, false}, {1, true}, {250, true}, {300, false}, {-1, false}}) {
        SCOPED_TRACE(megabytes);
        // A new Opened for each setting releases the previous decoder and starts with an empty
        // log.
        Opened o;
        OpenFile(dir / "a.wav", o, megabytes);
        EXPECT_EQ(o.result, S_OK);
        EXPECT_EQ(probe->sawCache, cached);
        // The built-in decoder after it still reads the file from its start.
        EXPECT_EQ(o.decoder->GetSize(), 4410 * 8);
    }
    // The core is shared by the whole process and the probe writes to a local log, so a probe left
    // registered would be asked by later tests with that log gone.
    Core()->UnregisterExtension(streamOnly.Get());
}

// Three kinds of failure are told apart: content that no decoder knows, a file that does not
// exist, and a plug-in that explains itself.
TEST(DecoderManager, FailedOpensSayWhatWasWrong) {
    EnsureDecoders();
    const auto dir = zt::MakeTempDir("failed");
    zt::WriteFileBytes(dir / "noise.xyz", zt::RandomBytes(20000, 7));
    {
        Opened o;
        OpenFile(dir / "noise.xyz", o);
        EXPECT_TRUE(FAILED(o.result));
        EXPECT_EQ(o.decoder, nullptr);
        // The manager's own messages use code -1, with the text at index 1 of the log, and the log
        // also keeps the name of the file.
        EXPECT_EQ(o.log.Code(), -1);
        EXPECT_EQ(o.log.GetString(1), u"Decoder was not found for this format.");
        EXPECT_EQ(o.log.GetFileName(), U(dir / "noise.xyz"));
    }
    {
        Opened o;
        // This file was not written. The message has to name the missing file instead of blaming
        // its format.
        OpenFile(dir / "x.mp3", o);
        EXPECT_TRUE(FAILED(o.result));
        EXPECT_EQ(o.log.GetString(1), u"File \"" + U(dir / "x.mp3") + u"\" was not found.");
    }
    // Through the service: the caller's error information gets the same.
    {
        // The error information works on this log through a pointer, so the log is declared first
        // and is destroyed last.
        TJEBErrorLog callerLog;
        ComPtr<IZOLVErrorInfo> info = rtl::New<TJEBDecoderErrorInfo>(&callerLog);
        ComPtr<IZOLVAudioDecoder> decoder;
        EXPECT_TRUE(FAILED(SoundOutDecoderManager()->CreateDecoderForFileURI(
            MakeStringAdapter(U(dir / "noise.xyz")).Get(), 0, info.Get(), decoder.Out())));
        EXPECT_EQ(callerLog.Code(), -1);
        EXPECT_EQ(callerLog.GetString(1), u"Decoder was not found for this format.");
    }
    // A plug-in's own message stays, and its E_PENDING is the answer.
    std::vector<std::string> log;
    // The built-in decoders are still asked after this answer and do not know the noise either.
    // Neither their failures nor the manager's general message may replace what was reported here.
    auto talker = Fake("talker", log, E_PENDING);
    talker->report = [](IZOLVErrorInfo* e) {
        e->SetInfo(1234, MakeStringAdapter(u"Needs the network").Get(), nullptr);
    };
    ComPtr<IZOLVExtensionAudioDecoder> streamOnly = rtl::New<TStreamOnly>(talker.Get());
    Core()->RegisterExtension(IZOLVServiceAudioDecoders::IID, streamOnly.Get());
    Opened o;
    OpenFile(dir / "noise.xyz", o);
    // Unregistered as soon as the open is over, because the wrapper leads to an extension that
    // writes to this test's local log.
    Core()->UnregisterExtension(streamOnly.Get());
    EXPECT_EQ(o.result, E_PENDING);
    EXPECT_EQ(o.log.Code(), 1234);
    EXPECT_EQ(o.log.GetString(1), u"Needs the network");
}

// A local manager with two extensions of both kinds, all failing, so the log shows the full round:
// both stream forms, newest first, then both name forms in the same order.
TEST(DecoderManager, FileNameExtensionsAreAskedLastToFirstAfterTheStreamOnes) {
    EnsureFileManager();
    TJEBDecoderManager manager;
    std::vector<std::string> log;
    auto first = Fake("first", log, E_FAIL);
    auto second = Fake("second", log, E_FAIL);
    manager.RegisterExtension(Unk(first));
    manager.RegisterExtension(Unk(second));
    TJEBErrorLog errors;
    TJEBSourceParams params(&errors);
    // With the flag off the extensions must see flags of 0, which is checked below on the first
    // one.
    params.DecoderFlag = false;
    const auto dir = zt::MakeTempDir("old");
    // The file has to exist, because the stream forms can be asked only once it has been opened.
    zt::WriteFileBytes(dir / "f.bin", "data");
    params.SetFileName(U(dir / "f.bin"));
    ComPtr<IZOLVAudioDecoder> decoder;
    EXPECT_EQ(manager.CreateDecoder(params, decoder), E_INVALIDARG);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "second by name", "first by name"}));
    EXPECT_EQ(first->seenFlags, 0u);
    EXPECT_EQ(first->seenName, U(dir / "f.bin"));
}

// The parameters and the error information both work on the caller's log. Changing the file name
// clears the log for the new file, while setting the same name again keeps the failure already
// recorded.
TEST(DecoderManager, SourceParamsAndErrorInformation) {
    TJEBErrorLog log;
    TJEBSourceParams params(&log);
    EXPECT_TRUE(params.DecoderFlag);
    EXPECT_EQ(params.FileCacheSize, 0);
    params.SetFileName(u"a.mp3");
    log.SetInfo(5, u"bad");
    params.SetFileName(u"a.mp3"); // unchanged: the log stays
    EXPECT_EQ(log.Code(), 5);
    params.SetFileName(u"b.mp3");
    EXPECT_EQ(log.Code(), 0);
    EXPECT_EQ(log.GetFileName(), u"b.mp3");

    ComPtr<IZOLVErrorInfo> info = rtl::New<TJEBDecoderErrorInfo>(&log);
    Integer code = 7;
    ComPtr<IZOLVString> message, details, text;
    // The code 5 set earlier was cleared by the change of name, so the log holds no error and both
    // getters fail instead of returning an empty message.
    EXPECT_EQ(info->GetInfo(&code, message.Out(), details.Out()), E_FAIL);
    EXPECT_EQ(info->GetInfoFormatted(text.Out()), E_FAIL);
    // Null texts are accepted: the code alone makes the information readable, and the message then
    // reads as empty.
    EXPECT_EQ(info->SetInfo(-1, nullptr, nullptr), S_OK);
    ASSERT_EQ(info->GetInfo(&code, message.Out(), details.Out()), S_OK);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(IZOLVStringToString(message.Get()), u"");
    // A later call replaces the earlier one completely, so code and texts now come from this call.
    EXPECT_EQ(
        info->SetInfo(41, MakeStringAdapter(u"Unsupported").Get(), MakeStringAdapter(u"at byte 0").Get()),
        S_OK);
    ASSERT_EQ(info->GetInfo(&code, message.Out(), details.Out()), S_OK);
    EXPECT_EQ(code, 41);
    EXPECT_EQ(IZOLVStringToString(message.Get()), u"Unsupported");
    EXPECT_EQ(IZOLVStringToString(details.Get()), u"at byte 0");
    ASSERT_EQ(info->GetInfoFormatted(text.Out()), S_OK);
    // The formatted text is the log's own report, so the two ways of reading a failure agree.
    EXPECT_EQ(IZOLVStringToString(text.Get()), log.MakeReport());
}

// Codes 1 to 5 each map to their own sample format, and an unknown code such as 9 falls back to
// sf08. Channels and rate come from the decoder unchanged.
TEST(DecoderManager, StreamFormatOfADecoder) {
    struct Case {
        Integer code;
        TJEBSampleFormat format;
    };
    for (const Case& c :
         {Case{1, sf08}, Case{2, sf16}, Case{3, sf24}, Case{4, sf32Int}, Case{5, sf32Float}, Case{9, sf08}}) {
        ComPtr<IZOLVAudioDecoder> d = rtl::New<TFakeDecoder>(c.code);
        EXPECT_TRUE(GetStreamFormat(d.Get()) == TJEBStreamFormat::Create(c.format, 2, 48000)) << c.code;
    }
    // The code 5 is a valid one, so only the false answer can lead to the null format here. A null
    // decoder gives the same result.
    ComPtr<IZOLVAudioDecoder> silent = rtl::New<TFakeDecoder>(5, false);
    EXPECT_TRUE(GetStreamFormat(silent.Get()) == SoundOutNullFormat);
    EXPECT_TRUE(GetStreamFormat(nullptr) == SoundOutNullFormat);
}

// The file manager asks the decoders for what its providers do not know: by name (no error
// information) and by stream.
TEST(DecoderManager, TheFileManagerTakesStreamPropertiesFromTheDecoders) {
    EnsureDecoders();
    const auto dir = zt::MakeTempDir("fileinfo");
    // 22050 frames at 44100 Hz last exactly 0.5 seconds, the duration expected from both ways of
    // asking.
    zt::WriteFileBytes(dir / "a.wav", StereoWav16(44100, 22050));
    // Only the decoders are selected, so the values below cannot have come from another provider.
    const TZOLVFileManagerFileGetInfoOptions decodersOnly = {fgioAskAudioDecoders};
    {
        ComPtr<TRecordedInfo> info = rtl::New<TRecordedInfo>();
        EXPECT_TRUE(FileManager()->FileGetInfo(U(dir / "a.wav"), info.Get(), decodersOnly));
        // Indexing the map inserts 0 for a property that was not reported, so a missing value
        // shows up as a failed comparison.
        EXPECT_DOUBLE_EQ(info->numbers[ZOLV_FILEINFO_DURATION], 0.5);
        EXPECT_EQ(info->numbers[ZOLV_FILEINFO_SAMPLERATE], 44100);
        EXPECT_EQ(info->numbers[ZOLV_FILEINFO_CHANNELS], 2);
    }
    ComPtr<IZOLVStream> stream;
    ComPtr<IZOLVVirtualFile> none;
    ASSERT_EQ(FileManager()->CreateStreamForFileURI(U(dir / "a.wav"), none, stream), S_OK);
    // A new recorder is used, because the first one already holds a duration from the query by
    // name.
    ComPtr<TRecordedInfo> info = rtl::New<TRecordedInfo>();
    EXPECT_EQ(FileManager()->FileGetInfo(stream.Get(), info.Get(), decodersOnly), S_OK);
    EXPECT_DOUBLE_EQ(info->numbers[ZOLV_FILEINFO_DURATION], 0.5);
}

namespace {
// A decoder extension whose stream form raises (a plug-in that breaks the no-exception rule).
class TRaisingExtension : public TInterfacedObject, public IZOLVExtensionAudioDecoder {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder)
public:
    // Declared without noexcept, unlike the other fakes: with it, the throw would end the process
    // before the manager's guard could catch the exception.
    HRESULT CreateDecoder(IZOLVStream*, Cardinal, IZOLVErrorInfo*, IZOLVAudioDecoder**) override {
        throw Exception(u"Broken seek table");
    }
};

// The caller's error information: keeps what it was given.
class TRecordedErrorInfo : public TInterfacedObject, public IZOLVErrorInfo {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVErrorInfo)
public:
    Integer code = 0;
    UnicodeString message, details;
    HRESULT GetInfo(Integer*, IZOLVString**, IZOLVString**) noexcept override { return E_NOTIMPL; }
    HRESULT GetInfoFormatted(IZOLVString**) noexcept override { return E_NOTIMPL; }
    // Null texts are stored as empty strings, so the tests can compare the fields directly.
    HRESULT SetInfo(Integer c, IZOLVString* m, IZOLVString* d) noexcept override {
        code = c;
        message = m ? IZOLVStringToString(m) : UnicodeString();
        details = d ? IZOLVStringToString(d) : UnicodeString();
        return S_OK;
    }
};
} // namespace

// The guard at the API boundary answers E_UNEXPECTED and tells the caller which method failed
// and why, in the caller's error information and as the thread's last failure.
TEST(DecoderManager, AFailingCallLeavesItsMethodAndMessageInTheErrorInfo) {
    // The exception starts in the extension, but the method reported is the manager's entry point,
    // where the guard sits. The exception's text becomes the message and the method's name goes
    // into the details.
    TJEBDecoderManager manager;
    ComPtr<TRaisingExtension> raising = rtl::New<TRaisingExtension>();
    ASSERT_EQ(manager.RegisterExtension(static_cast<IZOLVExtensionAudioDecoder*>(raising.Get())), S_OK);
    ComPtr<TPatternStream> stream = rtl::New<TPatternStream>(100);
    ComPtr<TRecordedErrorInfo> info = rtl::New<TRecordedErrorInfo>();
    ComPtr<IZOLVAudioDecoder> decoder;
    EXPECT_EQ(manager.CreateDecoderForStream(stream.Get(), 0, info.Get(), decoder.Out()), E_UNEXPECTED);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(info->code, E_UNEXPECTED);
    EXPECT_EQ(info->message, u"Broken seek table");
    EXPECT_EQ(info->details, u"TJEBDecoderManager::CreateDecoderForStream");
    // Taken right after the failing call, since it holds the most recent failure of this thread.
    const TZOLVApiFailure last = ApiLastFailure();
    EXPECT_EQ(last.Method, u"TJEBDecoderManager::CreateDecoderForStream");
    EXPECT_EQ(last.Message, u"Broken seek table");
}
