// Reading the built-in skin as the program does at start and on every fallback: the compiled-in
// package through the skin manager (unscramble, inflate, the file table), then every skin image
// and schema document of it decoded. Counter "bytes": the package's size.

#include "resources/skins/ZOLV.BuiltinSkin.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<TRUKSkin> ReadPackage() {
    auto skin = std::make_unique<TRUKSkin>();
    std::unique_ptr<TStream> stream = RUKSkinManager()->CreateSkinStream(UnicodeString());
    if (!stream || !RUKSkinManager()->LoadSkin(stream.get(), skin.get())) return nullptr;
    return skin;
}

void BM_ReadBuiltinPackage(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<TRUKSkin> skin = ReadPackage();
        if (!skin) {
            state.SkipWithError("the built-in skin does not load");
            return;
        }
        benchmark::DoNotOptimize(skin.get());
    }
    state.counters["bytes"] = double(ZOLVBuiltinSkinData().size);
}
BENCHMARK(BM_ReadBuiltinPackage)->Unit(benchmark::kMillisecond);

void BM_ReadBuiltinPackageAndDecodeAll(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<TRUKSkin> skin = ReadPackage();
        if (!skin) {
            state.SkipWithError("the built-in skin does not load");
            return;
        }
        TRUKSkinFiles& files = skin->Files();
        for (Integer i = 0; i < files.Count(); ++i) {
            TRUKSkinFile* file = files.Item(i);
            const UnicodeString name = file->Name.substr(0, file->Name.rfind(u'.'));
            if (file->GetType() == sftImage) {
                TVUXSkinImage image;
                skin->Resources().LoadImage(name, image);
                benchmark::DoNotOptimize(image.Bits());
            } else if (file->GetType() == sftSchema) {
                benchmark::DoNotOptimize(skin->Resources().LoadSchema(name));
            }
        }
    }
    state.counters["bytes"] = double(ZOLVBuiltinSkinData().size);
}
BENCHMARK(BM_ReadBuiltinPackageAndDecodeAll)->Unit(benchmark::kMillisecond);

} // namespace
