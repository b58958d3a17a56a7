// The album-art search task and the shrinking rule. Threading story: see
// ZOLV.AlbumArtManager.Service.h.

#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Search.h"

#include "runtime/audioinfo/NUQ.Images.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Runs one cover search as a task and delivers the result to its receiver. Execute drops outdated
// cache rows, tries the cache, then takes the picture that came with the request or lets FindImage
// look in the tags and AskProviders ask the registered providers; AlbumArtShrink reduces what was
// found before it is cached. A stream address without a result falls back to its stored logo.
// FileInfo and Options belong to the task and change on the way: tags fill empty values that the
// providers and the cache key then use. Execute leaves its result in the task, and Complete passes
// it on.
ZOLV_CLASS_IMPL(TZOLVAlbumArtSearchTask)

namespace {

// Our own container over the bytes: the system's container as it is, anything else copied.
ComPtr<INUQImageContainer> OwnContainer(IZOLVImageContainer* container) {
    ComPtr<INUQImageContainer> own = TZOLVImageContainerHelper::GetContainer(container);
    if (own) return own;
    const Int64 size = container->GetDataSize();
    const void* data = container->GetData();
    ComPtr<TNUQImageContainer> copy(new TNUQImageContainer());
    if (size > 0 && data) copy->GetData()->Write(data, size);
    return ComPtr<INUQImageContainer>(copy.Get());
}

UnicodeString ContainerBaseName(const UnicodeString& fileName) {
    return WideExtractFileNameWithoutExt(TZOLVFileURI::GetContainerFileName(fileName));
}

// Keeps an empty tag from leaving a hole in a folder mask: "%artist% - %album%" for artist "A"
// without an album becomes "A - Unknown".
UnicodeString OrUnknown(const UnicodeString& text) {
    return text.empty() ? UnicodeString(u"Unknown") : text;
}

} // namespace

void AlbumArtShrink(ComPtr<IZOLVImageContainer>& container, ComPtr<IZOLVImage>& image) {
    image = nullptr;
    if (!container) return;
    ComPtr<INUQImageContainer> data = OwnContainer(container.Get());
    TSize size;
    const TNUQImageFormat format = data->GetInfo(size);
    // Bytes that are no picture of a known format would only fail later, in a window.
    if (format == ifUnknown) {
        container = nullptr;
        return;
    }
    // Both sides are made positive and 64 bits wide, so the pixel count tested below can neither
    // be negative nor overflow.
    const Int64 width = std::abs(Int64(size.cx)), height = std::abs(Int64(size.cy));
    // A zero side would make the scale below infinite; the container is left as it came.
    if (width == 0 || height == 0) return;
    if (width <= kAlbumArtShrinkSide && height <= kAlbumArtShrinkSide &&
        (format == ifJPG || data->GetDataSize() <= kAlbumArtShrinkBytes))
        return;
    // A header may claim far more than a cover needs; such a picture is not decoded at all.
    if (width * height > kAlbumArtMaxPixels) {
        container = nullptr;
        return;
    }
    ComPtr<TNUQImage> decoded(new TNUQImage());
    data->GetData()->SetPosition(0);
    if (!decoded->LoadFromStream(data->GetData())) {
        container = nullptr;
        return;
    }
    // The fill fit: the shorter side becomes 512, the longer one in proportion.
    const double scale = double(kAlbumArtShrinkSide) / double(std::min(width, height));
    // A 2000 x 1500 picture has the scale 512/1500 and becomes 683 x 512, each side rounded to the
    // nearest pixel.
    const TSize target(Integer(std::max<Int64>(1, std::llround(double(width) * scale))),
                       Integer(std::max<Int64>(1, std::llround(double(height) * scale))));
    decoded->SetSize(target);
    ComPtr<TNUQImageContainer> encoded(new TNUQImageContainer());
    // A failed encode leaves the original container in place and the image null, so the caller
    // still has a picture.
    if (!decoded->SaveToStream(encoded->GetData(), format)) return;
    encoded->GetData()->SetPosition(0);
    // The file name is read from the old container before the assignment replaces it.
    container = ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(
        ComPtr<INUQImageContainer>(encoded.Get()), TZOLVImageHelper::GetFileName(container.Get())));
    image = ComPtr<IZOLVImage>(new TZOLVImageAdapter(ComPtr<INUQImage>(decoded.Get())));
}

void AlbumArtMergeFileInfo(TNUQFileInfo& target, TNUQCustomFileInfo* source) {
    if (!source) return;
    if (target.GetArtist().empty())
        target.SetArtist(source->GetArtist().empty() ? source->GetAlbumArtist() : source->GetArtist());
    if (target.GetAlbum().empty()) target.SetAlbum(source->GetAlbum());
    // The target's own picture is set aside before the mix and put back after the clearing, so
    // only the source's can get lost.
    const ComPtr<INUQImageContainer> keep = target.GetAlbumArt();
    target.Mix(source, false);
    // A shared picture would be read here while its owner reads it on another thread.
    target.ClearAlbumArt();
    if (keep) target.SetAlbumArt(keep);
}

// The task holds references to the manager and the receiver, so a caller may release its own once
// the request is queued.
TZOLVAlbumArtSearchTask::TZOLVAlbumArtSearchTask(TZOLVAlbumArtManager* manager,
                                                 IZOLVAlbumArtReceiver* receiver)
    : manager_(manager), receiver_(receiver) {}

void TZOLVAlbumArtSearchTask::Execute() {
    TZOLVAlbumArtLocalDataBase* db = manager_->GetLocalDB();
    if (db) db->FlushCacheForObsolete(Options.CachingMaxAge);

    ComPtr<IZOLVImageContainer> current = StartImage;
    // The cache holds shrunk pictures, so a request for the original size passes it by. A hit wins
    // even over StartImage.
    if (!Options.OriginalSize && !GetCanceled() && Options.FindInCache && db) {
        ComPtr<IZOLVImageContainer> cached;
        if (db->GetFromCache(&FileInfo, cached)) {
            resultContainer_ = cached;
            return;
        }
    }
    if (current || FindImage(current)) {
        // The shrinking replaces this second reference only: current still leads to the original
        // picture for an original-size request, while the cache gets the small one.
        ComPtr<IZOLVImageContainer> shrunk = current;
        ComPtr<IZOLVImage> image;
        AlbumArtShrink(shrunk, image);
        if (!shrunk) current = nullptr; // not a picture we can use
        // Tags may have filled FileInfo by now, so the row can be keyed by artist and album
        // although the request named only a file. An unusable picture is stored as NULL.
        if (Options.Caching && db) db->UpdateCache(&FileInfo, shrunk.Get());
        if (Options.OriginalSize) {
            resultContainer_ = current;
        } else {
            resultContainer_ = shrunk;
            resultImage_ = image;
        }
    } else if (Options.Caching && db) {
        // The NULL row replaces an older one under the same key. GetFromCache reads it as not
        // found, so the next request searches again.
        db->UpdateCache(&FileInfo, nullptr);
    }
    if (!resultContainer_ && !GetCanceled() && IsUrlFileName(FileInfo.GetFileName()) && db) {
        ComPtr<IZOLVImageContainer> logo;
        if (db->GetForURL(FileInfo.GetFileName(), logo)) resultContainer_ = logo;
    }
}

bool TZOLVAlbumArtSearchTask::FindImage(ComPtr<IZOLVImageContainer>& found) {
    if (!GetCanceled() && Options.FindInTags) {
        TZOLVFileManager* files = TZOLVFileManager::Instance();
        TNUQFileInfo tags;
        if (files && files->FileGetInfo(FileInfo.GetFileName(), &tags, AllFileGetInfoOptions())) {
            // Merged even when the tags hold no picture, because the providers are asked by artist
            // and album next.
            AlbumArtMergeFileInfo(FileInfo, &tags);
            if (tags.GetAlbumArt() && tags.GetAlbumArt()->GetDataSize() > 0) {
                found = ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(tags.GetAlbumArt()));
                return true;
            }
        }
    }
    return AskProviders(found);
}

bool TZOLVAlbumArtSearchTask::AskProviders(ComPtr<IZOLVImageContainer>& found) {
    UnicodeString masks = Options.GetFindInFolderMasks();
    const TReplaceFlags all{rfReplaceAll};
    masks = WideStringReplace(masks, u"%album%", OrUnknown(FileInfo.GetAlbum()), all);
    masks = WideStringReplace(masks, u"%artist%", OrUnknown(FileInfo.GetArtist()), all);
    masks =
        WideStringReplace(masks, u"%filename%", OrUnknown(ContainerBaseName(FileInfo.GetFileName())), all);
    Options.SetFindInFolderMasks(masks);

    // This is a snapshot: providers are called without the service's lock, and one that is
    // unregistered meanwhile stays alive until this search is done with it.
    const std::vector<ComPtr<IZOLVExtensionAlbumArtProvider>> providers = manager_->Service()->Providers();
    if (providers.empty()) return false;
    auto text = [](const UnicodeString& s) {
        return s.empty() ? ComPtr<IZOLVString>() : MakeStringAdapter(s);
    };
    const ComPtr<IZOLVString> fileName = text(FileInfo.GetFileName());
    const ComPtr<IZOLVString> artist = text(FileInfo.GetArtist());
    const ComPtr<IZOLVString> album = text(FileInfo.GetAlbum());
    const ComPtr<IZOLVFileInfo> view(new TZOLVFileInfoAdapter(&FileInfo, false));
    const ComPtr<IZOLVPropertyList> options(new TZOLVAlbumArtManagerOptionsAdapter(&Options));

    // The switches are copied here, so a provider that writes to the options through the adapter
    // does not change which steps run.
    const struct {
        bool on;
        Integer category;
    } steps[] = {{Options.FindInTags, ZOLV_ALBUMART_CATEGORY_TAGS},
                 {Options.FindInFolder, ZOLV_ALBUMART_CATEGORY_FOLDER},
                 {Options.FindInInternet, ZOLV_ALBUMART_CATEGORY_INTERNET}};
    for (const auto& step : steps) {
        if (!step.on) continue;
        // Within a category the provider registered last is asked first.
        for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
            // Cancelling takes effect between providers; this check does not interrupt a call in
            // progress.
            if (GetCanceled()) return false;
            IZOLVExtensionAlbumArtProvider* provider = it->Get();
            // Only the low four bits are compared, so a provider may use higher bits without
            // leaving its category: 0x12 counts as 2.
            if ((provider->GetCategory() & 0xF) != step.category) continue;
            ComPtr<IZOLVImageContainer> image;
            ComPtr<IZOLVExtensionAlbumArtProvider2> second;
            const HRESULT hr =
                Supports(provider, second)
                    ? second->Get2(view.Get(), options.Get(), image.Out())
                    : provider->Get(fileName.Get(), artist.Get(), album.Get(), options.Get(), image.Out());
            if (SUCCEEDED(hr)) {
                // Success ends the search, with or without a picture.
                found = image && image->GetDataSize() > 0 ? image : nullptr;
                return bool(found);
            }
        }
    }
    return false;
}

void TZOLVAlbumArtSearchTask::Complete() {
    if (!receiver_) return;
    // Waiting is what allows the lambda to capture this and pass plain pointers: the task and its
    // results outlive the call. A search without a result arrives as two nulls.
    RunInMainThread([this] { receiver_->Receive(resultImage_.Get(), resultContainer_.Get()); }, true);
}
