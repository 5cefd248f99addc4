// Encrypted maker frames: AES-ECB spans with the host's key (vectors from
// the openssl command), AES-256-OFB through the key ring with key records,
// in-band key frames and wrapped keys, and the bounds of the spans. Every
// stream is fed whole and in every chunking; the host's blocks must stay
// as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "LogicData.h"
#include "ParserInterface.h"
#include "QNAVHarness.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "Tools/ZMDecrypt.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// Takes two hex digits at a time, so "a0a1" gives {0xa0, 0xa1}. The loop ends at the terminator or
// before a lone last digit, which is dropped without notice; std::stoi throws when it finds no hex
// number in a pair.
Bytes Hex(const char* hex) {
  Bytes b;
  for (const char* p = hex; p[0] && p[1]; p += 2) b.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return b;
}

// These keys must stay the ones the sample vectors were made with. They share their leading bytes
// and differ in length: 16, 24 or 32 bytes select AES-128, AES-192 or AES-256.
const Bytes kKey128 = Hex("000102030405060708090a0b0c0d0e0f");
const Bytes kKey192 = Hex("000102030405060708090a0b0c0d0e0f1011121314151617");
const Bytes kKey256 = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Id16 kOfbIv = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};
const Id16 kKeyId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};

// The lambda holds its own copy of the key, because FeedAll runs the setup again on a new parser
// for every chunking. A failed ASSERT leaves the lambda, not the test, so feeding would go on
// without the key.
ParserSetup AesKey(const Bytes& key) {
  return [key](CQNAVStream& p) { ASSERT_EQ(p.SetDecryptKey(1, key.data(), static_cast<uint32_t>(key.size())), 0); };
}

// The key must have at least 32 bytes: memcpy takes 32 whatever the size, so kKey128 and kKey192
// do not fit here. The record carries kKeyId, the same id RingFrame puts in its tag.
Bytes KeyRecordFor(const Bytes& key) {
  std::array<uint8_t, 32> k{};
  std::memcpy(k.data(), key.data(), 32);
  return Payload::KeyRecord(kKeyId, k);
}

// Type 8 takes a record of id and key, where type 1 in AesKey takes the bare key bytes. The id is
// what ties a frame's tag to its key.
ParserSetup RingKey(const Bytes& key) {
  return [key](CQNAVStream& p) {
    const Bytes record = KeyRecordFor(key);
    ASSERT_EQ(p.SetDecryptKey(8, record.data(), static_cast<uint32_t>(record.size())), 0);
  };
}

// The span as the openssl command left it: whole blocks encrypted, the last
// 4 bytes of the 100 plain.
Bytes EcbVector(const char* file) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  // 100 = 6 * 16 + 4, so the file supplies 96 bytes and bytes 96 to 99 are copied from the plain
  // sample.
  return Concat({ReadSample(std::string("qnav/") + file), Bytes(plain.begin() + 96, plain.end())});
}

// Other tests build their input with these ciphers, so they are held against outside vectors here.
// If this test fails, failures elsewhere in the file may come from the builders and not from the
// parser.
TEST(QNAVCrypt, TheBuildersCiphersMatchTheOpensslVectors) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  EXPECT_EQ(Crypt::AesEcb(kKey128, plain), EcbVector("ecb128.bin"));
  EXPECT_EQ(Crypt::AesEcb(kKey192, plain), EcbVector("ecb192.bin"));
  EXPECT_EQ(Crypt::AesEcb(kKey256, plain), EcbVector("ecb256.bin"));
  EXPECT_EQ(Crypt::AesOfb256(kKey256, kOfbIv, plain), ReadSample("qnav/ofb256.bin"));
}

// The name becomes the suffix of the generated test, so it must be unique and hold only letters,
// digits and underscores. The vector is a file name below qnav/.
struct EcbCase {
  const char* name;
  const char* vector;
  Bytes key;
};

class QNAVEcb : public testing::TestWithParam<EcbCase> {};

TEST_P(QNAVEcb, WholePayloadIsDecryptedAndItsTagMarkedPlain) {
  Frame f;
  f.type = kVideoP;
  f.Tag(Tag::Rotate8B(0)).Tag(Tag::Aes89(0));
  f.payload = EcbVector(GetParam().vector);
  const Seen s = FeedOne(f.Build(), AesKey(GetParam().key));
  EXPECT_EQ(s.body, ReadSample("qnav/plain100.bin"));
  EXPECT_EQ(Val(s.info.valid), 0u);
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
  // The length covers the whole payload, although only 96 of the 100 bytes are cipher text; the
  // 4-byte tail passes through unchanged.
  EXPECT_EQ(Val(s.info.encryptlen), 100u);
  EXPECT_EQ(Val(s.info.decrypted), 1u);
  // The frame header takes 24 bytes and the rotate tag ahead of this one 4 more: 24 + 4 = 28.
  EXPECT_EQ(Val(s.info.enctagoffset), 28u);
  // Byte 29 is the second byte of the AES tag at 28. Decryption sets it to 0xFF, which makes the
  // second parse below report no encryption instead of decrypting plain bytes.
  EXPECT_EQ(s.frame[29], 0xFF);
  // Parsed again, the decrypted frame reads as plain.
  const Seen again = FeedOne(s.frame, AesKey(GetParam().key));
  EXPECT_EQ(Val(again.info.encrypttype), 0u);
  EXPECT_EQ(Val(again.info.decrypted), 0u);
  EXPECT_EQ(again.body, s.body);
}

INSTANTIATE_TEST_SUITE_P(Table, QNAVEcb,
                         testing::Values(EcbCase{"aes128", "ecb128.bin", kKey128},
                                         EcbCase{"aes192", "ecb192.bin", kKey192},
                                         EcbCase{"aes256", "ecb256.bin", kKey256}),
                         [](const testing::TestParamInfo<EcbCase>& i) { return std::string(i.param.name); });

// Spans of tag 0x95: only whole blocks inside the span are encrypted.
struct SpanCase {
  const char* name;
  uint16_t offset;
  uint32_t length;
  bool decrypts;  // else status 13 and the bytes as they were
};

class QNAVSpan95 : public testing::TestWithParam<SpanCase> {};

TEST_P(QNAVSpan95, IsDecryptedOnlyInsideTheBody) {
  const SpanCase& c = GetParam();
  const Bytes plain = ReadSample("qnav/plain100.bin");
  Bytes payload = plain;
  // The refused spans reach outside the 100 bytes, so they cannot be cut out of the sample with
  // iterators. Their payload stays plain, which is enough to show that nothing was changed.
  if (c.decrypts) {
    const Bytes span(plain.begin() + c.offset, plain.begin() + c.offset + c.length);
    const Bytes enc = Crypt::AesEcb(kKey128, span);
    // The cipher returns as many bytes as it was given, so the copy stays inside the payload. For
    // the span 10, 50 that is 48 encrypted bytes and 2 plain ones, at 10 to 59.
    std::copy(enc.begin(), enc.end(), payload.begin() + c.offset);
  }
  Frame f;
  f.type = kVideoI;
  f.Tag(Tag::Span95(0, c.offset, c.length));
  f.payload = payload;
  const Seen s = FeedOne(f.Build(), AesKey(kKey128));
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
  // Offset and length are reported as the tag gives them, even for a span that is then refused.
  EXPECT_EQ(Val(s.info.encryptoffset), c.offset);
  EXPECT_EQ(Val(s.info.encryptlen), c.length);
  if (c.decrypts) {
    EXPECT_EQ(Val(s.info.valid), 0u);
    EXPECT_EQ(s.body, plain);
    // The span tag is the first one, at 24, and its second byte is the mark. It becomes 0xFF after
    // decryption and stays 0 after a refusal, so a refused frame still reads as encrypted.
    EXPECT_EQ(s.frame[25], 0xFF);
  } else {
    EXPECT_EQ(Val(s.info.valid), 13u);
    EXPECT_EQ(Val(s.info.decrypted), 0u);
    EXPECT_EQ(s.body, payload);
    EXPECT_EQ(s.frame[25], 0);
  }
}

// The last two cases catch a bounds check done in 32 bits: 16 + 0xFFFFFFF0 wraps to 0 and 0xFFFF +
// 0xFFFF0002 wraps to 1, both seemingly within the 100 bytes. A span of 10 bytes holds no whole
// block, yet it counts as decrypted.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVSpan95,
    testing::Values(SpanCase{"inside", 10, 50, true}, SpanCase{"to_the_end", 4, 96, true},
                    SpanCase{"shorter_than_a_block", 90, 10, true},
                    SpanCase{"one_past_the_end", 4, 97, false}, SpanCase{"offset_past_the_end", 200, 16, false},
                    SpanCase{"length_near_4GiB", 16, 0xFFFFFFF0, false},
                    SpanCase{"sum_wraps_32_bits", 0xFFFF, 0xFFFF0002, false}),
    [](const testing::TestParamInfo<SpanCase>& i) { return std::string(i.param.name); });

// A missing key is no failure: the status stays 0, unlike the 13 of a span that cannot be
// decrypted. The frame comes back byte for byte, its tag unmarked, so it can still be decrypted
// later.
TEST(QNAVCrypt, WithoutAKeyTheFrameIsReportedEncrypted) {
  Frame f;
  f.type = kVideoI;
  f.Tag(Tag::Aes89(0));
  f.payload = EcbVector("ecb128.bin");
  const Seen s = FeedOne(f.Build(), {});
  EXPECT_EQ(Val(s.info.valid), 0u);
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
  EXPECT_EQ(Val(s.info.decrypted), 0u);
  EXPECT_EQ(s.body, f.payload);
  EXPECT_EQ(s.frame, f.Build());
}

// A frame that names its AES span twice is decrypted once.
TEST(QNAVCrypt, BothAesTagsDecryptOnce) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  // Both orders are tried because the parser meets the tags in the order they are written. A
  // second decryption over the same span would garble the text again.
  for (bool spanLast : {false, true}) {
    Frame f;
    f.type = kVideoP;
    if (spanLast) {
      f.Tag(Tag::Aes89(0)).Tag(Tag::Span95(0, 0, 100));
    } else {
      f.Tag(Tag::Span95(0, 0, 100)).Tag(Tag::Aes89(0));
    }
    f.payload = EcbVector("ecb128.bin");
    const Seen s = FeedOne(f.Build(), AesKey(kKey128));
    EXPECT_EQ(s.body, plain) << spanLast;
    EXPECT_EQ(Val(s.info.decrypted), 1u);
    // The later tag gives the offset. The AES tag takes 4 bytes and the span tag 8, so the second
    // tag starts at 24 + 4 = 28 or at 24 + 8 = 32.
    EXPECT_EQ(Val(s.info.enctagoffset), spanLast ? 28u : 32u);
    const Seen again = FeedOne(s.frame, AesKey(kKey128));
    // This holds only if neither tag still announces encryption, so marking just the one at
    // enctagoffset would not be enough.
    EXPECT_EQ(Val(again.info.encrypttype), 0u) << spanLast;
    EXPECT_EQ(again.body, plain);
  }
}

TEST(QNAVCrypt, DataCheckRunsOnTheStoredBytesOfAesFramesNotDecrypted) {
  Frame f;
  f.type = kVideoP;
  f.payload = EcbVector("ecb128.bin");
  // The payload has to be set before this line, since the checksum is computed from it. It covers
  // the cipher text, which is what the parser sees without a key.
  f.Tag(Tag::Aes89(0)).Tag(Tag::Check88(Check::Crc32(f.payload), 2));
  EXPECT_EQ(Val(FeedOne(f.Build(), {}).info.valid), 0u);
  // Tag appends to the extension, so the old tags must go before the frame is built with a
  // checksum that is off by one.
  f.ext.clear();
  f.Tag(Tag::Aes89(0)).Tag(Tag::Check88(Check::Crc32(f.payload) + 1, 2));
  EXPECT_EQ(Val(FeedOne(f.Build(), {}).info.valid), 4u);
}

// --- key ring ---------------------------------------------------------------

Frame RingFrame(uint32_t offset, const Bytes& payload, uint16_t check, uint32_t length = 100) {
  // The payload is the whole body, including any bytes ahead of the span at the given offset. The
  // sequence number is fixed at 1, so tests that look at the sequence must set their own.
  Frame f;
  f.type = kVideoP;
  f.seq = 1;
  f.Tag(Tag::KeyB5(1, offset, length, kKeyId, check, kOfbIv));
  f.payload = payload;
  return f;
}

TEST(QNAVKeyRing, KeyRecordsDecryptTheSpanWithTheFramesIv) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  const uint16_t check = Crypt::KeyCheck(kKeyId, kKey256);
  Frame f = RingFrame(0, ReadSample("qnav/ofb256.bin"), check);
  // The checksum is taken over the plain text here, the opposite of the AES test above, so status
  // 0 also proves that decryption ran before the data check.
  f.Tag(Tag::Check88(Check::Crc32(plain), 2));
  const Seen s = FeedOne(f.Build(), RingKey(kKey256));
  EXPECT_EQ(s.body, plain);
  EXPECT_EQ(Val(s.info.encrypttype), 8u);
  EXPECT_EQ(Val(s.info.decrypted), 1u);
  EXPECT_EQ(Val(s.info.valid), 0u);  // the data check ran on the decrypted payload
  EXPECT_EQ(Val(s.info.keytagoffset), 24u);
  EXPECT_EQ(s.frame[26], 0);
}

// The key-ring offset has 24 bits; the record keeps the low 16 of them.
TEST(QNAVKeyRing, OffsetsBeyond16BitsDecryptAtTheirFullOffset) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  // 0x10010 is 65552, and its low 16 bits are 0x0010. Decrypting at the reported offset would
  // change the 0xEE filler and leave the real span encrypted, which the comparison with expected
  // would show.
  const uint32_t offset = 0x10010;
  Bytes payload(offset, 0xEE);
  Append(payload, ReadSample("qnav/ofb256.bin"));
  Bytes expected(offset, 0xEE);
  Append(expected, plain);
  const Seen s = FeedOne(RingFrame(offset, payload, Crypt::KeyCheck(kKeyId, kKey256)).Build(), RingKey(kKey256));
  EXPECT_EQ(Val(s.info.encryptoffset), 0x0010u);
  EXPECT_EQ(Val(s.info.valid), 0u);
  EXPECT_EQ(s.body, expected);
}

struct RingFailureCase {
  const char* name;
  uint32_t offset, length;
  bool wrongCheck;
};

class QNAVKeyRingFailure : public testing::TestWithParam<RingFailureCase> {};

TEST_P(QNAVKeyRingFailure, GivesStatus13WithTheBytesUntouched) {
  const RingFailureCase& c = GetParam();
  // Flipping the lowest bit gives a value that differs from the right one whatever the check is.
  const uint16_t check = Crypt::KeyCheck(kKeyId, kKey256) ^ (c.wrongCheck ? 1 : 0);
  const Frame f = RingFrame(c.offset, ReadSample("qnav/ofb256.bin"), check, c.length);
  const Seen s = FeedOne(f.Build(), RingKey(kKey256));
  EXPECT_EQ(Val(s.info.valid), 13u);
  EXPECT_EQ(Val(s.info.decrypted), 0u);
  // The whole frame is compared, not just the body, so the key tag must be left as it was too.
  EXPECT_EQ(s.frame, f.Build());
}

// The body has 100 bytes. The second case ends at 1 + 100 = 101, one byte too far; 0xFFFFFF is the
// largest value that fits in 24 bits.
INSTANTIATE_TEST_SUITE_P(Table, QNAVKeyRingFailure,
                         testing::Values(RingFailureCase{"wrong_check_value", 0, 100, true},
                                         RingFailureCase{"span_past_the_body", 1, 100, false},
                                         RingFailureCase{"offset_past_the_body", 0xFFFFFF, 16, false},
                                         RingFailureCase{"length_past_the_body", 0, 0xFFFFFF, false}),
                         [](const testing::TestParamInfo<RingFailureCase>& i) { return std::string(i.param.name); });

// A frame whose decryption failed still counts for the sequence check.
TEST(QNAVKeyRing, AFrameThatFailsToDecryptTakesItsSequence) {
  const Bytes ofb = ReadSample("qnav/ofb256.bin");
  Frame a = RingFrame(0, ofb, Crypt::KeyCheck(kKeyId, kKey256));
  // A check value of 0 does not match the key, so this frame fails although its key is in the
  // ring.
  Frame bad = RingFrame(0, ofb, 0);
  Frame c = a;
  a.seq = 5;
  bad.seq = 6;
  c.seq = 7;
  const std::vector<Seen> seen = FeedAll(Concat({a.Build(), bad.Build(), c.Build()}), RingKey(kKey256));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Val(seen[0].info.valid), 0u);
  EXPECT_EQ(Val(seen[1].info.valid), 13u);
  // Status 0 for sequence 7 depends on the failed frame having counted as 6; otherwise the step
  // from 5 to 7 would be a gap.
  EXPECT_EQ(Val(seen[2].info.valid), 0u);
  EXPECT_EQ(Val(seen[2].info.frameseq), 7u);
}

Bytes KeyFrame(const Bytes& payload, uint32_t seq = 100) {
  Frame f;
  f.type = kData;
  f.subtype = 22;  // frame sub-type 25
  f.seq = seq;
  f.payload = payload;
  return f.Build();
}

TEST(QNAVKeyRing, KeyRecordsArriveInBand) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  const Bytes keys = KeyFrame(Payload::KeyData3(KeyRecordFor(kKey256)));
  const Bytes frame = RingFrame(0, ReadSample("qnav/ofb256.bin"), Crypt::KeyCheck(kKeyId, kKey256)).Build();
  // No setup is passed, so the key can come from nowhere but the first frame. The key frame has
  // sequence 100 and the video frame 1, and the video frame is still expected to decrypt.
  const std::vector<Seen> seen = FeedAll(Concat({keys, frame}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Val(seen[0].info.framesubtype), 25u);
  EXPECT_EQ(seen[1].body, plain);
  // K above the payload: nothing is taken.
  const Bytes tooLong = KeyFrame(Payload::KeyData3(KeyRecordFor(kKey256), 60));
  const std::vector<Seen> none = FeedAll(Concat({tooLong, frame}));
  ASSERT_EQ(none.size(), 2u);
  // With no key taken, the frame is treated as one without a key: not decrypted, but status 0 and
  // not 13.
  EXPECT_EQ(Val(none[1].info.decrypted), 0u);
  EXPECT_EQ(Val(none[1].info.valid), 0u);
}

// A wrapped frame key, unwrapped with the master key the host handed over.
TEST(QNAVKeyRing, WrappedKeysMakeScheme1Type9) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  const Bytes master = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
  const Id16 unwrapIv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const Bytes wrapped = Crypt::AesOfb256(master, unwrapIv, kKey256);
  const Bytes element = Payload::WrappedKeyElement(0, kKeyId, unwrapIv, wrapped);
  // Another element stands before the wrapped key, so the parser has to step over it by its length
  // to reach the key.
  const Bytes keys = KeyFrame(Payload::KeyData4(1, {0x42}, Concat({Payload::KeyElement(7, {1, 2, 3}), element})));
  const Bytes ofb = ReadSample("qnav/ofb256.bin");
  const uint16_t check = Crypt::KeyCheck(kKeyId, kKey256);
  // The lambda refers to the local master key and the record points into it, so it must not be
  // used after this test returns. The length passed is that of the record structure, not the 32
  // bytes of the key.
  const ParserSetup setMaster = [&](CQNAVStream& p) {
    const MasterKeyRecord record{master.data(), 32, nullptr, 0};
    ASSERT_EQ(p.SetDecryptKey(9, &record, sizeof record), 0);
  };
  // The same frame is sent before and after the key frame. The master key alone does not open it:
  // the first copy stays encrypted as type 8, and the second is decrypted and reported as type 9.
  const std::vector<Seen> seen =
      FeedAll(Concat({RingFrame(0, ofb, check).Build(), keys, RingFrame(0, ofb, check).Build()}), setMaster);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Val(seen[0].info.encrypttype), 8u);
  EXPECT_EQ(Val(seen[0].info.decrypted), 0u);
  EXPECT_EQ(Val(seen[2].info.encrypttype), 9u);
  EXPECT_EQ(Val(seen[2].info.decrypted), 1u);
  EXPECT_EQ(seen[2].body, plain);
}

// Key elements that reach past the payload are not read past it.
struct KeyElementCase {
  const char* name;
  Bytes payload;
};

class QNAVKeyElements : public testing::TestWithParam<KeyElementCase> {};

TEST_P(QNAVKeyElements, CutShortAreNotReadPastThePayload) {
  Bytes payload = GetParam().payload;
  const Bytes frame = KeyFrame(payload);
  Frame next;
  next.payload = Bytes(32, 0);
  // A cut element must not cost the stream anything: the key frame comes out with its payload as
  // body, and the frame behind it is still found.
  const std::vector<Seen> seen = FeedAll(Concat({frame, next.Build()}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, payload);
}

// keep counts from the start of the payload: 8 leading bytes, 3 of the blob, 2 that open the
// element, then its content. The content starts with 33 bytes, so 8 + 3 + 2 + 33 + 5 = 51 leaves 5
// of the 32 wrapped key bytes.
Bytes CutWrapped(size_t keep) {
  Bytes b = Payload::KeyData4(0, {1, 2, 3}, Payload::WrappedKeyElement(0, kKeyId, kOfbIv, Bytes(32, 5)));
  b.resize(keep);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QNAVKeyElements,
    testing::Values(KeyElementCase{"kind_only", {4}}, KeyElementCase{"kind3_only", {3, 40}},
                    KeyElementCase{"blob_past_the_end", Bytes{4, 200, 50, 0, 0, 0, 0, 0, 1, 2}},
                    KeyElementCase{"key_id_cut", CutWrapped(8 + 3 + 2 + 10)},
                    KeyElementCase{"wrapped_key_cut", CutWrapped(8 + 3 + 2 + 33 + 5)},
                    KeyElementCase{"element_length_past_the_end", Bytes{4, 0, 40, 0, 0, 0, 0, 0, 7, 200, 1}}),
    [](const testing::TestParamInfo<KeyElementCase>& i) { return std::string(i.param.name); });

// --- attachments that are encrypted ------------------------------------------

TEST(QNAVCrypt, AnEncryptedAttachmentWithoutKeyKeepsSubType0AndItsPayload) {
  const Bytes text(40, 'x');
  Frame f;
  f.type = kData;
  f.subtype = 6;
  f.Tag(Tag::Aes89(0));
  // The attachment's own header is encrypted along with the text, so the sub-type cannot be told
  // before decryption.
  f.payload = Crypt::AesEcb(kKey128, Payload::Attachment("JPEG", text));
  const Seen locked = FeedOne(f.Build(), {});
  EXPECT_EQ(Val(locked.info.framesubtype), 0u);
  EXPECT_EQ(locked.body, f.payload);
  const Seen open = FeedOne(f.Build(), AesKey(kKey128));
  // With the key, the header can be read after decryption: the sub-type becomes 5 and the body
  // shrinks to the text behind the header.
  EXPECT_EQ(Val(open.info.framesubtype), 5u);
  EXPECT_EQ(Val(open.info.valid), 0u);
  EXPECT_EQ(open.body, text);
}

// --- keys handed over --------------------------------------------------------

struct KeyCase {
  const char* name;
  uint32_t type;
  Bytes data;
  bool nullData;
  int result;
};

class QNAVSetDecryptKey : public testing::TestWithParam<KeyCase> {};

// The null cases keep the length of real data, so a refusal comes from the pointer and not from a
// zero size.
TEST_P(QNAVSetDecryptKey, AcceptsTheKeyTypesOfTheFormat) {
  const KeyCase& c = GetParam();
  CQNAVStream parser;
  EXPECT_EQ(parser.SetDecryptKey(c.type, c.nullData ? nullptr : c.data.data(), static_cast<uint32_t>(c.data.size())),
            c.result);
}

// 20 bytes is no AES key length, and type 12 is refused although its 16 bytes would do for type 1.
// Each refusal gives 6.
INSTANTIATE_TEST_SUITE_P(Table, QNAVSetDecryptKey,
                         testing::Values(KeyCase{"aes16", 1, kKey128, false, 0}, KeyCase{"aes24", 1, kKey192, false, 0},
                                         KeyCase{"aes32", 1, kKey256, false, 0},
                                         KeyCase{"aes20", 1, Bytes(20, 1), false, 6},
                                         KeyCase{"aes_null", 1, kKey128, true, 6},
                                         KeyCase{"records", 8, KeyRecordFor(kKey256), false, 0},
                                         KeyCase{"records_null", 8, KeyRecordFor(kKey256), true, 6},
                                         KeyCase{"master_null", 9, Bytes(32, 0), true, 6},
                                         KeyCase{"sm4", 12, kKey128, false, 6}),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// --- decrypting a frame read again by index ---------------------------------

// The record of a frame parsed without a key, pointed at a copy of the
// frame's bytes as a file parser reads the frame again by index.
FrameInfo ReadAgainFrom(Bytes& copy, FrameInfo indexed) {
  // The indexed record still points to memory of the earlier parse, so both pointers are moved to
  // the copy before use. The copy must outlive the returned record and must not be resized
  // meanwhile.
  indexed.framedata = copy.data();
  // Byte 22 holds the length of the extension, which follows the 24-byte header; with a single
  // 4-byte tag the payload starts at 28.
  indexed.framebody = copy.data() + 24 + copy[22];
  return indexed;
}

TEST(QNAVDecryptFrame, DecryptsACopyWithTheRecordOfTheParse) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  const uint32_t offset = 0x10010;
  Bytes payload(offset, 0xEE);
  Append(payload, ReadSample("qnav/ofb256.bin"));
  const Bytes frame = RingFrame(offset, payload, Crypt::KeyCheck(kKeyId, kKey256)).Build();
  // Parsed without a key, as a file parser indexes it.
  const Seen indexed = FeedOne(frame, {});
  ASSERT_EQ(indexed.info.decrypted, 0u);
  CQNAVStream parser;
  RingKey(kKey256)(parser);
  Bytes copy = frame;
  FrameInfo info = ReadAgainFrom(copy, indexed.info);
  ASSERT_TRUE(parser.DecryptFrame(&info));
  // The text must appear at the full offset 0x10010, though the record's 16-bit offset field can
  // hold just 0x0010.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), copy.begin() + 24 + copy[22] + offset));
  // A record whose span leaves the frame is refused, the copy untouched.
  Bytes second = frame;
  info = ReadAgainFrom(second, indexed.info);
  // 0x1000000 is over 16 million bytes, far beyond this frame of about 65 KB.
  info.encryptlen = 0x1000000;
  EXPECT_FALSE(parser.DecryptFrame(&info));
  EXPECT_EQ(second, frame);
}

// Parsed without a key, a sub-type-21 frame's body was moved past what
// looked like its sub-header (the first cipher byte); read by index, the file parser puts the body
// back on the payload and keeps the length: the span is the whole payload.
TEST(QNAVDecryptFrame, BoundsTheSpanByThePayloadOfTheFrame) {
  const Bytes plain = ReadSample("qnav/plain100.bin");
  Frame f = RingFrame(0, ReadSample("qnav/ofb256.bin"), Crypt::KeyCheck(kKeyId, kKey256));
  f.type = kData;
  f.subtype = 18;
  const Bytes frame = f.Build();
  const Seen indexed = FeedOne(frame, {});
  ASSERT_EQ(Val(indexed.info.framesubtype), 21u);
  // This makes the case real: the body length in the record is shorter than the 100-byte span, so
  // a limit taken from it would refuse a valid span.
  ASSERT_LT(Val(indexed.info.framebodylen), 100u);
  CQNAVStream parser;
  RingKey(kKey256)(parser);
  Bytes copy = frame;
  FrameInfo info = ReadAgainFrom(copy, indexed.info);
  ASSERT_TRUE(parser.DecryptFrame(&info));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), copy.begin() + 24 + copy[22]));
}

TEST(QNAVDecryptFrame, DecryptsAnAesFrameInPlace) {
  Frame f;
  f.type = kVideoP;
  f.Tag(Tag::Aes89(0));
  f.payload = EcbVector("ecb256.bin");
  const Seen indexed = FeedOne(f.Build(), {});
  CQNAVStream parser;
  ASSERT_EQ(parser.SetDecryptKey(1, kKey256.data(), 32), 0);
  Bytes copy = f.Build();
  FrameInfo info = indexed.info;
  info.framedata = copy.data();
  info.framebody = copy.data() + 28;
  ASSERT_TRUE(parser.DecryptFrame(&info));
  // The frame ends with 8 bytes behind the payload, so the compared range runs from 28 to 128 in a
  // frame of 136 bytes.
  EXPECT_TRUE(std::equal(copy.begin() + 28, copy.end() - 8, ReadSample("qnav/plain100.bin").begin()));
  EXPECT_FALSE(parser.DecryptFrame(nullptr));
}

// A file parser's worker parses while the host reads frames by index and
// has them decrypted by the same parser.
TEST(QNAVDecryptFrame, RunsBesideAParseOnAnotherThread) {
  Frame f;
  f.type = kVideoP;
  f.Tag(Tag::Aes89(0));
  f.payload = EcbVector("ecb256.bin");
  const Bytes frame = f.Build();
  const Bytes stream = Concat(std::vector<Bytes>(50, frame));
  const Bytes plain = ReadSample("qnav/plain100.bin");
  CQNAVStream parser;
  ASSERT_EQ(parser.SetDecryptKey(1, kKey256.data(), 32), 0);
  CLogicData input;
  struct Sink : IFrameCallBack {
    int OnFrame(FrameInfo* fi, FrameExtInfo*) override {
      good += fi->decrypted == 1 && std::equal(fi->framebody, fi->framebody + 100, plain->begin());
      return 0;
    }
    const Bytes* plain = nullptr;
    int good = 0;
  } sink;
  sink.plain = &plain;
  int decrypted = 0;
  // The key is set before the thread starts, and no ASSERT follows: returning from the test with
  // the thread still joinable would end the program.
  std::thread host([&] {
    for (int i = 0; i < 200; ++i) {
      // Decryption works in place, so every pass needs a fresh encrypted copy.
      Bytes copy = frame;
      FrameInfo info{};
      info.encrypttype = 1;
      info.encryptlen = 100;
      // The record is written by hand, without a parse. The AES tag is the sole tag, so it sits at
      // 24 and the payload begins at 28.
      info.enctagoffset = 24;
      info.framedata = copy.data();
      info.framedatalen = static_cast<uint32_t>(copy.size());
      info.framebody = copy.data() + 28;
      info.framebodylen = 100;
      decrypted += parser.DecryptFrame(&info) && std::equal(plain.begin(), plain.end(), copy.begin() + 28);
    }
  });
  for (int round = 0; round < 20; ++round) {
    // The stream has 50 * 136 = 6800 bytes, fed as six blocks of 1000 and one of 800. Frames
    // therefore straddle blocks, and the parser carries partial frames while the other thread
    // decrypts.
    for (size_t at = 0; at < stream.size(); at += 1000) {
      input.InputData(stream.data() + at, static_cast<uint32_t>(std::min<size_t>(1000, stream.size() - at)));
      parser.ParseData(&input, &sink);
    }
  }
  // The other thread writes the counter without a lock, so it may be read only after the join.
  host.join();
  EXPECT_EQ(decrypted, 200);
  EXPECT_EQ(sink.good, 20 * 50);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
