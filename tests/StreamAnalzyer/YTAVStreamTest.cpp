// Frames of the maker's format under the "YTAV"/"ytav" magics through
// CYTAVStream: frame kinds, the tags it reads differently, key-frame memory,
// the checks, AES decryption and malformed input. Every stream is fed whole
// and in chunks of 1, 7, 188, 4096 and random sizes, with identical frames.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ErrorCode.h"
#include "QNAVHarness.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "StreamAnalzyer/Maker/YTAVStream.h"
#include "fixtures/StreamFeeder.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// Makes a new parser for each call, so a feed that calls it starts with no key-frame memory and no
// decryption key left from an earlier one.
const ParserMaker kYtav = [] { return std::make_unique<CYTAVStream>(); };

const Bytes kKey128 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The lambda holds its own copy of the key, so the setup may outlive the argument. It takes a
// failed SetDecryptKey as a fatal failure, because a test that went on without a key would check
// the wrong path.
ParserSetup AesKey(const Bytes& key) {
  return [key](CQNAVStream& p) { ASSERT_EQ(p.SetDecryptKey(1, key.data(), static_cast<uint32_t>(key.size())), 0); };
}

Frame Ytav(uint8_t type = kVideoI, uint32_t seq = 0) { return VideoFrame(type, seq, "YTAV"); }

std::vector<Seen> FeedYtav(const Bytes& stream, const ParserSetup& setup = {}) {
  return FeedAll(stream, setup, kYtav);
}

Seen ParseOne(const Frame& f, const ParserSetup& setup = {}) { return FeedOne(f.Build(), setup, kYtav); }

// --- frame kinds ------------------------------------------------------------

struct KindCase {
  // type and sub are the bytes written on the wire; the two fields below are what the record must
  // show for them.
  uint8_t type, sub;
  uint32_t frametype, framesubtype;
};

class YTAVKinds : public testing::TestWithParam<KindCase> {};

TEST_P(YTAVKinds, TypeAndSubTypeComeFromTheShorterTables) {
  const KindCase& k = GetParam();
  Frame f = Ytav(k.type);
  f.subtype = k.sub;
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.frametype), k.frametype);
  EXPECT_EQ(Val(s.info.framesubtype), k.framesubtype);
  // 150 is the stream type when no tag says otherwise; a tag 94 in the frame turns it into 13, as
  // the tag table below shows.
  EXPECT_EQ(Val(s.info.streamtype), 150u);
  EXPECT_EQ(Val(s.info.valid), 0u);
  // The extension record gets neither the video sub-type nor the sequence.
  EXPECT_EQ(Val(s.ext.extsubtype), 0u);
  EXPECT_EQ(Val(s.ext.extseq), 0u);
}

// The sub-type depends on both bytes: sub 1 gives 18 under 0xFD but 19 under 0xFC. Under 0xF1 the
// subs 17 and 20 keep frame type 3 and give sub-type 0. 0xF2 gives type 0, and the frame still
// counts as valid.
INSTANTIATE_TEST_SUITE_P(
    Table, YTAVKinds,
    testing::Values(KindCase{0xFD, 0, 1, 0}, KindCase{0xFD, 1, 1, 18}, KindCase{0xFD, 2, 1, 20},
                    KindCase{0xFC, 1, 1, 19}, KindCase{0xFE, 0, 1, 2}, KindCase{0xF0, 4, 2, 0},
                    KindCase{0xF1, 0, 3, 15}, KindCase{0xF1, 12, 3, 17}, KindCase{0xF1, 14, 3, 11},
                    KindCase{0xF1, 17, 3, 0}, KindCase{0xF1, 20, 3, 0}, KindCase{0xF2, 13, 0, 0}));

TEST(YTAVStream, TheSequenceCountsOnTheMainRecord) {
  const Seen s = ParseOne(Ytav(kVideoI, 77));
  EXPECT_EQ(Val(s.info.frameseq), 77u);
}

TEST(YTAVStream, QnavFramesYieldNoFrameRecords) {
  Frame f = Ytav();
  f.magic = "QNAV";
  const Bytes stream = Concat({f.Build(), f.Build(), f.Build()});
  // The loop accepts any number of records, none included; a record that does come out must not
  // carry a frame type.
  for (const Seen& s : FeedYtav(stream)) EXPECT_EQ(Val(s.info.frametype), 0u);
}

// --- extension tags ---------------------------------------------------------

Bytes B5Of44() {
  // Byte 1 becomes 44 and one zero byte is added at the end. The parser has to step over the tag
  // by that byte to land on the tag behind it.
  Bytes b = Tag::KeyB5(1, 0, 16, Id16{}, 0, Id16{});
  b[1] = 44;
  b.push_back(0);
  return b;
}

struct TagCase {
  const char* name;
  uint8_t type;
  // Added to the frame in this order, so a later tag can show that the parser got past an earlier
  // one.
  std::vector<Bytes> tags;
  std::function<void(const Seen&)> check;
};

// GoogleTest finds this overload by the argument's namespace and prints the name; without it the
// parameter would be printed as raw object bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class YTAVTags : public testing::TestWithParam<TagCase> {};

TEST_P(YTAVTags, FillTheRecords) {
  const TagCase& c = GetParam();
  Frame f = Ytav(c.type);
  for (const Bytes& t : c.tags) f.Tag(t);
  const Seen s = ParseOne(f);
  // Holds for every row: a tag that is unknown or not read must not cost the frame its status.
  EXPECT_EQ(Val(s.info.valid), 0u);
  c.check(s);
}

// The three 8C rows differ in the last argument alone: 1 gives 16000 bits per second, 2 gives
// 32000, and 3 leaves the field at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, YTAVTags,
    testing::Values(
        TagCase{"B5PassedOverByByteOne", kVideoI, {B5Of44(), Tag::Codec81(8, 25)},
                [](const Seen& s) {
                  // B5 must not fill the encryption fields in this dialect. The codec and the rate
                  // of 25 come from tag 81 behind it, which proves that the step over B5 ended at
                  // the right byte.
                  EXPECT_EQ(Val(s.info.encrypttype), 0u);
                  EXPECT_EQ(Val(s.info.encryptlen), 0u);
                  EXPECT_EQ(Val(s.info.encodetype), ENCODE_TYPE_H264);
                  EXPECT_EQ(Val(s.info.rate), 25u);
                }},
        TagCase{"VideoCode15IsUnknown", kVideoI, {Tag::Codec81(15, 30)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.encodetype), 0u); }},
        TagCase{"Tag83SetsNoBitRate", kAudio, {Tag::Audio83(1, 30, 4)},
                [](const Seen& s) {
                  // The bit rate stays 0 while the sample rate from the same tag is filled in, so
                  // the tag is read and not skipped.
                  EXPECT_EQ(Val(s.info.bitspersec), 0u);
                  EXPECT_EQ(Val(s.info.samplespersec), 16000u);
                }},
        TagCase{"Tag8CCode1", kAudio, {Tag::Audio8C(1, 14, 0, 1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.bitspersec), 16000u); }},
        TagCase{"Tag8CCode2", kAudio, {Tag::Audio8C(1, 14, 0, 2)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.bitspersec), 32000u); }},
        TagCase{"Tag8CCode3GivesNoBitRate", kAudio, {Tag::Audio8C(1, 14, 0, 3)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.bitspersec), 0u); }},
        TagCase{"A0NotRead", kVideoI, {Tag::MillisA0(321), Tag::Rotate8B(90)},
                [](const Seen& s) {
                  // The 321 carried by A0 must not arrive. The angle of 90 from the tag behind it
                  // shows that A0 was passed over by its length and did not end the tag loop.
                  EXPECT_EQ(Val(s.info.millisecond), 0u);
                  EXPECT_EQ(Val(s.info.rotationangle), 90u);
                }},
        TagCase{"Svc94GivesStreamType13", kVideoI, {Tag::Svc94(2, 1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.streamtype), 13u); }}));

// --- key-frame memory -------------------------------------------------------

TEST(YTAVStream, DependentFramesTakeWhatTheKeyFrameCarried) {
  Frame i = Ytav(kVideoI, 0);
  i.Tag(Tag::Size82(1, 1280, 720)).Tag(Tag::Codec81(12, 25)).Tag(Tag::Rotate8B(3));
  i.Tag(Tag::Rate8A(12, 30000, 1001));
  Frame p = Ytav(kVideoP, 1);
  // The dependent frame names another codec and a rate of 5. Both must lose to what the key frame
  // carried.
  p.Tag(Tag::Codec81(8, 5));
  const std::vector<Seen> seen = FeedYtav(Concat({i.Build(), p.Build()}));
  ASSERT_EQ(seen.size(), 2u);
  const FrameInfo& key = seen[0].info;
  const FrameInfo& dep = seen[1].info;
  EXPECT_EQ(Val(dep.width), 1280u);
  EXPECT_EQ(Val(dep.height), 720u);
  // Compared with the key frame's own record, not with constants, so this test fixes the carrying
  // over and not how codec 12 is mapped.
  EXPECT_EQ(Val(dep.encodetype), Val(key.encodetype));
  EXPECT_EQ(Val(dep.deinterlace), Val(key.deinterlace));
  EXPECT_EQ(Val(dep.rate), Val(key.rate));
  // Numerator and denominator have to come over as a pair: 30000 / 1001 is about 29.97 frames per
  // second.
  EXPECT_EQ(Val(dep.ratevalue), 30000u);
  EXPECT_EQ(Val(dep.ratedenominator), 1001u);
  EXPECT_EQ(Val(dep.rotationangle), 3u);
}

TEST(YTAVStream, AGapInTheVideoSequenceIsNoticedWithoutTime) {
  Frame a = Ytav(kVideoI, 0);
  Frame b = Ytav(kVideoP, 5);
  // The second frame gets a time and a date so that the zeros expected in the notice mean
  // something: they must not be borrowed from the frame that revealed the gap.
  b.timestamp = 900;
  b.datetime = PackDateTime(2020, 5, 6, 7, 8, 9);
  const std::vector<Seen> seen = FeedYtav(Concat({a.Build(), b.Build()}));
  // Two frames go in and three records come out, because the notice is put between them.
  ASSERT_EQ(seen.size(), 3u);
  const FrameInfo& notice = seen[1].info;
  EXPECT_EQ(Val(notice.valid), 7u);
  // With sequence 0 followed by 5, the frames 1 to 4 are missing: 5 - 0 - 1 = 4.
  EXPECT_EQ(Val(notice.frameseq), 4u);
  EXPECT_EQ(Val(notice.frametype), 1u);
  EXPECT_EQ(Val(notice.timestamp), 0u);
  EXPECT_EQ(Val(notice.year), 0u);
  EXPECT_EQ(Val(seen[2].info.timestamp), 900u);
}

// --- checks -----------------------------------------------------------------

struct CheckCase {
  const char* name;
  std::function<void(Frame&)> damage;
  // 0 is a sound frame, 2 a broken header, length or trailer magic, 4 a failed data check, 8 a bad
  // attachment and 11 a trailer length that disagrees with the header.
  uint32_t valid;
  uint32_t framedatalen;  // 0: the whole frame
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class YTAVChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(YTAVChecks, GiveTheFrameItsStatus) {
  const CheckCase& c = GetParam();
  Frame f = Ytav();
  // A value other than 0, so that the timestamp test below can tell a header that was read from
  // one that was not.
  f.timestamp = 55;
  c.damage(f);
  const Bytes wire = f.Build();
  const std::vector<Seen> seen = FeedYtav(wire);
  ASSERT_FALSE(seen.empty());
  // The first record alone is judged, since the bytes after a refused header may give further
  // records.
  EXPECT_EQ(Val(seen[0].info.valid), c.valid);
  EXPECT_EQ(Val(seen[0].info.framedatalen), c.framedatalen != 0 ? c.framedatalen : f.TrueLength());
  // When the header is refused, the record covers four bytes and takes no fields from the header:
  // the 55 set above must read as 0.
  if (c.framedatalen == 4) {
    EXPECT_EQ(Val(seen[0].info.timestamp), 0u);
  }
}

// Turns f into a data frame in place and returns the same object. The old payload is replaced,
// tags already added stay. An empty crc or length leaves that field to the payload builder; a
// value overrides it.
Frame& Attach(Frame& f, std::optional<uint32_t> crc, std::optional<uint32_t> length) {
  f.type = kData;
  f.subtype = 6;
  f.payload = Payload::Attachment("JPEG", Bytes(40, 0x33), crc, length);
  return f;
}

// Damage that leaves the header readable keeps the whole frame in the record, damage to the header
// or its length cuts it to four bytes. DataCheckRight takes the CRC of the payload as it is at
// that moment, so the payload must be set before the tag. 0xFFFFFFF0 is large enough that adding
// 16 wraps to 0 in 32 bits, so a sum in that width would miss the overrun.
INSTANTIATE_TEST_SUITE_P(
    Table, YTAVChecks,
    testing::Values(
        CheckCase{"Sound", [](Frame&) {}, 0, 0},
        CheckCase{"TrailerLengthDiffers", [](Frame& f) { f.trailerLength = 1000; }, 11, 0},
        CheckCase{"TrailerMagicWrong", [](Frame& f) { f.trailerMagic = false; }, 2, 0},
        CheckCase{"HeaderChecksumWrong", [](Frame& f) { f.checksum = 0x01; }, 2, 4},
        CheckCase{"LengthZero", [](Frame& f) { f.length = 0; }, 2, 4},
        // Shorter than header, extension area and trailer: a negative body.
        CheckCase{"LengthBelowTheFramesParts", [](Frame& f) { f.length = 30; f.writtenSize = 80; }, 2, 4},
        CheckCase{"DataCheckWrong", [](Frame& f) { f.Tag(Tag::Check88(12345, 2)); }, 4, 0},
        CheckCase{"DataCheckRight",
                  [](Frame& f) { f.Tag(Tag::Check88(Check::Crc32(f.payload), 2)); }, 0, 0},
        CheckCase{"AttachmentSound", [](Frame& f) { Attach(f, {}, {}); }, 0, 0},
        CheckCase{"AttachmentCrcWrong", [](Frame& f) { Attach(f, 7, {}); }, 8, 0},
        CheckCase{"AttachmentLengthPastTheBody", [](Frame& f) { Attach(f, {}, 0xFFFFFFF0); }, 8, 0}));

TEST(YTAVStream, AnAttachmentLengthPastTheBodyLeavesTheBodyWhereItWas) {
  Frame f = Ytav();
  Attach(f, {}, 0xFFFFFFF0);
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.valid), 8u);
  // The body is the whole payload, attachment header included. A sound attachment instead moves
  // the body to the 40 stored bytes, as the next test shows.
  EXPECT_EQ(s.body, f.payload);
}

TEST(YTAVStream, AnAttachmentIsReadAsStoredInAnEncryptedFrame) {
  Frame f = Ytav();
  Attach(f, {}, {});
  // The tag marks the frame as encrypted although the payload was never encrypted. If the parser
  // ran the cipher over it, the attachment would come out garbled and the last check would fail.
  f.Tag(Tag::Aes89(0));
  const Seen s = ParseOne(f, AesKey(kKey128));
  EXPECT_EQ(Val(s.info.valid), 0u);
  // Sub-type 6 on the wire is reported as 5 for a data frame.
  EXPECT_EQ(Val(s.info.framesubtype), 5u);
  EXPECT_EQ(s.body, Bytes(40, 0x33));
}

// --- encryption -------------------------------------------------------------

Frame Encrypted95(uint16_t offset, uint32_t length, const Bytes& plain, bool encrypt) {
  Frame f = Ytav();
  f.payload = plain;
  if (encrypt) {
    // offset + length must not go past plain, and length must be a multiple of 16, the AES block
    // size. With offset 4 and length 64 in 100 bytes, bytes 4 to 67 are encrypted, while 0 to 3
    // and 68 to 99 stay plain.
    const Bytes span(plain.begin() + offset, plain.begin() + offset + length);
    const Bytes enc = Crypt::AesEcb(kKey128, span);
    std::copy(enc.begin(), enc.end(), f.payload.begin() + offset);
  }
  f.Tag(Tag::Span95(0, offset, length));
  return f;
}

// The step of 7 is odd, so the byte values repeat only after 256 places and a shifted or swapped
// block shows up. Index 0 gives 1, index 1 gives 8, and index 37 gives 260, stored as 4.
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(YTAVCrypt, Tag95FrameIsDecryptedInPlaceWithTheKey) {
  const Bytes plain = Counting(100);
  // Plain bytes lie on both sides of the span, so a cipher run that ignores the offset or the
  // length spoils the body.
  const Frame f = Encrypted95(4, 64, plain, true);
  const Seen s = ParseOne(f, AesKey(kKey128));
  EXPECT_EQ(s.body, plain);
  EXPECT_EQ(Val(s.info.valid), 0u);
  // Marked as decrypted (the host gets it as plain), the tag not rewritten,
  // the encryption fields as read for a read again from a file.
  EXPECT_EQ(Val(s.info.decrypted), 1u);
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
  EXPECT_EQ(Val(s.info.encryptoffset), 4u);
  EXPECT_EQ(Val(s.info.encryptlen), 64u);
  const Bytes wire = f.Build();
  // The comparison ends after 32 bytes because the body further on is now decrypted and no longer
  // equals the wire.
  EXPECT_EQ(Bytes(s.frame.begin(), s.frame.begin() + 32), Bytes(wire.begin(), wire.begin() + 32));
}

// What the host gets through the analyzer: a frame the library decrypted
// says it is plain, one it could not decrypt says it is encrypted.
TEST(YTAVCrypt, TheHostTellsDecryptedFramesFromEncryptedOnes) {
  const Bytes plain = Counting(100);
  const Bytes wire = Encrypted95(4, 64, plain, true).Build();
  for (const bool withKey : {true, false}) {
    SCOPED_TRACE(withKey ? "with the key" : "without a key");
    // A new analyzer for each round keeps the key of the first round out of the second.
    CStreamAnalyzer analyzer(512000);
    ASSERT_EQ(analyzer.SetStreamType(STREAM_TYPE_YTAV), 0);
    if (withKey) {
      ASSERT_EQ(analyzer.SetDecryptKey(1, kKey128.data(), static_cast<int32_t>(kKey128.size())), 0);
    }
    ASSERT_EQ(analyzer.ParseData(wire.data(), static_cast<uint32_t>(wire.size())), 0);
    // Ends the input, so a frame still waiting for more bytes comes out before it is asked for.
    ASSERT_EQ(analyzer.FlushBuffer(), 0);
    FrameInfo frame{};
    FrameExtInfo ext{};
    ASSERT_EQ(analyzer.GetOneFrame(&frame, &ext), 0);
    // The parser's own record keeps type 1 beside its decrypted mark, as the test above shows; the
    // host sees 0 instead and needs no second field to tell the two apart.
    EXPECT_EQ(Val(frame.encrypttype), withKey ? 0u : 1u);
    EXPECT_EQ(Val(frame.encryptlen), withKey ? 0u : 64u);
    // Must be equal with the key and must differ without it, so one line covers both rounds.
    EXPECT_EQ(Bytes(frame.framebody, frame.framebody + frame.framebodylen) == plain, withKey);
  }
}

// A frame shorter than the look-ahead a header waits for is reported when
// the stream is flushed, in either dialect and however the stream was cut.
TEST(YTAVFlush, TheLastShortFrameIsReported) {
  const struct {
    const char* magic;
    ParserMaker make;
  } dialects[] = {{"YTAV", kYtav}, {"QNAV", [] { return std::make_unique<CQNAVStream>(); }}};
  for (const auto& d : dialects) {
    SCOPED_TRACE(d.magic);
    Frame big = Ytav(kVideoI, 1);
    big.magic = d.magic;
    Frame small = Ytav(kVideoP, 2);
    small.magic = d.magic;
    small.payload = Bytes(8, 0x11);
    // Guards the test itself: with 48 bytes or more the frame would not depend on the flush, and
    // the checks below would prove nothing.
    ASSERT_LT(small.TrueLength(), 48u);
    Bytes stream = big.Build();
    const Bytes last = small.Build();
    stream.insert(stream.end(), last.begin(), last.end());
    // Wraps the QNAV maker in one that returns the base type the general feeder takes. It refers
    // to d, so it must not be used beyond this round of the loop.
    const ::ZolmarTest::ParserMaker make = [&d] { return std::unique_ptr<IStreamAnalzyer>(d.make()); };
    const FeedResult fed = FeedEveryWay(make, stream, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 2u);
    // Positions count from the start of the stream, so the second frame begins where the first one
    // ends.
    EXPECT_EQ(fed.frames[1].position, static_cast<int64_t>(stream.size() - last.size()));
    EXPECT_EQ(fed.frames[1].data, last);
    EXPECT_EQ(FeedStream(make, stream, 0, false).frames.size(), 1u) << "without a flush the short frame waits";
  }
}

TEST(YTAVCrypt, AFrameWithAWrongTrailerMagicIsReportedAsStored) {
  Frame f = Encrypted95(0, 96, Counting(100), true);
  f.trailerMagic = false;
  const Seen s = ParseOne(f, AesKey(kKey128));
  // The key is set, yet the ciphertext stays: a frame that fails its trailer test is handed on
  // byte for byte and not decrypted.
  EXPECT_EQ(Val(s.info.valid), 2u);
  EXPECT_EQ(s.frame, f.Build());
}

TEST(YTAVCrypt, WithoutAKeyTheFrameStaysEncrypted) {
  const Frame f = Encrypted95(0, 96, Counting(100), true);
  const Seen s = ParseOne(f);
  // f.payload already holds the ciphertext, because Encrypted95 wrote it over the plain bytes.
  EXPECT_EQ(s.body, f.payload);
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
}

TEST(YTAVCrypt, Tag89AloneLeavesTheFrameEncryptedOverTheWholeBody) {
  Frame f = Ytav();
  f.payload = Crypt::AesEcb(kKey128, Counting(96));
  f.Tag(Tag::Aes89(0));
  const Seen s = ParseOne(f, AesKey(kKey128));
  EXPECT_EQ(s.body, f.payload);
  EXPECT_EQ(Val(s.info.encrypttype), 1u);
  // With no span tag to give a range, the record names all 96 body bytes as encrypted. Having the
  // key does not change that: decryption in the stream needs tag 95.
  EXPECT_EQ(Val(s.info.encryptlen), 96u);
}

struct SpanCase {
  const char* name;
  uint16_t offset;
  uint32_t length;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class YTAVSpans : public testing::TestWithParam<SpanCase> {};

// Offset and length come from the frame: a span reaching past the body,
// also one whose end overflows 32 bits, is left alone.
TEST_P(YTAVSpans, PastTheBodyAreLeftAlone) {
  const SpanCase& c = GetParam();
  Frame f = Ytav();
  // The payload is plain and a key is set, so a cipher run over any part of it would change the
  // body. An equal body therefore proves that none took place.
  f.payload = Counting(100);
  f.Tag(Tag::Span95(0, c.offset, c.length));
  const Seen s = ParseOne(f, AesKey(kKey128));
  EXPECT_EQ(s.body, f.payload);
  // A span that cannot be used does not make the frame itself invalid.
  EXPECT_EQ(Val(s.info.valid), 0u);
}

// 5 + 96 = 101 is one more than the 100 body bytes. 200 starts beyond them. 16 + 0xFFFFFFF8 is 8
// in 32 bits, which looks like an end inside the body unless the sum is made in a wider type.
INSTANTIATE_TEST_SUITE_P(Table, YTAVSpans,
                         testing::Values(SpanCase{"OneBytePast", 5, 96}, SpanCase{"OffsetPast", 200, 16},
                                         SpanCase{"EndWrapsIn32Bits", 16, 0xFFFFFFF8}));

struct KeyCase {
  uint32_t type;
  size_t len;
  int result;
};

class YTAVKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(YTAVKeys, OnlyAesKeysOfTheirLengthsAreTaken) {
  const KeyCase& c = GetParam();
  const Bytes key(c.len, 0x42);
  CYTAVStream parser;
  EXPECT_EQ(parser.SetDecryptKey(c.type, key.data(), static_cast<uint32_t>(key.size())), c.result);
}

// Type 1 takes the three AES key lengths of 16, 24 and 32 bytes. A wrong length and a type that is
// not taken give the same error, which here does not mean a null pointer.
INSTANTIATE_TEST_SUITE_P(Table, YTAVKeys,
                         testing::Values(KeyCase{1, 16, 0}, KeyCase{1, 24, 0}, KeyCase{1, 32, 0},
                                         KeyCase{1, 15, ZM_ERR_NULL_PARAMETER},
                                         KeyCase{8, 49, ZM_ERR_NULL_PARAMETER},
                                         KeyCase{9, 16, ZM_ERR_NULL_PARAMETER}));

TEST(YTAVCrypt, DecryptFrameDecryptsARecordsSpan) {
  const Bytes plain = Counting(100);
  Bytes wire = Encrypted95(0, 96, plain, true).Build();
  CYTAVStream parser;
  ASSERT_EQ(parser.SetDecryptKey(1, kKey128.data(), 16), 0);
  FrameInfo info{};
  // The record points into wire, so wire must stay alive and unchanged in size while info is used.
  info.framedata = wire.data();
  info.framedatalen = static_cast<uint32_t>(wire.size());
  // The same record serves as input and output: data and length go in, body and encryption fields
  // come out, and DecryptFrame then works from those fields.
  ASSERT_EQ(parser.ParseOneFrame(&info, &info), 0);
  parser.DecryptFrame(&info);
  EXPECT_EQ(Bytes(info.framebody, info.framebody + info.framebodylen), plain);
  // The type stays 1 after decryption, so this field cannot tell a caller whether the body is
  // already plain.
  EXPECT_EQ(Val(info.encrypttype), 1u);
}

// --- entry points for other parts -------------------------------------------

TEST(YTAVStream, ParseOneFrameTakesOnlyYtavFrames) {
  Frame f = Ytav(kAudio);
  f.Tag(Tag::Audio8C(2, 14, 0, 2));
  Bytes wire = f.Build();
  CYTAVStream parser;
  FrameInfo info{};
  info.framedata = wire.data();
  info.framedatalen = static_cast<uint32_t>(wire.size());
  ASSERT_EQ(parser.ParseOneFrame(&info, &info), 0);
  EXPECT_EQ(Val(info.frametype), 2u);
  EXPECT_EQ(Val(info.bitspersec), 32000u);
  EXPECT_EQ(Val(info.framebodylen), 32u);
  f.magic = "QNAV";
  wire = f.Build();
  // The assignment may have moved the buffer, so the pointer is set again. The length still fits
  // because both magics have four letters.
  info.framedata = wire.data();
  EXPECT_EQ(parser.ParseOneFrame(&info, &info), ZM_ERR_NULL_PARAMETER);
}

TEST(YTAVStream, IsValidHeaderIsTheMakersHeaderTest) {
  const Bytes good = Ytav().Build();
  // The test gets no length, so the caller must make sure that a full header is there.
  EXPECT_TRUE(CYTAVStream::IsValidHeader(good.data()));
  Frame bad = Ytav();
  bad.checksum = 0;
  // The temporary from Build lives until the end of the full expression, long enough for the call.
  EXPECT_FALSE(CYTAVStream::IsValidHeader(bad.Build().data()));
  EXPECT_EQ(CYTAVStream().GetStreamType(), 150u);
}

// --- malformed input --------------------------------------------------------

TEST(YTAVMalformed, DamagedStreamsAreCutSafely) {
  // The first frame collects tags with variable lengths and an encrypted span, so damaged bytes
  // often hit a length, an offset or a count.
  Frame i = Ytav(kVideoI, 0);
  i.Tag(Tag::Size82(1, 640, 480)).Tag(Tag::Span95(0, 0, 32)).Tag(Tag::B0(3, Bytes(6, 9)));
  i.Tag(Tag::Signature9C(5, 0, 0, Bytes(12, 1))).Tag(Tag::B1(Bytes(5, 2)));
  Frame a = Ytav(kData, 1);
  Attach(a, {}, {});
  // The key frame is repeated at the end, which gives the parser something to find again after
  // damage further up.
  const Bytes base = Concat({i.Build(), Ytav(kVideoP, 1).Build(), a.Build(), i.Build()});
  // The fixed seed makes the same 40 damaged streams in each run, so a failure can be repeated.
  std::mt19937 random(99);
  for (int round = 0; round < 40; ++round) {
    Bytes damaged = base;
    // Up to six bytes change: two draws may hit the same place or write the value that was there.
    for (int k = 0; k < 6; ++k) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // Cuts 0 to 39 bytes from the end, so the stream may stop in the middle of the last frame.
    damaged.resize(damaged.size() - random() % 40);
    // No damaged length may yield a body longer than the input. With the key set, decryption is
    // run over the damaged spans too.
    for (const Seen& s : FeedYtav(damaged, AesKey(kKey128))) EXPECT_LE(s.body.size(), damaged.size());
  }
}

}  // namespace
}  // namespace ZolmarTest::QNAV
