// The raw video parsers over the committed elementary-stream samples,
// checked against ffprobe's frame lists, fed whole and in every chunking.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ESParse/EsSamples.h"
#include "FrameInfo.h"
#include "StreamAnalzyer/RawStream/RawH263Stream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "fixtures/StreamFeeder.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// One signature for all parsers lets the sample tables hold them side by side as ParserMaker
// values.
template <class Parser>
std::unique_ptr<IStreamAnalzyer> Make() {
  return std::make_unique<Parser>();
}

// "pos,width,height,pict_type,..." lines in decode order.
std::vector<RefFrame> ReadCsvFrames(const std::string& name) {
  // A file that cannot be opened gives an empty list, which then shows up as a wrong frame count
  // in the test.
  std::ifstream in(DataPath(name));
  std::vector<RefFrame> frames;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string pos, width, height, pict;
    std::getline(fields, pos, ',');
    std::getline(fields, width, ',');
    std::getline(fields, height, ',');
    std::getline(fields, pict, ',');
    // Blank lines and lines with fewer than four fields are dropped here, before std::stoul, which
    // throws on text without a number. Fields after the fourth are ignored.
    if (pict.empty()) continue;
    // The zero fills a RefFrame member that these four columns do not supply and the sample test
    // does not read.
    frames.push_back({static_cast<uint32_t>(std::stoul(pos)), 0, pict[0], static_cast<uint32_t>(std::stoul(width)),
                      static_cast<uint32_t>(std::stoul(height))});
  }
  return frames;
}

// streamType is more than an expected value: it also selects the reference reader, the start code
// correction for H.265 and whether the feeder flushes.
struct SampleCase {
  const char* sample;
  ParserMaker make;
  uint32_t streamType;
  uint32_t encodeType;
  uint32_t rate;         // 0: not checked (the stream's rate is not whole)
  bool firstAtSps;       // nothing before the first SPS belongs to a frame
  bool lastNeedsFlush;   // the parser has no flush: the last frame stays held
};

// Only the last extension is replaced, so h264/ntsc_320x240.h264 leads to
// h264/ntsc_320x240.frames.csv. The test pairs references and frames by index, so both readers
// must list pictures in the order in which the parser reports them.
std::vector<RefFrame> References(const SampleCase& c) {
  const std::string name = c.sample;
  const std::string stem = name.substr(0, name.rfind('.'));
  if (c.streamType == STREAM_TYPE_H264 || c.streamType == STREAM_TYPE_H265) return ReadCsvFrames(stem + ".frames.csv");
  return ReadFramesInStreamOrder(stem + ".frames.txt");
}

class RawStreamSample : public testing::TestWithParam<SampleCase> {};

TEST_P(RawStreamSample, CutsTheFramesOfTheReference) {
  const SampleCase& c = GetParam();
  const std::vector<uint8_t> stream = ReadSample(c.sample);
  ASSERT_FALSE(stream.empty());
  std::vector<RefFrame> refs = References(c);
  // The frame that stays held is never reported, so its reference must go too or the counts would
  // differ by one.
  if (c.lastNeedsFlush) refs.pop_back();
  // H.263 is fed without a flush, in step with lastNeedsFlush in its rows of the table.
  const FeedResult fed = FeedEveryWay(c.make, stream, c.streamType != STREAM_TYPE_H263);
  EXPECT_EQ(fed.fault, "");
  const std::vector<FedFrame>& frames = fed.frames;
  // This has to stop the test on a mismatch, as the loop indexes refs by frame number.
  ASSERT_EQ(frames.size(), refs.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const FrameInfo& f = frames[i].info;
    // With firstAtSps the first frame may start later than the reference says, so its position is
    // not compared. The bounds, content and tiling checks below still cover it.
    if (i > 0 || !c.firstAtSps) {
      // ffprobe places H.265 packets at the three-byte prefix; the zero
      // before it is the first byte of a four-byte start code.
      const uint32_t pos = c.streamType == STREAM_TYPE_H265 && refs[i].pos > 0 && stream[refs[i].pos - 1] == 0
                               ? refs[i].pos - 1
                               : refs[i].pos;
      // For a reference at 1000 with a zero at 999, 999 is expected. The test for pos > 0 keeps
      // the look at the byte before inside the stream.
      EXPECT_EQ(frames[i].position, pos);
    }
    EXPECT_EQ(+f.frametype, FRAME_TYPE_VIDEO);
    EXPECT_EQ(+f.framesubtype, SubTypeOf(refs[i].pictType));
    EXPECT_EQ(+f.width, refs[i].width);
    EXPECT_EQ(+f.height, refs[i].height);
    EXPECT_EQ(+f.streamtype, c.streamType);
    EXPECT_EQ(+f.encodetype, c.encodeType);
    EXPECT_EQ(+f.deinterlace, 2u);
    // Numbering starts at 1, hence i + 1.
    EXPECT_EQ(+f.frameseq, i + 1);
    EXPECT_EQ(+f.valid, PARSE_STATUS_OK);
    if (c.rate != 0) {
      EXPECT_EQ(+f.rate, c.rate);
    }
    EXPECT_FALSE(frames[i].hasExt);
    // Frame and body are the access unit's bytes, and the frames tile the
    // stream from the first one on.
    ASSERT_GE(frames[i].position, 0);
    // std::equal below is given no end for the stream, so the frame must be known to fit before
    // the bytes are compared.
    ASSERT_LE(frames[i].position + static_cast<int64_t>(frames[i].data.size()), static_cast<int64_t>(stream.size()));
    EXPECT_TRUE(std::equal(frames[i].data.begin(), frames[i].data.end(), stream.begin() + frames[i].position));
    // A raw video frame has no container header to strip, so the body is the whole frame at the
    // same position.
    EXPECT_EQ(frames[i].body, frames[i].data);
    EXPECT_EQ(frames[i].bodyPosition, frames[i].position);
    // A frame must end where the next one begins, and the last at the end of the stream, so a gap
    // or an overlap fails.
    const int64_t end = i + 1 < frames.size() ? frames[i + 1].position : static_cast<int64_t>(stream.size());
    // When the last picture stays held, the last reported frame ends before the stream does, so
    // its end is not compared.
    if (!c.lastNeedsFlush || i + 1 < frames.size()) {
      EXPECT_EQ(frames[i].position + static_cast<int64_t>(frames[i].data.size()), end);
    }
  }
}

// The columns after the parser are stream type, encode type, rate, firstAtSps and lastNeedsFlush.
// The stream types must equal the STREAM_TYPE constants, since References and the test branch on
// them. The MPEG-1 samples go through the MPEG-2 parser and are expected to carry its stream type.
const SampleCase kSamples[] = {
    {"h264/base_1920x1080_bframes.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h264/mbaff_352x288.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h264/10bit_320x240.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h264/ntsc_320x240.h264", Make<CRawH264Stream>, 22, 4, 0, true, false},
    {"h264/still_176x144.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h264/yuv422_1920x1080.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h264/yuv444_1920x1080.h264", Make<CRawH264Stream>, 22, 4, 25, true, false},
    {"h265/10bit_426x240.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"h265/fields_320x120.h265", Make<CRawH265Stream>, 23, 12, 50, false, false},
    {"h265/mincu16_1920x1080.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"h265/opengop_320x240.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"h265/slices_320x240.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"h265/still_64x64.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"h265/temporal_320x240.h265", Make<CRawH265Stream>, 23, 12, 25, false, false},
    {"mpeg2/interlaced_720x576.m2v", Make<CRawMPEG2Stream>, 25, 9, 25, false, false},
    {"mpeg2/rate15_176x144.m2v", Make<CRawMPEG2Stream>, 25, 9, 15, false, false},
    {"mpeg2/wide_5120x64.m2v", Make<CRawMPEG2Stream>, 25, 9, 0, false, false},
    {"mpeg2/mpeg1_rate5_176x144.m1v", Make<CRawMPEG2Stream>, 25, 9, 5, false, false},
    {"mpeg2/mpeg1_rate10_176x144.m1v", Make<CRawMPEG2Stream>, 25, 9, 10, false, false},
    {"mpeg2/mpeg1_rate12_176x144.m1v", Make<CRawMPEG2Stream>, 25, 9, 12, false, false},
    {"mpeg4/bframes_352x288.m4v", Make<CRawMPEG4Stream>, 21, 1, 25, false, false},
    {"mpeg4/ntsc_320x240.m4v", Make<CRawMPEG4Stream>, 21, 1, 0, false, false},
    {"mpeg4/xvid_gmc_320x240.m4v", Make<CRawMPEG4Stream>, 21, 1, 25, false, false},
    {"h263/h263_128x96.h263", Make<CRawH263Stream>, 29, 35, 25, false, true},
    {"h263/h263_176x144.h263", Make<CRawH263Stream>, 29, 35, 25, false, true},
    {"h263/h263_352x288.h263", Make<CRawH263Stream>, 29, 35, 25, false, true},
    {"h263/h263_704x576.h263", Make<CRawH263Stream>, 29, 35, 25, false, true},
    {"h263/h263_1408x1152.h263", Make<CRawH263Stream>, 29, 35, 25, false, true},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// h264/ntsc_320x240.h264 becomes h264_ntsc_320x240_h264; keeping folder and extension tells it
// from the MPEG-4 sample of the same stem.
std::string CaseName(const testing::TestParamInfo<SampleCase>& info) {
  std::string name = info.param.sample;
  for (char& ch : name) {
    // Without the cast a negative char would be undefined behaviour in std::isalnum.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, RawStreamSample, testing::ValuesIn(kSamples), CaseName);

// The stream-type judge's samples: one second of 176 x 144 at 25 frames per
// second each.
TEST(RawStreamJudgeSamples, GiveOneFramePerPicture) {
  // These samples are checked without a reference list, by frame count, size, rate and the type of
  // the first picture.
  const struct {
    const char* sample;
    ParserMaker make;
  } cases[] = {
      {"judge/h264.264", Make<CRawH264Stream>},
      {"judge/h265.265", Make<CRawH265Stream>},
      {"judge/mpeg2.m2v", Make<CRawMPEG2Stream>},
      {"judge/mpeg4.m4v", Make<CRawMPEG4Stream>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const FeedResult fed = FeedEveryWay(c.make, ReadSample(c.sample), true);
    EXPECT_EQ(fed.fault, "");
    const std::vector<FedFrame>& frames = fed.frames;
    // One second at 25 frames per second, with the flush releasing the last picture. It must stop
    // the test on a mismatch because frames[0] is read next.
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_EQ(+frames[0].info.framesubtype, FRAME_SUBTYPE_I);
    for (const FedFrame& f : frames) {
      EXPECT_EQ(+f.info.width, 176u);
      EXPECT_EQ(+f.info.height, 144u);
      EXPECT_EQ(+f.info.rate, 25u);
    }
  }
}

}  // namespace
