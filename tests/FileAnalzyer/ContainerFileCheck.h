// Checks shared by the tests of the container file parsers (AVI, FLV, PS,
// TS): every frame the parse reported comes back by index as it was
// reported, also while the walk runs, the frames of stream mode for the same
// bytes, files patched on disk after their parse, and recordings past 4 GiB.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileHarness.h"
#include "fixtures/QNAVBuilder.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {

inline Reported ReadBackFrame(Quenor::Zolmar::IFileAnalzyer& parser, int64_t n, int* rc) {
  Quenor::Zolmar::IndexInfo index{};
  index.fileindex = n;
  Quenor::Zolmar::FrameInfo frame{};
  *rc = parser.GetFrameByIndex(&index, &frame, nullptr);
  return Keep(&index, frame);
}

// Fields, whole frame and body of every reported frame, read back by index
// and through GetOneIndex; one past the last is out of range.
inline void ExpectFramesComeBack(Quenor::Zolmar::IFileAnalzyer& parser, const CCollectingSink& sink,
                                 const std::string& label) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const Reported& want = sink.frames[i];
    int rc = -1;
    const Reported got = ReadBackFrame(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0) << label << " frame " << i;
    EXPECT_EQ(DiffFields(got.info, want.info), "") << label << " frame " << i;
    EXPECT_EQ(got.frame, want.frame) << label << " frame " << i;
    EXPECT_EQ(got.body, want.body) << label << " frame " << i;
    Quenor::Zolmar::IndexInfo entry{};
    Quenor::Zolmar::FrameInfo frame{};
    ASSERT_EQ(parser.GetOneIndex(static_cast<uint32_t>(i), &entry, &frame, nullptr), 0) << label;
    EXPECT_EQ(Keep(&entry, frame).body, want.body) << label << " frame " << i;
  }
  int rc = 0;
  ReadBackFrame(parser, static_cast<int64_t>(sink.frames.size()), &rc);
  EXPECT_EQ(rc, sink.frames.empty() ? 14 : 17) << label;
}

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A committed sample and what it holds; video 0 where the counts are not
// listed.
struct SampleCounts {
  const char* sample;
  uint32_t video, audio, keyFrames;
};

// Parses the sample with parser: every frame comes back by index, the index
// counts are the listed ones, and the summary agrees with the index, the
// file's length and the largest frame.
inline void ExpectSampleCountsAndSummary(Quenor::Zolmar::IFileAnalzyer& parser, const SampleCounts& c) {
  using namespace Quenor::Zolmar;
  const std::string path = ZolmarTest::DataPath(c.sample);
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, path, sink), 0) << c.sample;
  ASSERT_FALSE(sink.frames.empty()) << c.sample;
  ExpectFramesComeBack(parser, sink, c.sample);

  uint32_t all = 0, audio = 0, keys = 0;
  ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_ALL, &all), 0);
  ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_AUDIO, &audio), 0);
  ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_I, &keys), 0);
  EXPECT_EQ(all, sink.frames.size()) << c.sample;
  if (c.video != 0) {
    EXPECT_EQ(all, c.video + c.audio) << c.sample;
    EXPECT_EQ(audio, c.audio) << c.sample;
    EXPECT_EQ(keys, c.keyFrames) << c.sample;
  }

  ASSERT_EQ(sink.summaries.size(), 1u) << c.sample;
  const FileInfo& s = sink.summaries[0];
  EXPECT_EQ(s.filelength, ReadWholeFile(path).size()) << c.sample;
  EXPECT_EQ(s.framecount, all) << c.sample;
  EXPECT_EQ(s.audiocount, audio) << c.sample;
  EXPECT_EQ(s.videocount, all - audio) << c.sample;
  EXPECT_EQ(s.keyframecount, keys) << c.sample;
  uint32_t largest = 0;
  for (const Reported& r : sink.frames) largest = std::max<uint32_t>(largest, r.info.framedatalen);
  EXPECT_EQ(s.maxframesize, largest) << c.sample;
}

// Overwrites bytes of a file in place, as a file changed after its parse.
inline void PatchFile(const std::string& path, uint64_t offset, const Bytes& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The frames stream mode gives for the same bytes, fed whole and flushed.
template <class Stream>
std::vector<ZolmarTest::FedFrame> StreamModeFrames(const Bytes& bytes) {
  const auto make = [] { return std::unique_ptr<Quenor::Zolmar::IStreamAnalzyer>(std::make_unique<Stream>()); };
  return ZolmarTest::FeedStream(make, bytes, 0, true).frames;
}

// Kind, sub-type, encode type, time stamps, picture and audio values and
// body of a multiplex file's frame as stream mode gives them; the containers
// differ (stream mode hands on every packet since the last frame, file mode
// the frame's own packets).
inline void ExpectSameAsStreamMode(const Reported& file, const ZolmarTest::FedFrame& stream) {
  Quenor::Zolmar::FrameInfo a = file.info;
  Quenor::Zolmar::FrameInfo b = stream.info;
  a.framedatalen = b.framedatalen = 0;
  EXPECT_EQ(DiffFields(a, b), "");
  EXPECT_EQ(file.body, stream.body);
}

// Parses path while a second thread reads every indexed frame back over and
// over: each read must succeed with a body and a frame wellFormed accepts;
// afterwards every frame comes back as it was reported.
template <class WellFormed>
void ExpectFramesReadBackWhileTheWalkRuns(Quenor::Zolmar::IFileAnalzyer& parser, const std::string& path,
                                          WellFormed wellFormed) {
  CCollectingSink sink;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::thread reader([&] {
    while (!done.load()) {
      uint32_t count = 0;
      parser.GetIndexCount(Quenor::Zolmar::INDEX_MASK_ALL, &count);
      for (uint32_t i = 0; i < count; ++i) {
        Quenor::Zolmar::IndexInfo index{};
        index.fileindex = i;
        Quenor::Zolmar::FrameInfo frame{};
        if (parser.GetFrameByIndex(&index, &frame, nullptr) != 0 || frame.framebodylen == 0 || !wellFormed(frame)) {
          ++faults;
        }
      }
    }
  });
  const int rc = ParsePath(parser, path, sink);
  done.store(true);
  reader.join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(faults.load(), 0);
  ExpectFramesComeBack(parser, sink, "after the walk");
}

// A recording of 4 GiB and more: the sample's bytes placed where they
// straddle 4 GiB and wholly past 5 GiB in sparse files (the bytes before
// them a hole), each walked as the slice the sample fills, which reads
// nothing of the hole. Every frame must be the one the sample gives walked
// alone, with its own container bytes, and come back by index from its own
// bytes.
template <class Parser>
void ExpectTheSampleFramesPastFourGiB(const Bytes& sample, const std::string& tag) {
  constexpr uint64_t k4G = uint64_t{1} << 32;
  const auto length = static_cast<int64_t>(sample.size());
  const CTempFile small(sample, tag);
  Parser alone;
  CCollectingSink want;
  ASSERT_EQ(ParsePath(alone, small.Path(), want, 0, length), 0);
  ASSERT_FALSE(want.frames.empty());
  const uint64_t places[] = {k4G - sample.size() / 2 - 77, 5 * k4G / 4 + 333};
  for (const uint64_t at : places) {
    SCOPED_TRACE(at);
    // Where holes are not kept sparse, the file takes its whole size.
    if (std::filesystem::space(std::filesystem::temp_directory_path()).available < at + sample.size()) {
      GTEST_SKIP() << "not room enough in the temporary folder for " << at + sample.size() << " bytes";
    }
    const CTempFile big(sample, tag, at);
    Parser parser;
    CCollectingSink got;
    ASSERT_EQ(ParsePath(parser, big.Path(), got, static_cast<int64_t>(at), length), 0);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (size_t i = 0; i < want.frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got.frames[i].index.fileindex, want.frames[i].index.fileindex);
      EXPECT_EQ(DiffFields(got.frames[i].info, want.frames[i].info), "");
      EXPECT_EQ(got.frames[i].frame, want.frames[i].frame);
      EXPECT_EQ(got.frames[i].body, want.frames[i].body);
    }
    ExpectFramesComeBack(parser, got, tag);
  }
}

}  // namespace ZolmarTest::QNAV
