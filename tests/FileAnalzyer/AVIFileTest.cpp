// The AVI file parser: frames read again by index equal those reported, an
// AAC frame's body coming back behind the header of the first AAC frame with
// its own frame length; the index counts and the summary; a stream header
// without AAC codec data; cut files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "ContainerFileCheck.h"
#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/SimulateByStream/AVIFile.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

const SampleCounts kSamples[] = {
    {"avi/h264_aac.avi", 10, 19, 2},
    {"avi/h264_mp3.avi", 10, 17, 2},
    {"avi/mpeg4_pcm.avi", 10, 4, 2},
    {"judge/mpeg4.avi", 0, 0, 0},  // counts not listed
};

TEST(AVIFile, SampleFramesComeBackByIndexWithCountsAndSummary) {
  for (const SampleCounts& c : kSamples) {
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_AVI));
    ASSERT_NE(parser, nullptr);
    ExpectSampleCountsAndSummary(*parser, c);
  }
}

uint32_t AdtsFrameLength(const Bytes& body) {
  return ((uint32_t{body[3]} & 3) << 11) | (uint32_t{body[4]} << 3) | (body[5] >> 5);
}

// The chunk in the file holds the raw AAC frame only; the body read back is
// the first AAC frame's header, its length field set to the body length,
// then the chunk's payload.
TEST(AVIFile, AacFramesComeBackBehindTheFirstFramesHeader) {
  CAVIFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, ZolmarTest::DataPath("avi/h264_aac.avi"), sink), 0);
  const Reported* first = nullptr;
  size_t aac = 0;
  for (const Reported& r : sink.frames) {
    if (r.info.encodetype != ENCODE_TYPE_AAC) continue;
    if (first == nullptr) first = &r;
    int rc = -1;
    const Reported again = ReadBackFrame(parser, r.index.fileindex, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(again.body.size(), again.frame.size() - 1);
    EXPECT_EQ(Bytes(again.body.begin(), again.body.begin() + 3), Bytes(first->body.begin(), first->body.begin() + 3));
    EXPECT_EQ(again.body[0], 0xFF);
    EXPECT_EQ(again.body[1] & 0xF6, 0xF0);
    EXPECT_EQ(AdtsFrameLength(again.body), again.body.size());
    EXPECT_EQ(Bytes(again.body.begin() + 7, again.body.end()), Bytes(again.frame.begin() + 8, again.frame.end()));
    ++aac;
  }
  EXPECT_EQ(aac, 19u);
  ASSERT_NE(first, nullptr);
  // Frames of other lengths than the first (whose header is kept) are there.
  EXPECT_TRUE(std::any_of(sink.frames.begin(), sink.frames.end(), [&](const Reported& r) {
    return r.info.encodetype == ENCODE_TYPE_AAC && r.body.size() != first->body.size();
  }));
}

// Without codec data in the audio stream header the stream parser hands the
// bare AAC chunk on: there is no header to keep, and a frame read again is
// the chunk as stored, not its first bytes overwritten by a header.
TEST(AVIFile, AacWithoutCodecDataComesBackAsStored) {
  Bytes bytes = ReadWholeFile(ZolmarTest::DataPath("avi/h264_aac.avi"));
  // cbSize of the audio stream's WAVEFORMATEX.
  const size_t cbSize = 4492 + 8 + 16;
  ASSERT_EQ(Bytes(bytes.begin() + 4492, bytes.begin() + 4496), Bytes({'s', 't', 'r', 'f'}));
  bytes[cbSize] = 0;
  bytes[cbSize + 1] = 0;
  CTempFile file(bytes, "avinocodec");
  CAVIFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  size_t aac = 0;
  for (const Reported& r : sink.frames) {
    if (r.info.encodetype != ENCODE_TYPE_AAC) continue;
    ++aac;
    EXPECT_EQ(r.body, Bytes(r.frame.begin() + 8, r.frame.end()));
  }
  EXPECT_EQ(aac, 19u);
  ExpectFramesComeBack(parser, sink, "without codec data");
}

// Files cut anywhere: the parse ends, and every frame it indexed comes back
// as it was reported.
TEST(AVIFile, CutFilesParseAndReadBack) {
  for (const char* sample : {"avi/h264_aac.avi", "avi/mpeg4_pcm.avi"}) {
    const Bytes whole = ReadWholeFile(ZolmarTest::DataPath(sample));
    for (size_t cut : {size_t{7}, size_t{300}, size_t{4500}, whole.size() / 2, whole.size() - 40, whole.size() - 1}) {
      CTempFile file(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), "avicut");
      CAVIFile parser;
      CCollectingSink sink;
      ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0) << sample << " cut at " << cut;
      ExpectFramesComeBack(parser, sink, std::string(sample) + " cut at " + std::to_string(cut));
    }
  }
}

// An AAC chunk shortened on disk after the parse: the body cannot be
// rebuilt from it, and nothing is read past the bytes read.
TEST(AVIFile, AacChunkCutAfterTheParse) {
  const Bytes whole = ReadWholeFile(ZolmarTest::DataPath("avi/h264_aac.avi"));
  CTempFile file(whole, "aviaaccut");
  CAVIFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  auto last = std::find_if(sink.frames.rbegin(), sink.frames.rend(),
                           [](const Reported& r) { return r.info.encodetype == ENCODE_TYPE_AAC; });
  ASSERT_NE(last, sink.frames.rend());
  file.Truncate(static_cast<uint64_t>(last->index.fileoffset) + 12);
  int rc = -1;
  const Reported again = ReadBackFrame(parser, last->index.fileindex, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(Val(again.info.framebody), nullptr);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
