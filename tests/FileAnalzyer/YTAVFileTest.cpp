// The file parser of the maker's frames under the "YTAV"/"ytav" magics on
// files made by the builder: what it reports, frames read again by index,
// AES-encrypted frames with and without the key, a file cut after indexing,
// and the factory rows.
#include <gtest/gtest.h>

#include <memory>

#include "ErrorCode.h"
#include "FileAnalzyer/SimulateByStream/YTAVFile.h"
#include "FileHarness.h"
#include "ParserMethod/ParserCreator.h"
#include "StreamAnalzyer/Maker/YTAVStream.h"
#include "fixtures/QNAVFiles.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

const Bytes kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

Bytes Counting(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

struct YtavRecording {
  Recording recording;
  std::vector<Bytes> plainBodies;  // of every frame, as the host should see it decrypted
  std::vector<bool> encrypted;
};

// Video with an I frame every 5; every I frame after the first is
// encrypted through tag 0x95 over its first 64 body bytes; an audio frame
// after every second video frame.
YtavRecording Make(uint32_t videoFrames) {
  YtavRecording r;
  uint32_t seq = 0;
  for (uint32_t v = 0; v < videoFrames; ++v) {
    Frame f;
    f.magic = "YTAV";
    const bool key = v % 5 == 0;
    f.type = key ? kVideoI : kVideoP;
    f.seq = seq++;
    f.timestamp = static_cast<uint16_t>(v * 40);
    const Bytes plain = Counting(80 + v * 3, static_cast<uint8_t>(v));
    f.payload = plain;
    const bool enc = key && v != 0;
    if (key) f.Tag(Tag::Size82(1, 704, 576)).Tag(Tag::Codec81(8, 25));
    if (enc) {
      const Bytes span = Crypt::AesEcb(kKey, Bytes(plain.begin(), plain.begin() + 64));
      std::copy(span.begin(), span.end(), f.payload.begin());
      f.Tag(Tag::Span95(0, 0, 64));
    }
    r.recording.Add(f.Build());
    r.plainBodies.push_back(plain);
    r.encrypted.push_back(enc);
    if (v % 2 == 1) {
      Frame a;
      a.magic = "YTAV";
      a.type = kAudio;
      a.Tag(Tag::Audio8C(1, 14, 0, 1));
      a.payload = Counting(40, 3);
      r.recording.Add(a.Build());
      r.plainBodies.push_back(a.payload);
      r.encrypted.push_back(false);
    }
  }
  return r;
}

Reported ReadBack(IFileAnalzyer& parser, int64_t n, int* rc) {
  IndexInfo index{};
  index.fileindex = n;
  FrameInfo frame{};
  FrameExtInfo ext{};
  *rc = parser.GetFrameByIndex(&index, &frame, &ext);
  return Keep(&index, frame);
}

struct KeyCase {
  const char* name;
  bool withKey;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class YTAVFileParse : public testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    if (GetParam().withKey) {
      ASSERT_EQ(parser.SetDecryptKey(1, kKey.data(), 16), 0);
    }
    ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  }

  YtavRecording made = Make(21);
  CTempFile file{made.recording.bytes, "ytavfile"};
  CYTAVFile parser;
  CCollectingSink sink;
};

TEST_P(YTAVFileParse, ReportsEveryFrameAtItsOffsetDecryptedOnlyWithTheKey) {
  const std::vector<uint64_t>& starts = made.recording.starts;
  ASSERT_EQ(sink.frames.size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const Reported& r = sink.frames[i];
    EXPECT_EQ(Val(r.info.streamtype), 150u) << "frame " << i;
    EXPECT_EQ(Val(r.info.valid), 0u) << "frame " << i;
    EXPECT_EQ(Val(r.index.fileoffset), static_cast<int64_t>(starts[i])) << "frame " << i;
    const bool clear = !made.encrypted[i] || GetParam().withKey;
    EXPECT_EQ(r.body == made.plainBodies[i], clear) << "frame " << i;
    // A frame decrypted for the host is reported as plain.
    EXPECT_EQ(Val(r.info.encrypttype), made.encrypted[i] && !GetParam().withKey ? 1u : 0u) << "frame " << i;
  }
}

// Read again from the file, an encrypted frame is decrypted again in the
// private copy: it equals what the parse reported, fields as indexed.
TEST_P(YTAVFileParse, EveryFrameReadByIndexEqualsTheFrameReported) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0) << "frame " << i;
    EXPECT_EQ(DiffFields(again.info, sink.frames[i].info), "") << "frame " << i;
    EXPECT_EQ(again.frame, sink.frames[i].frame) << "frame " << i;
    EXPECT_EQ(again.body, sink.frames[i].body) << "frame " << i;
  }
  int rc = 0;
  ReadBack(parser, static_cast<int64_t>(sink.frames.size()), &rc);
  EXPECT_EQ(rc, ZM_ERR_OUT_OF_RANGE);
}

INSTANTIATE_TEST_SUITE_P(Table, YTAVFileParse, testing::Values(KeyCase{"WithKey", true}, KeyCase{"WithoutKey", false}));

TEST(YTAVFile, SetDecryptKeyAnswers0WhateverTheKey) {
  CYTAVFile parser;
  const Bytes key(15, 1);
  EXPECT_EQ(parser.SetDecryptKey(1, key.data(), 15), 0);
  EXPECT_EQ(parser.SetDecryptKey(8, key.data(), 15), 0);
  EXPECT_EQ(parser.SetDecryptKey(1, kKey.data(), 16), 0);
}

TEST(YTAVFile, AFileCutAfterIndexingGives13) {
  const YtavRecording made = Make(6);
  CTempFile file{made.recording.bytes, "ytavcut"};
  CYTAVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), made.recording.starts.size());
  const size_t last = made.recording.starts.size() - 1;
  file.Truncate(made.recording.starts[last] + 10);
  int rc = 0;
  ReadBack(parser, static_cast<int64_t>(last), &rc);
  EXPECT_EQ(rc, ZM_ERR_OUT_OF_MEMORY);
  ReadBack(parser, 0, &rc);
  EXPECT_EQ(rc, 0);
}

TEST(YTAVFile, TheFactoriesMakeTheParsersForType150) {
  std::unique_ptr<IStreamAnalzyer> stream(CParserCreator::CreateStreamAnalzyer(150));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetStreamType(), 150u);
  std::unique_ptr<IFileAnalzyer> fileParser(CParserCreator::CreateFileAnalzyer(150));
  EXPECT_NE(fileParser, nullptr);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
