/*
 * Exposes the tag library through the API in two ways: merged tag information copied into an info
 * object the caller supplies, and editors or single tags handed out as new objects. Editing calls
 * clear the out pointer, check the thread and resolve the source to a stream or a file name before
 * any tag is read. A whole-file editor owns the tag container; the tag adapters it hands out work
 * directly on that container and keep the editor alive. Changes stay in memory until Save writes
 * the container to its file or stream. A tag asked for by kind is instead detached, so no Save
 * reaches it.
 */
#include "shared/core/ZOLV.TagsLibrary.h"

#include "platform/rtl/ModuleInit.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiWrappers.h"

ZOLV_CLASS_IMPL(TZOLVTagsLibraryFileInfoProvider)
ZOLV_CLASS_IMPL(TZOLVServiceTagsLibrary)
ZOLV_CLASS_IMPL(TZOLVFileTagEditorAdapter)
ZOLV_CLASS_IMPL(TZOLVFileTagAdapter)

namespace {
// Where a tag or an editor is asked for: an API stream (the caller's), or a file name.
struct TSource {
    std::unique_ptr<TStream> stream; // over the API stream; nil for a file name
    UnicodeString fileName;          // the file named, or the one a file stream is over
};

// E_INVALIDARG for anything that is neither a stream nor a text.
HRESULT GetSource(IUnknown* source, TSource& out) {
    // Tested first because the next step calls through the pointer.
    if (!source) return E_INVALIDARG;
    ComPtr<IZOLVStream> stream;
    if (SUCCEEDED(source->QueryInterface(IZOLVStream::IID, stream.ReleaseAndGetAddressOf())) && stream) {
        out.stream = std::make_unique<TZOLVStreamWrapper>(stream.Get());
        // A file stream tells the file a save through it rewrites.
        ComPtr<IZOLVFileStream> file;
        ComPtr<IZOLVString> name;
        // The name is optional: if either call fails, fileName stays empty and the stream is still
        // accepted.
        if (SUCCEEDED(stream->QueryInterface(IZOLVFileStream::IID, file.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(file->GetFileName(name.Out())))
            out.fileName = TZOLVStringHelper::GetData(name.Get());
        return S_OK;
    }
    // Only an object that is not a stream gets here, so one offering both a stream and a text is
    // treated as a stream.
    if (TZOLVStringHelper::TryGetData(source, out.fileName)) return S_OK;
    return E_INVALIDARG;
}

// Both service calls begin alike: the out cleared, then the thread, then the source.
HRESULT BeginEdit(IUnknown* source, void** obj, TSource& src) {
    // Tested before anything else because the next statement writes through it. Clearing it at
    // once means every later failure leaves the caller with nil, not a stale pointer.
    if (!obj) return E_INVALIDARG;
    *obj = nullptr;
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return GetSource(source, src);
}

// The file of a source that names one, opened for reading: tags are read from it and it is
// closed again when the caller is done.
std::unique_ptr<TStream> OpenForReading(const UnicodeString& fileName) {
    auto file = std::make_unique<TVUXFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    // An invalid stream becomes an exception here, so the caller can use the returned stream
    // without testing it. EditTag calls this inside its ApiGuard body.
    if (!file->GetIsValid()) throw EFOpenError(u"Cannot open file \"%s\".", {fileName});
    return file;
}

// A tag worth handing out: present in the file or holding a value.
bool IsValidTag(const TQEKTag* tag) {
    // Either half is enough: a tag with Size 128 and no values counts as present, and so does one
    // with Size 0 that holds a title. Nil is accepted and gives false.
    return tag && (tag->Size != 0 || !tag->IsEmpty());
}

// Detaches a tag from its container. TagFromContainer needs this because the container is
// destroyed on return, and its tags with it.
std::unique_ptr<TQEKTag> CopyTag(const TQEKTag* tag) {
    auto copy = std::make_unique<TQEKTag>();
    copy->Assign(const_cast<TQEKTag*>(tag));
    // Name must survive the copy, since TagKind works out the adapter's kind from it; a copy
    // without a known name would report kind 0.
    copy->Name = tag->Name;
    copy->Attributes = tag->Attributes;
    copy->MarkedForDeletion = tag->MarkedForDeletion;
    return copy;
}

// The first tag of a container of one of the registered classes named, tried in that order.
std::unique_ptr<TQEKTag> TagFromContainer(TStream* stream,
                                          std::initializer_list<const char16_t*> classNames) {
    TQEKTagsManager* manager = TagsManager();
    // The order of the names decides, not the order of registration: the inner loop goes through
    // all registered containers for one name before the next name is tried.
    for (const char16_t* name : classNames) {
        for (Integer i = 0; i < manager->GetContainerCount(); ++i) {
            TQEKTagsContainerClass cls = manager->GetContainer(i);
            if (UnicodeString(cls->ClassName) != name) continue;
            // Declared inside the loop so that a container that did not fit is gone before the
            // next one is created.
            std::unique_ptr<TQEKTagsContainer> container;
            try {
                container = TQEKTagsContainer::Create(cls, stream, nullptr);
            } catch (const std::exception&) {
                continue; // not of this format
            }
            // Only the first tag is considered. A container that loads but has no usable first tag
            // does not end the search; the next candidate is tried.
            if (container->Loaded && container->GetCount() > 0 && IsValidTag(container->GetTagItem(0)))
                return CopyTag(container->GetTagItem(0));
        }
    }
    // Nothing matched. EditTag turns this nil into E_FAIL through IsValidTag.
    return nullptr;
}

// The first three kinds have tag classes that read straight from the stream, so they yield an
// object even when the file may hold no such tag; the caller has to test it with IsValidTag. The
// container kinds yield nil when nothing is found.
std::unique_ptr<TQEKTag> ReadTag(TStream* stream, Integer kind) {
    switch (kind) {
    case ZOLV_TAG_KIND_APEV2:
        return std::make_unique<TQEKTagAPEv2>(stream);
    case ZOLV_TAG_KIND_ID3V1:
        return std::make_unique<TQEKTagID3v1>(stream);
    case ZOLV_TAG_KIND_ID3V2:
        return std::make_unique<TQEKTagID3v2>(stream);
    case ZOLV_TAG_KIND_MP4:
        return TagFromContainer(stream, {u"TQEKTagsContainerM4A"});
    case ZOLV_TAG_KIND_VORBIS:
        return TagFromContainer(
            stream, {u"TQEKTagsContainerOggVorbis", u"TQEKTagsContainerFLAC", u"TQEKTagsContainerOpus"});
    case ZOLV_TAG_KIND_WMA:
        return TagFromContainer(stream, {u"TQEKTagsContainerWMA"});
    default:
        return nullptr;
    }
}

HRESULT CopyInto(IZOLVFileInfo* info, TNUQCustomFileInfo* record) {
    return TZOLVFileInfoHelper::Assign(info, record);
}
} // namespace

// --- TZOLVTagsLibraryFileInfoProvider ---------------------------------------------------------

HRESULT TZOLVTagsLibraryFileInfoProvider::GetFileInfo(IZOLVString* fileName, IZOLVFileInfo* info) noexcept {
    return ApiGuard([&] {
        // The target is checked before the file is touched, so an unusable info object costs no
        // reading.
        if (!TZOLVFileInfoHelper::GetData(info)) return E_INVALIDARG;
        std::unique_ptr<TQEKTag> tag;
        if (!TagsManager()->GetInfo(TZOLVStringHelper::GetData(fileName), tag) || !tag) return E_FAIL;
        return CopyInto(info, tag.get());
    });
}

HRESULT TZOLVTagsLibraryFileInfoProvider::GetFileInfo(IZOLVStream* stream, IZOLVFileInfo* info) noexcept {
    return ApiGuard([&] {
        if (!stream || !TZOLVFileInfoHelper::GetData(info)) return E_INVALIDARG;
        // Stays empty when the stream names no file; GetInfo then gets no hint about the format.
        UnicodeString hint;
        ComPtr<IZOLVFileStream> file;
        ComPtr<IZOLVString> name;
        if (SUCCEEDED(stream->QueryInterface(IZOLVFileStream::IID, file.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(file->GetFileName(name.Out()))) {
            const UnicodeString fileName = TZOLVStringHelper::GetData(name.Get());
            hint = WideExtractFileExt(fileName, WideIsDoubleExtFile(fileName));
        }
        TZOLVStreamWrapper source(stream);
        std::unique_ptr<TQEKTag> tag;
        if (!TagsManager()->GetInfo(&source, tag, hint) || !tag) return E_FAIL;
        return CopyInto(info, tag.get());
    });
}

// --- TZOLVServiceTagsLibrary ------------------------------------------------------------------

HRESULT TZOLVServiceTagsLibrary::EditFile(IUnknown* source, const TGUID& iid, void** obj) noexcept {
    return ApiGuard([&] {
        TSource src;
        const HRESULT hr = BeginEdit(source, obj, src);
        if (FAILED(hr)) return hr;
        std::unique_ptr<TQEKTagsContainer> container;
        UnicodeString lockName; // the file a save rewrites, for the other processes
        if (src.stream) {
            // A stream of the caller's is always probed, whatever it says about its name.
            if (!TagsManager()->Find(src.stream.get(), container, nullptr, UnicodeString(), true))
                return E_FAIL;
            lockName = src.fileName;
        } else {
            // The file must be writable before an edit is offered.
            if (!TVUXFileStream(src.fileName, fmOpenReadWrite | fmShareDenyNone).GetIsValid())
                throw EFOpenError(u"Cannot open file \"%s\".", {src.fileName});
            // The stream that tested for write access was a temporary and is already closed here,
            // so it does not overlap with the reading of the file.
            if (!TagsManager()->Find(src.fileName, container, nullptr)) return E_FAIL;
            lockName = src.fileName;
        }
        ComPtr<TZOLVFileTagEditorAdapter> editor(
            new TZOLVFileTagEditorAdapter(std::move(container), std::move(src.stream), lockName));
        // QueryInterface gives the caller its own reference. If iid is not supported, the local
        // reference is the last one, and the editor goes away together with its container and
        // stream.
        return editor->QueryInterface(iid, obj);
    });
}

HRESULT TZOLVServiceTagsLibrary::EditTag(IUnknown* source, Integer tagKind, const TGUID& iid,
                                         void** obj) noexcept {
    return ApiGuard([&] {
        TSource src;
        const HRESULT hr = BeginEdit(source, obj, src);
        if (FAILED(hr)) return hr;
        // Kinds run from 1 to 6, so 0 and 7 are both refused before a file is opened.
        if (tagKind < ZOLV_TAG_KIND_APEV2 || tagKind > ZOLV_TAG_KIND_WMA) return E_INVALIDARG;
        std::unique_ptr<TStream> stream = src.stream ? std::move(src.stream) : OpenForReading(src.fileName);
        std::unique_ptr<TQEKTag> tag = ReadTag(stream.get(), tagKind);
        // The tag has been read, or copied out of its container, so the stream is dropped before
        // the adapter is made. For a file name this closes the file.
        stream.reset();
        if (!IsValidTag(tag.get())) return E_FAIL;
        ComPtr<TZOLVFileTagAdapter> adapter(new TZOLVFileTagAdapter(std::move(tag)));
        return adapter->QueryInterface(iid, obj);
    });
}

// --- TZOLVFileTagEditorAdapter ----------------------------------------------------------------

TZOLVFileTagEditorAdapter::TZOLVFileTagEditorAdapter(std::unique_ptr<TQEKTagsContainer> container,
                                                     std::unique_ptr<TStream> stream,
                                                     const UnicodeString& fileName)
    : container_(std::move(container)), stream_(std::move(stream)), fileName_(fileName) {}

TZOLVFileTagEditorAdapter::~TZOLVFileTagEditorAdapter() = default;

HRESULT TZOLVFileTagEditorAdapter::GetInfo(IZOLVFileInfo** info) noexcept {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        // The merged values go into a fresh record, not into the tags. Changing the returned
        // object therefore alters no tag until it is passed to SetInfo.
        auto record = std::make_unique<TNUQFileInfo>();
        container_->GetMixedInfo(record.get());
        ComPtr<IZOLVFileInfo> adapter(new TZOLVFileInfoAdapter(record.get(), true));
        // Released only once the adapter exists and owns the record; until then the unique_ptr
        // frees it if creating the adapter throws.
        record.release();
        *info = adapter.Detach();
        return S_OK;
    });
}

HRESULT TZOLVFileTagEditorAdapter::GetTag(Integer index, const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_INVALIDARG;
    *obj = nullptr;
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        TQEKTag* tag = container_->GetTagItem(index);
        if (!tag) return E_INVALIDARG;
        // The adapter borrows the container's tag, so edits through it are what Save writes. The
        // reference to this editor keeps the container alive; without it, releasing the editor
        // first would leave the adapter with a dangling tag.
        ComPtr<TZOLVFileTagAdapter> adapter(
            new TZOLVFileTagAdapter(tag, ComPtr<IUnknown>(static_cast<IZOLVFileTagEditor*>(this))));
        return adapter->QueryInterface(iid, obj);
    });
}

Integer TZOLVFileTagEditorAdapter::GetTagCount() noexcept {
    return container_->GetCount();
}

HRESULT TZOLVFileTagEditorAdapter::SetInfo(IZOLVFileInfo* info) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        TNUQCustomFileInfo* record = TZOLVFileInfoHelper::GetData(info);
        if (!record) return E_HANDLE;
        // Every tag of the container gets the same record, whatever its kind. Nothing is written
        // until Save.
        for (Integer i = 0; i < container_->GetCount(); ++i)
            container_->GetTagItem(i)->Assign(record);
        return S_OK;
    });
}

HRESULT TZOLVFileTagEditorAdapter::Save() noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        // Players holding the file let go of it while it is rewritten, as for the tag editor.
        TNUQFileChangeLock lock(fileName_);
        // Without a stream the container saves to the file it was read from. The lock above lives
        // until the body returns, so it covers both ways of saving.
        if (!stream_) return container_->SaveChanges() ? S_OK : E_FAIL;
        // Earlier reading may have left the position anywhere in the stream, so it is rewound
        // before the container writes.
        stream_->SetPosition(0);
        return container_->DataWrite(stream_.get()) ? S_OK : E_FAIL;
    });
}

// --- TZOLVFileTagAdapter ----------------------------------------------------------------------

TZOLVFileTagAdapter::TZOLVFileTagAdapter(TQEKTag* tag, const ComPtr<IUnknown>& owner)
    : TZOLVFileInfoAdapter(tag, false), owner_(owner) {}

// The base takes ownership through the raw pointer, and the unique_ptr lets go only afterwards.
// owner_ stays empty, as the tag depends on no editor.
TZOLVFileTagAdapter::TZOLVFileTagAdapter(std::unique_ptr<TQEKTag> tag)
    : TZOLVFileInfoAdapter(tag.get(), true) {
    tag.release();
}

Integer TZOLVFileTagAdapter::TagKind(const UnicodeString& name) {
    // The order is fixed by the API's kind numbers, which are index plus one: "ID3v2" at index 2
    // gives 3. Reordering would change the kinds reported to plug-ins.
    static const char16_t* const names[] = {u"APE", u"ID3v1", u"ID3v2", u"M4A", u"Vorbis", u"WMA"};
    for (Integer i = 0; i < 6; ++i)
        if (WideSameText(name, names[i])) return i + 1;
    return 0;
}

bool TZOLVFileTagAdapter::CheckAccess(HRESULT& result) {
    return CheckForMainThread(result);
}

HRESULT TZOLVFileTagAdapter::Assign(IZOLVFileInfo* source) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return TZOLVFileInfoAdapter::Assign(source);
}

HRESULT TZOLVFileTagAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    switch (propID) {
    case ZOLV_FILETAG_KIND:
        // Derived from the tag's name at each read, so no separate kind has to be kept in step.
        value = TagKind(Tag()->Name);
        return S_OK;
    case ZOLV_FILETAG_DELETE_ON_SAVE:
        value = Tag()->MarkedForDeletion ? 1 : 0;
        return S_OK;
    default:
        return TZOLVFileInfoAdapter::DoGetValueAsInt32(propID, value);
    }
}

HRESULT TZOLVFileTagAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    switch (propID) {
    case ZOLV_FILETAG_KIND:
        // The kind follows from the tag itself and cannot be set.
        return E_ACCESSDENIED;
    case ZOLV_FILETAG_DELETE_ON_SAVE:
        // Any nonzero value sets the mark, so writing 5 reads back as 1. This only sets a flag on
        // the tag; on a copy from EditTag it does not reach the file.
        Tag()->MarkedForDeletion = value != 0;
        return S_OK;
    default:
        return TZOLVFileInfoAdapter::DoSetValueAsInt32(propID, value);
    }
}

ComPtr<IUnknown> ZOLVTagsLibraryCreateFileInfoProvider() {
    return ComPtr<IUnknown>(
        static_cast<IZOLVExtensionFileInfoProvider*>(new TZOLVTagsLibraryFileInfoProvider()));
}

void ZOLVTagsLibraryRegister(TZOLVCore* core) {
    core->RegisterService(static_cast<IZOLVServiceFileTagEditor*>(new TZOLVServiceTagsLibrary()));
}

// Core() is called inside the lambda, so the core is looked up when the unit is initialised and
// not while static objects are being constructed.
RTL_REGISTER_UNIT(
    "ZOLV.Shared", 210, "ZOLV.TagsLibrary", [] { ZOLVTagsLibraryRegister(Core()); }, nullptr);
