// The maker's frame-format file parser on recorded files made by the
// builder: what it reports against stream mode, frames read again by index,
// the index counts, slices, a file cut after indexing, and encrypted files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ErrorCode.h"
#include "FileAnalzyer/SimulateByStream/QNAVFile.h"
#include "FileHarness.h"
#include "fixtures/QNAVFiles.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// Reads frame n again through the parser. Nothing but fileindex is filled in, so the number alone
// must be enough to find the frame. The parser's return code goes out through rc, and the returned
// frame means something only when that code is 0, so callers check it as well.
Reported ReadBack(IFileAnalzyer& parser, int64_t n, int* rc) {
  IndexInfo index{};
  index.fileindex = n;
  FrameInfo frame{};
  FrameExtInfo ext{};
  *rc = parser.GetFrameByIndex(&index, &frame, &ext);
  return Keep(&index, frame);
}

// Compares the frame's fields, its whole bytes and its body. DiffFields gives an empty string when
// no field differs, otherwise the text that the failure prints. The index entry is not compared,
// so tests that care about file offsets check those themselves.
void ExpectSameFrame(const Reported& got, const Reported& want, size_t i) {
  EXPECT_EQ(DiffFields(got.info, want.info), "") << "frame " << i;
  EXPECT_EQ(got.frame, want.frame) << "frame " << i;
  EXPECT_EQ(got.body, want.body) << "frame " << i;
}

// GoogleTest builds a new fixture for each test, so every test gets a parser that has just walked
// the file once. The assertion in SetUp is fatal: if the walk fails, the test body is not run
// against an empty sink.
class QNAVFileParse : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0); }

  // The order of these members matters: file is written from recording.bytes, so recording must be
  // declared first. Destruction runs the other way, so the parser goes before the temporary file
  // it has read.
  Recording recording = MixedRecording(60);
  CTempFile file{recording.bytes, "qnavfile"};
  CQNAVFile parser;
  CCollectingSink sink;
};

TEST_F(QNAVFileParse, ReportsWhatStreamModeReportsAtTheFramesFileOffsets) {
  const std::vector<Reported> stream = StreamFrames(recording.bytes);
  // Both sizes are asserted before the loop, which uses one index for the sink's frames, the
  // stream's frames and recording.starts.
  ASSERT_EQ(sink.frames.size(), recording.starts.size());
  ASSERT_EQ(stream.size(), sink.frames.size());
  for (size_t i = 0; i < stream.size(); ++i) {
    const Reported& r = sink.frames[i];
    ExpectSameFrame(r, stream[i], i);
    EXPECT_EQ(Val(r.index.fileindex), static_cast<int64_t>(i));
    EXPECT_EQ(Val(r.index.fileoffset), static_cast<int64_t>(recording.starts[i]));
    // The stream frame knows where its body lies within the frame, not within the file, so that
    // distance is added to the frame's start. A frame that starts at 1000 with its body 40 bytes
    // in must report 1040.
    const int64_t bodyAt = static_cast<int64_t>(recording.starts[i] + (stream[i].info.framebody - stream[i].info.framedata));
    EXPECT_EQ(Val(r.index.payloadoffset), bodyAt) << "frame " << i;
  }
}

// A frame can be had again in two ways, GetFrameByIndex and GetOneIndex, and both must give what
// the walk reported. Numbers run from 0, so the frame count itself is the first number out of
// range.
TEST_F(QNAVFileParse, EveryFrameReadByIndexEqualsTheFrameReported) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0) << "frame " << i;
    ExpectSameFrame(again, sink.frames[i], i);
    IndexInfo entry{};
    FrameInfo frame{};
    ASSERT_EQ(parser.GetOneIndex(static_cast<uint32_t>(i), &entry, &frame, nullptr), 0);
    ExpectSameFrame(Keep(&entry, frame), sink.frames[i], i);
    EXPECT_EQ(Val(entry.fileoffset), Val(sink.frames[i].index.fileoffset));
  }
  int rc = 0;
  ReadBack(parser, static_cast<int64_t>(sink.frames.size()), &rc);
  EXPECT_EQ(rc, ZM_ERR_OUT_OF_RANGE);
}

TEST_F(QNAVFileParse, SummaryCountsTheFramesOnce) {
  ASSERT_EQ(sink.summaries.size(), 1u);
  const FileInfo& s = sink.summaries[0];
  EXPECT_EQ(s.filelength, recording.bytes.size());
  EXPECT_EQ(s.framecount, recording.starts.size());
  EXPECT_EQ(s.videocount, recording.video);
  EXPECT_EQ(s.audiocount, recording.audio);
  EXPECT_EQ(s.keyframecount, recording.iframes);
  // Each video frame counts as 40 ms, and the duration is in whole seconds, rounded down: 60 video
  // frames give 2400 / 1000 = 2. Multiplying must come first, since 40 / 1000 is 0 in integers.
  EXPECT_EQ(s.fileduration, recording.video * 40 / 1000);
  // The largest frame is measured over the whole frame, headers included, not over its body.
  uint32_t largest = 0;
  for (const Reported& r : sink.frames) largest = std::max(largest, Val(r.info.framedatalen));
  EXPECT_EQ(s.maxframesize, largest);
  uint32_t percent = 0;
  EXPECT_EQ(parser.GetProcess(&percent), 0);
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(parser.GetProcess(nullptr), ZM_ERR_NULL_PARAMETER);
}

uint32_t CountReported(const std::vector<Reported>& frames, uint32_t mask) {
  uint32_t n = 0;
  for (const Reported& r : frames) {
    const uint32_t type = r.info.frametype;
    const uint32_t sub = r.info.framesubtype;
    const bool hit = mask == INDEX_MASK_ALL || ((mask & INDEX_MASK_I) && type == 1 && sub == 0) ||
                     ((mask & INDEX_MASK_P) && type == 1 && sub == 1) || ((mask & INDEX_MASK_B) && type == 1 && sub == 2) ||
                     ((mask & INDEX_MASK_AUDIO) && type == 2) || ((mask & INDEX_MASK_DATA) && type == 3);
    n += hit ? 1 : 0;
  }
  return n;
}

TEST_F(QNAVFileParse, IndexCountsPerMaskEqualTheFramesReported) {
  struct MaskCase {
    uint32_t mask;
    uint32_t expected;
  };
  const MaskCase cases[] = {
      {INDEX_MASK_I, recording.iframes},
      {INDEX_MASK_P, recording.pframes},
      {INDEX_MASK_I | INDEX_MASK_P, recording.video},
      {INDEX_MASK_AUDIO, recording.audio},
      {INDEX_MASK_DATA, recording.data},
      {INDEX_MASK_ALL, static_cast<uint32_t>(recording.starts.size())},
      {0, 0},
  };
  for (const MaskCase& c : cases) {
    // Starts at a value other than 0, so that the empty mask passes only if the parser really
    // writes its 0.
    uint32_t count = 99;
    ASSERT_EQ(parser.GetIndexCount(c.mask, &count), 0);
    EXPECT_EQ(count, c.expected) << "mask " << c.mask;
    EXPECT_EQ(count, CountReported(sink.frames, c.mask)) << "mask " << c.mask;
  }
}

// Slices: [starts[from] + fromDelta, starts[to] + toDelta). Only the frames
// wholly inside are reported, with file offsets.
struct SliceCase {
  const char* name;
  size_t from;
  int64_t fromDelta;
  size_t to;
  int64_t toDelta;
  // These differ from the range above when an edge cuts a frame. Starting 30 bytes into frame 5
  // makes frame 6 the first one reported, while ending 40 bytes into frame 20 still makes 19 the
  // last.
  size_t firstFrame, lastFrame;  // reported: [firstFrame, lastFrame)
};

class QNAVFileSlice : public testing::TestWithParam<SliceCase> {};

TEST_P(QNAVFileSlice, ReportsTheFramesInsideAtFileOffsets) {
  const SliceCase& c = GetParam();
  const Recording recording = MixedRecording(40);
  CTempFile file(recording.bytes, "qnavslice");
  const int64_t start = static_cast<int64_t>(recording.starts[c.from]) + c.fromDelta;
  // The end is exclusive, and ParsePath wants a length, hence the subtraction in the call below.
  const int64_t end = static_cast<int64_t>(recording.starts[c.to]) + c.toDelta;
  CQNAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink, start, end - start), 0);
  // A walk over a slice reports its frames but no summary of the file.
  EXPECT_TRUE(sink.summaries.empty());
  // Frames after the slice start know only what the slice holds (a P frame
  // without its I frame knows no codec), as stream mode given those bytes.
  // The cut frame at a slice start that is not a frame start comes out
  // broken, and no index keeps a broken frame.
  std::vector<Reported> stream;
  for (Reported& r : StreamFrames(Bytes(recording.bytes.begin() + start, recording.bytes.begin() + end))) {
    const uint32_t status = r.info.valid;
    // These are the states of frames that the index keeps. The list must agree with what the
    // parser leaves out, or the two frame counts below no longer match.
    if (status == 0 || status == 4 || status == 8 || status == 13) stream.push_back(std::move(r));
  }
  ASSERT_EQ(sink.frames.size(), c.lastFrame - c.firstFrame);
  ASSERT_EQ(stream.size(), sink.frames.size());
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    ExpectSameFrame(sink.frames[i], stream[i], i);
    // Offsets count from the start of the file, not of the slice, whereas frame numbers start
    // again at 0: in the case that starts in the middle of frame 5, number 0 is the recording's
    // frame 6.
    const int64_t at = static_cast<int64_t>(recording.starts[c.firstFrame + i]);
    EXPECT_EQ(Val(sink.frames[i].index.fileoffset), at);
    EXPECT_EQ(Val(sink.frames[i].index.payloadoffset), at + (stream[i].info.framebody - stream[i].info.framedata));
    int rc = -1;
    ExpectSameFrame(ReadBack(parser, static_cast<int64_t>(i), &rc), sink.frames[i], i);
    EXPECT_EQ(rc, 0);
  }
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, QNAVFileSlice,
                         testing::Values(SliceCase{"frame_boundaries", 5, 0, 20, 0, 5, 20},
                                         SliceCase{"starts_mid_frame", 5, 30, 20, 0, 6, 20},
                                         SliceCase{"ends_mid_frame", 5, 0, 20, 40, 5, 20},
                                         SliceCase{"from_the_first_byte", 0, 0, 3, 0, 0, 3}),
                         [](const testing::TestParamInfo<SliceCase>& i) { return std::string(i.param.name); });

TEST(QNAVFile, AFileCutAfterIndexingGives13OnReRead) {
  const Recording recording = MixedRecording(20);
  CTempFile file(recording.bytes, "qnavcut");
  CQNAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  const size_t last = sink.frames.size() - 1;
  // Leaves 10 bytes of the last frame. The index was built before the cut and still lists that
  // frame, so the lookup works and it is the read that comes up short.
  file.Truncate(recording.starts[last] + 10);
  IndexInfo index{};
  index.fileindex = static_cast<int64_t>(last);
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_OUT_OF_MEMORY);
  // A failed read must leave no pointers behind for the caller to follow.
  EXPECT_EQ(Val(frame.framedata), nullptr);
  EXPECT_EQ(Val(frame.framebody), nullptr);
  int rc = -1;
  // Frame 0 lies wholly before the cut. Reading it after the failure shows that one failed read
  // does not spoil the parser for later ones.
  ExpectSameFrame(ReadBack(parser, 0, &rc), sink.frames[0], 0);
  EXPECT_EQ(rc, 0);
}

// --- encrypted files ----------------------------------------------------------

const Bytes kKey128 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Ties the ring's key to the data encrypted with it: the key record and the data frame's tag must
// carry the same id.
const Id16 kKeyId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
const Id16 kIv = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

Bytes Key256() {
  Bytes k(32);
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0x40 + i);
  return k;
}

// Each byte is 5 more than the one before, modulo 256: seed 3 gives 3, 8, 13. The pattern repeats
// only after 256 bytes, so a body that is shifted or belongs to another frame does not compare
// equal.
Bytes Plain(uint32_t size, uint8_t seed) {
  Bytes b(size);
  for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 5 + seed);
  return b;
}

// P frames whose whole payload is AES-ECB encrypted with the 128-bit key.
Bytes AesRecording(std::vector<Bytes>* plains) {
  Bytes out;
  for (uint32_t i = 0; i < 6; ++i) {
    Frame f;
    f.type = i == 0 ? kVideoI : kVideoP;
    f.seq = i;
    f.Tag(Tag::Rotate8B(0)).Tag(Tag::Aes89(0));
    // Sizes run from 160 to 240 in steps of 16, as ECB works on whole 16-byte blocks. Callers pass
    // an empty vector, since they match plains[i] with frame i.
    plains->push_back(Plain(160 + 16 * i, static_cast<uint8_t>(i)));
    f.payload = Crypt::AesEcb(kKey128, plains->back());
    Append(out, f.Build());
  }
  return out;
}

TEST(QNAVFileCrypt, WithTheKeyFramesComeDecryptedAndSoDoTheirReReads) {
  std::vector<Bytes> plains;
  const Bytes bytes = AesRecording(&plains);
  CTempFile file(bytes, "qnavaes");
  CQNAVFile parser;
  // The key must be set before the walk, which already reports the frames decrypted.
  ASSERT_EQ(parser.SetDecryptKey(KEY_TYPE_AES, kKey128.data(), 16), 0);
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), plains.size());
  for (size_t i = 0; i < plains.size(); ++i) {
    const Reported& r = sink.frames[i];
    EXPECT_EQ(r.body, plains[i]);
    EXPECT_EQ(Val(r.info.encrypttype), 0u);
    EXPECT_EQ(Val(r.info.encryptlen), 0u);
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(again.body, plains[i]);
    EXPECT_EQ(Val(again.info.encrypttype), 0u);
    // enctagoffset counts from the frame's first byte. In a decrypted frame the second byte of the
    // encryption tag reads 0xFF.
    EXPECT_EQ(again.frame[Val(again.info.enctagoffset) + 1], 0xFF);
    ExpectSameFrame(again, r, i);
  }
}

// A missing key is no error: the walk and the re-reads return 0, and encrypttype stays 1 to tell
// the caller that the body is still ciphertext.
TEST(QNAVFileCrypt, WithoutTheKeyFramesStayEncryptedAndTheirReReadsSucceed) {
  std::vector<Bytes> plains;
  const Bytes bytes = AesRecording(&plains);
  CTempFile file(bytes, "qnavaesnokey");
  CQNAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), plains.size());
  for (size_t i = 0; i < plains.size(); ++i) {
    const Reported& r = sink.frames[i];
    EXPECT_EQ(Val(r.info.encrypttype), 1u);
    EXPECT_NE(r.body, plains[i]);
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Val(again.info.encrypttype), 1u);
    ExpectSameFrame(again, r, i);
  }
}

// A private-data frame of sub-type 21 whose payload, sub-header included,
// is encrypted through the key ring; the keys arrive in a key frame of the
// file itself, so the re-read decrypts with what the parse gathered.
Bytes RingDataRecording(uint8_t subHeaderLength, const Bytes& body) {
  const Bytes key = Key256();
  std::array<uint8_t, 32> k{};
  std::memcpy(k.data(), key.data(), 32);
  Frame keys;
  keys.type = kData;
  keys.subtype = 22;
  keys.seq = 100;
  keys.payload = Payload::KeyData3(Payload::KeyRecord(kKeyId, k));
  Bytes clear = {subHeaderLength, 7, 7, 7};
  // The first byte gives the sub-header's length and the rest is filler: 5 gives 5, 7, 7, 7, 7.
  // The sub-header never gets shorter than four bytes.
  clear.resize(subHeaderLength < 4 ? 4 : subHeaderLength, 7);
  Append(clear, body);
  Frame data;
  data.type = kData;
  data.subtype = 18;  // frame sub-type 21
  data.seq = 1;
  // The tag states the length of the encrypted part, so it is made once the sub-header and body
  // are joined. Its id, key check and IV must match the key record and the encryption below.
  data.Tag(Tag::KeyB5(1, 0, static_cast<uint32_t>(clear.size()), kKeyId, Crypt::KeyCheck(kKeyId, key), kIv));
  // OFB keeps the length as it is, so the payload need not fill whole blocks: 5 + 90 bytes stay
  // 95.
  data.payload = Crypt::AesOfb256(key, kIv, clear);
  // The key frame goes first, so the walk has the key when it meets the data frame, which is
  // therefore frame 1.
  return Concat({keys.Build(), data.Build()});
}

TEST(QNAVFileCrypt, AnEncryptedPrivateFrameReadAgainHasItsBodyPastTheClearSubHeader) {
  const Bytes body = Plain(90, 3);
  const Bytes bytes = RingDataRecording(5, body);
  CTempFile file(bytes, "qnavring");
  CQNAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), 2u);
  const Reported& reported = sink.frames[1];
  EXPECT_EQ(Val(reported.info.framesubtype), 21u);
  EXPECT_EQ(Val(reported.info.encrypttype), 0u);
  int rc = -1;
  const Reported again = ReadBack(parser, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Val(again.info.encrypttype), 0u);
  const size_t extLength = again.frame[22];
  ASSERT_FALSE(again.frame.empty());
  IndexInfo index{};
  index.fileindex = 1;
  FrameInfo frame{};
  ASSERT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), 0);
  const uint8_t* data = frame.framedata;
  const uint8_t* at = frame.framebody;
  // The body starts behind 24 header bytes, the extension and the 5 bytes of sub-header, whose
  // length can be read only after decryption. An extension of 40 bytes would put it at 69.
  EXPECT_EQ(at - data, static_cast<ptrdiff_t>(24 + extLength + 5));
  EXPECT_EQ(Bytes(at, at + body.size()), body);
}

// A sub-header whose decrypted length reaches past the frame leaves the body
// where it was.
TEST(QNAVFileCrypt, ASubHeaderLengthPastTheFrameDoesNotMoveTheBodyOutOfIt) {
  const Bytes bytes = RingDataRecording(250, Plain(4, 1));
  CTempFile file(bytes, "qnavringlong");
  CQNAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), 2u);
  IndexInfo index{};
  index.fileindex = 1;
  FrameInfo frame{};
  ASSERT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), 0);
  const uint8_t* data = frame.framedata;
  const uint8_t* at = frame.framebody;
  // Only the bounds are checked, not the exact place. A body pointer just past the last byte,
  // meaning an empty body, is allowed.
  EXPECT_GE(at, data);
  EXPECT_LE(at, data + frame.framedatalen);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
