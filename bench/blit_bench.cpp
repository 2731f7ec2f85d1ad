// Pixel replication into a 1920x1080 target (the zoom view's enlargement) against a plain
// memcpy of the target's size, the bandwidth it is meant to come near. On the simulated
// desktop, so that only the platform's own loops are measured.
//
//   blit_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

constexpr int kTargetW = 1920;
constexpr int kTargetH = 1080;

HBITMAP dib(int w, int h, void** bits) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  std::uint32_t* bits = nullptr;
  Surface(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = dib(w, h, &p);
    bits = static_cast<std::uint32_t*>(p);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = static_cast<std::uint32_t>(i * 2654435761u);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void replication(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  platform::installSimDesktop(kTargetW, kTargetH);
  // The source block the view takes: the target divided by the zoom, rounded up.
  const int ws = (kTargetW + zoom - 1) / zoom, hs = (kTargetH + zoom - 1) / zoom;
  Surface src(ws, hs);
  Surface dst(kTargetW, kTargetH);
  for (auto _ : state) {
    StretchBlt(dst.dc, 0, 0, zoom * ws, zoom * hs, src.dc, 0, 0, ws, hs, SRCCOPY);
    benchmark::DoNotOptimize(dst.bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kTargetW} * kTargetH * 4);
}
BENCHMARK(replication)->Arg(2)->Arg(3)->Arg(4)->Arg(10)->Unit(benchmark::kMicrosecond);

void memcpyOfTheTarget(benchmark::State& state) {
  std::vector<std::uint32_t> from(std::size_t{kTargetW} * kTargetH, 0x123456);
  std::vector<std::uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kTargetW} * kTargetH * 4);
}
BENCHMARK(memcpyOfTheTarget)->Unit(benchmark::kMicrosecond);

void bitBltOfTheTarget(benchmark::State& state) {
  platform::installSimDesktop(kTargetW, kTargetH);
  Surface src(kTargetW, kTargetH);
  Surface dst(kTargetW, kTargetH);
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kTargetW, kTargetH, src.dc, 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(dst.bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kTargetW} * kTargetH * 4);
}
BENCHMARK(bitBltOfTheTarget)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
