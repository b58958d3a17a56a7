/*
 * Loads and saves playlists through a registry of formats chosen by file extension, and lets the
 * file manager expand a playlist into its entries. Loading runs from Load through CreateReader,
 * Setup and ReadDataFromFile to the format's parser, which delivers by PutItem and PutMeta to the
 * receiver. Saving runs from CreateWriter through the Write calls to Finish, without which nothing
 * is committed. The registry is built on first use by PlaylistFormatManager, and g_lock covers its
 * creation and publication. Expansion goes through Load too and can re-enter itself for playlists
 * within playlists.
 */
#include "shared/playlists/ZOLV.Playlists.IO.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.M3U.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.PLS.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.WMP.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.XSPF.h"
#include "shared/playlists/ZOLV.Playlists.FileFormats.ZOLVPL.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"

#include <mutex>

ZOLV_CLASS_IMPL(TZOLVCustomPlaylistFormatReader)
ZOLV_CLASS_IMPL(TZOLVCustomPlaylistFormatWriter)
ZOLV_CLASS_IMPL(TZOLVPlaylistFormatsManager)
ZOLV_CLASS_IMPL(TZOLVPlaylistExpander)

namespace {

// Guards the registry's creation and its publication to the file manager.
std::recursive_mutex g_lock;

// A name with the first extension of a list ("x.pls" for "*.pls;*.m3u;"), empty for none.
UnicodeString ProbeOf(const UnicodeString& extensions) {
    // For "*.pls;*.m3u;" the semicolon stands at 5, so four characters from 1 on, ".pls", follow
    // the "x".
    if (extensions.size() < 3 || extensions.compare(0, 2, u"*.") != 0) return {};
    return u"x" + extensions.substr(1, extensions.find(u';') - 1);
}

} // namespace

// --- Reader -------------------------------------------------------------------------------

void TZOLVCustomPlaylistFormatReader::Setup(const UnicodeString& fileName, IZOLVPlaylistReceiver* receiver,
                                            TZOLVPlaylistReaderSettings settings) {
    // Must run before reading: names are resolved against FileName, and the three switches decide
    // what is read. The receiver is borrowed and has to outlive the read.
    FileName = fileName;
    Receiver = receiver;
    Content = settings.Contains(prsContent);
    Meta = settings.Contains(prsMeta);
    Tags = settings.Contains(prsTags);
}

UnicodeString TZOLVCustomPlaylistFormatReader::ExpandFileName(const UnicodeString& name) {
    return zolvpls::ResolveInCodePages(name, TextCodePages, [this](const UnicodeString& n) {
        return zolvpls::ResolveListEntry(FileName, n);
    });
}

UnicodeString TZOLVCustomPlaylistFormatReader::LoadText(TStream* stream, Int64 maxBytes) {
    return zolvpls::LoadListText(stream, GetDefaultEncoding(), maxBytes, TextCodePages);
}

void TZOLVCustomPlaylistFormatReader::ReadData(TStream* stream) {
    const UnicodeString text = LoadText(stream, 0);
    ReadText(text.data(), Integer(text.size()));
}

void TZOLVCustomPlaylistFormatReader::ReadDataFromFile() {
    // A request for metadata alone opens no file when the format cannot hold any.
    if (!(Content || (Meta && GetCanContainsMeta()))) return;
    std::unique_ptr<TStream> stream = StreamCreateReader(FileName);
    if (!stream) return;
    // Metadata alone stays on the file stream, so a reader that needs only the head does not pull
    // in the whole file.
    if (Content) {
        // The readers parse the whole text before they deliver: the file is closed first, so
        // entries that are lists themselves, or a receiver that takes long, hold no descriptor.
        auto memory = std::make_unique<TMemoryStream>();
        memory->LoadFromStream(stream.get());
        stream = std::move(memory);
    }
    ReadData(stream.get());
}

void TZOLVCustomPlaylistFormatReader::PutItem(const UnicodeString& fileName, INUQFileInfo* info,
                                              Integer index) {
    // An entry without a name is none: expanded, it would add the list's whole folder.
    if (fileName.empty()) return;
    if (Receiver) Receiver->PlaylistReceiveItem(fileName, index, info);
}

void TZOLVCustomPlaylistFormatReader::PutMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) {
    if (Receiver) Receiver->PlaylistReceiveMeta(tag, text);
}

// --- Writer -------------------------------------------------------------------------------

namespace {
constexpr std::size_t WriterBufferSize = 1 << 16;
}

TZOLVCustomPlaylistFormatWriter::TZOLVCustomPlaylistFormatWriter() = default;

TZOLVCustomPlaylistFormatWriter::~TZOLVCustomPlaylistFormatWriter() = default;

// Separate from the constructor because GetEncoding is virtual and would not reach the derived
// format there. A file that cannot be opened only sets failed_: later writes do nothing and Finish
// returns false.
void TZOLVCustomPlaylistFormatWriter::Create(const UnicodeString& fileName, bool absolutePaths) {
    fileName_ = fileName;
    folder_ = WideExtractFilePath(fileName);
    AbsolutePaths = absolutePaths;
    file_ = std::make_unique<win::AtomicFileWriter>(fileName);
    if (!file_->IsOpen()) {
        failed_ = true;
        return;
    }
    switch (GetEncoding()) {
    case stUnicode:
        buffer_ += "\xFF\xFE";
        break;
    case stUTF8:
        buffer_ += "\xEF\xBB\xBF";
        break;
    default:
        break;
    }
}

bool TZOLVCustomPlaylistFormatWriter::IsOpen() const {
    return file_ && file_->IsOpen() && !failed_ && !finished_;
}

void TZOLVCustomPlaylistFormatWriter::WriteLine(const UnicodeString& text) {
    if (!IsOpen()) return;
    switch (GetEncoding()) {
    case stUnicode:
        // Two bytes per character, and a line end of four: "AB" becomes 41 00 42 00 0D 00 0A 00.
        // The explicit 4 is needed because the literal holds zero bytes, at the first of which
        // append would stop.
        buffer_.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        buffer_.append("\r\0\n\0", 4);
        break;
    case stUTF8:
        // Names that are no valid UTF-8 on disk come back to their own bytes.
        buffer_ += rtl::Utf16ToUtf8(text);
        buffer_ += "\r\n";
        break;
    default:
        buffer_ += AnsiFromWide(text);
        buffer_ += "\r\n";
        break;
    }
    if (buffer_.size() >= WriterBufferSize) Flush();
}

void TZOLVCustomPlaylistFormatWriter::Flush() {
    if (buffer_.empty() || failed_ || !file_) return;
    // A failed write is final: failed_ closes the writer to further lines, and Finish discards the
    // file.
    if (!file_->Write(buffer_)) failed_ = true;
    buffer_.clear();
}

void TZOLVCustomPlaylistFormatWriter::WriteMeta(TZOLVPlaylistMetaTag tag, Integer value) {
    // Goes through the virtual text version, so a format overrides just that one. The override
    // hides this overload by name, hence the using declaration in a derived writer.
    WriteMeta(tag, IntToStr(value));
}

// The footer has to come before finished_ is set, since WriteLine drops everything after that; the
// flush then carries the footer out with the rest. A second call returns false even if the first
// one succeeded.
bool TZOLVCustomPlaylistFormatWriter::Finish() {
    if (finished_) return false;
    if (IsOpen()) WriteFooter();
    Flush();
    finished_ = true;
    if (failed_ || !file_) {
        if (file_) file_->Discard();
        return false;
    }
    return file_->Commit();
}

UnicodeString TZOLVCustomPlaylistFormatWriter::GetFileName(const UnicodeString& name) const {
    if (AbsolutePaths) return name;
    return zolvpls::RelativeToFolder(name, folder_);
}

// --- Manager ------------------------------------------------------------------------------

TZOLVPlaylistFormatsManager::TZOLVPlaylistFormatsManager() = default;

TZOLVPlaylistFormatsManager::~TZOLVPlaylistFormatsManager() {
    // The handle is used only if the present file manager knows the formats. With no manager at
    // all the test is true as well, but unpublishing then just clears the handle.
    const UnicodeString probe = ProbeOf(CreateOpenDialogExtList());
    if (knownFormatsEntry_ && !probe.empty() && zolvpls::PlaylistFormatsPublished(probe))
        zolvpls::UnpublishPlaylistFormats(knownFormatsEntry_);
}

void TZOLVPlaylistFormatsManager::Register(const UnicodeString& extensions, const UnicodeString& description,
                                           TZOLVPlaylistFormatReaderClass readerClass,
                                           TZOLVPlaylistFormatWriterClass writerClass) {
    auto info = std::make_unique<TZOLVPlaylistFormatInfo>();
    info->Extensions = extensions;
    info->Description = description;
    info->ReaderClass = readerClass;
    info->WriterClass = writerClass;
    formats_.push_back(std::move(info));
    RefreshFormatsInfo();
}

void TZOLVPlaylistFormatsManager::RefreshFormatsInfo() {
    // The lock must be recursive: PlaylistFormatManager holds it while its Register calls come
    // back here, and Publish locks it once more.
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // Replaced only in a file manager that has it; a new manager gets all of it from Publish.
    const UnicodeString extensions = CreateOpenDialogExtList();
    const UnicodeString probe = ProbeOf(extensions);
    if (knownFormatsEntry_ && !probe.empty() && zolvpls::PlaylistFormatsPublished(probe)) {
        zolvpls::UnpublishPlaylistFormats(knownFormatsEntry_);
        // The expander is passed only by Publish, so replacing the entry after a further Register
        // does not hand it over a second time.
        knownFormatsEntry_ = zolvpls::PublishPlaylistFormats(extensions, nullptr);
        return;
    }
    Publish();
}

void TZOLVPlaylistFormatsManager::Publish() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    const UnicodeString extensions = CreateOpenDialogExtList();
    const UnicodeString probe = ProbeOf(extensions);
    // Nothing happens while no format can read, while the formats are known already, or while
    // there is no file manager.
    if (probe.empty() || zolvpls::PlaylistFormatsPublished(probe)) return;
    // The entry of an earlier file manager went with it.
    ComPtr<IZOLVFileManagerObjectExpander> expander(new TZOLVPlaylistExpander());
    knownFormatsEntry_ = zolvpls::PublishPlaylistFormats(extensions, expander.Get());
}

bool TZOLVPlaylistFormatsManager::FindFormatInfo(const UnicodeString& fileName,
                                                 const TZOLVPlaylistFormatInfo*& info) const {
    // The first registered match wins, even if it lacks the reader or writer the caller wants.
    // info is set on both ways out, so callers may pass it uninitialised.
    for (const auto& f : formats_)
        if (WideIsOurFile(f->Extensions, fileName)) {
            info = f.get();
            return true;
        }
    info = nullptr;
    return false;
}

bool TZOLVPlaylistFormatsManager::CanLoad(const UnicodeString& fileName) const {
    return WideIsOurFile(CreateOpenDialogExtList(), fileName);
}

bool TZOLVPlaylistFormatsManager::CanSave(const UnicodeString& fileName) const {
    const TZOLVPlaylistFormatInfo* info;
    return FindFormatInfo(fileName, info) && info->WriterClass;
}

bool TZOLVPlaylistFormatsManager::CreateReader(
    const UnicodeString& fileName, std::unique_ptr<TZOLVCustomPlaylistFormatReader>& reader) const {
    reader.reset();
    const TZOLVPlaylistFormatInfo* info;
    if (!FindFormatInfo(fileName, info) || !info->ReaderClass) return false;
    reader = info->ReaderClass();
    return reader != nullptr;
}

bool TZOLVPlaylistFormatsManager::CreateWriter(
    const UnicodeString& fileName, bool absolutePaths,
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter>& writer) const {
    writer.reset();
    const TZOLVPlaylistFormatInfo* info;
    if (!FindFormatInfo(fileName, info) || !info->WriterClass) return false;
    writer = info->WriterClass();
    if (!writer) return false;
    // An open failure is not reported here; the caller learns of it from IsOpen or Finish.
    writer->Create(fileName, absolutePaths);
    return true;
}

UnicodeString TZOLVPlaylistFormatsManager::CreateOpenDialogExtList() const {
    UnicodeString r;
    for (const auto& f : formats_)
        if (f->ReaderClass) r += f->Extensions;
    return r;
}

UnicodeString TZOLVPlaylistFormatsManager::CreateOpenDialogFilter() const {
    return u"All Supported|" + CreateOpenDialogExtList();
}

UnicodeString TZOLVPlaylistFormatsManager::CreateSaveDialogFilter() const {
    UnicodeString r;
    // One "description|extensions|" pair per format that can save, such as "ZOLV3
    // Playlist|*.zolvpl;|". Read-only formats are skipped, so a position in the filter need not
    // match GetFormatInfo's index.
    for (const auto& f : formats_)
        if (f->WriterClass) r += f->Description + u"|" + f->Extensions + u"|";
    return r;
}

const TZOLVPlaylistFormatInfo* TZOLVPlaylistFormatsManager::GetFormatInfo(Integer index) const {
    return index >= 0 && index < GetFormatInfoCount() ? formats_[std::size_t(index)].get() : nullptr;
}

bool TZOLVPlaylistFormatsManager::Load(const UnicodeString& fileName, IZOLVPlaylistReceiver* receiver,
                                       TZOLVPlaylistReaderSettings settings) {
    std::unique_ptr<TZOLVCustomPlaylistFormatReader> reader;
    if (!CreateReader(fileName, reader)) return false;
    reader->Setup(fileName, receiver, settings);
    try {
        reader->ReadDataFromFile();
    } catch (const std::exception&) {
        reader->Receiver = nullptr;
        return false;
    }
    reader->Receiver = nullptr;
    return true;
}

// --- The process-wide registry ------------------------------------------------------------

namespace {

TZOLVPlaylistFormatsManager* g_manager = nullptr;

void FreeManager() {
    delete g_manager;
    g_manager = nullptr;
}

} // namespace

TZOLVPlaylistFormatsManager* PlaylistFormatManager() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!g_manager) {
        g_manager = new TZOLVPlaylistFormatsManager();
        // The order decides which format wins an extension.
        RegisterPLSPlaylistFormat(g_manager);
        RegisterM3UPlaylistFormats(g_manager);
        RegisterWMPPlaylistFormat(g_manager);
        RegisterXSPFPlaylistFormat(g_manager);
        RegisterModernPlaylistFormat(g_manager);
    }
    // Repeated on each call, so a file manager created after the registry still gets the formats;
    // once they are known it returns early.
    g_manager->Publish();
    return g_manager;
}

// --- The expander -------------------------------------------------------------------------

namespace {
// The playlists this thread is expanding, outermost first.
thread_local std::vector<UnicodeString> t_expanding;
} // namespace

// Nested playlists can come back here on the same thread through the helper and AddObject. If
// a.m3u lists b.m3u and b.m3u lists a.m3u, the third call finds a.m3u in t_expanding and adds
// nothing. MaxDepth also ends chains that never repeat a name.
bool TZOLVPlaylistExpander::Expand(const UnicodeString& name, Integer attributes,
                                   IZOLVFileManagerFilesReceiver* receiver,
                                   TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    if (attributes == -1 || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    TZOLVPlaylistFormatsManager* manager = PlaylistFormatManager();
    if (!manager->CanLoad(name)) return false;
    // A list that names itself, or lists that name each other, add nothing more.
    if (Integer(t_expanding.size()) >= MaxDepth ||
        std::find(t_expanding.begin(), t_expanding.end(), name) != t_expanding.end())
        return true;
    t_expanding.push_back(name);
    // Popped in a destructor so that an exception from the load leaves the stack balanced as well.
    struct Pop {
        ~Pop() { t_expanding.pop_back(); }
    } pop;
    TZOLVPlaylistExpandHelper helper(receiver, expandAttributes);
    return manager->Load(name, &helper, AllPlaylistReaderSettings());
}

void TZOLVPlaylistExpandHelper::PlaylistReceiveItem(const UnicodeString& fileName, Integer,
                                                    INUQFileInfo* info) {
    // Once AddObject has set stop_, the remaining entries are dropped, though the reader still
    // parses to its end.
    if (stop_) return;
    zolvpls::AddObject(fileName, info, receiver_, attributes_, stop_);
}

// Creation is left to the first PlaylistFormatManager call, so just the release is registered.
RTL_REGISTER_UNIT("ZOLV.Shared", 520, "ZOLV.Playlists.IO", nullptr, &FreeManager);
