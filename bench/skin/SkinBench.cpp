// Cost of one look change of the image button: the integer blend of a whole frame, set
// beside a plain copy of the same pixels.

#include "SkinPixels.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

QImage Frame(int width, int height, QRgb pixel) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(pixel);
    return image;
}

void BM_BlendFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const QImage from = Frame(width, height, qRgba(200, 120, 40, 255));
    const QImage to = Frame(width, height, qRgba(10, 90, 250, 128));
    QImage target = from.copy();
    int opacity = 0;
    for (auto _ : state) {
        BlendPixels(from, to, opacity, target);
        opacity = (opacity + 4) & 255;
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(state.iterations() * target.sizeInBytes());
}

void BM_PlainCopy(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const QImage from = Frame(width, height, qRgba(200, 120, 40, 255));
    QImage target = from.copy();
    for (auto _ : state) {
        std::memcpy(target.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * target.sizeInBytes());
}

BENCHMARK(BM_BlendFrame)->Args({162, 80})->Args({618, 399});
BENCHMARK(BM_PlainCopy)->Args({162, 80})->Args({618, 399});

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
