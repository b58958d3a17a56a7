/*
 * Turns cue sheets into virtual tracks by two routes. The expander finds the sheet that belongs to
 * a file and returns its tracks as a list; the playlist reader parses a sheet and delivers the
 * track addresses as entries. Both build their tracks with CreateTracks, so a sheet gives the same
 * addresses either way. At start-up the playlist format is registered directly, while the expander
 * is tied to the start and end of the core.
 */
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"

ZOLV_CLASS_IMPL(TZOLVCueTrackInfo)
ZOLV_CLASS_IMPL(TZOLVCueTracksContainer)
ZOLV_CLASS_IMPL(TZOLVCuePlaylist)

namespace {
const UnicodeString CueExtensions = u"*.cue;";
}

// --- TZOLVCueTrackInfo --------------------------------------------------------------------

TZOLVCueTrackInfo::TZOLVCueTrackInfo(const UnicodeString& containerName, TZOLVCueSheetItem* item) {
    indexInSet_ = item->Index;
    clipStart_ = item->StartTime;
    clipFinish_ = item->FinishTime;
    // Item 2 of "/m/a.cue" gets the address "/m/a.cue:2".
    address_ = containerName + u":" + IntToStr(item->Index);
    audioSource_ = item->GetFileName();
    fileInfo_.Assign(item);
    // The name is set after Assign, so that the record ends up under the track's address whatever
    // name the item carried.
    fileInfo_.SetFileName(address_);
}

bool TZOLVCueTrackInfo::FillFileInfo(TNUQCustomFileInfo* info) {
    info->Assign(&fileInfo_);
    return true;
}

bool TZOLVCueTrackInfo::DoIsInSameStream(TZOLVCustomVirtualFile* other) {
    auto* track = dynamic_cast<TZOLVCueTrackInfo*>(other);
    // A virtual file of another kind fails the cast and so is never in the same stream.
    return track && track->audioSource_ == audioSource_;
}

HRESULT TZOLVCueTrackInfo::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    if (propID != ZOLV_VIRTUALFILE_AUDIOSOURCE)
        return TZOLVCustomVirtualFile::DoGetValueAsObject(propID, obj);
    obj = MakeStringAdapter(audioSource_);
    return S_OK;
}

// --- TZOLVCueTracksContainer --------------------------------------------------------------

std::unique_ptr<TZOLVCueSheet> TZOLVCueTracksContainer::LoadSheet(const UnicodeString& fileName) {
    // A cue file gets no fallback: its sheet is returned even when it has no items, so callers
    // must check the count.
    if (WideIsOurFile(CueExtensions, fileName)) return std::make_unique<TZOLVCueSheet>(fileName);
    std::unique_ptr<TZOLVCueSheet> sheet;
    UnicodeString cueFileName;
    if (TZOLVCueSheetHelper::FindFor(fileName, cueFileName)) {
        sheet = std::make_unique<TZOLVCueSheet>(cueFileName);
        // A sheet beside this file that describes another single file is not this file's.
        if (sheet->GetCount() > 0 && sheet->GetIsPartOfSingleAudioFile() &&
            sheet->GetItem(0)->GetFileName() != fileName)
            sheet.reset();
    }
    // Reached both when no sheet was found beside the file and when the one found was dropped
    // above.
    if (!sheet) {
        const UnicodeString containers = TagsManager()->GetSupportExtsWith(tcaCueSheetSupports);
        if (WideIsOurFile(containers, fileName) || WideIsOurFile(containers, fileName, true))
            sheet = std::make_unique<TZOLVCueSheet>(fileName, 0);
    }
    return sheet;
}

// Addresses are built from SourceFileName, so the sheet must have it set before this call.
ComPtr<IZOLVObjectList> TZOLVCueTracksContainer::CreateTracks(TZOLVCueSheet* sheet) {
    ComPtr<IZOLVObjectList> list = CreateList();
    for (Integer i = 0; i < sheet->GetCount(); ++i) {
        ComPtr<IZOLVVirtualFile> track(new TZOLVCueTrackInfo(sheet->SourceFileName, sheet->GetItem(i)));
        list->Add(track.Get());
    }
    return list;
}

HRESULT TZOLVCueTracksContainer::DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) {
    files = nullptr;
    std::unique_ptr<TZOLVCueSheet> sheet = LoadSheet(fileName);
    // The count check also guards the GetItem(0) below.
    if (!sheet || sheet->GetCount() == 0) return E_FAIL;
    const bool isSheet = WideIsOurFile(CueExtensions, fileName) && fileName == sheet->SourceFileName;
    const bool isItsAudio =
        sheet->GetIsPartOfSingleAudioFile() &&
        (fileName == sheet->GetItem(0)->GetFileName() || fileName == sheet->SourceFileName);
    // An audio file whose sheet spans several audio files stays one file: the sheet expands.
    if (!isSheet && !isItsAudio) return E_FAIL;
    files = CreateTracks(sheet.get());
    return S_OK;
}

// --- TZOLVCuePlaylist ---------------------------------------------------------------------

void TZOLVCuePlaylist::ReadDataFromFile() {
    TZOLVCueSheet sheet(FileName);
    Deliver(&sheet);
}

void TZOLVCuePlaylist::ReadText(const WideChar* text, Integer length) {
    TZOLVCueSheet sheet;
    // The source name goes in before parsing, because names in the text are resolved against its
    // folder.
    sheet.SourceFileName = FileName;
    // A negative length is taken as 0; converted to size_t it would become a huge count.
    sheet.Parse(UnicodeString(text, std::size_t(std::max<Integer>(length, 0))));
    sheet.CalcFileInfoForMultipleFiles();
    Deliver(&sheet);
}

void TZOLVCuePlaylist::Deliver(TZOLVCueSheet* sheet) {
    ComPtr<IZOLVObjectList> tracks = TZOLVCueTracksContainer::CreateTracks(sheet);
    ComPtr<TZOLVFileContainer> container(new TZOLVFileContainer(tracks.Get()));
    // Without a file manager the tracks are still delivered, just not cached. An empty container
    // is not added.
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
        if (container->GetChildCount() > 0) manager->VirtualFileCache()->Add(container.Get());
    for (Integer i = 0; i < tracks->GetCount(); ++i) {
        ComPtr<IObject> access;
        if (FAILED(tracks->GetObject(i, IObject::IID, access.ReleaseAndGetAddressOf()))) continue;
        // The cast relies on CreateTracks putting nothing but TZOLVCueTrackInfo objects in the
        // list.
        auto* track = static_cast<TZOLVCueTrackInfo*>(access->GetObject());
        ComPtr<INUQFileInfo> keeper;
        // Without Tags the keeper stays null and the entry is delivered by address alone. With it,
        // the keeper takes ownership of a copy, so the track's own record is not shared.
        if (Tags) {
            auto record = std::make_unique<TNUQFileInfo>();
            record->Assign(const_cast<TNUQFileInfo*>(&track->FileInfo()));
            keeper = ComPtr<INUQFileInfo>(new TNUQFileInfoKeeper(std::move(record)));
        }
        PutItem(track->Address(), keeper.Get(), -1);
    }
}

// --- Registration -------------------------------------------------------------------------

void RegisterCuePlaylistFormat(TZOLVPlaylistFormatsManager* manager) {
    const TZOLVPlaylistFormatInfo* known;
    // A format that already takes "*.cue" files is left in place, which makes a second call
    // harmless.
    if (manager->FindFormatInfo(u"x.cue", known)) return;
    manager->Register(CueExtensions, u"CUE Sheet", &PlaylistReaderClassOf<TZOLVCuePlaylist>, nullptr);
}

namespace {

// Holds the registered expander between the core's start and its end.
class TCueRegistrar {
public:
    void Register() {
        if (!expander_) expander_ = TZOLVCustomFileExpander::Register<TZOLVCueTracksContainer>();
    }
    void Unregister() {
        if (!expander_) return;
        Core()->UnregisterExtension(IZOLVServiceFileManager::IID, expander_.Get());
        // Clearing the pointer lets a later Register create a new expander.
        expander_ = nullptr;
    }

private:
    ComPtr<IUnknown> expander_;
};

TCueRegistrar& CueRegistrar() {
    // Created on first use and kept until the program ends, since the procedures given to the core
    // hold its address.
    static TCueRegistrar registrar;
    return registrar;
}

void InitializeCue() {
    RegisterCuePlaylistFormat(PlaylistFormatManager());
    RegisterCueTracksContainer();
}

} // namespace

void RegisterCueTracksContainer() {
    // Nothing is registered with the file manager service here; the core calls the two procedures
    // when it starts and ends.
    Core()->RegisterDependency(TZOLVCoreSimpleProc(&CueRegistrar(), &TCueRegistrar::Register),
                               TZOLVCoreSimpleProc(&CueRegistrar(), &TCueRegistrar::Unregister));
}

RTL_REGISTER_UNIT("ZOLV.Shared", 530, "ZOLV.Plugins.Extension.CUE", &InitializeCue, nullptr);
