#include "StreamAnalzyer/StreamParseBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

// A toy format on the base. "ZML" + n + n payload bytes is a frame that
// states its length; "ZME!" starts a frame that ends at the next sync code
// of either kind (status 2, the end search).
constexpr uint32_t kLengthSync = 0x5A4D4C00;  // "ZML" and a length byte
constexpr uint32_t kEndSync = 0x5A4D4521;     // "ZME!"

bool IsToySync(uint32_t code) { return (code & 0xFFFFFF00) == kLengthSync || code == kEndSync; }

class CToyStream : public CStreamParseBase {
 public:
  explicit CToyStream(bool declarePatterns) {
    if (declarePatterns) {
      SetSyncPatterns({{0xFFFFFF00, kLengthSync}, {0xFFFFFFFF, kEndSync}});
      SetEndPatterns({{0xFFFFFF00, kLengthSync}, {0xFFFFFFFF, kEndSync}});
    }
  }
  uint32_t GetStreamType() override { return 250; }
  bool IsSyncCode(uint32_t code) override {
    if (!IsToySync(code)) return false;
    m_nSyncCode = code;
    return true;
  }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo*) override {
    if (m_nSyncCode == kEndSync) {
      frame->valid = PARSE_STATUS_SEARCH_END;
      frame->framedatalen = 4;
      return true;
    }
    const uint32_t length = 4 + (m_nSyncCode & 0xFF);
    if (int64_t{start} + length > input->GetSize()) return false;
    uint8_t* data = const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length)));
    frame->framedata = data;
    frame->framedatalen = length;
    frame->framebody = data + 4;
    frame->framebodylen = length - 4;
    return true;
  }
  void CheckFrame(CLogicData*, uint32_t, FrameInfo*, FrameExtInfo*) override {}
  bool IsFrameEndCode(uint32_t code) override { return IsToySync(code); }
};

struct SeenFrame {
  int64_t position;
  int64_t bodyPosition;
  std::string bytes;
  bool operator==(const SeenFrame&) const = default;
};

class CRecordingSink : public IFrameCallBack {
 public:
  explicit CRecordingSink(CLogicData* input) : m_pInput(input) {}
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override {
    EXPECT_NE(ext, nullptr);
    SeenFrame seen{};
    m_pInput->GetFramePos(&seen.bodyPosition, &seen.position);
    if (frame->framedata != nullptr) seen.bytes.assign(reinterpret_cast<const char*>(frame->framedata), frame->framedatalen);
    frames.push_back(seen);
    return -1;  // the scan does not stop for a sink's result
  }
  std::vector<SeenFrame> frames;

 private:
  CLogicData* m_pInput;
};

// A stream and the frames the toy parser must find in it.
struct ToyStream {
  std::string bytes;
  std::vector<SeenFrame> frames;
};

std::string Filler(std::mt19937& random, size_t count) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 ZM";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    // A lone Z or M keeps the scanner busy; "ZM" followed by L or E would
    // start a frame, so M never follows Z here.
    if (c == 'M' && !text.empty() && text.back() == 'Z') c = 'm';
    if (c == 'Z' && i + 1 == count) c = 'z';
    text += c;
  }
  return text;
}

// Frames of both kinds, back to back or with filler between, built with the
// frames the parser must report. The last end-searched frame has no end in
// the stream and must stay unreported.
ToyStream MakeToyStream(uint32_t seed, int frames) {
  std::mt19937 random(seed);
  ToyStream stream;
  int64_t openEnd = -1;  // start of an end-searched frame still open
  auto closeOpen = [&] {
    if (openEnd < 0) return;
    const std::string bytes = stream.bytes.substr(static_cast<size_t>(openEnd));
    stream.frames.push_back({openEnd, openEnd, bytes});
    openEnd = -1;
  };
  for (int i = 0; i < frames; ++i) {
    if (random() % 3 == 0) stream.bytes += Filler(random, random() % 40);
    const int64_t start = static_cast<int64_t>(stream.bytes.size());
    const bool endSearched = random() % 3 == 0;
    closeOpen();
    if (endSearched) {
      stream.bytes += "ZME!" + Filler(random, random() % 300);
      openEnd = start;
    } else {
      const uint32_t length = random() % 4 == 0 ? 0 : random() % 256;
      std::string frame = "ZML";
      frame += static_cast<char>(length);
      frame += Filler(random, length);
      stream.bytes += frame;
      stream.frames.push_back({start, start + 4, frame});
    }
  }
  closeOpen();
  stream.bytes += "ZME!tail without an end";
  return stream;
}

constexpr size_t kRandomChunks = 0;

// Chunks of one size, or of random sizes from 1 to 600 bytes.
std::vector<SeenFrame> ParseInChunks(CStreamParseBase& parser, const std::string& bytes, size_t chunk) {
  CLogicData input;
  CRecordingSink sink(&input);
  std::mt19937 random(11);
  size_t len = 0;
  for (size_t at = 0; at < bytes.size(); at += len) {
    len = std::min(chunk == kRandomChunks ? 1 + random() % 600 : chunk, bytes.size() - at);
    EXPECT_EQ(input.InputData(reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<uint32_t>(len)), 0);
    const int result = parser.ParseData(&input, &sink);
    EXPECT_EQ(result, 0) << "at " << at;
  }
  return sink.frames;
}

class ToyStreamChunks : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(ToyStreamChunks, SameFramesHoweverTheInputIsCut) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const ToyStream stream = MakeToyStream(seed, 120);
    CToyStream parser(std::get<0>(GetParam()));
    const size_t chunk = std::min(std::get<1>(GetParam()), stream.bytes.size());
    const std::vector<SeenFrame> frames = ParseInChunks(parser, stream.bytes, chunk);
    ASSERT_EQ(frames.size(), stream.frames.size()) << "seed " << seed;
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], stream.frames[i]) << "seed " << seed << " frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, ToyStreamChunks,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(SIZE_MAX, 1, 7, 188, 4096, kRandomChunks)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, size_t>>& info) {
                           const size_t chunk = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) ? "Patterns" : "EveryByte") +
                                  (chunk == SIZE_MAX        ? "Whole"
                                   : chunk == kRandomChunks ? "RandomChunks"
                                                            : "Chunk" + std::to_string(chunk));
                         });

// Feeds pieces one call each and returns the frames seen after each call.
std::vector<std::vector<SeenFrame>> FeedPieces(CStreamParseBase& parser, const std::vector<std::string>& pieces) {
  CLogicData input;
  CRecordingSink sink(&input);
  std::vector<std::vector<SeenFrame>> afterEach;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(input.InputData(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<uint32_t>(piece.size())), 0);
    parser.ParseData(&input, &sink);
    afterEach.push_back(sink.frames);
  }
  return afterEach;
}

TEST(StreamParseBase, SyncCodeSplitAcrossCalls) {
  for (size_t cut = 1; cut < 4; ++cut) {
    const std::string frame = std::string("ZML\x03") + "abc";
    CToyStream parser(true);
    const auto seen = FeedPieces(parser, {"xyzxyz" + frame.substr(0, cut), frame.substr(cut) + "ZML"});
    EXPECT_TRUE(seen[0].empty()) << cut;
    ASSERT_EQ(seen[1].size(), 1u) << cut;
    EXPECT_EQ(seen[1][0], (SeenFrame{6, 10, frame})) << cut;
  }
}

TEST(StreamParseBase, IncompleteFrameIsReportedLaterFromTheSameStart) {
  CToyStream parser(true);
  const std::string frame = std::string("ZML\x0A") + "0123456789";
  const auto seen = FeedPieces(parser, {"--" + frame.substr(0, 9), frame.substr(9, 2), frame.substr(11) + "--"});
  EXPECT_TRUE(seen[0].empty());
  EXPECT_TRUE(seen[1].empty());
  ASSERT_EQ(seen[2].size(), 1u);
  EXPECT_EQ(seen[2][0], (SeenFrame{2, 6, frame}));
}

TEST(StreamParseBase, EndSearchWaitsForTheNextEndCode) {
  CToyStream parser(true);
  // "ZML" inside the first four bytes of a frame does not end it, nor does
  // an end code that begins before the frame's fifth byte.
  const auto seen = FeedPieces(parser, {"ZME!", "payload", " more", "ZML\x01!"});
  EXPECT_TRUE(seen[0].empty());
  EXPECT_TRUE(seen[1].empty());
  EXPECT_TRUE(seen[2].empty());
  ASSERT_EQ(seen[3].size(), 2u);
  EXPECT_EQ(seen[3][0], (SeenFrame{0, 0, "ZME!payload more"}));
  EXPECT_EQ(seen[3][1], (SeenFrame{16, 20, "ZML\x01!"}));
}

TEST(StreamParseBase, EndCodeNeverInsideTheFirstFourBytes) {
  CToyStream parser(true);
  const auto seen = FeedPieces(parser, {"ZME!ZME!ZME!x"});
  ASSERT_EQ(seen[0].size(), 2u);
  EXPECT_EQ(seen[0][0].bytes, "ZME!");
  EXPECT_EQ(seen[0][1].bytes, "ZME!");
  EXPECT_EQ(seen[0][1].position, 4);
}

TEST(StreamParseBase, BackToBackFramesAndATailOfTheirOwnBytes) {
  // The second frame is only its own header, and ends exactly at the end of
  // the call: its bytes stay in the input but are not a frame again.
  const std::string first = std::string("ZML\x02") + "ab";
  const std::string second = std::string("ZML\x00", 4);
  CToyStream parser(true);
  const auto seen = FeedPieces(parser, {first + second, "q", std::string("ZML\x00", 4) + "r"});
  ASSERT_EQ(seen[0].size(), 2u);
  EXPECT_EQ(seen[0][0], (SeenFrame{0, 4, first}));
  EXPECT_EQ(seen[0][1], (SeenFrame{6, 10, second}));
  ASSERT_EQ(seen[2].size(), 3u);
  EXPECT_EQ(seen[2][2], (SeenFrame{11, 15, second}));
}

TEST(StreamParseBase, NullArgumentsAndEmptyInput) {
  CToyStream parser(true);
  CLogicData input;
  CRecordingSink sink(&input);
  EXPECT_EQ(parser.ParseData(nullptr, &sink), static_cast<int>(ZM_ERR_NULL_PARAMETER));
  EXPECT_EQ(parser.ParseData(&input, nullptr), static_cast<int>(ZM_ERR_NULL_PARAMETER));
  // Nothing held: nothing to carry over.
  EXPECT_NE(parser.ParseData(&input, &sink), 0);
  EXPECT_TRUE(sink.frames.empty());
}

TEST(StreamParseBase, FrameOfLengthZeroDoesNotStopTheScan) {
  class CZeroLength : public CToyStream {
   public:
    CZeroLength() : CToyStream(true) {}
    bool BuildFrame(CLogicData*, uint32_t, FrameInfo*, FrameExtInfo*) override { return true; }
  };
  CZeroLength parser;
  const auto seen = FeedPieces(parser, {"ZML\x05ZML\x07--ZME!"});
  ASSERT_EQ(seen[0].size(), 3u);
  EXPECT_EQ(seen[0][0].position, 0);
  EXPECT_EQ(seen[0][1].position, 4);
  EXPECT_EQ(seen[0][2].position, 10);
}

TEST(StreamParseBase, SinkRecordsAndDefaults) {
  CToyStream parser(true);
  CLogicData input;
  CRecordingSink sink(&input);
  const std::string bytes = std::string("ZML\x01x") + "ZME!";
  input.InputData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.frames.size(), 1u);
  EXPECT_TRUE(parser.IsValid());
  EXPECT_TRUE(parser.SetParam("any", 1));
  EXPECT_EQ(parser.SetDecryptKey(1, "k", 1), 0);
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
}

TEST(CodePatternSet, AnchorSearchFindsEveryMatchingCode) {
  struct Case {
    const char* name;
    std::initializer_list<CodePattern> patterns;
  } cases[] = {
      {"start codes", {{0xFFFFFFFF, 0x000001BA}, {0xFFFFFF00, 0x00000100}}},
      {"two magics", {{0xFFFFFFFF, 0x51414E56}, {0xFFFFFFFF, 0x71616E76}}},
      {"top byte", {{0xFF000000, 0x08000000}, {0xFF000000, 0x09000000}}},
      {"partial bytes only", {{0xFFF00000, 0xFFF00000}}},
      {"no common full byte", {{0xFF000000, 0x47000000}, {0x00FF0000, 0x00470000}}},
      {"many", {{0xFFFFFFFF, 1}, {0xFFFFFFFF, 2}, {0xFFFFFFFF, 3}, {0xFFFFFFFF, 4}, {0xFFFFFFFF, 5}}},
  };
  std::mt19937 random(7);
  std::vector<uint8_t> data(20000);
  const uint8_t interesting[] = {0x00, 0x01, 0xBA, 0x08, 0x09, 0x47, 0xFF, 'Q', 'N', 'A', 'V', 'q', 'n', 'a', 'v', 2, 3, 4, 5};
  for (uint8_t& byte : data) byte = random() % 2 ? interesting[random() % sizeof interesting] : static_cast<uint8_t>(random());
  for (const Case& c : cases) {
    CCodePatternSet set;
    ASSERT_TRUE(set.Assign(c.patterns));
    for (const CodePattern& pattern : c.patterns) {
      for (int i = 0; i < 20; ++i) {
        const size_t at = random() % (data.size() - 4);
        for (size_t b = 0; b < 4; ++b) data[at + b] = static_cast<uint8_t>(pattern.value >> (24 - 8 * b));
      }
    }
    std::vector<size_t> want;
    for (size_t p = 3; p < data.size(); ++p) {
      const uint32_t code = (uint32_t{data[p - 3]} << 24) | (uint32_t{data[p - 2]} << 16) | (uint32_t{data[p - 1]} << 8) | data[p];
      if (set.Matches(code)) want.push_back(p);
    }
    std::vector<size_t> got;
    const size_t k = set.AnchorOffset();
    for (size_t a = set.FindAnchor(data.data(), k, data.size() - 3 + k); a < data.size() - 3 + k;
         a = set.FindAnchor(data.data(), a + 1, data.size() - 3 + k)) {
      const size_t p = a + 3 - k;
      const uint32_t code = (uint32_t{data[p - 3]} << 24) | (uint32_t{data[p - 2]} << 16) | (uint32_t{data[p - 1]} << 8) | data[p];
      if (set.Matches(code)) got.push_back(p);
    }
    EXPECT_FALSE(want.empty()) << c.name;
    EXPECT_EQ(got, want) << c.name;
  }
  CCodePatternSet tooMany;
  EXPECT_FALSE(tooMany.Assign({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}


// What the one keep-the-tail call does to the input and to the positions a
// parser carries: all move back by the bytes let go; of those where -1
// means none, -1 stays and one among the bytes let go becomes -1.
TEST(StreamParseBase, KeepTailMovesThePositionsWithTheInput) {
  CLogicData input;
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(input.InputData(bytes, sizeof bytes), 0);
  int64_t resume = 8;
  int64_t unitStart = 2;  // may run negative: the unit's bytes were taken out
  int64_t kept = 6;
  int64_t dropped = 3;
  int64_t atKeep = 4;
  int64_t none = -1;
  EXPECT_EQ(KeepTail(&input, 4, {&resume, &unitStart}, {&kept, &dropped, &atKeep, &none}), 0);
  EXPECT_EQ(resume, 4);
  EXPECT_EQ(unitStart, -2);
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(dropped, -1);
  EXPECT_EQ(atKeep, 0);
  EXPECT_EQ(none, -1);
  const uint8_t more[] = {11};
  ASSERT_EQ(input.InputData(more, sizeof more), 0);
  ASSERT_EQ(input.GetSize(), 7u);
  EXPECT_EQ(input.GetByte(0), 5);
  EXPECT_EQ(input.GetByte(6), 11);
}

}  // namespace
}  // namespace Quenor::Zolmar
