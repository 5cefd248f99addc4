// The frame index as a parse fills it while the host polls the count from
// every frame callback: the cost per frame must not grow with the frames
// indexed before it. Also the listing of one kind out of a large index.
#include <benchmark/benchmark.h>

#include <vector>

#include "FileAnalzyer/IndexList.h"

namespace {

using namespace Quenor::Zolmar;

FrameInfo FrameOf(int64_t i) {
  FrameInfo frame{};
  // One I frame in 25 video frames, one audio frame in two.
  frame.frametype = i % 2 == 0 ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO;
  frame.framesubtype = frame.frametype == FRAME_TYPE_VIDEO && i % 50 != 0 ? FRAME_SUBTYPE_P : FRAME_SUBTYPE_I;
  frame.streamtype = STREAM_TYPE_PS;
  return frame;
}

void BM_AddIndexPollingCount(benchmark::State& state) {
  const int64_t frames = state.range(0);
  for (auto _ : state) {
    CIndexList list;
    for (int64_t i = 0; i < frames; ++i) {
      IndexInfo index{};
      FrameInfo frame = FrameOf(i);
      list.AddIndex(&index, &frame, nullptr);
      uint32_t count = 0;
      list.GetIndexCount(INDEX_MASK_I, &count);
      benchmark::DoNotOptimize(count);
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_AddIndexPollingCount)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GetAllIndexKeyFrames(benchmark::State& state) {
  const int64_t frames = state.range(0);
  CIndexList list;
  for (int64_t i = 0; i < frames; ++i) {
    IndexInfo index{};
    FrameInfo frame = FrameOf(i);
    list.AddIndex(&index, &frame, nullptr);
  }
  uint32_t keyFrames = 0;
  list.GetIndexCount(INDEX_MASK_I, &keyFrames);
  std::vector<IndexInfo> indexes(keyFrames);
  for (auto _ : state) {
    uint32_t got = 0;
    list.GetAllIndex(INDEX_MASK_I, indexes.data(), nullptr, static_cast<int32_t>(indexes.size()), &got);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * keyFrames);
}
BENCHMARK(BM_GetAllIndexKeyFrames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
