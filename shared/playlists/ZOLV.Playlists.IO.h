#pragma once
// The registry of playlist file formats. A format has an extension list, a description, a
// reader and (unless it is read-only) a writer. Readers parse a file and push what they find
// into a receiver (metadata, groups, entries); writers are driven entry by entry by whoever
// saves. The first registered format that knows an extension wins it. The registry also tells
// the file manager of the playlist extensions and opens playlist files wherever files are added.
//
// Saves are atomic: a writer collects the new file beside the old one and replaces it only in
// Finish, which reports whether the file was written. A writer freed without Finish leaves the
// old file as it was.
//
// Threading: the registry is filled on the main thread and read from any (the expander runs in
// the tasks that add files); its publication to the file manager is serialized by a lock. A
// reader or writer serves one load or one save on one thread.

#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"

#include <memory>
#include <vector>

namespace win {
class AtomicFileWriter;
}

enum TZOLVPlaylistMetaTag : Byte {
    pmtName,
    pmtCursor,
    pmtReadOnly,
    pmtSummary,
    pmtFlags,
    pmtPreimage,
    pmtFormatGroup,
    pmtFormatLine1,
    pmtFormatLine2,
    pmtSortTemplate,
    pmtID,
};
constexpr Integer PlaylistMetaTagCount = 11;

enum TZOLVPlaylistReaderSetting : Byte { prsTags, prsMeta, prsContent };
using TZOLVPlaylistReaderSettings = TSet<TZOLVPlaylistReaderSetting, Byte>;
inline TZOLVPlaylistReaderSettings AllPlaylistReaderSettings() {
    return TZOLVPlaylistReaderSettings{prsTags, prsMeta, prsContent};
}

// Implemented by whoever consumes a load.
struct IZOLVPlaylistReceiver : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistReceiver, "{0E28EE91-CD44-4DB3-AEAD-81FB5BD6A900}")
    virtual void PlaylistReceiveGroup(const UnicodeString& title, bool expanded) = 0;
    // info may be nil; index is the playback-order place, -1 when the file has none.
    virtual void PlaylistReceiveItem(const UnicodeString& fileName, Integer index, INUQFileInfo* info) = 0;
    virtual void PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) = 0;

protected:
    ~IZOLVPlaylistReceiver() = default;
};

class TZOLVCustomPlaylistFormatReader : public TObject {
    ZOLV_CLASS(TZOLVCustomPlaylistFormatReader, TObject)
public:
    bool Content = false;
    bool Meta = false;
    bool Tags = false;
    UnicodeString FileName; // the playlist file
    ComPtr<IZOLVPlaylistReceiver> Receiver;

    void Setup(const UnicodeString& fileName, IZOLVPlaylistReceiver* receiver,
               TZOLVPlaylistReaderSettings settings);

    // An entry name made absolute against the playlist's folder (back-slashes and file URIs
    // understood); a name of 8-bit text that names no file is tried in the text's other
    // candidate code pages.
    virtual UnicodeString ExpandFileName(const UnicodeString& name);
    virtual bool GetCanContainsMeta() { return false; }
    virtual TStringEncoding GetDefaultEncoding() { return stAuto; }
    // The whole decoded text.
    virtual void ReadText(const WideChar* text, Integer length) = 0;
    // Decodes the stream (a byte order mark or the UTF-8 test decides, 8-bit text is read in
    // the default encoding) and hands the text to ReadText.
    virtual void ReadData(TStream* stream);
    // A file that cannot be opened reads nothing.
    virtual void ReadDataFromFile();

    void PutItem(const UnicodeString& fileName, INUQFileInfo* info, Integer index);
    void PutMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text);

protected:
    // The stream's text from its position, at most maxBytes (0: all); remembers the code pages
    // 8-bit text may be in, for ExpandFileName.
    UnicodeString LoadText(TStream* stream, Int64 maxBytes);

    zolvpls::TListTextCodePages TextCodePages;
};

class TZOLVCustomPlaylistFormatWriter : public TObject {
    ZOLV_CLASS(TZOLVCustomPlaylistFormatWriter, TObject)
public:
    TZOLVCustomPlaylistFormatWriter();
    ~TZOLVCustomPlaylistFormatWriter() override;

    bool AbsolutePaths = false;
    const UnicodeString& FileName() const { return fileName_; }

    virtual TStringEncoding GetEncoding() { return stANSI; }
    // The text and CR LF in the writer's encoding; nothing when the file could not be made.
    virtual void WriteLine(const UnicodeString& text);
    // Starts the new file and writes the encoding's byte order mark (descendants add their head).
    virtual void Create(const UnicodeString& fileName, bool absolutePaths);
    virtual void WriteGroup(const UnicodeString& title, bool expanded) {}
    // One entry; index is its playback-order place.
    virtual void WriteItem(TNUQCustomFileInfo* record, Integer index) = 0;
    virtual void WriteMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) {}
    void WriteMeta(TZOLVPlaylistMetaTag tag, Integer value);

    // Writes the tail and replaces the file; false when anything could not be written (the old
    // file is then untouched).
    bool Finish();

    // The name as written: relative to the playlist's folder when it lies below it and
    // absolute paths are not asked for.
    UnicodeString GetFileName(const UnicodeString& name) const;

protected:
    // The last lines of the file, before it is replaced.
    virtual void WriteFooter() {}
    bool IsOpen() const;

private:
    void Flush();

    UnicodeString fileName_;
    UnicodeString folder_;
    std::unique_ptr<win::AtomicFileWriter> file_;
    RawByteString buffer_;
    bool failed_ = false;
    bool finished_ = false;
};

using TZOLVPlaylistFormatReaderClass = std::unique_ptr<TZOLVCustomPlaylistFormatReader> (*)();
using TZOLVPlaylistFormatWriterClass = std::unique_ptr<TZOLVCustomPlaylistFormatWriter> (*)();

template <class T> std::unique_ptr<TZOLVCustomPlaylistFormatReader> PlaylistReaderClassOf() {
    return std::make_unique<T>();
}
template <class T> std::unique_ptr<TZOLVCustomPlaylistFormatWriter> PlaylistWriterClassOf() {
    return std::make_unique<T>();
}

struct TZOLVPlaylistFormatInfo {
    UnicodeString Extensions; // "*.pls;"
    UnicodeString Description;
    TZOLVPlaylistFormatReaderClass ReaderClass = nullptr;
    TZOLVPlaylistFormatWriterClass WriterClass = nullptr;
};

class TZOLVPlaylistFormatsManager : public TObject {
    ZOLV_CLASS(TZOLVPlaylistFormatsManager, TObject)
public:
    TZOLVPlaylistFormatsManager();
    ~TZOLVPlaylistFormatsManager() override;

    void Register(const UnicodeString& extensions, const UnicodeString& description,
                  TZOLVPlaylistFormatReaderClass readerClass, TZOLVPlaylistFormatWriterClass writerClass);
    // Publishes the extensions of all formats in the file manager's known formats.
    void RefreshFormatsInfo();

    bool FindFormatInfo(const UnicodeString& fileName, const TZOLVPlaylistFormatInfo*& info) const;
    bool CanLoad(const UnicodeString& fileName) const;
    bool CanSave(const UnicodeString& fileName) const;
    bool CreateReader(const UnicodeString& fileName,
                      std::unique_ptr<TZOLVCustomPlaylistFormatReader>& reader) const;
    // A writer with its new file started.
    bool CreateWriter(const UnicodeString& fileName, bool absolutePaths,
                      std::unique_ptr<TZOLVCustomPlaylistFormatWriter>& writer) const;

    UnicodeString CreateOpenDialogExtList() const;
    UnicodeString CreateOpenDialogFilter() const;
    UnicodeString CreateSaveDialogFilter() const;
    const TZOLVPlaylistFormatInfo* GetFormatInfo(Integer index) const;
    Integer GetFormatInfoCount() const { return Integer(formats_.size()); }

    // False when no reader knows the name or the reader failed; a file that cannot be opened
    // loads nothing and still succeeds.
    bool Load(const UnicodeString& fileName, IZOLVPlaylistReceiver* receiver,
              TZOLVPlaylistReaderSettings settings);

    // Tells the file manager of now of the playlist extensions and the expander, unless it
    // knows them already (a file manager made after the registry learns of them here).
    void Publish();

private:
    std::vector<std::unique_ptr<TZOLVPlaylistFormatInfo>> formats_;
    void* knownFormatsEntry_ = nullptr;
};

// Opens playlist files wherever files are added: every entry goes to the file manager's add
// routine, so that folders, containers and playlists named in a playlist expand in turn. Groups
// and metadata are dropped. A playlist that this thread is expanding already is not entered
// again, and nesting ends at MaxDepth, so lists that name each other end.
class TZOLVPlaylistExpander : public TInterfacedObject, public IZOLVFileManagerObjectExpander {
    ZOLV_CLASS(TZOLVPlaylistExpander, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileManagerObjectExpander)
public:
    // True for a file whose extension has a reader; false for a folder or a missing file.
    bool Expand(const UnicodeString& name, Integer attributes, IZOLVFileManagerFilesReceiver* receiver,
                TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) override;

    static constexpr Integer MaxDepth = 8;
};

// The receiver of the expander's loads: hands each entry to the file manager's add routine.
class TZOLVPlaylistExpandHelper : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    TZOLVPlaylistExpandHelper(IZOLVFileManagerFilesReceiver* receiver,
                              TZOLVFileManagerExpandAttributes* attributes)
        : receiver_(receiver), attributes_(attributes) {}

    void PlaylistReceiveGroup(const UnicodeString& title, bool expanded) override {}
    void PlaylistReceiveItem(const UnicodeString& fileName, Integer index, INUQFileInfo* info) override;
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) override {}

private:
    IZOLVFileManagerFilesReceiver* receiver_;
    TZOLVFileManagerExpandAttributes* attributes_;
    // A stop of the add routine ends this playlist's entries; it is not passed on.
    bool stop_ = false;
};

// The process-wide registry with the built-in formats, created on first call (which also hands
// the playlist expander to the file manager).
TZOLVPlaylistFormatsManager* PlaylistFormatManager();
