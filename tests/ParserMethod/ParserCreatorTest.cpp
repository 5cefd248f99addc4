/*
 * Feeds samples and handmade byte sequences to CParserCreator and checks which stream type it
 * names, with 0 meaning none so far. Small builders make the inputs, and Judge and JudgeCut push
 * them in pieces through a CLogicData, asking the judge after each piece until it answers. The
 * central demand is that the answer depends on the bytes and not on how they were cut. Further
 * tests check that repeated hits are counted once and within a limited span, that huge lengths do
 * no harm and that the held data stays bounded.
 */
#include "ParserMethod/ParserCreator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "LogicData.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadSample(const std::string& name) {
  std::ifstream in(ZolmarTest::DataPath("judge/" + name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Feeds the bytes block by block, as the stream analyzer does with its judge
// input, until the judge names a type.
uint32_t Judge(const Bytes& bytes, size_t block) {
  // Judge and data live through the whole loop, because bytes held from one call are needed to
  // recognise a magic that is split between two blocks.
  CParserCreator judge;
  CLogicData data;
  for (size_t at = 0; at < bytes.size(); at += block) {
    size_t n = std::min(block, bytes.size() - at);
    // Marks refused input with a value that no case expects, so it is not mistaken for a type or
    // for 0.
    if (data.InputData(bytes.data() + at, static_cast<uint32_t>(n)) != 0) return 0xDEAD;
    uint32_t type = judge.JudgeStreamType(&data);
    if (type != 0) return type;
  }
  return 0;
}

// The same, cut as the shared feeder cuts streams (whole, fixed sizes or
// random sizes from a fixed seed).
uint32_t JudgeCut(const Bytes& bytes, size_t chunking) {
  if (chunking == 0) return Judge(bytes, bytes.size());
  if (chunking != ZolmarTest::kRandomChunks) return Judge(bytes, chunking);
  // The fixed seed gives the same cuts in each run, so a failure can be repeated. Pieces are 1 to
  // 3000 bytes long, the last one shorter if less is left.
  std::mt19937 random(20261226);
  CParserCreator judge;
  CLogicData data;
  for (size_t at = 0; at < bytes.size();) {
    size_t n = std::min<size_t>(1 + random() % 3000, bytes.size() - at);
    if (data.InputData(bytes.data() + at, static_cast<uint32_t>(n)) != 0) return 0xDEAD;
    uint32_t type = judge.JudgeStreamType(&data);
    if (type != 0) return type;
    at += n;
  }
  return 0;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The gap follows each unit, the last one included: two units of four bytes with gap 2 make twelve
// bytes.
Bytes Repeat(const Bytes& unit, int times, size_t gap = 0) {
  Bytes all;
  for (int i = 0; i < times; ++i) {
    all.insert(all.end(), unit.begin(), unit.end());
    all.insert(all.end(), gap, 0x11);
  }
  return all;
}

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

Bytes Fill(size_t n, uint8_t value = 0x11) { return Bytes(n, value); }

// Goes from single bytes, which split every magic, to a block larger than the samples, which hands
// them over whole. 188 is the length of a transport stream packet.
const size_t kBlocks[] = {1, 7, 188, 1000, 4096, 65536, 1 << 30};

struct SampleCase {
  const char* file;
  uint32_t type;
};

TEST(ParserCreatorJudge, StandardSamplesGiveOneAnswerWhateverTheSplit) {
  const SampleCase cases[] = {
      {"h264.264", 22},     {"h265.265", 23}, {"mpeg4.m4v", 21}, {"mpeg2.m2v", 25}, {"ps.mpg", 7},
      {"ts.ts", 12},        {"adts.aac", 156}, {"id3.mp3", 155}, {"sorenson.flv", 18}, {"h264.mp4", 15},
      {"mpeg4.avi", 14},    {"pcm.wav", 17},  {"wmv2.asf", 9},
  };
  for (const SampleCase& c : cases) {
    // A file that cannot be opened reads as empty, so this check keeps a missing sample from
    // looking like a wrong judgement.
    Bytes bytes = ReadSample(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    for (size_t block : kBlocks) EXPECT_EQ(Judge(bytes, block), c.type) << c.file << " in blocks of " << block;
  }
}

// An SEI message whose payload spells a vendor magic must be judged once, not
// once per call. The one hit holds the raw guess back to the 32 KiB mark.
TEST(ParserCreatorJudge, MagicInsideSeiIsCountedOnce) {
  Bytes sample = ReadSample("h264.264");
  // The copies carry the stream past the 32 KiB mark, up to which the single magic hit holds the
  // answer back.
  Bytes stream = Cat({sample, sample, sample, sample, sample});
  for (const char* magic : {"STAR", "ftyp"}) {
    // A start code, NAL type 6, payload type 5 and size 0x14, which is 20: sixteen identifier
    // bytes plus the four of the magic. The closing 0x80 holds the stop bit.
    Bytes sei = Cat({{0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0x14}, Fill(16, 0x42), Text(magic), {0x80}});
    Bytes bytes = Cat({sei, stream});
    for (size_t block : kBlocks) EXPECT_EQ(Judge(bytes, block), 22u) << magic << " in blocks of " << block;
  }
}

// Frames of a vendor whose magic must be seen six times, each around a piece
// of an H.264 stream: the raw guess could answer from the fourth kilobyte on.
Bytes JvsAroundH264(int frames, int copies) {
  Bytes h264;
  Bytes sample = ReadSample("h264.264");
  for (int i = 0; i < copies; ++i) h264.insert(h264.end(), sample.begin(), sample.end());
  Bytes stream;
  // The division rounds down and the last frame takes the rest, so no byte is lost: 1000 bytes in
  // six frames give five of 166 and a last one of 170.
  const size_t piece = h264.size() / static_cast<size_t>(frames);
  for (int i = 0; i < frames; ++i) {
    Bytes body(h264.begin() + static_cast<std::ptrdiff_t>(i * piece),
               i + 1 == frames ? h264.end() : h264.begin() + static_cast<std::ptrdiff_t>((i + 1) * piece));
    stream = Cat({stream, Text("JVS1"), Le32(static_cast<uint32_t>(body.size())), body});
  }
  return stream;
}

TEST(ParserCreatorJudge, CountedMagicOutrunsTheRawGuessInEveryChunking) {
  struct {
    const char* name;
    Bytes bytes;
    uint32_t type;
  } const cases[] = {
      {"six frames", JvsAroundH264(6, 1), 142},
      // Short of its count at the 32 KiB mark the raw guess has its turn.
      {"five frames over 32 KiB", JvsAroundH264(5, 6), 22},
      // Below the mark it waits, so the answer is the same however cut.
      {"five frames below 32 KiB", JvsAroundH264(5, 1), 0},
  };
  std::vector<size_t> chunkings(std::begin(ZolmarTest::kAllChunkings), std::end(ZolmarTest::kAllChunkings));
  chunkings.push_back(1400);
  for (const auto& c : cases) {
    for (size_t chunking : chunkings) {
      EXPECT_EQ(JudgeCut(c.bytes, chunking), c.type) << c.name << ", " << ZolmarTest::ChunkingName(chunking);
    }
  }
}

// Random bytes with a counted magic planted as often as it needs: spread over
// more than the span the judge counts in, the hits never add up to a vendor.
TEST(ParserCreatorJudge, CountedHitsOnlyAddUpWithinTheSpan) {
  struct {
    Bytes magic;
    int needed;
    uint32_t type;
  } const cases[] = {
      {Text("JVS1"), 6, 142},
      {Text("STAR"), 3, 146},
      {Text("LVFF"), 2, 134},
  };
  std::mt19937 random(16);
  for (const auto& c : cases) {
    // With the wide spacing even two neighbouring hits are further apart than the span, so the
    // count cannot grow and the answer is 0. With an eighth of the span, six hits lie within five
    // eighths of it and all count.
    for (int64_t spacing : {CParserCreator::kCountedSpan + 1024, CParserCreator::kCountedSpan / 8}) {
      // The extra 4096 bytes leave data behind the last magic, which starts 100 bytes into its
      // section.
      Bytes bytes(static_cast<size_t>(spacing * c.needed + 4096));
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      for (int i = 0; i < c.needed; ++i) {
        std::copy(c.magic.begin(), c.magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(spacing * i + 100));
      }
      const uint32_t expected = spacing > CParserCreator::kCountedSpan ? 0 : c.type;
      for (size_t chunking : {size_t{0}, size_t{65536}}) {
        EXPECT_EQ(JudgeCut(bytes, chunking), expected)
            << c.type << " spaced " << spacing << ", " << ZolmarTest::ChunkingName(chunking);
      }
    }
  }
}

struct MagicCase {
  const char* name;
  Bytes bytes;
  uint32_t type;
};

// The parts before the sum are 4 + 4 + 4 + 4 + 7 = 23 bytes, so the checksum, their sum modulo
// 256, is byte 23. The bad checksum case flips a bit in exactly that byte.
Bytes QnavHeader(const char* magic, uint8_t typeCode, uint32_t length) {
  Bytes h = Cat({Text(magic), {typeCode, 0, 0, 0}, Fill(4, 0), Le32(length), Fill(7, 0)});
  uint8_t sum = 0;
  for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
  h.push_back(sum);
  return h;
}

// The length is big-endian and counts only what follows it: Pes(0xE0, 20) is 26 bytes long, six of
// header and twenty of 0x80.
Bytes Pes(uint8_t id, uint16_t length) {
  return Cat({{0x00, 0x00, 0x01, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
              Fill(length, 0x80)});
}

// The 13-bit length covers the seven header bytes as well and is spread over bytes 3 to 5. For 64
// they become 0x80, 64 >> 3 = 8 and 0x1F. A length below 7 would make resize cut off part of the
// header.
Bytes AdtsFrame(uint16_t length) {
  Bytes f = {0xFF, 0xF1, 0x50, static_cast<uint8_t>(0x80 | (length >> 11)), static_cast<uint8_t>(length >> 3),
             static_cast<uint8_t>((length & 7) << 5 | 0x1F), 0xFC};
  f.resize(length, 0x21);
  return f;
}

Bytes TsPackets(int count) {
  Bytes packet = Fill(188, 0xFF);
  packet[0] = 0x47;
  return Repeat(packet, count);
}

Bytes Guid(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

TEST(ParserCreatorJudge, VendorMagicsAndTheirNeighbours) {
  const Bytes asf = Guid({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20,
                          0x53, 0x65});
  const Bytes ifv = Guid({0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20,
                          0x53, 0x65});
  Bytes asfBroken = asf;
  // One flipped bit in the last byte shows that all sixteen bytes must match, not just the
  // beginning.
  asfBroken[15] ^= 1;
  Bytes oldRecord = Cat({{0x00, 0x00, 0x01, 0xFB}, Fill(8, 0), Le32(4), Be32(0x100), Be32(0x1FB), Fill(16, 0)});
  // Many entries sit next to a near miss that must give a different answer: one hit too few, one
  // byte changed, or a magic that counts only at the start moved behind some filler. Six 0x1F2
  // codes give 194, for instance, and five give 0. When a probe changes, both sides of its pair
  // have to stay as they are.
  const std::vector<MagicCase> cases = {
      {"avi", Cat({Text("RIFF"), Le32(100), Text("AVI "), Fill(8)}), 14},
      {"wave", Cat({Text("RIFF"), Le32(100), Text("WAVE"), Fill(8)}), 17},
      {"riff of neither", Cat({Text("RIFF"), Le32(100), Text("XXXX"), Fill(8)}), 0},
      {"QNII at the start", Cat({Text("QNII"), Fill(20)}), 8},
      {"QNII elsewhere", Cat({Fill(4), Text("QNII"), Fill(20)}), 0},
      {"QNAV header", Cat({Fill(3), QnavHeader("QNAV", 0xFD, 64), Fill(8)}), 8},
      {"qnav header", Cat({QnavHeader("qnav", 0x80, 0), Fill(8)}), 8},
      {"QNAV bad type code", Cat({QnavHeader("QNAV", 0xF2, 64), Fill(8)}), 0},
      {"QNAV bad checksum", [] { Bytes b = QnavHeader("QNAV", 0xFD, 64); b[23] ^= 1; return Cat({b, Fill(8)}); }(), 0},
      {"YTAV header", Cat({QnavHeader("YTAV", 0xF0, 64), Fill(8)}), 150},
      {"old format at the start", Cat({{0x00, 0x00, 0x01, 0xFB}, Fill(20)}), 194},
      {"old format record chain", Cat({Fill(5), oldRecord}), 194},
      {"0x1F2 six times", Repeat({0x00, 0x00, 0x01, 0xF2}, 6, 4), 194},
      {"0x1F2 five times", Repeat({0x00, 0x00, 0x01, 0xF2}, 5, 4), 0},
      {"SSAV pair", Cat({Text("SSAV"), Fill(17), Le32(6), Fill(6), Text("SSAV"), Fill(30)}), 149},
      {"SSAV with a length past the data", Cat({Text("SSAV"), Fill(17), Le32(0xFFFFFFF0u), Fill(40)}), 0},
      {"all ones thrice", Repeat(Cat({Be32(0xFFFFFFFFu), Le32(1)}), 3), 152},
      {"PES packets back to back", Cat({Pes(0xE0, 20), Pes(0xC0, 10), Pes(0xE0, 4)}), 7},
      {"pack then system header then PES", Cat({{0x00, 0x00, 0x01, 0xBA}, Fill(9, 0x44), {0xF8},
                                                 {0x00, 0x00, 0x01, 0xBB}, Fill(5, 0x01), {0xE0, 0x11, 0x22},
                                                 Pes(0xE0, 4)}), 7},
      {"PES 0xC7 is a program stream unit", Cat({Pes(0xC7, 20), Pes(0xC7, 10), Pes(0xC7, 4)}), 7},
      {"one PES then garbage", Cat({Pes(0xE0, 20), Fill(30)}), 0},
      {"asf file properties", Cat({Fill(2), asf, Fill(8)}), 9},
      {"asf identifier off by one bit", Cat({asfBroken, Fill(8)}), 0},
      {"ftyp then moov", Cat({Fill(4), Text("ftyp"), Fill(8), Text("moov"), Fill(8)}), 15},
      {"ftyp alone", Cat({Fill(4), Text("ftyp"), Fill(8)}), 0},
      {"4HKH at the start", Cat({Text("4HKH"), Fill(8)}), 144},
      {"FLV at the start", Cat({Text("FLV"), {0x01}, Fill(8)}), 18},
      {"FLV elsewhere", Cat({Fill(1), Text("FLV"), {0x01}, Fill(8)}), 0},
      {"NWJK", Cat({Text("NWJK"), Fill(7), {0x62}, Fill(4)}), 147},
      {"NWJK wrong byte", Cat({Text("NWJK"), Fill(7), {0x63}, Fill(4)}), 0},
      {"transport stream", TsPackets(11), 12},
      {"####", Cat({Text("####"), Be32(12), Fill(4), Text("####"), Fill(8)}), 154},
      {"H3C six times", Repeat(Be32(0x57130000u), 6, 2), 135},
      {"HHDV at the start", Cat({Text("HHDV"), Fill(8)}), 130},
      {"0x10B with its marks", Cat({Be32(0x0000010Bu), Fill(8), Le32(0x06070809u), Fill(24), Le32(0x0A0B0C0Du), Fill(4)}), 130},
      {"DALI264", Cat({Text("DALI264"), Fill(8)}), 133},
      {"DALIXYZ", Cat({Text("DALIXYZ"), Fill(8)}), 0},
      {"Dali sync six times", Repeat(Be32(0x55AAAA55u), 6, 1), 133},
      {"LVFF twice", Repeat(Text("LVFF"), 2, 2), 134},
      {"pu80 three times", Repeat(Text("pu80"), 3, 2), 138},
      {"pu80 twice", Repeat(Text("pu80"), 2, 2), 0},
      {"STAR three times", Repeat(Text("STAR"), 3, 2), 146},
      {"STAR twice", Repeat(Text("STAR"), 2, 2), 0},
      {"FGGF twice", Repeat(Text("FGGF"), 2, 2), 146},
      {"STAR and FGGF", Cat({Text("STAR"), Fill(2), Text("FGGF"), Fill(2)}), 146},
      {"JVS six times", Repeat(Text("JVS1"), 6, 2), 142},
      {"MDVR without X", Cat({Text("MDVR"), {'Y'}, Fill(4)}), 22},
      {"MDVRX", Cat({Text("MDVR"), {'X'}, Fill(4)}), 137},
      {"LAUNCHDIGITAL", Cat({Text("LAUNCHDIGITAL"), Fill(60)}), 131},
      {"ifv identifier", Cat({ifv, Fill(8)}), 140},
      {"DVR five times", Repeat(Be32(0x10000902u), 5, 2), 139},
      {"IMKH private", Cat({Text("IMKH"), Fill(4, 0), {1, 0}, Fill(30, 0)}), 144},
      {"IMKH program stream", Cat({Text("IMKH"), Fill(4, 0), {2, 0}, Fill(30, 0)}), 145},
      {"IMKH mp4", Cat({Text("IMKH"), Fill(4, 0), {5, 0}, Fill(30, 0)}), 15},
      {"IMKH raw h264", Cat({Text("IMKH"), Fill(4, 0), {0, 0, 0x00, 0x01}, Fill(28, 0)}), 22},
      {"IMKH raw mpeg4", Cat({Text("IMKH"), Fill(4, 0), {0, 0, 3, 0}, Fill(28, 0)}), 21},
      {"KAER at the start", Cat({Text("KAER"), Fill(8)}), 148},
      {"ID3 at the start", Cat({Text("ID3"), {4}, Fill(8)}), 155},
      {"ADTS frames", Repeat(AdtsFrame(64), 6), 156},
      {"AAAA", Cat({Text("AAAAAAAA"), Fill(68)}), 157},
      {"HB after its text", Cat({Text("HBGKIPCH"), Fill(3), Be32(0x680062FFu), Fill(4)}), 158},
      {"HB without its text", Cat({Fill(3), Be32(0x680062FFu), Fill(4)}), 0},
      {"DB1F9DBF", Cat({Be32(0xDB1F9DBFu), Fill(4), Le32(4), Fill(20), Le32(0xBF9D1FDBu), Fill(8)}), 159},
      {"MP4D chunk", Cat({Text("MP4D"), Fill(4), {1}, Fill(15), Text("moov"), Fill(8)}), 160},
      {"nothing", Fill(1000, 0x5A), 0},
  };
  for (const MagicCase& c : cases) {
    // The tail gives every probe the bytes it may look ahead for.
    Bytes bytes = Cat({c.bytes, Fill(256)});
    // Single bytes and blocks of seven split the magics at different places, and the last size
    // hands over everything at once. All three must agree.
    for (size_t block : {size_t{1}, size_t{7}, size_t{1} << 30}) {
      EXPECT_EQ(Judge(bytes, block), c.type) << c.name << " in blocks of " << block;
    }
  }
}

// Offsets built from lengths in the data must stay inside it: a length that
// points far beyond is a failed probe, never a read past the end.
TEST(ParserCreatorJudge, HugeLengthsFailTheirProbes) {
  // Lengths near the top of 32 bits would wrap if added to an offset in that width: 0xFFFFFFF0
  // plus 24 is 8, which looks like a position inside the data. Each probe must fail instead.
  const std::vector<Bytes> inputs = {
      Cat({Text("SSAV"), Fill(17), Le32(0xFFFFFFFFu), Fill(8)}),
      Cat({Text("####"), Be32(0x7FFFFFFFu), Fill(8)}),
      Cat({Be32(0x000D5354u), Le32(0xFFFFFFF0u), Fill(8)}),
      Cat({Be32(0xDB1F9DBFu), Fill(4), Le32(0xFFFFFFFFu), Fill(8)}),
      Cat({Be32(0x00000002u), Fill(16), Le32(0xFFFFFFF0u), Fill(8)}),
      Cat({Text("QNPT"), Le32(0xFFFFFFF8u), Fill(8)}),
      Cat({Be32(0x01000000u), Le32(1), Fill(8), Le32(0xFFFFFFF0u), Fill(8)}),
  };
  for (const Bytes& bytes : inputs) EXPECT_EQ(Judge(Cat({bytes, Fill(200 * 1024, 0x5A)}), 4096), 0u);
}

// The held data of a stream that is never recognised stays bounded: from
// 32 KiB on only the last three bytes are kept between calls.
TEST(ParserCreatorJudge, UnrecognisedStreamIsLetGo) {
  CParserCreator judge;
  CLogicData data;
  Bytes block = Fill(4096, 0x5A);
  // 64 blocks of 4096 bytes make 256 KiB, well past the mark. What remains at the end is at most
  // the last block and the three bytes before it, enough for a four-byte magic that straddles two
  // blocks.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(data.InputData(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(judge.JudgeStreamType(&data), 0u);
  }
  EXPECT_LE(data.GetSize(), 4096u + 3u);
}

// A second run in one input cycle must not set the held bytes aside again.
TEST(ParserCreatorJudge, JudgingTwiceInOneCycleKeepsTheDataOnce) {
  CParserCreator judge;
  CLogicData data;
  Bytes block = Fill(1000, 0x5A);
  // Each round adds 1000 bytes and judges them twice. The total stays below 32 KiB, so nothing may
  // be dropped, and anything above 3000 would mean the second call had stored the bytes again.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(data.InputData(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(judge.JudgeStreamType(&data), 0u);
    EXPECT_EQ(judge.JudgeStreamType(&data), 0u);
  }
  // An empty input opens one more cycle, so the size is taken after the held bytes have been
  // joined to the data again.
  ASSERT_EQ(data.InputData(block.data(), 0), 0);
  EXPECT_EQ(data.GetSize(), 3000u);
}

TEST(ParserCreatorJudge, RandomSplitsAgree) {
  // One generator serves all the files, so the cuts of a later file depend on the ones before it.
  // Adding or reordering files changes them.
  std::mt19937 random(7);
  for (const char* file : {"ts.ts", "ps.mpg", "h264.264", "adts.aac"}) {
    Bytes bytes = ReadSample(file);
    uint32_t whole = Judge(bytes, bytes.size());
    CParserCreator judge;
    CLogicData data;
    uint32_t type = 0;
    for (size_t at = 0; at < bytes.size() && type == 0;) {
      size_t n = std::min<size_t>(1 + random() % 3000, bytes.size() - at);
      ASSERT_EQ(data.InputData(bytes.data() + at, static_cast<uint32_t>(n)), 0);
      type = judge.JudgeStreamType(&data);
      at += n;
    }
    EXPECT_EQ(type, whole) << file;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
