// The API's image objects over album art, used through the API interfaces as a plug-in uses
// them: made by the core's factories, pictures made by ImageMagick.
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/tests/PathText.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "testing/TestSupport.h"
#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {
// The fixed path is preferred, and the bare name is the fallback where that file does not exist.
std::string Convert() {
    return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

// A picture made by ImageMagick, as a file.
fs::path MakePicture(const std::string& size, const std::string& spec, const std::string& name) {
    const fs::path out = MakeTempDir("img") / name;
    // The spec is a format prefix glued to the path, for example "png:" followed by
    // ".../cover.png", so the prefix settles the coding. A failing run is recorded without
    // stopping the test, and the path is returned even if no file was written.
    EXPECT_EQ(RunTool({Convert(), "-size", size, "gradient:red-blue", spec + out.string()}), 0);
    return out;
}

using coretest::U;

// Asks the core for the object by the interface's own IID. A failure is recorded here but still
// returns an empty pointer, so check the result before using it where a crash would hide the
// cause.
template <class I> ComPtr<I> Make(TZOLVCore& core) {
    ComPtr<I> obj;
    EXPECT_EQ(core.CreateObject(I::IID, obj.ReleaseAndGetAddressOf()), S_OK);
    return obj;
}

ComPtr<IZOLVStream> StreamOver(const std::string& bytes) {
    ComPtr<TZOLVMemoryStreamAdapter> s(new TZOLVMemoryStreamAdapter());
    if (!bytes.empty()) s->Memory()->WriteBuffer(bytes.data(), Int64(bytes.size()));
    // Writing leaves the position behind the last byte, so without this step a reader would start
    // at the end and find nothing.
    s->Memory()->SetPosition(0);
    // The result must hold a reference of its own, because s gives up its reference when the
    // function returns.
    return ComPtr<IZOLVStream>(static_cast<IZOLVMemoryStream*>(s.Get()));
}

class ImageAdapters : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so objects registered or created in
    // one test do not reach the next through this core.
    TZOLVCore core;
};
} // namespace

TEST_F(ImageAdapters, ImagesLoadSaveAndAnswerTheirFileName) {
    ZOLV_REQUIRE_TOOL("convert");
    const fs::path file = MakePicture("64x32", "png:", "cover.png");
    ComPtr<IZOLVImage> image = Make<IZOLVImage>(core);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormatID(), ZOLV_IMAGE_FORMAT_UNKNOWN);
    ComPtr<IZOLVString> none;
    // An image with nothing loaded refuses the string interface, so a caller has to look at the
    // result before using the pointer.
    EXPECT_EQ(image->QueryInterface(IZOLVString::IID, none.ReleaseAndGetAddressOf()), E_NOINTERFACE);

    EXPECT_EQ(image->LoadFromFile(MakeStringAdapter(U(file)).Get()), S_OK);
    EXPECT_EQ(image->GetFormatID(), ZOLV_IMAGE_FORMAT_PNG);
    ZOLV_SIZE size{};
    EXPECT_EQ(image->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 64);
    EXPECT_EQ(size.cy, 32);
    EXPECT_EQ(TZOLVImageHelper::GetFileName(image.Get()), U(file));

    ComPtr<IZOLVImage> copy;
    // The clone takes the file name along but has its own pixels: it shrinks to 16 x 8 below while
    // the original must still report a width of 64.
    ASSERT_EQ(image->Clone(copy.Out()), S_OK);
    EXPECT_EQ(copy->Resize(16, 8), S_OK);
    EXPECT_EQ(copy->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(TZOLVImageHelper::GetFileName(copy.Get()), U(file));
    EXPECT_EQ(image->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 64);

    // Saved as JPEG into a stream, then read back: the name is forgotten.
    ComPtr<IZOLVStream> jpeg = Make<IZOLVMemoryStream>(core);
    EXPECT_EQ(copy->SaveToStream(jpeg.Get(), ZOLV_IMAGE_FORMAT_JPEG), S_OK);
    // Both refused formats are tried after the good save into the same stream, and the load below
    // must still find the JPEG there.
    EXPECT_EQ(copy->SaveToStream(jpeg.Get(), 5), E_INVALIDARG);
    EXPECT_EQ(copy->SaveToStream(jpeg.Get(), ZOLV_IMAGE_FORMAT_UNKNOWN), E_INVALIDARG);
    // Saving moves the position past the written bytes, so the stream has to be rewound before it
    // can be read back.
    EXPECT_EQ(jpeg->Seek(0, ZOLV_SEEK_BEGIN), S_OK);
    EXPECT_EQ(image->LoadFromStream(jpeg.Get()), S_OK);
    EXPECT_EQ(image->GetFormatID(), ZOLV_IMAGE_FORMAT_JPEG);
    EXPECT_EQ(TZOLVImageHelper::GetFileName(image.Get()), u"");

    // Junk is no image and changes nothing.
    EXPECT_EQ(image->LoadFromStream(StreamOver("not a picture").Get()), E_INVALIDARG);
    EXPECT_EQ(image->GetFormatID(), ZOLV_IMAGE_FORMAT_JPEG);

    const fs::path saved = MakeTempDir("save") / "out.bmp";
    EXPECT_EQ(image->SaveToFile(MakeStringAdapter(U(saved)).Get(), ZOLV_IMAGE_FORMAT_BMP), S_OK);
    // "BM" opens a BMP file. The picture was last loaded as JPEG, so this shows that the format
    // argument, not the source format, decides how the file is coded.
    EXPECT_EQ(ReadFileBytes(saved).substr(0, 2), "BM");
}

TEST_F(ImageAdapters, DrawTakesTheFlagsAndRefusesAttributes) {
    TVUXBitmap picture(40, 20);
    PatBlt(picture.Canvas(), 0, 0, 40, 20, WHITENESS);
    ComPtr<IZOLVImage> image(new TZOLVImageAdapter(picture));
    TVUXBitmap target(100, 100);
    const ZOLV_RECT r{0, 0, 100, 100};
    ComPtr<IZOLVString> attrs = MakeStringAdapter(u"x");
    // The attributes object is refused whatever the flags. The dark pixel checked next also shows
    // that the refused call left that spot unpainted.
    EXPECT_EQ(image->Draw(target.Canvas(), &r, 0, attrs.Get()), E_INVALIDARG);
    // Proportional: a band across the middle; plain stretch: everything.
    EXPECT_EQ(image->Draw(target.Canvas(), &r, 2, nullptr), S_OK);
    // The 40 x 20 picture grows by 2.5 to 100 x 50 and is centred, covering rows 25 to 74. Row 10
    // therefore keeps the target's initial zero and row 50 is white. The mask drops the high byte,
    // which is no part of the colour.
    EXPECT_EQ(GetPixel(target.Canvas(), 50, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(target.Canvas(), 50, 50) & 0xFFFFFF, 0xFFFFFFu);
    // The stretch has to come after the proportional drawing: it turns row 10 white, and nothing
    // clears the target between the two calls.
    EXPECT_EQ(image->Draw(target.Canvas(), &r, 16, nullptr), S_OK);
    EXPECT_EQ(GetPixel(target.Canvas(), 50, 10) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ImageAdapters, ContainersHashTheirBytesAndDecodeOnRequest) {
    ZOLV_REQUIRE_TOOL("convert");
    const fs::path file = MakePicture("30x20", "gif:", "art.gif");
    // The cast settles which interface the raw pointer stands for, as the adapter answers for
    // others too, such as IZOLVHashCode below.
    ComPtr<IZOLVImageContainer> container(
        static_cast<IZOLVImageContainer*>(new TZOLVImageContainerAdapter(U(file))));
    const std::string bytes = ReadFileBytes(file);
    // This has to stop the test on a mismatch, because the next line reads bytes.size() bytes from
    // the container's buffer and would run past the end of a shorter one.
    ASSERT_EQ(container->GetDataSize(), Int64(bytes.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(container->GetData()), bytes.size()), bytes);
    ZOLV_SIZE size{};
    Integer format = -1;
    EXPECT_EQ(container->GetInfo(&size, &format), S_OK);
    EXPECT_EQ(format, ZOLV_IMAGE_FORMAT_GIF);

    ComPtr<IZOLVHashCode> hash;
    ASSERT_EQ(container->QueryInterface(IZOLVHashCode::IID, hash.ReleaseAndGetAddressOf()), S_OK);
    // The hash is the CRC-32 of the raw file bytes, started from 0. GetHashCode returns a signed
    // value, so it is cast before the unsigned comparison.
    EXPECT_EQ(Cardinal(hash->GetHashCode()), CRC32(bytes.data(), NativeInt(bytes.size()), 0));

    // Asking for an image decodes one that carries the container's name.
    ComPtr<IZOLVImage> image;
    ASSERT_EQ(container->QueryInterface(IZOLVImage::IID, image.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(image->GetFormatID(), ZOLV_IMAGE_FORMAT_GIF);
    EXPECT_EQ(image->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(TZOLVImageHelper::GetFileName(image.Get()), U(file));
    // With no image passed in, the helper has to get one from the container.
    EXPECT_EQ(TZOLVImageHelper::GetImage(nullptr, container.Get())->GetFormatID(), ZOLV_IMAGE_FORMAT_GIF);

    // A container made from an image in its own format, and in another.
    ComPtr<IZOLVImageContainer> own(
        static_cast<IZOLVImageContainer*>(new TZOLVImageContainerAdapter(image.Get(), -1)));
    // A format of -1 keeps the image's own format, so the GIF stays a GIF. Naming PNG below codes
    // it anew at the same 30 x 20 size.
    EXPECT_EQ(own->GetInfo(&size, &format), S_OK);
    EXPECT_EQ(format, ZOLV_IMAGE_FORMAT_GIF);
    ComPtr<IZOLVImageContainer> png(static_cast<IZOLVImageContainer*>(
        new TZOLVImageContainerAdapter(image.Get(), ZOLV_IMAGE_FORMAT_PNG)));
    EXPECT_EQ(png->GetInfo(&size, &format), S_OK);
    EXPECT_EQ(format, ZOLV_IMAGE_FORMAT_PNG);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 20);
    ComPtr<IZOLVImage> empty = Make<IZOLVImage>(core);
    ComPtr<IZOLVImageContainer> nothing(
        static_cast<IZOLVImageContainer*>(new TZOLVImageContainerAdapter(empty.Get(), -1)));
    // An image without a picture yields a container of zero bytes; the constructor does not throw
    // for it.
    EXPECT_EQ(nothing->GetDataSize(), 0);

    // Resizing the buffer zeroes it and forgets the name and the hash.
    const Integer before = hash->GetHashCode();
    EXPECT_EQ(container->SetDataSize(16), S_OK);
    EXPECT_EQ(container->GetDataSize(), 16);
    EXPECT_EQ(std::string(static_cast<const char*>(container->GetData()), 16), std::string(16, '\0'));
    // The hash interface was obtained before the resize, yet it must answer for the new bytes, so
    // the value may not be fixed when the interface is handed out.
    EXPECT_NE(hash->GetHashCode(), before);
    EXPECT_EQ(TZOLVImageHelper::GetFileName(container.Get()), u"");
    EXPECT_EQ(container->SetDataSize(-1), E_INVALIDARG);
    // The buffer still holds 16 zero bytes, which are no picture. A failed CreateImage also has to
    // leave the pointer null, although it held the decoded GIF until now.
    EXPECT_EQ(container->CreateImage(image.Out()), E_INVALIDARG);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(container->QueryInterface(IZOLVImage::IID, image.ReleaseAndGetAddressOf()), E_NOINTERFACE);

    // Only the system's own containers give their album art back.
    EXPECT_TRUE(TZOLVImageContainerHelper::GetContainer(container.Get()));
    EXPECT_FALSE(TZOLVImageContainerHelper::GetContainer(MakeStringAdapter(u"x").Get()));
    // Construction reports a null container or a missing file by throwing, whereas the methods
    // above answer with result codes.
    EXPECT_THROW(TZOLVImageContainerAdapter(ComPtr<INUQImageContainer>()), Exception);
    EXPECT_THROW(TZOLVImageContainerAdapter(u"/no/such/cover.jpg"), Exception);
}
