/*
 * Notes where a picture lies in a file and reads it on first demand. NUQImageInFile decides
 * whether a stream's offsets hold for the file reopened by name and, if so, makes the container.
 * The picture's getters go through Loaded, which compares the file's size and time with those
 * noted at construction and then fills data_ once.
 */
#include "runtime/audioinfo/NUQ.Images.FileContainer.h"

#include "platform/win/NativePath.h"
#include "runtime/audioinfo/NUQ.FileReadStream.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <sys/stat.h>
#include <typeinfo>

ZOLV_CLASS_IMPL(TNUQImageFileContainer)

namespace {

// Pictures below this are copied at once: a place costs more than their bytes.
constexpr Int64 kSmallPicture = 16 * 1024;

bool FileIdentity(const UnicodeString& fileName, Int64& size, Int64& time) {
    struct stat st {};
    if (::stat(win::NativePath(fileName).c_str(), &st) != 0) return false;
    size = Int64(st.st_size);
    time = Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

} // namespace

TNUQImageFileContainer::TNUQImageFileContainer(const UnicodeString& fileName, Int64 offset, Int64 size)
    : fileName_(fileName), offset_(offset), size_(size) {
    if (!FileIdentity(fileName_, fileSize_, fileTime_)) fileSize_ = -1;
}

TNUQImageFileContainer::~TNUQImageFileContainer() = default;

TMemoryStream& TNUQImageFileContainer::Loaded() {
    std::lock_guard<std::mutex> guard(lock_);
    if (loaded_) return data_;
    // Set before the attempt, so a failure is final too: later calls get the empty data_ without a
    // second try, and GetLoaded answers true.
    loaded_ = true;
    Int64 size = -1, time = 0;
    // The offset is compared with a difference instead of being added to, so a huge one cannot
    // overflow. In a file of 1000 bytes a picture of 200 may start at 800 at the latest.
    if (fileSize_ < 0 || !FileIdentity(fileName_, size, time) || size != fileSize_ || time != fileTime_ ||
        offset_ < 0 || size_ <= 0 || offset_ > size - size_)
        return data_;
    TVUXFileStream file(fileName_, fmOpenRead | fmShareDenyNone);
    if (!file.GetIsValid()) return data_;
    data_.SetSize(size_);
    file.SetPosition(offset_);
    // A short read leaves nothing rather than part of a picture.
    if (file.Read(data_.Memory(), size_) != size_) data_.Clear();
    data_.SetPosition(0);
    return data_;
}

TMemoryStream* TNUQImageFileContainer::GetData() {
    return &Loaded();
}

void* TNUQImageFileContainer::GetDataPtr() {
    return Loaded().Memory();
}

Int64 TNUQImageFileContainer::GetDataSize() {
    return Loaded().Size();
}

TNUQImageFormat TNUQImageFileContainer::GetInfo(TSize& size) {
    TMemoryStream& data = Loaded();
    size = TSize(0, 0);
    data.SetPosition(0);
    const TNUQImageFormat format = TNUQImageFormatHelper::GetFormat(&data);
    if (!TNUQImageFormatHelper::GetImageDimensions(&data, format, size)) size = TSize(0, 0);
    return format;
}

bool TNUQImageFileContainer::GetLoaded() {
    std::lock_guard<std::mutex> guard(lock_);
    return loaded_;
}

ComPtr<INUQImageContainer> NUQImageInFile(TStream* stream, Int64 offset, Int64 size) {
    if (!stream || offset < 0 || size < kSmallPicture || offset > stream->Size() - size) return nullptr;
    // Only streams whose positions are the file's own (a clipped stream counts from its clip).
    auto* file = dynamic_cast<TVUXFileStream*>(stream);
    // typeid asks for the exact class, since another subclass would pass the cast yet might count
    // positions differently. The name is needed to reopen the file.
    if (!file ||
        (typeid(*file) != typeid(TVUXFileStream) && typeid(*file) != typeid(TVUXMappedFileStream) &&
         typeid(*file) != typeid(TNUQFileReadStream)) ||
        file->FileName().empty())
        return nullptr;
    return ComPtr<INUQImageContainer>(new TNUQImageFileContainer(file->FileName(), offset, size));
}
