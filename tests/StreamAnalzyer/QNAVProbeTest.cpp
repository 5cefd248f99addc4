// Picture sizes of key frames without a size tag, learned from the
// elementary-stream parsers over payloads that ffmpeg made.
#include <gtest/gtest.h>

#include "QNAVHarness.h"

namespace ZolmarTest::QNAV {
namespace {

struct ProbeCase {
  const char* name;
  const char* sample;
  uint8_t codec;  // the video codec code of tag 0x81
  uint32_t width, height, codedWidth, codedHeight, bitDepth;
};

class QNAVProbe : public testing::TestWithParam<ProbeCase> {};

// The codec tag names the codec and the rate but no size, so a width in the record can only have
// come from the payload. The frame keeps its default sequence, which a caller joining several
// frames must set.
Frame KeyWith(const ProbeCase& c, uint8_t type, uint8_t sub) {
  Frame f;
  f.type = type;
  f.subtype = sub;
  f.Tag(Tag::Codec81(c.codec, 25));
  f.payload = ReadSample(c.sample);
  return f;
}

// The dependent frame at the end has no tags and 64 zero bytes as payload, so its size can only be
// inherited from a key frame before it. Sequences run 0 to 4 without a gap, since a gap would add
// a notice to the five frames expected.
TEST_P(QNAVProbe, KeyFramesLearnTheirSizeAndPassItOn) {
  const ProbeCase& c = GetParam();
  Frame p;
  p.type = kVideoP;
  p.seq = 4;
  p.payload = Bytes(64, 0);
  std::vector<Bytes> frames;
  const std::pair<uint8_t, uint8_t> keys[] = {{kVideoI, 0}, {kVideoI, 1}, {kVideoI, 2}, {kVideoKeyLike, 0}};
  uint32_t seq = 0;
  for (const auto& [type, sub] : keys) {
    Frame f = KeyWith(c, type, sub);
    f.seq = seq++;
    frames.push_back(f.Build());
  }
  frames.push_back(p.Build());
  const std::vector<Seen> seen = FeedAll(Concat(frames));
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& s : seen) {
    EXPECT_EQ(Val(s.info.width), c.width) << s.info.frameseq;
    EXPECT_EQ(Val(s.info.height), c.height) << s.info.frameseq;
    EXPECT_EQ(Val(s.info.codedwidth), c.codedWidth) << s.info.frameseq;
    EXPECT_EQ(Val(s.info.codedheight), c.codedHeight) << s.info.frameseq;
    EXPECT_EQ(Val(s.info.bitdepth), c.bitDepth) << s.info.frameseq;
  }
}

// Each frame is fed as a stream of its own, so no earlier key frame can lend it a size.
TEST_P(QNAVProbe, IsNotMadeForDependentSlicedOrEncryptedFrames) {
  const ProbeCase& c = GetParam();
  Frame p = KeyWith(c, kVideoP, 0);
  Frame sliced = KeyWith(c, kVideoI, 0);
  // The 320x240 stated here belongs to the extension record, so the frame record's width still has
  // to be 0.
  sliced.Tag(Tag::Slice99(1, 1, 320, 240));
  Frame encrypted = KeyWith(c, kVideoI, 0);
  encrypted.Tag(Tag::Span95(0, 0, 0));
  for (const Frame& f : {p, sliced, encrypted}) {
    const std::vector<Seen> seen = FeedAll(f.Build());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Val(seen[0].info.width), 0u);
    EXPECT_EQ(Val(seen[0].info.codedwidth), 0u);
  }
}

// Sizes: the ffprobe reference beside each sample (H.264 codes whole
// macroblocks, so its coded height is 208).
INSTANTIATE_TEST_SUITE_P(
    Samples, QNAVProbe,
    testing::Values(ProbeCase{"h264", "qnav/h264_352x198.h264", 8, 352, 198, 352, 208, 0},
                    ProbeCase{"h264_label2", "qnav/h264_352x198.h264", 2, 352, 198, 352, 208, 0},
                    ProbeCase{"h265", "qnav/h265_200x116_10bit.h265", 12, 200, 116, 208, 128, 10},
                    ProbeCase{"mpeg4", "qnav/mpeg4_176x144.m4v", 1, 176, 144, 176, 144, 0},
                    ProbeCase{"jpeg", "qnav/jpeg_64x48.jpg", 5, 64, 48, 64, 48, 0}),
    [](const testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ZolmarTest::QNAV
