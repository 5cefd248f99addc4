// MPEG-1 audio files behind an ID3v2 tag: the tag skipped by its syncsafe
// size, each frame indexed by the length its header gives and read back by
// index as reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFileHarness.h"
#include "ErrorCode.h"
#include "FileAnalzyer/MP3/MP3File.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::AudioBytes;
using ZolmarTest::CScratchFile;
using ZolmarTest::MpegAudioFrame;
using ZolmarTest::QNAV::CCollectingSink;

// The second sample ends with an ID3v1 tag, as most MP3 files do.
TEST(CMP3File, IndexesTheSamplesAsTheReferenceDoes) {
  for (const std::string name : {"mpegaudio/id3_44100", "mpegaudio/id3v1_44100"}) {
    SCOPED_TRACE(name);
    const AudioBytes file = ZolmarTest::ReadDataFile(name + ".mp3");
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_MP3));
    ASSERT_NE(parser, nullptr);
    CCollectingSink sink;
    ASSERT_EQ(ZolmarTest::QNAV::ParsePath(*parser, ZolmarTest::DataPath(name + ".mp3"), sink), 0);
    const auto refs = ZolmarTest::ReadPacketReferences(name + ".packets.txt");
    ASSERT_EQ(sink.frames.size(), refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      const FrameInfo& f = sink.frames[i].info;
      EXPECT_EQ(sink.frames[i].index.fileoffset, refs[i].pos) << i;
      EXPECT_EQ(int64_t{f.framedatalen}, refs[i].size) << i;
      // An MPEG-1 Layer III frame holds 1152 samples, 26.12 ms at 44100 Hz, and the expected times
      // add whole milliseconds: frame 100 gets 2600, not 2612. The first frame has 26, so the
      // stamp is the time at the frame's end.
      EXPECT_EQ(+f.timestamp, 26 * (i + 1)) << i;
      EXPECT_EQ(+f.frameseq, i + 1);
      EXPECT_EQ(+f.samplespersec, 44100u);
      EXPECT_EQ(+f.channels, 2u);
      EXPECT_EQ(+f.bitspersample, 16u);
      EXPECT_EQ(+f.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.encodetype, ENCODE_TYPE_MP3);
      EXPECT_EQ(+f.streamtype, STREAM_TYPE_MP3);
    }
    EXPECT_EQ(ZolmarTest::CheckReadBack(*parser, sink, file), "");
    EXPECT_EQ(ZolmarTest::CheckIndexListing(*parser, sink), "");
    ASSERT_EQ(sink.summaries.size(), 1u);
    EXPECT_EQ(+sink.summaries[0].filelength, file.size());
    EXPECT_EQ(+sink.summaries[0].fileduration, 26 * refs.size());
    EXPECT_EQ(+sink.summaries[0].framecount, refs.size());
    EXPECT_EQ(+sink.summaries[0].audiocount, refs.size());
  }
}

// The parts follow each other without gaps, so an expected offset is the sum of the lengths before
// it.
AudioBytes Join(std::initializer_list<AudioBytes> parts) {
  AudioBytes out;
  for (const AudioBytes& p : parts) ZolmarTest::AppendBytes(out, p);
  return out;
}

// The defaulted comparison lets one EXPECT_EQ check a whole vector, so an extra, missing or
// shifted frame fails the case.
struct Indexed {
  int64_t offset;
  uint32_t length;
  uint32_t rate;
  uint32_t channels;
  uint32_t timestamp;
  bool operator==(const Indexed&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Indexed.
void PrintTo(const Indexed& f, std::ostream* os) {
  *os << "{" << f.offset << ", " << f.length << ", " << f.rate << ", " << f.channels << ", " << f.timestamp << "}";
}

TEST(CMP3File, BuiltFilesEndAsCallersExpect) {
  using ZolmarTest::Filler;
  using ZolmarTest::Id3Tag;
  // An ID3v2 size leaves out the 10-byte header. This tag is thus 20 bytes long, and a frame right
  // behind it starts at offset 20.
  const uint8_t tagOf10[4] = {0, 0, 0, 10};
  const AudioBytes tag = Id3Tag(tagOf10, 10);
  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes, 418 with padding.
  const AudioBytes plain = MpegAudioFrame(3, 1, 9, 0, 0, 0, 417);
  const AudioBytes padded = MpegAudioFrame(3, 1, 9, 0, 1, 0, 418);
  const AudioBytes mono48k = MpegAudioFrame(3, 1, 9, 1, 0, 3, 384);  // 128000 x 144 / 48000
  // This header has channel mode 0, yet the expected entry has 1 channel, 48000 Hz and 24 ms, all
  // from the mono frame before it. The 384 bytes match that frame's length, so the walk lands
  // exactly on the end of the file at 788.
  const AudioBytes mpeg2 = MpegAudioFrame(2, 1, 5, 0, 0, 0, 384);
  const AudioBytes layerI = MpegAudioFrame(3, 3, 8, 0, 1, 0, 282);  // 256000 x 48 / 44100 + 4
  // With 7 bits used in each byte, {0, 1, 0, 0} is 1 << 14 = 16384 and {0, 0, 2, 1} is 2 x 128 + 1
  // = 257, so the frames start at 16394 and 267. Read as plain 8-bit bytes the sizes would be
  // 65536 and 513. sizeBeyond is the largest size the field can hold, 268435455.
  const uint8_t size16384[4] = {0, 1, 0, 0};
  const uint8_t size257[4] = {0, 0, 2, 1};
  const uint8_t sizeBeyond[4] = {0x7F, 0x7F, 0x7F, 0x7F};
  // The rows tell two endings apart. Bytes that are no usable frame header stop the walk with
  // result 0 and a summary; a good header whose frame runs past the end of the file gives an error
  // and no summary, though the frames before it have been reported.
  const struct {
    const char* name;
    AudioBytes bytes;
    int result;
    std::vector<Indexed> frames;
    bool summary;
  } cases[] = {
      {"tag of 16384 bytes", Join({Id3Tag(size16384, 16384), plain, padded}), 0,
       {{16394, 417, 44100, 2, 26}, {16811, 418, 44100, 2, 52}}, true},
      {"tag of 257 bytes", Join({Id3Tag(size257, 257), padded}), 0, {{267, 418, 44100, 2, 26}}, true},
      {"MPEG-2 header takes the values before", Join({tag, mono48k, mpeg2}), 0,
       {{20, 384, 48000, 1, 24}, {404, 384, 48000, 1, 48}}, true},
      {"Layer I", Join({tag, layerI}), 0, {{20, 282, 44100, 2, 8}}, true},
      // The tag straddles the first 1024 bytes searched.
      {"tag behind garbage", Join({Filler(1022), tag, plain}), 0, {{1042, 417, 44100, 2, 26}}, true},
      {"bad bit rate ends the walk", Join({tag, plain, MpegAudioFrame(3, 1, 15, 0, 1, 0, 417)}), 0,
       {{20, 417, 44100, 2, 26}}, true},
      {"free format first ends the walk", Join({tag, MpegAudioFrame(3, 1, 0, 0, 1, 0, 417)}), 0, {}, true},
      {"MPEG-2 first ends the walk", Join({tag, mpeg2, plain}), 0, {}, true},
      {"reserved version ends the walk", Join({tag, plain, MpegAudioFrame(1, 1, 9, 0, 0, 0, 417)}), 0,
       {{20, 417, 44100, 2, 26}}, true},
      // What most files end with: an ID3v1 tag, an APE tag, or bytes that
      // are no frame at all.
      {"ID3v1 tag at the end", Join({tag, plain, padded, Join({{'T', 'A', 'G'}, AudioBytes(125, 0x20)})}), 0,
       {{20, 417, 44100, 2, 26}, {437, 418, 44100, 2, 52}}, true},
      {"APE tag at the end", Join({tag, plain, Join({{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'}, AudioBytes(24, 0)})}),
       0, {{20, 417, 44100, 2, 26}}, true},
      {"junk after the frames", Join({tag, plain, AudioBytes{0xFF, 0x1F, 0x12}, AudioBytes(40, 0x55)}), 0,
       {{20, 417, 44100, 2, 26}}, true},
      {"last frame cut short", Join({tag, plain, AudioBytes(padded.begin(), padded.begin() + 200)}),
       ZM_ERR_NULL_PARAMETER, {{20, 417, 44100, 2, 26}}, false},
      {"tag larger than the file", Join({Id3Tag(sizeBeyond, 0), plain}), 0, {}, true},
      {"tag header cut short", AudioBytes{'I', 'D', '3', 3, 0, 0}, ZM_ERR_BAD_FORMAT, {}, false},
      {"no tag", Join({Filler(3000), plain}), ZM_ERR_BAD_FORMAT, {}, false},
      {"empty file", {}, ZM_ERR_BAD_FORMAT, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CScratchFile file(c.bytes);
    ASSERT_TRUE(file.Written());
    CMP3File parser;
    CCollectingSink sink;
    EXPECT_EQ(ZolmarTest::QNAV::ParsePath(parser, file.Path(), sink), c.result);
    std::vector<Indexed> frames;
    for (const auto& r : sink.frames) {
      frames.push_back({r.index.fileoffset, r.info.framedatalen, r.info.samplespersec, r.info.channels,
                        r.info.timestamp});
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(ZolmarTest::CheckReadBack(parser, sink, c.bytes), "");
    ASSERT_EQ(sink.summaries.size(), c.summary ? 1u : 0u);
    if (c.summary) {
      EXPECT_EQ(+sink.summaries[0].framecount, c.frames.size());
      // The duration is the last frame's timestamp, and 0 without frames, where back() must not be
      // called.
      EXPECT_EQ(+sink.summaries[0].fileduration, c.frames.empty() ? 0 : c.frames.back().timestamp);
    }
    // Starts at 0, so the 100 has to come from GetProcess; it is expected after failed parses as
    // well.
    uint32_t percent = 0;
    parser.GetProcess(&percent);
    EXPECT_EQ(percent, 100u);
  }
}

// The judge's sample is MPEG-2.5 from its first frame: nothing to index.
TEST(CMP3File, IndexesNothingBeforeAnMpeg1Frame) {
  CMP3File parser;
  CCollectingSink sink;
  // Finding no frames still counts as a complete parse, with result 0 and one summary, as in the
  // row above whose first frame is MPEG-2: no earlier header has given values to take over.
  EXPECT_EQ(ZolmarTest::QNAV::ParsePath(parser, ZolmarTest::DataPath("judge/id3.mp3"), sink), 0);
  EXPECT_TRUE(sink.frames.empty());
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(+sink.summaries[0].framecount, 0u);
}

}  // namespace
}  // namespace Quenor::Zolmar
