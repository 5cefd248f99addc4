#include "FileAnalzyer/RangedFrameFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ErrorCode.h"
#include "fixtures/QNAVFiles.h"

namespace Quenor::Zolmar {
namespace {

// A ranged file parser with no format of its own, to drive the progress.
class ProgressProbe : public CRangedFrameFile {
 public:
  uint32_t Report(int64_t done, int64_t total) {
    SetProgress(done, total);
    uint32_t percent = 0;
    GetProcess(&percent);
    return percent;
  }

 protected:
  void Walk(int64_t, int64_t, bool) override {}
  void ResetWalk() override {}
  uint32_t ExtractPayload(const uint8_t*, uint32_t, uint8_t*) override { return 0; }
};

uint32_t Expected(int64_t done, int64_t total, uint32_t before) {
  if (total <= 0 || done < 1) return before;
  return static_cast<uint32_t>(std::min(static_cast<double>(done) * 100.0 / static_cast<double>(total), 99.0));
}

// The walks report their place per packet and the percent is worked out
// only when it may have grown: every report must still read as the plain
// division gives it, around each whole percent, going back, and when the
// total changes.
TEST(RangedFrameFile, ProgressIsTheWholePercentOfEveryReport) {
  ProgressProbe probe;
  uint32_t percent = 0;
  auto check = [&](int64_t done, int64_t total) {
    percent = Expected(done, total, percent);
    ASSERT_EQ(probe.Report(done, total), percent) << "done " << done << " total " << total;
  };
  for (const int64_t total : {int64_t{1}, int64_t{7}, int64_t{100}, int64_t{188 * 5000 + 3},
                              (int64_t{1} << 40) + 7, INT64_MAX / 64}) {
    std::vector<int64_t> dones;
    for (int64_t k = 0; k <= 101; ++k) {
      const int64_t at = total / 100 * k + (total % 100) * k / 100;
      for (int64_t d = -3; d <= 3; ++d) dones.push_back(at + d);
    }
    for (const int64_t done : dones) check(done, total);
    check(total / 3, total);  // back
    check(total / 2, total);
    check(total / 2, total / 2 + 1);  // another total
    check(total / 2, total);
  }
}

uint8_t PatternAt(int64_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 13); }

// The walks take their bytes from the window and hand on pieces still held
// in it: across fills and slides every request must see the file's own
// bytes, as many as asked for up to the end, and the bytes kept behind the
// request must still be held: kKeepBehind of them, or, where the walk says
// how far back it may still gather, those (up to kKeepBehind). The file is
// larger than the window so that the buffer slides several times.
TEST(RangedFrameFile, WindowHandsOutTheFileBytesAcrossSlides) {
  constexpr int64_t kSize = 21 * 1024 * 1024 + 77;
  constexpr int64_t kNoHint = -1;
  ZolmarTest::QNAV::Bytes bytes(static_cast<size_t>(kSize));
  for (int64_t i = 0; i < kSize; ++i) bytes[static_cast<size_t>(i)] = PatternAt(i);
  ZolmarTest::QNAV::CTempFile temp(bytes, "window");
  struct Case {
    int64_t start;
    int64_t end;
    uint32_t step;
    uint32_t length;
    int64_t wantedBehind;  // how far back the walk may gather, or kNoHint
  } cases[] = {
      {0, kSize, 188, 376, kNoHint},                              // packet by packet
      {5, kSize - 3, 2048, 16384, kNoHint},                       // pack by pack, a slice
      {0, kSize, 3u << 20, CFileWindow::kMaxRequest, kNoHint},    // large requests
      {1000, kSize, 1u << 20, CFileWindow::kMaxRequest, kNoHint}, // requests over the slide point
      {0, kSize, 65000, 65536, 300000},                           // spans, frames gathered behind
      {7, kSize, 65000, 65536, 0},                                // nothing gathered behind
      {0, kSize, 65000, 65536, 800 << 10},                        // a long frame
      {0, kSize, 65000, 65536, 3 << 20},                          // a frame longer than what is kept
      {0, kSize, 3u << 20, CFileWindow::kMaxRequest, 100},        // large requests with a hint
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantedBehind);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(temp.Path().c_str(), 0);
    ASSERT_TRUE(file && file->IsOpen());
    CFileWindow window;
    window.Open(file, c.start, c.end);
    const int64_t kept = c.wantedBehind == kNoHint ? CFileWindow::kKeepBehind
                                                    : std::min<int64_t>(c.wantedBehind, CFileWindow::kKeepBehind);
    int64_t checked = c.start;  // every byte before it was seen right
    for (int64_t p = c.start; p < c.end; p += c.step) {
      if (c.wantedBehind != kNoHint) window.KeepFrom(std::max(c.start, p - c.wantedBehind));
      const uint8_t* data = nullptr;
      const uint32_t n = window.Get(p, c.length, &data);
      const int64_t expected = std::min<int64_t>(c.length, c.end - p);
      ASSERT_EQ(n, expected) << "at " << p << " step " << c.step;
      ASSERT_NE(data, nullptr);
      for (int64_t i = std::max(checked, p); i < p + n; ++i) {
        ASSERT_EQ(data[i - p], PatternAt(i)) << "byte " << i << " step " << c.step;
      }
      checked = std::max(checked, p + n);
      const int64_t behind = std::max<int64_t>(c.start, p - kept);
      const uint8_t* held = window.Held(behind, static_cast<uint32_t>(p + n - behind));
      ASSERT_NE(held, nullptr) << "at " << p << " step " << c.step;
      ASSERT_EQ(held[0], PatternAt(behind));
      ASSERT_EQ(held[p + n - 1 - behind], PatternAt(p + n - 1));
    }
    ASSERT_EQ(checked, c.end);
    const uint8_t* data = nullptr;
    EXPECT_EQ(window.Get(c.end, 1, &data), 0u);
  }
}

// A ranged file parser that reports frames of one or two byte ranges each,
// many enough that the kept ranges fill several blocks.
class RangeProbe : public CRangedFrameFile {
 public:
  static constexpr int64_t kFrames = 40000;
  static constexpr int64_t kStride = 8;

  // Frame n: its stride's first four bytes, or for odd n its first two and
  // two more after a gap.
  static FileRangeList RangesOf(int64_t n) {
    const int64_t at = n * kStride;
    if (n % 2 == 0) return {{at, at + 3}};
    return {{at, at + 1}, {at + 4, at + 5}};
  }

 protected:
  void Walk(int64_t, int64_t, bool) override {
    for (int64_t n = 0; n < kFrames; ++n) {
      const FileRangeList ranges = RangesOf(n);
      const uint8_t* data = nullptr;
      Window().Get(n * kStride, kStride, &data);
      FrameInfo frame{};
      frame.frametype = FRAME_TYPE_VIDEO;
      frame.frameseq = static_cast<uint32_t>(n);
      ASSERT_EQ(ReportFrame(&frame, nullptr, ranges), ZM_OK) << n;
    }
  }
  void ResetWalk() override {}
  uint32_t ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) override {
    std::memcpy(out, data, length);
    return length;
  }
};

// Every frame read back by index gathers the bytes of its own ranges, also
// where the kept ranges and frames go on in a new block.
TEST(RangedFrameFile, FramesReadBackFromTheirOwnRanges) {
  ZolmarTest::QNAV::Bytes bytes(static_cast<size_t>(RangeProbe::kFrames * RangeProbe::kStride));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternAt(static_cast<int64_t>(i));
  ZolmarTest::QNAV::CTempFile temp(bytes, "ranges");
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(temp.Path().c_str(), 0);
  ASSERT_TRUE(file && file->IsOpen());
  RangeProbe probe;
  ASSERT_EQ(probe.ParseFile(&file, nullptr), ZM_OK);
  for (int64_t n = 0; n < RangeProbe::kFrames; ++n) {
    std::vector<uint8_t> expected;
    for (const FileRange& range : RangeProbe::RangesOf(n)) {
      for (int64_t at = range.start; at <= range.end; ++at) expected.push_back(PatternAt(at));
    }
    IndexInfo index{};
    index.fileindex = n;
    FrameInfo frame{};
    ASSERT_EQ(probe.GetFrameByIndex(&index, &frame, nullptr), ZM_OK) << n;
    const uint32_t seq = frame.frameseq;
    ASSERT_EQ(seq, static_cast<uint32_t>(n));
    ASSERT_EQ(std::vector<uint8_t>(frame.framedata, frame.framedata + frame.framedatalen), expected) << n;
  }
}

// The index keeps each range in 12 bytes: every start, also far past
// 4 GiB, and every length a list holds must come back exactly; a list never
// merges ranges into one longer than the index keeps.
TEST(RangedFrameFile, RangesKeepTheirPlaceAtAnySize) {
  constexpr int64_t k4G = int64_t{1} << 32;
  for (const int64_t start : {int64_t{0}, k4G - 1, k4G, 5 * k4G / 4 + 7, int64_t{1} << 40, (int64_t{1} << 62) + 3}) {
    for (const int64_t length : {int64_t{1}, int64_t{188}, kMaxRangeLength}) {
      const CKeptRange kept(FileRange{start, start + length - 1});
      EXPECT_EQ(kept.Start(), start) << length;
      EXPECT_EQ(kept.End(), start + length - 1) << start;
    }
  }
  FileRangeList list;
  AppendRange(&list, FileRange{k4G - 188, k4G - 1});
  AppendRange(&list, FileRange{k4G, k4G + 187});  // merged across 4 GiB
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].end, k4G + 187);
  AppendRange(&list, FileRange{k4G + 188, k4G - 188 + kMaxRangeLength - 1});  // up to the longest
  ASSERT_EQ(list.size(), 1u);
  AppendRange(&list, FileRange{k4G - 188 + kMaxRangeLength, k4G - 188 + kMaxRangeLength});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].end - list[0].start + 1, kMaxRangeLength);
  EXPECT_EQ(list[1].start, k4G - 188 + kMaxRangeLength);
}

}  // namespace
}  // namespace Quenor::Zolmar
