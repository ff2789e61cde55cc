// Cost of the image button's looks: the integer blend of a whole frame beside a plain copy of
// the same pixels, and a whole 65-frame cross-fade of a shown button with its repaints.

#include "QmVclImageButton.h"
#include "SkinPixels.h"

#include <QApplication>
#include <QEnterEvent>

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
    // A deep copy gives the target its own pixels in the same size and format, so writing to it
    // leaves the source frame alone.
    QImage target = from.copy();
    int opacity = 0;
    for (auto _ : state) {
        BlendPixels(from, to, opacity, target);
        // Steps through 0, 4, ... 252 and wraps to 0, so the time is an average over 64 opacities
        // rather than the cost of a single one.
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
        // One copy covers the whole frame because both images share size, format and therefore
        // line length: 162 x 80 pixels of 4 bytes are 51840 bytes.
        std::memcpy(target.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * target.sizeInBytes());
}

void BM_CrossFade(benchmark::State& state) {
    // Declared before the button so that it is destroyed after it; the other way round, the window
    // would delete its child, which lives on the stack.
    QWidget window;
    window.resize(200, 100);
    TQmVclImageButton button(&window);
    TPicture normal;
    normal.SetGraphic(Frame(162, 80, qRgba(200, 120, 40, 255)));
    TPicture mouseOn;
    mouseOn.SetGraphic(Frame(162, 80, qRgba(10, 90, 250, 128)));
    button.SetPicNormal(&normal);
    button.SetPicMouseOn(&mouseOn);
    button.SetCaption(QStringLiteral("OK"));
    window.show();
    long frames = 0;
    button.OnFrameShown = [&frames](TObject*, int) { ++frames; };
    for (auto _ : state) {
        // Every pointer entry of an armed button fades from the normal into the mouse-on look.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        // sendEvent calls the handler directly instead of queueing, so the time spent in it counts
        // towards this iteration.
        QApplication::sendEvent(&button, &enter);
    }
    state.counters["frames_per_fade"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}

// Each pair arrives as range(0), the width, and range(1), the height.
BENCHMARK(BM_BlendFrame)->Args({162, 80})->Args({618, 399});
BENCHMARK(BM_PlainCopy)->Args({162, 80})->Args({618, 399});
BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must exist before a benchmark creates a widget, and takes Qt's own options out of the
    // arguments before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
