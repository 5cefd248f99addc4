/*
 * Builds Star containers in memory, feeds them to the parser that CParserCreator makes for
 * STREAM_TYPE_STAR, and compares the reported frames with the entries that went in. A container is
 * a list of blocks, each with a base time and entries of tag, kind, time offset, size and bytes;
 * the builder returns the stream together with the frames it wrote and their offsets, which serve
 * as the expectation. Plain entries must come back as they are, while entries that hold another
 * vendor's frame must come back as that vendor's parser reports them. The last test damages sizes,
 * counts and embedded headers and checks which frames survive. The sample pictures are loaded once
 * and shared by the tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/QNAVBuilder.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;
using ZolmarTest::Star::Block;
using ZolmarTest::Star::Built;
using ZolmarTest::Star::Entry;
using ZolmarTest::Vendor::Picture;
namespace Star = ZolmarTest::Star;

// Goes through the factory, so the tests also cover the mapping from stream type to parser. The
// unique_ptr takes ownership of the raw pointer, and each call makes a new parser with no state
// from an earlier feeding.
const ZolmarTest::ParserMaker kMakeStar = [] {
  return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(STREAM_TYPE_STAR));
};

// Loaded on the first call and kept until the program ends, so references into the vector stay
// valid across tests.
const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264");
  return pictures;
}

// Copies the range without a bounds check: at + length must not pass the end of bytes.
FeedBytes Slice(const FeedBytes& bytes, size_t at, size_t length) {
  return FeedBytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
}

// H.264 pictures under the tags a recorder writes (in any case), G.711
// audio between them and an entry of size 0 that stands for no frame.
Built PlainContainer() {
  const std::vector<FeedBytes> audio = ZolmarTest::Hik::G711Frames();
  const char* tags[] = {"H264", "X264", "h264", "x264"};
  std::vector<Block> blocks;
  // Block 0 starts at time 1000000, block 1 at 1001000. Adding b to the tag index gives each
  // picture another tag in the second block: picture 0 is H264 first, then X264.
  for (uint32_t b = 0; b < 2; ++b) {
    Block block;
    block.baseTime = 1000000 + b * 1000;
    for (size_t i = 0; i < Pictures().size(); ++i) {
      block.entries.push_back(Star::VideoEntry(Pictures()[i], tags[(i + b) % 4], static_cast<uint32_t>(i) * 40,
                                           Pictures()[i].bytes));
      Entry sound;
      sound.tag = "G711";
      sound.kind = Star::kAudio;
      // Each sound lies midway between two pictures: picture 2 is at 80, its sound at 100.
      sound.timeOffset = static_cast<uint32_t>(i) * 40 + 20;
      sound.bytes = audio[i % audio.size()];
      block.entries.push_back(sound);
    }
    // Goes in second, between the first picture and its sound. It must neither be reported nor
    // counted for the rate: with five pictures, a sixth video entry would turn 4 * 1000 / 160 = 25
    // into 5 * 1000 / 160 = 31.
    block.entries.insert(block.entries.begin() + 1, Entry{"H264", Star::kKey, 0, 0, 0, {}, 0});
    blocks.push_back(block);
  }
  return Star::Container(blocks);
}

TEST(StarStream, EveryFrameOfTheBlocksAsPutInEveryChunking) {
  const Built built = PlainContainer();
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(kMakeStar, built.stream);
  ASSERT_EQ(fed.fault, "");
  // Must be an ASSERT, since the loop indexes built.frames by the position in fed.frames.
  ASSERT_EQ(fed.frames.size(), built.frames.size());
  // Five video entries 40 ms apart in each block.
  const uint32_t rate = (static_cast<uint32_t>(Pictures().size()) - 1) * 1000 /
                        (static_cast<uint32_t>(Pictures().size() - 1) * 40);
  // Runs on across blocks and skips audio: with five pictures a block, the first picture of the
  // second block is number 6.
  uint32_t video = 0;
  for (size_t i = 0; i < fed.frames.size(); ++i) {
    const FedFrame& f = fed.frames[i];
    const Star::Written& w = built.frames[i];
    SCOPED_TRACE(i);
    // A plain entry has no inner header, so data and body are the same bytes.
    EXPECT_EQ(f.data, w.entry.bytes);
    EXPECT_EQ(f.body, w.entry.bytes);
    EXPECT_EQ(f.position, static_cast<int64_t>(w.offset));
    EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_STAR);
    if (w.entry.kind == Star::kAudio) {
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_AUDIO);
      continue;
    }
    EXPECT_EQ(+f.info.frametype, FRAME_TYPE_VIDEO);
    // An entry tells only key or not, so every other video entry is expected as P, whatever its
    // picture is.
    EXPECT_EQ(+f.info.framesubtype, w.entry.kind == Star::kKey ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P);
    EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_H264);
    EXPECT_EQ(+f.info.width, w.entry.width);
    EXPECT_EQ(+f.info.height, w.entry.height);
    EXPECT_EQ(+f.info.rate, rate);
    // Offsets count from the base time of their own block: picture 2 of the second block is at
    // 1001000 + 80 = 1001080.
    EXPECT_EQ(+f.info.timestamp, w.baseTime + w.entry.timeOffset);
    EXPECT_EQ(+f.info.frameseq, ++video);
    EXPECT_EQ(+f.info.deinterlace, 2u);
  }
  // Pins the number itself, as the formula above would follow a change of its own terms. It needs
  // at least two pictures, or its divisor is 0.
  EXPECT_EQ(rate, 25u);
}

// The codec tags and the frame rate of a block, by what its entries say.
TEST(StarStream, TagsKindsAndRateOfABlock) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    uint32_t encodetype;  // of the first frame
    uint32_t frametype;
    uint32_t rate;  // of every video frame
  };
  // These bytes are no coded picture, so the expected values have to come from tag, kind and
  // offset alone.
  const FeedBytes some(64, 0x42);
  auto video = [&some](const char* tag, uint16_t kind, uint32_t offset) {
    return Entry{tag, kind, offset, 352, 288, some, {}};
  };
  // The rate is the steps between video entries over the time from first to last: 0/40/80 gives 2
  // * 1000 / 80 = 25. Offsets 100 and 200 give 10, where counting the audio entry between them
  // would give 20. Without a positive span the rate is 0. Kinds 10 and 11 are video like 2 and 3,
  // and an unknown tag loses only the codec, not the frame or its rate.
  const Case cases[] = {
      {"three video 0/40/80", {video("H264", 3, 0), video("H264", 2, 40), video("H264", 2, 80)}, 4, 1, 25},
      {"audio between does not count",
       {video("H264", 11, 100), Entry{"G711", 1, 5000, 0, 0, some, {}}, video("H264", 10, 200)}, 4, 1, 10},
      {"MPEG-4 tag SVM4", {video("SVM4", 3, 0), video("SVM4", 2, 50)}, 1, 1, 20},
      {"MPEG-4 tag m4s2", {video("m4s2", 3, 0), video("m4s2", 2, 50)}, 1, 1, 20},
      {"one video frame: no rate yet", {video("H264", 3, 0)}, 4, 1, 0},
      {"same offsets: no rate", {video("H264", 3, 40), video("H264", 2, 40)}, 4, 1, 0},
      {"offsets going back: no rate", {video("H264", 3, 80), video("H264", 2, 40)}, 4, 1, 0},
      {"unknown tag", {video("ABCD", 3, 0), video("ABCD", 2, 40)}, 0, 1, 25},
      {"kind 7 is audio", {Entry{"H264", 7, 0, 352, 288, some, {}}}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = Star::Container({Block{0, c.entries, {}}});
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(kMakeStar, built.stream, 0);
    ASSERT_EQ(fed.frames.size(), c.entries.size());
    EXPECT_EQ(+fed.frames[0].info.encodetype, c.encodetype);
    EXPECT_EQ(+fed.frames[0].info.frametype, c.frametype);
    for (const FedFrame& f : fed.frames) {
      // Audio frames are passed over, so the rate in the "kind 7" row is not compared.
      if (f.info.frametype == FRAME_TYPE_VIDEO) {
        EXPECT_EQ(+f.info.rate, c.rate);
      }
    }
  }
}

// Frames of embedded formats go to their own parser; each arrives with the
// Star frame's bytes as its data and the body that parser finds.
// Whose frame kind a frame reports: the Star entry's (key or not), the
// embedded frame's own, or that of the parser the frame went through.
enum class Subtype { Entry, Picture, Parser };

// make returns the bytes to put in the entry and writes the expected body through its last
// argument.
struct Embedded {
  const char* name;
  const char* tag;
  // The frame for the picture, and the body it must be reported with.
  std::function<FeedBytes(const Picture&, size_t index, FeedBytes* body)> make;
  uint32_t streamtype;
  uint32_t encodetype;
  Subtype subtype;
};

// Both Hik layouts go in under the tag HKH4, so the parser has to tell them apart by the bytes of
// the frame, not by the tag.
std::vector<Embedded> EmbeddedCases() {
  return {
      {"maker's frame", "QNH4",
       [](const Picture& p, size_t, FeedBytes* body) {
         ZolmarTest::QNAV::Frame f;
         f.type = p.subtype == 0 ? ZolmarTest::QNAV::kVideoI : ZolmarTest::QNAV::kVideoP;
         f.payload = p.bytes;
         *body = p.bytes;
         return f.Build();
       },
       STREAM_TYPE_QNAV, 0, Subtype::Entry},
      {"Hik private frame", "HKH4",
       [](const Picture& p, size_t, FeedBytes* body) {
         // The packet begins 48 bytes into the frame, and those leading bytes belong to the data
         // but not to the body.
         const FeedBytes frame = Star::HikPrivateFrame(p);
         *body = Slice(frame, 48, frame.size() - 48);  // the packet, header included
         return frame;
       },
       STREAM_TYPE_HIKPRIV, ENCODE_TYPE_H264_HIK, Subtype::Picture},
      {"Hik program-stream frame", "HKH4",
       [](const Picture& p, size_t, FeedBytes* body) {
         *body = p.bytes;
         return Star::HikPsFrame(p);
       },
       STREAM_TYPE_HIKPS, ENCODE_TYPE_H264, Subtype::Parser},
      {"vendor unit layout", "SVH4",
       [](const Picture& p, size_t, FeedBytes* body) { return Star::UnitLayoutFrame(p, body); }, STREAM_TYPE_LIYUAN,
       ENCODE_TYPE_H264, Subtype::Entry},
  };
}

TEST(StarStream, EmbeddedFramesReachTheirParserInEveryChunking) {
  for (const Embedded& c : EmbeddedCases()) {
    SCOPED_TRACE(c.name);
    Block block;
    std::vector<FeedBytes> bodies;
    for (size_t i = 0; i < Pictures().size(); ++i) {
      FeedBytes body;
      FeedBytes frame = c.make(Pictures()[i], i, &body);
      // Has to follow the call of make, which fills body.
      bodies.push_back(body);
      block.entries.push_back(Star::VideoEntry(Pictures()[i], c.tag, static_cast<uint32_t>(i) * 40, std::move(frame)));
    }
    const Built built = Star::Container({block});
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(kMakeStar, built.stream);
    ASSERT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), built.frames.size());
    for (size_t i = 0; i < fed.frames.size(); ++i) {
      const FedFrame& f = fed.frames[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(f.data, built.frames[i].entry.bytes);
      EXPECT_EQ(f.body, bodies[i]);
      EXPECT_EQ(+f.info.streamtype, c.streamtype);
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_VIDEO);
      EXPECT_EQ(+f.info.encodetype, c.encodetype);
      // How strict the check is depends on the source of the kind. For a picture of subtype 2,
      // Picture expects 2, Entry expects 1 because the entry knows only key or not, and Parser
      // accepts any value but 0.
      const uint32_t picture = Pictures()[i].subtype;
      if (c.subtype == Subtype::Parser) {
        EXPECT_EQ(f.info.framesubtype == 0, picture == 0);
      } else {
        EXPECT_EQ(+f.info.framesubtype, c.subtype == Subtype::Picture ? picture : picture == 0 ? 0u : 1u);
      }
      EXPECT_EQ(+f.info.width, Pictures()[i].width);
      EXPECT_EQ(+f.info.height, Pictures()[i].height);
    }
  }
}

// Gives the judge all bytes in one piece. If the input refuses them, 0xDEAD comes back without the
// judge being asked.
uint32_t JudgeWhole(const FeedBytes& bytes) {
  CParserCreator judge;
  CLogicData data;
  if (data.InputData(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return 0xDEAD;
  return judge.JudgeStreamType(&data);
}

TEST(StarStream, TheJudgeNamesAContainerOfTwoBlocks) {
  Block block;
  block.entries.push_back(Star::VideoEntry(Pictures()[0], "H264", 0, Pictures()[0].bytes));
  EXPECT_EQ(JudgeWhole(Star::Container({block, block}).stream), STREAM_TYPE_STAR);
}

// Damage never reads past the data, never holds the input for ever, and
// leaves the good frames around it as they are, in every chunking.
TEST(StarStream, DamageIsSteppedOverInEveryChunking) {
  const FeedBytes some(100, 0x42);
  const Entry good{"H264", 3, 0, 352, 288, some, {}};
  Picture big = Pictures()[0];
  FeedBytes hik = Star::HikPrivateFrame(big);
  // The packet announces more payload than the frame holds.
  FeedBytes hikLong = hik;
  // Bytes 16 and 17 of the packet, which starts at 48 as in EmbeddedCases, hold the length that is
  // raised here.
  hikLong[48 + 16] = 0xFF;
  hikLong[48 + 17] = 0xFF;
  ZolmarTest::QNAV::Frame q;
  q.payload = some;
  q.extLength = 200;  // an extension area longer than the frame
  FeedBytes unitsWild = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0x65, 0x88, 1, 2, 3};
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    FeedBytes tail;
    std::vector<size_t> frameLengths;  // of the frames reported
  };
  // Only the stated size changes, the bytes written stay 100. Added to a position in 32 bits such
  // a size wraps: 100 + 0xFFFFFFF0 gives 84, which would pass for a place inside the data.
  Entry huge = good;
  huge.size = 0xFFFFFFF0u;
  Entry longer = good;
  longer.size = 0x100000;  // more than the stream holds
  // The impossible size costs its whole block, even the good entry behind it, and only the next
  // block's frame arrives. A size of 1 MiB in the last entry costs just that entry. A damaged
  // embedded frame is still reported at full length, except the cut program stream, which yields
  // nothing. The 5000 bytes of 0x46 are all 'F', the first letter of the "FGGF" used as a cut
  // block.
  const Case cases[] = {
      {"a frame of 4 GiB spoils its block", {Block{0, {huge, good}, {}}, Block{0, {good}, {}}}, {}, {100}},
      {"frames missing at the end", {Block{0, {good, longer}, {}}}, {}, {100}},
      {"more entries than written", {Block{0, {good}, 40}}, {}, {}},
      {"a block cut short", {Block{0, {good}, {}}}, {'F', 'G', 'G', 'F', 1, 2, 3}, {100}},
      {"Hik packet longer than its frame",
       {Block{0, {Entry{"HKH4", 3, 0, 0, 0, hikLong, {}}, good}, {}}},
       {},
       {hikLong.size(), 100}},
      {"maker's extension past its frame",
       {Block{0, {Entry{"QNH4", 3, 0, 0, 0, q.Build(), {}}, good}, {}}},
       {},
       {q.Build().size(), 100}},
      {"unit lengths past the frame",
       {Block{0, {Entry{"SVH4", 3, 0, 0, 0, unitsWild, {}}, good}, {}}},
       {},
       {unitsWild.size(), 100}},
      {"a program stream cut short",
       {Block{0, {Entry{"HKH4", 3, 0, 0, 0, Slice(Star::HikPsFrame(big), 0, 60), {}}, good}, {}}},
       {},
       {100}},
      {"no block at all", {}, FeedBytes(5000, 0x46), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Star::Container(c.blocks);
    // The tail goes in behind the finished container, so the blocks before it stay intact.
    built.stream.insert(built.stream.end(), c.tail.begin(), c.tail.end());
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(kMakeStar, built.stream, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), c.frameLengths.size());
    // Compares lengths only: 100 stands for the good entry, and the damaged frames have other
    // sizes.
    for (size_t i = 0; i < fed.frames.size(); ++i) EXPECT_EQ(fed.frames[i].data.size(), c.frameLengths[i]) << i;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
