// The raw parsers on damaged and foreign input: no read past the data (the
// sanitizers watch), the same frames however the input is cut, and no more
// held than a frame in progress needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ESParse/EsSamples.h"
#include "ESParse/H265ESParser.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawAudioStream/WavStream.h"
#include "StreamAnalzyer/RawStream/RawH263Stream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4StreamEx.h"
#include "StreamAnalzyer/RawStream/RawSvacStream.h"
#include "fixtures/StreamFeeder.h"
#include "Tools/FrameHelper.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

template <class Parser>
std::unique_ptr<IStreamAnalzyer> Make() {
  return std::make_unique<Parser>();
}

struct ParserCase {
  const char* name;
  ParserMaker make;
  const char* sample;  // a stream of the parser's own format
};

const ParserCase kParsers[] = {
    {"h264", Make<CRawH264Stream>, "h264/still_176x144.h264"},
    {"h265", Make<CRawH265Stream>, "h265/still_64x64.h265"},
    {"mpeg2", Make<CRawMPEG2Stream>, "mpeg2/rate15_176x144.m2v"},
    {"mpeg4", Make<CRawMPEG4Stream>, "mpeg4/ntsc_320x240.m4v"},
    {"mpeg4ex", Make<CRawMPEG4StreamEx>, "mpeg4/ntsc_320x240.m4v"},
    {"h263", Make<CRawH263Stream>, "h263/h263_176x144.h263"},
    // SVAC units share the start codes; an H.264 stream reads as damaged SVAC.
    {"svac", Make<CRawSvacStream>, "h264/mbaff_352x288.h264"},
    {"wav", Make<CWavStream>, "judge/pcm.wav"},
};

// Damage of the kinds a network or a disk does to a stream.
std::vector<std::vector<uint8_t>> Damaged(const std::vector<uint8_t>& sample) {
  std::vector<std::vector<uint8_t>> out;
  std::mt19937 random(7);
  out.emplace_back(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 3));
  std::vector<uint8_t> flipped = sample;
  for (size_t i = 0; i < flipped.size(); i += 1 + random() % 97) flipped[i] = static_cast<uint8_t>(random());
  out.push_back(flipped);
  std::vector<uint8_t> holes = sample;
  for (size_t at = 50; at + 200 < holes.size(); at += 700) {
    holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(at), holes.begin() + static_cast<std::ptrdiff_t>(at + 150));
  }
  out.push_back(holes);
  // Start codes with nothing sensible behind them.
  std::vector<uint8_t> codes;
  for (int i = 0; i < 3000; ++i) {
    const uint8_t tail[] = {0x00, 0x00, 0x01, static_cast<uint8_t>(random())};
    codes.insert(codes.end(), tail, tail + 4);
    if (random() % 2 == 0) codes.push_back(0);
  }
  out.push_back(codes);
  out.emplace_back(8, 0x00);
  return out;
}

class RawStreamDamage : public testing::TestWithParam<ParserCase> {};

TEST_P(RawStreamDamage, ReportsTheSameFramesHoweverCut) {
  const std::vector<uint8_t> sample = ReadSample(GetParam().sample);
  ASSERT_FALSE(sample.empty());
  int index = 0;
  for (const std::vector<uint8_t>& stream : Damaged(sample)) {
    SCOPED_TRACE("damage " + std::to_string(index++));
    const FeedResult fed = FeedEveryWay(GetParam().make, stream, true);
    EXPECT_EQ(fed.fault, "");
    for (const FedFrame& f : fed.frames) {
      ASSERT_GE(f.position, 0);
      ASSERT_LE(f.position + static_cast<int64_t>(f.data.size()), static_cast<int64_t>(stream.size()));
      EXPECT_FALSE(f.data.empty());
    }
  }
}

class CNullSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override { return 0; }
};

TEST_P(RawStreamDamage, HoldsLittleOfInputWithoutFrames) {
  // Bytes without any start code: only what a code split at the end of a
  // block needs may stay held (the WAV parser keeps its 36-byte header).
  std::vector<uint8_t> noise(4096);
  std::mt19937 random(11);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(0x10 + random() % 0xE0);
  std::unique_ptr<IStreamAnalzyer> parser = GetParam().make();
  CLogicData input;
  CNullSink sink;
  uint32_t most = 0;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(input.InputData(noise.data(), static_cast<uint32_t>(noise.size())), 0);
    parser->ParseData(&input, &sink);
    const uint8_t* rest = nullptr;
    uint32_t restLength = 0;
    input.GetRemainData(&rest, &restLength);
    most = std::max(most, restLength);
  }
  // The base scanner keeps the last four bytes it examined.
  EXPECT_LE(most, 4u);
}

class CLengthSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    lengths.push_back(frame->framedatalen);
    return 0;
  }
  std::vector<uint32_t> lengths;
};

// Parses one more block; what the input holds afterwards.
uint32_t ParseBlock(IStreamAnalzyer* parser, CLogicData* input, const std::vector<uint8_t>& bytes,
                    IFrameCallBack* sink) {
  EXPECT_EQ(input->InputData(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  parser->ParseData(input, sink);
  const uint8_t* rest = nullptr;
  uint32_t restLength = 0;
  input->GetRemainData(&rest, &restLength);
  return restLength;
}

// A start code followed by more than a frame may hold: the open frame is
// damage. It is dropped unreported, no more than the cap stays held, and the
// frames after it come out as they would alone.
class RawVideoFrameCap : public testing::TestWithParam<ParserCase> {};

TEST_P(RawVideoFrameCap, DropsAFrameThatOutgrowsTheCap) {
  constexpr uint32_t kCap = uint32_t{32} << 20;
  const std::vector<uint8_t> sample = ReadSample(GetParam().sample);
  ASSERT_FALSE(sample.empty());
  CLengthSink alone;
  {
    std::unique_ptr<IStreamAnalzyer> parser = GetParam().make();
    CLogicData input;
    ParseBlock(parser.get(), &input, sample, &alone);
  }
  ASSERT_FALSE(alone.lengths.empty());

  std::unique_ptr<IStreamAnalzyer> parser = GetParam().make();
  CLogicData input;
  CLengthSink sink;
  ParseBlock(parser.get(), &input, sample, &sink);
  // 33 MiB without a start code, fed 1 MiB at a time.
  const std::vector<uint8_t> junk(1 << 20, 0xA5);
  uint32_t most = 0;
  for (int i = 0; i < 33; ++i) most = std::max(most, ParseBlock(parser.get(), &input, junk, &sink));
  EXPECT_LE(most, kCap);
  ParseBlock(parser.get(), &input, sample, &sink);
  for (uint32_t length : sink.lengths) EXPECT_LE(length, kCap);
  // The frame open when the junk began is the one dropped; the next input
  // then begins afresh at its first start code.
  std::vector<uint32_t> twice = alone.lengths;
  twice.insert(twice.end(), alone.lengths.begin(), alone.lengths.end());
  EXPECT_EQ(sink.lengths, twice);
}

// Start codes inside the two header bytes of the unit before, which a scan
// that steps over each header does not meet: before every start code of the
// stream, in turn, a unit with header 4E 00 (an SEI), 00 00 or 00 00 00.
std::vector<uint8_t> WithCodesInHeaders(const std::vector<uint8_t>& stream) {
  const std::vector<uint8_t> snippets[] = {{0, 0, 1, 0x4E}, {0, 0, 1}, {0, 0, 1, 0}};
  std::vector<uint8_t> out;
  size_t next = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i + 2 < stream.size() && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      const std::vector<uint8_t>& snippet = snippets[next++ % std::size(snippets)];
      out.insert(out.end(), snippet.begin(), snippet.end());
    }
    out.push_back(stream[i]);
  }
  return out;
}

// The raw H.265 parser reads each frame's headers at the start codes its own
// scan met: every field they give is what a search of the frame's bytes
// gives, on the samples, on damage, where start codes hide in headers and
// in a frame of very many units.
TEST(RawH265Stream, FramesReadAsASearchOfTheirBytesReadsThem) {
  std::vector<std::vector<uint8_t>> streams;
  for (const char* name : {"10bit_426x240", "fields_320x120", "mincu16_1920x1080", "opengop_320x240",
                           "slices_320x240", "still_64x64", "temporal_320x240"}) {
    streams.push_back(ReadSample(std::string("h265/") + name + ".h265"));
    ASSERT_FALSE(streams.back().empty());
  }
  for (const std::vector<uint8_t>& damaged : Damaged(streams[5])) streams.push_back(damaged);
  streams.push_back(WithCodesInHeaders(streams[4]));
  // A first frame of more units than the parser notes: SEIs ahead of it.
  std::vector<uint8_t> manyUnits;
  for (int i = 0; i < 1500; ++i) manyUnits.insert(manyUnits.end(), {0, 0, 1, 0x4E, 0x01, 0x80});
  manyUnits.insert(manyUnits.end(), streams[5].begin(), streams[5].end());
  streams.push_back(manyUnits);
  for (size_t s = 0; s < streams.size(); ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    const FeedResult fed = FeedStream(Make<CRawH265Stream>, streams[s], 0, true);
    CH265ESParser searching;
    CFrameHelper helper;
    for (size_t i = 0; i < fed.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      std::vector<uint8_t> bytes = fed.frames[i].data;
      FrameInfo expected{};
      expected.frametype = FRAME_TYPE_VIDEO;
      searching.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &expected);
      helper.FillVideoInfo(&expected);
      const FrameInfo& got = fed.frames[i].info;
      EXPECT_EQ(+got.framesubtype, +expected.framesubtype);
      EXPECT_EQ(+got.width, +expected.width);
      EXPECT_EQ(+got.height, +expected.height);
      EXPECT_EQ(+got.rate, +expected.rate);
      EXPECT_EQ(+got.picturestructure, +expected.picturestructure);
      EXPECT_EQ(+got.bitdepth, +expected.bitdepth);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parsers, RawStreamDamage, testing::ValuesIn(kParsers),
                         [](const testing::TestParamInfo<ParserCase>& info) { return std::string(info.param.name); });
// WAV frames have a fixed size; it is the last of the parsers.
INSTANTIATE_TEST_SUITE_P(Parsers, RawVideoFrameCap, testing::ValuesIn(kParsers, kParsers + std::size(kParsers) - 1),
                         [](const testing::TestParamInfo<ParserCase>& info) { return std::string(info.param.name); });

}  // namespace
