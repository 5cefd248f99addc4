/*
 * Checks how the stream analyzer queues frames, carries extension records, holds keys until a
 * parser can take them, and behaves while the stream type is unknown or has no parser. The
 * fixture's tests swap in a scripted parser through SetParserMaker: ParseData on the analyzer runs
 * the script, its frames come back through OnFrame and are read with GetOneFrame, and keys handed
 * over land in the script. The remaining tests leave the maker alone and feed plain bytes or
 * sample files.
 */
#include "ParserMethod/StreamAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "Osmelt/Packet.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

// A parser that reports the frames a test scripts for it and records every
// key it is handed.
struct Script {
  std::vector<FrameInfo> frames;
  std::vector<FrameExtInfo> exts;  // parallel to frames, or empty
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> keys;
  // Anything but 0 makes the parser's Init fail, which the analyzer must answer by giving that
  // parser up.
  int initResult = 0;
  int parses = 0;
  bool withPackets = false;  // each frame carries a packet list of its own
};

// The maker receives only a type number, so the parser reaches its script through this pointer. It
// is null outside a running fixture test, and the parser must not be called then.
Script* g_script = nullptr;

class CScriptedParser : public IStreamAnalzyer {
 public:
  int Init() override { return g_script->initResult; }
  uint32_t GetStreamType() override { return 8; }
  int ParseData(CLogicData* input, IFrameCallBack* sink) override {
    ++g_script->parses;
    // The script is replayed, not used up: a second Feed without a new script delivers the same
    // frames again. Each frame is copied first, so the packet list set below never ends up in the
    // script.
    for (size_t i = 0; i < g_script->frames.size(); ++i) {
      FrameInfo frame = g_script->frames[i];
      if (g_script->withPackets) {
        // Ownership goes out with the frame: the parser never frees the list, so either the
        // analyzer or whoever fetches the frame has to.
        frame.packetlist = new Memory::CPacket[2];
        frame.packetcount = 2;
      }
      FrameExtInfo* ext = g_script->exts.empty() ? nullptr : &g_script->exts[i];
      sink->OnFrame(&frame, ext);
    }
    // Taking the whole input leaves nothing over, so each Feed starts with just its own 64 bytes.
    input->Consume(static_cast<int32_t>(input->GetSize()));
    return 0;
  }
  int SetDecryptKey(uint32_t type, const void* key, uint32_t length) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    std::vector<uint8_t> copy;
    // Below KEY_TYPE_KEY_RING, length counts the key bytes themselves; from there up, key points
    // to a KeyBlock and its keylen counts instead. Either way the bytes are copied, so a test can
    // compare them after the caller's buffer has gone. A block with a null key is still recorded,
    // as an empty entry.
    if (type >= KEY_TYPE_KEY_RING) {
      // A key block: record the key bytes it points to.
      const KeyBlock* block = static_cast<const KeyBlock*>(key);
      if (block->key != nullptr) copy.assign(block->key, block->key + block->keylen);
    } else {
      copy.assign(bytes, bytes + length);
    }
    g_script->keys.emplace_back(type, copy);
    return 0;
  }
};

IStreamAnalzyer* MakeScripted(uint32_t) { return new CScriptedParser(); }

class StreamAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script;
    // Must come before the first data: the parser is made when ParseData needs one, and a maker
    // set later would miss it. Setting the type as well keeps the judge out of these tests, since
    // the zero block carries nothing to judge.
    analyzer.SetParserMaker(&MakeScripted);
    ASSERT_EQ(analyzer.SetStreamType(STREAM_TYPE_QNAV), 0);
  }
  void TearDown() override { g_script = nullptr; }

  static FrameInfo Video(uint32_t seq, uint32_t subtype) {
    FrameInfo f{};
    f.frametype = FRAME_TYPE_VIDEO;
    f.framesubtype = subtype;
    f.streamtype = STREAM_TYPE_QNAV;
    f.frameseq = seq;
    return f;
  }
  static FrameExtInfo Ext(uint32_t seq, uint32_t subtype, uint32_t seqdelta = 0) {
    FrameExtInfo e{};
    e.extseq = seq;
    e.extsubtype = subtype;
    e.seqdelta = seqdelta;
    // A value derived from seq shows which record a frame came back with: the record of frame 1
    // carries 101.
    e.fogpresent = seq + 100;
    return e;
  }
  int Feed() { return analyzer.ParseData(block, sizeof block); }
  std::vector<uint32_t> FetchSeqs() {
    std::vector<uint32_t> seqs;
    FrameInfo f{};
    FrameExtInfo e{};
    while (analyzer.GetOneFrame(&f, &e) == 0) {
      seqs.push_back(+f.frameseq);
      // Cleared before the next fetch, so that a field the analyzer leaves unset cannot show the
      // former frame's value.
      f = FrameInfo{};
      e = FrameExtInfo{};
    }
    return seqs;
  }

  // Members are destroyed in reverse order, so the analyzer and its parser go before the script.
  // By then TearDown has already set g_script to null.
  Script script;
  CStreamAnalyzer analyzer{512000};
  uint8_t block[64] = {};
};

TEST_F(StreamAnalyzerTest, FramesOfACallAreGoneAfterTheNext) {
  script.frames = {Video(1, 0), Video(2, 1)};
  ASSERT_EQ(Feed(), 0);
  script.frames = {Video(3, 1)};
  ASSERT_EQ(Feed(), 0);
  EXPECT_EQ(FetchSeqs(), std::vector<uint32_t>({3}));
  FrameInfo f{};
  FrameExtInfo e{};
  EXPECT_EQ(analyzer.GetOneFrame(&f, &e), static_cast<int>(ZM_ERR_LIST_EMPTY));
}

// Packet lists of frames nobody fetched go with them (the sanitizers see a
// leak otherwise); a fetched frame's list is the fetcher's.
TEST_F(StreamAnalyzerTest, UnfetchedPacketListsAreReleased) {
  script.frames = {Video(1, 0), Video(2, 1)};
  ASSERT_EQ(Feed(), 0);
  FrameInfo f{};
  FrameExtInfo e{};
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(+f.packetlist, nullptr);
  // From here each Feed makes two lists. Of the first pair, one is fetched and deleted here and
  // the other must be released by the last Feed; the pair from that last Feed is left for the
  // analyzer's destructor.
  g_script->withPackets = true;
  ASSERT_EQ(Feed(), 0);
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  ASSERT_NE(+f.packetlist, nullptr);
  delete[] f.packetlist;
  ASSERT_EQ(Feed(), 0);
}

TEST_F(StreamAnalyzerTest, ExtensionRecordsFollowTheirKeyFrame) {
  // Sub-types 0 and 19 bring a record of their own, and sub-type 1 gets the latest such record.
  // Frame 5 comes before any of them and gets zeros, 11 gets the record of 10, and 13 that of 12.
  // The seqdelta of 7 stays with frame 12 alone and is 0 again in frame 13.
  script.frames = {Video(5, 1), Video(10, 0), Video(11, 1), Video(12, 19), Video(13, 1)};
  script.exts = {Ext(5, 1), Ext(10, 0), Ext(11, 1), Ext(12, 19, 7), Ext(13, 1)};
  ASSERT_EQ(Feed(), 0);
  struct Expect {
    uint32_t seq;
    uint32_t extseq;  // 0: a zero record
    uint32_t seqdelta;
  } expects[] = {{5, 0, 0}, {10, 10, 0}, {11, 10, 0}, {12, 12, 7}, {13, 12, 0}};
  for (const Expect& x : expects) {
    FrameInfo f{};
    FrameExtInfo e{};
    ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
    EXPECT_EQ(+f.frameseq, x.seq);
    EXPECT_EQ(+e.extseq, x.extseq) << x.seq;
    EXPECT_EQ(+e.seqdelta, x.seqdelta) << x.seq;
  }
}

// A call without a key frame still finds the last key frame's record, but
// without its pointers into that frame's data.
TEST_F(StreamAnalyzerTest, LastKeyFrameRecordCarriesOverWithoutPointers) {
  static uint8_t signature[4];
  script.frames = {Video(1, 0)};
  script.exts = {Ext(1, 0)};
  script.exts[0].tagb0data = signature;
  script.exts[0].tagb0len = 4;
  ASSERT_EQ(Feed(), 0);
  script.frames = {Video(2, 1)};
  script.exts = {Ext(2, 1)};
  ASSERT_EQ(Feed(), 0);
  FrameInfo f{};
  FrameExtInfo e{};
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(+e.extseq, 1u);
  // 1 + 100: the plain values of the old record survive, and only the pointer and its length are
  // cleared.
  EXPECT_EQ(+e.fogpresent, 101u);
  EXPECT_EQ(+e.tagb0data, nullptr);
  EXPECT_EQ(+e.tagb0len, 0u);
}

TEST_F(StreamAnalyzerTest, DecryptedFramesLeaveWithoutEncryption) {
  FrameInfo frame = Video(1, 0);
  frame.encrypttype = 9;
  frame.encryptlen = 48;
  // The decrypted mark alone decides: this frame must lose its encryption type and length, while
  // the second one, alike but unmarked, keeps type 9.
  frame.decrypted = 1;
  FrameInfo still = Video(2, 1);
  still.encrypttype = 9;
  still.encryptlen = 48;
  script.frames = {frame, still};
  ASSERT_EQ(Feed(), 0);
  FrameInfo f{};
  FrameExtInfo e{};
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(+f.encrypttype, 0u);
  EXPECT_EQ(+f.encryptlen, 0u);
  ASSERT_EQ(analyzer.GetOneFrame(&f, &e), 0);
  EXPECT_EQ(+f.encrypttype, 9u);
}

TEST_F(StreamAnalyzerTest, OnlyTheKeyTypeSetLastIsHandedOver) {
  const uint8_t aes[16] = {1, 2, 3};
  KeyRecord record{};
  record.version = 1;
  record.key[0] = 0x77;
  // No parser exists yet, so both calls only store their key. Setting the second type displaces
  // the AES key, which the parser then never sees.
  ASSERT_EQ(analyzer.SetDecryptKey(KEY_TYPE_AES, aes, sizeof aes), 0);
  ASSERT_EQ(analyzer.SetDecryptKey(KEY_TYPE_KEY_RECORDS, &record, sizeof record), 0);
  ASSERT_EQ(Feed(), 0);
  ASSERT_EQ(script.keys.size(), 1u);
  EXPECT_EQ(script.keys[0].first, KEY_TYPE_KEY_RECORDS);
  EXPECT_EQ(script.keys[0].second.size(), sizeof record);
  ASSERT_EQ(Feed(), 0);
  EXPECT_EQ(script.keys.size(), 1u) << "keys are handed over once";
}

// The parser's ring holds ten keys: key records handed in again and again
// before any data keep no more than the last ten pieces, and a piece of
// records no more than its last ten records.
TEST_F(StreamAnalyzerTest, PendingKeyRecordsKeepOnlyTheLastTen) {
  constexpr uint32_t kRecord = sizeof(KeyRecord);
  // Of 100 pass phrases the last ten go over whole. Of 100 runs of 21 records the last ten go
  // over, each cut to its last 10 records. Three pieces of two records stay under both limits and
  // go over unchanged.
  struct Case {
    const char* name;
    uint32_t pieces;
    uint32_t pieceSize;
    bool records;
    size_t handedPieces;
    uint32_t handedSize;
  } cases[] = {
      {"pass phrases", 100, 64 * 1024, false, 10, 64 * 1024},
      {"runs of records", 100, 21 * kRecord, true, 10, 10 * kRecord},
      {"a few records", 3, 2 * kRecord, true, 3, 2 * kRecord},
  };
  for (const Case& c : cases) {
    // One analyzer serves all cases, so from the second case on a parser already exists. Keys
    // given to SetDecryptKey still wait for the next ParseData, which is why 100 calls can shrink
    // to ten pieces.
    script.keys.clear();
    std::vector<uint8_t> last;
    for (uint32_t i = 0; i < c.pieces; ++i) {
      std::vector<uint8_t> piece(c.pieceSize, static_cast<uint8_t>(i + 2));
      if (c.records) {
        // Each record starts with the version byte, which is what marks the piece as a run of
        // records and not a pass phrase.
        for (uint32_t r = 0; r < c.pieceSize; r += kRecord) piece[r] = KEY_RECORD_VERSION;
        piece[c.pieceSize - 1] = static_cast<uint8_t>(i);  // the last key's last byte
      }
      ASSERT_EQ(analyzer.SetDecryptKey(KEY_TYPE_KEY_RECORDS, piece.data(), static_cast<int32_t>(piece.size())), 0);
      last = piece;
    }
    ASSERT_EQ(Feed(), 0) << c.name;
    ASSERT_EQ(script.keys.size(), c.handedPieces) << c.name;
    for (const auto& [type, bytes] : script.keys) {
      EXPECT_EQ(type, KEY_TYPE_KEY_RECORDS) << c.name;
      EXPECT_EQ(bytes.size(), c.handedSize) << c.name;
      if (c.records) {
        // Holds only if the cut fell between two records; a cut inside one would leave a fill byte
        // in front.
        EXPECT_EQ(bytes[0], KEY_RECORD_VERSION) << c.name;
      }
    }
    const std::vector<uint8_t>& newest = script.keys.back().second;
    // Compared from the end, because a trimmed piece is shorter than the one fed in and only their
    // tails match.
    EXPECT_TRUE(std::equal(newest.rbegin(), newest.rend(), last.rbegin())) << c.name << ": the newest keys go over";
  }
}

TEST_F(StreamAnalyzerTest, KeySlotsGoOverInSlotOrderAndTheEleventhReplacesTheFirst) {
  std::vector<uint8_t> keys[11];
  for (int i = 0; i < 11; ++i) {
    keys[i] = std::vector<uint8_t>(32, static_cast<uint8_t>(i + 1));
    KeyBlock block{};
    block.key = keys[i].data();
    block.keylen = 32;
    // Type 4 fills the key ring through SetExtInfo. The block only points to the key, so the
    // vectors are kept for the whole test.
    ASSERT_EQ(analyzer.SetExtInfo(4, &block, sizeof block), 0);
  }
  ASSERT_EQ(Feed(), 0);
  ASSERT_EQ(script.keys.size(), 10u);
  // The eleventh key, filled with 11, took the first slot and so goes over first, ahead of the
  // older keys 2 to 10. The order is that of the slots, not of arrival.
  EXPECT_EQ(script.keys[0].second, keys[10]);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(script.keys[i].second, keys[i]) << i;
  for (const auto& key : script.keys) EXPECT_EQ(key.first, KEY_TYPE_KEY_RING);
}

TEST_F(StreamAnalyzerTest, KeyBlockWithAParserGoesOverAtOnce) {
  // This Feed only brings the parser into being. The key set afterwards must reach it without
  // another ParseData, unlike keys given to SetDecryptKey.
  ASSERT_EQ(Feed(), 0);
  uint8_t key[32] = {9};
  KeyBlock block{};
  block.key = key;
  block.keylen = 32;
  ASSERT_EQ(analyzer.SetExtInfo(4, &block, sizeof block), 0);
  ASSERT_EQ(script.keys.size(), 1u);
  EXPECT_EQ(script.keys[0].second[0], 9);
}

TEST_F(StreamAnalyzerTest, KeyBlockChecks) {
  // One byte longer than the longest key and id accepted below, so the cases that go over a limit
  // still point to real memory.
  uint8_t key[65] = {};
  uint8_t id[21] = {};
  struct Case {
    const char* name;
    uint32_t type;
    const uint8_t* key;
    int32_t keylen;
    const uint8_t* block;
    int32_t blocklen;
    int result;
  } cases[] = {
      {"raw key", 2, key, 16, nullptr, 0, 0},
      {"raw key without bytes", 2, nullptr, 16, nullptr, 0, 6},
      {"raw key of length 0", 2, key, 0, nullptr, 0, 6},
      {"key record", 3, key, 32, id, 16, 0},
      {"key record without id", 3, key, 32, nullptr, 0, 6},
      {"ring key of 64", 4, key, 64, nullptr, 0, 0},
      {"ring key of 65", 4, key, 65, nullptr, 0, 6},
      {"sm key", 5, key, 16, id, 20, 0},
      {"sm key too long", 6, key, 17, id, 20, 6},
      {"sm id too long", 8, key, 16, id, 21, 6},
      {"unknown block", 9, key, 16, id, 16, 6},
  };
  // No data is fed, so each result comes from the check made in the call itself and not from a
  // parser. The limits show in pairs: a ring key of 64 passes and 65 fails, an id of 20 passes and
  // 21 fails.
  for (const Case& c : cases) {
    KeyBlock block{};
    block.key = c.key;
    block.keylen = c.keylen;
    block.block = c.block;
    block.blocklen = c.blocklen;
    EXPECT_EQ(analyzer.SetExtInfo(c.type, &block, sizeof block), c.result) << c.name;
  }
  EXPECT_EQ(analyzer.SetExtInfo(2, nullptr, 64), 6);
  // The same 32 bytes would do as a ring key in a KeyBlock through SetExtInfo; SetDecryptKey
  // refuses the ring type itself.
  EXPECT_EQ(analyzer.SetDecryptKey(KEY_TYPE_KEY_RING, key, 32), 6);
  EXPECT_EQ(analyzer.SetDecryptKey(KEY_TYPE_AES, key, 0), 6);
}

TEST_F(StreamAnalyzerTest, FailedInitDestroysTheParser) {
  // The parser's own code 5 is not passed on: the caller sees ZM_ERR_OUT_OF_MEMORY. The flush then
  // finds no parser, and the next Feed makes a new one. The parse count ends at 1 because the
  // failed Feed never got as far as parsing.
  script.initResult = 5;
  EXPECT_EQ(Feed(), static_cast<int>(ZM_ERR_OUT_OF_MEMORY));
  EXPECT_EQ(analyzer.GetLastError(), ZM_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(analyzer.FlushBuffer(), static_cast<int>(ZM_ERR_UNKNOWN_TYPE));
  script.initResult = 0;
  EXPECT_EQ(Feed(), 0);
  EXPECT_EQ(script.parses, 1);
}

TEST(StreamAnalyzer, UnknownStreamIsHeldUpTo4MiB) {
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.Init(), 0);
  std::vector<uint8_t> block(256 * 1024, 0x5A);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(analyzer.ParseData(block.data(), static_cast<uint32_t>(block.size())),
              static_cast<int>(ZM_ERR_UNKNOWN_TYPE));
    uint8_t* tail = nullptr;
    uint32_t held = 0;
    ASSERT_EQ(analyzer.GetRemainData(&tail, &held), 0);
    EXPECT_LE(held, CStreamAnalyzer::kJudgeHoldLimit);
    // At i = 15 sixteen blocks are held, 16 x 256 KiB = 4 MiB, which just fits the limit. The
    // seventeenth would go past it, so the input is let go down to 4 bytes. ParseData reports the
    // unknown type throughout, even while it keeps the bytes.
    if (i == 15) {
      EXPECT_EQ(held, 16u * block.size());
    } else if (i == 16) {
      EXPECT_EQ(held, 4u);
    }
  }
  EXPECT_EQ(analyzer.GetLastError(), ZM_ERR_UNKNOWN_TYPE);
  EXPECT_EQ(analyzer.GetStreamType(), 0u);
}

// The judge input is let go with the parse input: the block after it is
// judged from its first byte.
TEST(StreamAnalyzer, BlockAfterTheLetGoIsJudgedWhole) {
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.Init(), 0);
  std::vector<uint8_t> block(256 * 1024, 0x5A);
  // Seventeen blocks are just enough to pass the 4 MiB limit, so the magic bytes are the first
  // input after the let-go.
  for (int i = 0; i < 17; ++i) analyzer.ParseData(block.data(), static_cast<uint32_t>(block.size()));
  const uint8_t magic[] = {'M', 'D', 'V', 'R', 'X', 0x5A, 0x5A, 0x5A};
  analyzer.ParseData(magic, sizeof magic);
  EXPECT_EQ(analyzer.GetStreamType(), STREAM_TYPE_MDVRX);
}

TEST(StreamAnalyzer, TypeWithoutParserFailsAtEveryCall) {
  CStreamAnalyzer analyzer(512000);
  // Setting the type succeeds even though no parser can be made for it; the error appears at
  // ParseData. It must come back at each call, and the type must stay set.
  ASSERT_EQ(analyzer.SetStreamType(STREAM_TYPE_ASF), 0);
  uint8_t block[100] = {};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(analyzer.ParseData(block, sizeof block), static_cast<int>(ZM_ERR_STREAM_TYPE_UNSUPPORTED));
  }
  EXPECT_EQ(analyzer.GetStreamType(), STREAM_TYPE_ASF);
}

TEST(StreamAnalyzer, ParametersBeforeAnyDataFail) {
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.Init(), 0);
  // Parameters live in the parser, and there is none before a type is known. Both calls can only
  // say false, so the reason has to be read from GetLastError.
  EXPECT_FALSE(analyzer.SetParam("rtp_payload_type", 96));
  int64_t value = 0;
  EXPECT_FALSE(analyzer.GetParam("rtp_payload_type", &value));
  EXPECT_EQ(analyzer.GetLastError(), ZM_ERR_UNKNOWN_TYPE);
  EXPECT_EQ(analyzer.FlushBuffer(), static_cast<int>(ZM_ERR_UNKNOWN_TYPE));
}

// What a host gets for a sample fed in one block and flushed: length and
// sub-type of every frame.
std::vector<std::pair<uint32_t, uint32_t>> FeedAndFlush(CStreamAnalyzer* analyzer, const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<uint32_t, uint32_t>> got;
  auto fetch = [&] {
    FrameInfo frame{};
    FrameExtInfo ext{};
    while (analyzer->GetOneFrame(&frame, &ext) == 0) {
      got.emplace_back(frame.framedatalen, frame.framesubtype);
      frame = FrameInfo{};
      ext = FrameExtInfo{};
    }
  };
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. Frames from the
  // parse and from the flush go into one list, so comparing two lists also compares the order.
  EXPECT_EQ(analyzer->ParseData(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  fetch();
  EXPECT_EQ(analyzer->FlushBuffer(), 0);
  fetch();
  return got;
}

TEST(StreamAnalyzer, ClearBufferStartsTheParseAfresh) {
  struct Case {
    uint32_t streamType;
    const char* sample;
  } cases[] = {
      {STREAM_TYPE_H264, "h264/still_176x144.h264"}, {STREAM_TYPE_H265, "h265/still_64x64.h265"},
      {STREAM_TYPE_MPEG2, "mpeg2/rate15_176x144.m2v"}, {STREAM_TYPE_MPEG4, "mpeg4/ntsc_320x240.m4v"},
      {STREAM_TYPE_AAC, "aac/aac_48000.aac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::vector<uint8_t> sample = ZolmarTest::ReadDataFile(c.sample);
    ASSERT_FALSE(sample.empty());
    CStreamAnalyzer fresh(512000);
    ASSERT_EQ(fresh.SetStreamType(c.streamType), 0);
    const auto expected = FeedAndFlush(&fresh, sample);
    // Two empty lists would compare equal below, so a sample that yields no frames has to fail
    // here.
    ASSERT_FALSE(expected.empty());

    // Two thirds of the stream, cut inside a frame, then cleared: what the
    // parser had found in the dropped bytes must not carry over.
    CStreamAnalyzer cleared(512000);
    ASSERT_EQ(cleared.SetStreamType(c.streamType), 0);
    // For a sample of 3000 bytes this is 2001. The frames found in this part are not fetched, and
    // they must not show up in the comparison either.
    const uint32_t part = static_cast<uint32_t>(sample.size() * 2 / 3 + 1);
    EXPECT_EQ(cleared.ParseData(sample.data(), part), 0);
    EXPECT_EQ(cleared.ClearBuffer(), 0);
    uint8_t* rest = nullptr;
    // Starts at 1 so that the 0 checked below must have been written by the call.
    uint32_t restLength = 1;
    EXPECT_EQ(cleared.GetRemainData(&rest, &restLength), 0);
    EXPECT_EQ(restLength, 0u);
    // The type is not set again: clearing drops input and parse state but keeps the stream type,
    // and the whole sample must give the same frames as on a fresh analyzer.
    EXPECT_EQ(FeedAndFlush(&cleared, sample), expected);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
