// Frames of the maker's format through CQNAVStream: frame kinds, every tag,
// the checks, attachments, sub-headers, sequence and layer handling, the
// one-frame entry for file parsers and malformed input. Every stream is fed
// whole and in chunks of 1, 7, 188, 4096 and random sizes, with identical frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "LogicData.h"
#include "ParserInterface.h"
#include "QNAVHarness.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// A frame with the default magic and a 32-byte body. Without tags it is 24 header bytes, 32 body
// bytes and 8 trailer bytes, 64 in all, which clears the 48 bytes the parser wants before it
// reports a frame.
Frame Video(uint8_t type = kVideoI, uint32_t seq = 0) { return VideoFrame(type, seq); }

// Goes through every chunking and insists on exactly one reported frame, so it suits only frames
// that bring no notice or second record with them.
Seen ParseOne(const Frame& f, const ParserSetup& setup = {}) { return FeedOne(f.Build(), setup); }

// --- frame kinds ------------------------------------------------------------

struct KindCase {
  uint8_t type, sub;
  uint32_t frametype, framesubtype;
};

// Each row sends the two header codes in and expects the pair of record values that the parser
// translates them to.
class QNAVKinds : public testing::TestWithParam<KindCase> {};

TEST_P(QNAVKinds, TypeAndSubTypeComeFromTheHeaderCodes) {
  const KindCase& k = GetParam();
  Frame f = Video(k.type);
  f.subtype = k.sub;
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.frametype), k.frametype);
  EXPECT_EQ(Val(s.info.framesubtype), k.framesubtype);
  // With no layer tag in the frame the stream type is 8 whatever the kind of frame; the layer tag
  // 0x94 turns it into 13.
  EXPECT_EQ(Val(s.info.streamtype), 8u);
  // The extension record repeats the subtype for video frames only. For audio and data it stays 0,
  // so type 0xF1 with code 5 gives framesubtype 7 but extsubtype 0.
  EXPECT_EQ(Val(s.ext.extsubtype), k.frametype == 1 ? k.framesubtype : 0u);
}

// The rows also fix what happens to codes without a meaning of their own. Video code 3 under 0xFD
// and data code 26 fall back to subtype 0, and type 0x10 gives frame type 0. Type 0x55 passes its
// code through, 7 staying 7, except that code 0 becomes 256.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVKinds,
    testing::Values(KindCase{0xFD, 0, 1, 0}, KindCase{0xFD, 1, 1, 18}, KindCase{0xFD, 2, 1, 20},
                    KindCase{0xFD, 3, 1, 0}, KindCase{0xFC, 0, 1, 1}, KindCase{0xFC, 1, 1, 19},
                    KindCase{0xFE, 0, 1, 2}, KindCase{0xFB, 0, 1, 8}, KindCase{0xF0, 4, 2, 0},
                    KindCase{0xF1, 0, 3, 15}, KindCase{0xF1, 5, 3, 7}, KindCase{0xF1, 8, 3, 13},
                    KindCase{0xF1, 12, 3, 17}, KindCase{0xF2, 13, 3, 14}, KindCase{0xF1, 17, 3, 22},
                    KindCase{0xF1, 18, 3, 21}, KindCase{0xF1, 20, 3, 29}, KindCase{0xF2, 25, 3, 28},
                    KindCase{0xF1, 26, 3, 0}, KindCase{0x55, 0, 3, 256}, KindCase{0x55, 7, 3, 7},
                    KindCase{0x10, 0, 0, 0}));

// --- extension tags ---------------------------------------------------------

struct TagCase {
  const char* name;
  uint8_t type;
  std::vector<Bytes> tags;
  // Receives the single reported frame. It compares only the fields its tags concern, so a change
  // to some other field by the same tag goes unnoticed here.
  std::function<void(const Seen&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class QNAVTags : public testing::TestWithParam<TagCase> {};

TEST_P(QNAVTags, FillTheRecords) {
  const TagCase& c = GetParam();
  // Sequence 1000 is what the 0xB2 cases count from: seqdelta is the frame's own sequence minus
  // the one in the tag, so a tag with 990 gives 10. Changing this number breaks those rows.
  Frame f = Video(c.type, 1000);
  // Tags go into the extension area in list order, and the order matters: the offsets checked
  // below and the cases where a later tag overrides an earlier one depend on it.
  for (const Bytes& t : c.tags) f.Tag(t);
  c.check(ParseOne(f));
}

// All sixteen bytes differ, and none occurs in kIv, so a copy that is shifted, cut short or taken
// from the other field cannot compare equal.
const Id16 kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Id16 kIv = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Twenty distinct bytes, 0x40 to 0x53, which overlap neither kId nor kIv. The 0xB6 case compares
// them as one block, so the order of the record's inner fields is tested as well.
std::array<uint8_t, 20> Info20() {
  std::array<uint8_t, 20> a{};
  for (int i = 0; i < 20; ++i) a[i] = static_cast<uint8_t>(0x40 + i);
  return a;
}

// Many rows end with a rotation tag that has nothing to do with the tag under test. Its value
// arrives only if the walk stepped over the tag before it by the right number of bytes. The 0xC0
// row hides two false rotation tags of value 9 in its data: stepping by 4 would read them,
// stepping by the stated 12 reaches the real value 1. A stated length of 0 must still move on by
// 4, or the walk would stay where it is.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVTags,
    testing::Values(
        TagCase{"size80_scan1", kVideoI, {Tag::Size80(1, 30, 135)},
                [](const Seen& s) {
                  // Tag 0x80 counts in units of 8 pixels: 30 * 8 = 240 wide and 135 * 8 = 1080
                  // high. Tag 0x82 states pixels directly.
                  EXPECT_EQ(Val(s.info.width), 240u);
                  EXPECT_EQ(Val(s.info.height), 1080u);
                  // Scan code 1 becomes 1, code 2 becomes 0, and 9, like code 0 in the 0x82 case,
                  // becomes 2. The code is translated and not copied.
                  EXPECT_EQ(Val(s.info.deinterlace), 1u);
                }},
        TagCase{"size80_scan2", kVideoI, {Tag::Size80(2, 1, 1)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.deinterlace), 0u); }},
        TagCase{"size80_scan9", kVideoI, {Tag::Size80(9, 1, 1)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.deinterlace), 2u); }},
        TagCase{"codec81", kVideoI, {Tag::Codec81(8, 30)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.rate), 30u);
                  // The tag's codec code is not the record's encode type: code 8 becomes 4, 14
                  // becomes 129, 15 becomes 13, and code 4 gives 0.
                  EXPECT_EQ(Val(s.info.encodetype), 4u);
                  EXPECT_EQ(Val(s.info.deinterlace), 0u);
                }},
        TagCase{"codec81_h264_label2_is_not_stated_scan", kVideoI, {Tag::Size82(1, 8, 8), Tag::Codec81(2, 25)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.encodetype), 2u);
                  // The size tag states scan code 1, which stays 1 next to codec code 8 in the
                  // layer tests. Codec code 2 after it replaces that with 2.
                  EXPECT_EQ(Val(s.info.deinterlace), 2u);
                }},
        TagCase{"codec81_code14", kVideoI, {Tag::Codec81(14, 25)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encodetype), 129u); }},
        TagCase{"codec81_code15", kVideoI, {Tag::Codec81(15, 25)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encodetype), 13u); }},
        TagCase{"codec81_code4_unknown", kVideoI, {Tag::Codec81(4, 25)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encodetype), 0u); }},
        TagCase{"size82", kVideoI, {Tag::Size82(0, 1920, 1080)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.width), 1920u);
                  EXPECT_EQ(Val(s.info.height), 1080u);
                  EXPECT_EQ(Val(s.info.deinterlace), 2u);
                }},
        TagCase{"audio83", kAudio, {Tag::Audio83(2, 10, 9)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.channels), 2u);
                  // Audio codes are translated too: codec code 10 becomes 22 and rate code 9
                  // becomes 48000. The bit rate stays 0 for this codec, while code 30 in the next
                  // case brings 16000 with it.
                  EXPECT_EQ(Val(s.info.encodetype), 22u);
                  EXPECT_EQ(Val(s.info.bitspersample), 16u);
                  EXPECT_EQ(Val(s.info.samplespersec), 48000u);
                  EXPECT_EQ(Val(s.info.bitspersec), 0u);
                }},
        TagCase{"audio83_pcm8_g726", kAudio, {Tag::Audio83(1, 7, 14), Tag::Audio83(1, 30, 3)},
                [](const Seen& s) {
                  // Two audio tags in one frame: the record must show the values of the second,
                  // codec 30 and rate code 3 as 11025, and nothing left over from the first.
                  EXPECT_EQ(Val(s.info.encodetype), 30u);
                  EXPECT_EQ(Val(s.info.bitspersample), 16u);
                  EXPECT_EQ(Val(s.info.samplespersec), 11025u);
                  EXPECT_EQ(Val(s.info.bitspersec), 16000u);
                }},
        TagCase{"audio83_rate_code_14", kAudio, {Tag::Audio83(1, 48, 14)},
                [](const Seen& s) {
                  // Rate code 14 ends up at 8000 samples. Codec code 48 gives 8 bits per sample,
                  // where codes 10 and 30 give 16.
                  EXPECT_EQ(Val(s.info.samplespersec), 8000u);
                  EXPECT_EQ(Val(s.info.bitspersample), 8u);
                }},
        TagCase{"audio8c", kAudio, {Tag::Audio8C(1, 26, 8, 14)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.channels), 1u);
                  EXPECT_EQ(Val(s.info.encodetype), 26u);
                  // The rate and the bit rate are both sent as codes: 8 stands for 44100 samples
                  // and 14 for 128000 bits per second.
                  EXPECT_EQ(Val(s.info.samplespersec), 44100u);
                  EXPECT_EQ(Val(s.info.bitspersec), 128000u);
                }},
        TagCase{"audio8c_bitrate_22", kAudio, {Tag::Audio8C(1, 14, 13, 22)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.samplespersec), 64000u);
                  // Bit rate code 22 yields 0 and must not disturb the rest: rate code 13 in the
                  // same tag still gives 64000.
                  EXPECT_EQ(Val(s.info.bitspersec), 0u);
                }},
        TagCase{"mark84_then_rotation", kVideoI, {Tag::Mark84(), Tag::Rotate8B(3)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 3u); }},
        TagCase{"custom85", kVideoI, {Tag::Custom85(1, 2, 3)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.customchangetype), 1u);
                  EXPECT_EQ(Val(s.ext.custonchangelen), 2u);
                  EXPECT_EQ(Val(s.ext.custonchangevalue), 3u);
                }},
        TagCase{"aes89_mode0", kVideoP, {Tag::Aes89(0)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.encrypttype), 1u);
                  EXPECT_EQ(Val(s.info.encryptlen), 32u);
                  // Tag offsets count from the first byte of the frame. This tag is the first one,
                  // right behind the 24-byte header.
                  EXPECT_EQ(Val(s.info.enctagoffset), 24u);
                  // No key was set on the parser, so the frame is reported as encrypted and not
                  // decrypted.
                  EXPECT_EQ(Val(s.info.decrypted), 0u);
                }},
        TagCase{"aes89_mode3", kVideoI, {Tag::Aes89(3)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encrypttype), 0u); }},
        TagCase{"rate8a", kVideoI, {Tag::Rate8A(12, 30000, 1001)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.encodetype), 12u);
                  // Numerator and denominator are kept apart so that fractional rates stay exact:
                  // 30000 / 1001 is about 29.97 frames per second.
                  EXPECT_EQ(Val(s.info.ratevalue), 30000u);
                  EXPECT_EQ(Val(s.info.ratedenominator), 1001u);
                }},
        TagCase{"fisheye91", kVideoI, {Tag::Fisheye91(4, 5, 6)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.fisheyegain), 4u);
                  EXPECT_EQ(Val(s.ext.fisheyedenoiselevel), 5u);
                  EXPECT_EQ(Val(s.ext.fishinstallstyle), 6u);
                }},
        TagCase{"vendor92", kVideoI, {Tag::Vendor92(0x1234, 40)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.tpcompanytype), 0x1234u);
                  EXPECT_EQ(Val(s.info.tpstreamheaderlen), 40u);
                }},
        TagCase{"defog93", kVideoI, {Tag::Defog93(1, 200, 3, 4)},
                [](const Seen& s) {
                  // The tag is built from four values but fills five fields. fogpresent tells a
                  // reader that the other four were stated and are not just zeros.
                  EXPECT_EQ(Val(s.ext.fogpresent), 1u);
                  EXPECT_EQ(Val(s.ext.fogthmode), 1u);
                  EXPECT_EQ(Val(s.ext.fogthintension), 200u);
                  EXPECT_EQ(Val(s.ext.fogairlightmode), 3u);
                  EXPECT_EQ(Val(s.ext.fogairlightintension), 4u);
                }},
        TagCase{"svc94", kVideoI, {Tag::Svc94(3, 1)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.svcalllevels), 3u);
                  EXPECT_EQ(Val(s.info.svclevelorder), 1u);
                  // The layer tag also moves the stream type from the usual 8 to 13, which is how
                  // a reader can tell a layered stream.
                  EXPECT_EQ(Val(s.info.streamtype), 13u);
                }},
        TagCase{"span95_mode6", kVideoP, {Tag::Span95(6, 4, 16)},
                [](const Seen& s) {
                  // Mode 6 becomes encrypt type 7, while mode 7 is not accepted and leaves the
                  // type at 0. Together the two rows mark the upper end of the range.
                  EXPECT_EQ(Val(s.info.encrypttype), 7u);
                  EXPECT_EQ(Val(s.info.encryptoffset), 4u);
                  EXPECT_EQ(Val(s.info.encryptlen), 16u);
                  EXPECT_EQ(Val(s.info.enctagoffset), 24u);
                }},
        TagCase{"span95_mode7", kVideoP, {Tag::Span95(7, 4, 16)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encrypttype), 0u); }},
        TagCase{"channel96", kVideoI, {Tag::Channel96(4, 2)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.matotalchannels), 4u);
                  EXPECT_EQ(Val(s.info.macurchannel), 2u);
                }},
        TagCase{"slice99", kVideoI, {Tag::Rotate8B(1), Tag::Slice99(2, 3, 640, 480), Tag::Rotate8B(9)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.n_slice), 2u);
                  EXPECT_EQ(Val(s.ext.m_slice), 3u);
                  EXPECT_EQ(Val(s.ext.width), 640u);
                  EXPECT_EQ(Val(s.ext.height), 480u);
                  // The offset points at the block data and not at the tag: 24 header bytes, 4 for
                  // the rotation tag in front, 8 for the tag's fixed part, 36 in all.
                  EXPECT_EQ(Val(s.ext.blockdata_offset_), 24u + 4 + 8);
                  // Each block takes 16 bytes, so 2 * 3 blocks need 96.
                  EXPECT_EQ(Val(s.ext.blockdatalen), 96u);
                  EXPECT_EQ(Val(s.info.rotationangle), 9u);  // the step is 8 + 96
                }},
        TagCase{"slice99_largest_that_fits", kVideoI, {Tag::Slice99(3, 5, 1, 1), Tag::Rotate8B(7)},
                [](const Seen& s) {
                  // 3 * 5 * 16 = 240 data bytes make a tag of 248, and the rotation tag brings the
                  // area to 252. The extension length is a single header byte, so one more block,
                  // 264 bytes with the fixed part, could not be stated.
                  EXPECT_EQ(Val(s.ext.blockdatalen), 240u);
                  EXPECT_EQ(Val(s.info.rotationangle), 7u);
                }},
        TagCase{"fisheye9a", kVideoI, {Tag::Fisheye9A(2, 100, 200, 300)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.fisheyecorrectmode), 2u);
                  EXPECT_EQ(Val(s.ext.fisheyecircle_x), 100u);
                  EXPECT_EQ(Val(s.ext.fisheyecircle_y), 200u);
                  EXPECT_EQ(Val(s.ext.fisheyeradius), 300u);
                }},
        TagCase{"ratio9b", kVideoI, {Tag::Ratio9B(16, 9, 4, 3)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.ratiowidth), 16u);
                  EXPECT_EQ(Val(s.ext.ratioheigth), 9u);
                  EXPECT_EQ(Val(s.ext.ratioencodewidth), 4u);
                  EXPECT_EQ(Val(s.ext.ratioencodeheight), 3u);
                }},
        TagCase{"signature9c", kVideoI, {Tag::Signature9C(0x123456, 0, 5, {9, 8, 7, 6, 5}), Tag::Rotate8B(2)},
                [](const Seen& s) {
                  // A value above 0xFFFF shows that all three bytes of the sample length are read.
                  EXPECT_EQ(Val(s.ext.digtalsignaturesamplelen), 0x123456u);
                  EXPECT_EQ(Val(s.ext.digtalsignatureencdeclen), 5u);
                  EXPECT_EQ(Val(s.ext.digtalsignaturedigestalgorithm), 1u);
                  EXPECT_EQ(Val(s.ext.digtalsignatureencryptalogrithm), 0u);
                  EXPECT_EQ(s.signature, (Bytes{9, 8, 7, 6, 5}));
                  // Five data bytes are not a multiple of four, so finding the rotation tag shows
                  // that the walk agrees with the builder on where an odd-sized signature ends.
                  EXPECT_EQ(Val(s.info.rotationangle), 2u);
                }},
        TagCase{"signature9c_empty_makes_no_copy", kVideoI, {Tag::Signature9C(7, 0, 0, {})},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.digtalsignaturesamplelen), 7u);
                  // With no data the pointer has to stay null and the digest algorithm 0, though
                  // the sample length from the fixed part is still stored. A reader must test the
                  // pointer before using it.
                  EXPECT_EQ(Val(s.ext.digtalsignatureencdecptr), nullptr);
                  EXPECT_EQ(Val(s.ext.digtalsignaturedigestalgorithm), 0u);
                }},
        TagCase{"millisA0", kVideoI, {Tag::MillisA0(789)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.millisecond), 789u); }},
        TagCase{"flagA1", kVideoI, {Tag::FlagA1(0x81)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.taga1flag), 0x80u); }},
        TagCase{"flagA1_low_bits", kVideoI, {Tag::FlagA1(0x7F)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.taga1flag), 0u); }},
        TagCase{"b0", kVideoI, {Tag::B0(0x1234, {1, 2, 3}), Tag::Rotate8B(5)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.tagb0kind), 3u);
                  // tagb0len is the number stated in the tag, 0x1234 here, and not the size of the
                  // three bytes that tagb0data leads to. It must not be used as a bound for
                  // reading them.
                  EXPECT_EQ(Val(s.ext.tagb0len), 0x1234u);
                  EXPECT_EQ(s.b0, (Bytes{1, 2, 3}));
                  EXPECT_EQ(Val(s.info.rotationangle), 5u);
                }},
        TagCase{"b1", kVideoI, {Tag::B1({4, 5, 6, 7}), Tag::Rotate8B(5)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.tagb1len), 4u);
                  EXPECT_EQ(s.b1, (Bytes{4, 5, 6, 7}));
                  EXPECT_EQ(Val(s.info.rotationangle), 5u);
                }},
        TagCase{"b2", kVideoI, {Tag::B2(990)}, [](const Seen& s) { EXPECT_EQ(Val(s.ext.seqdelta), 10u); }},
        TagCase{"b2_length0_steps4", kVideoI, {Tag::B2(999, 0), Tag::Rotate8B(6)},
                [](const Seen& s) {
                  // 1000 - 999 = 1: the value is read even though the tag states length 0, and the
                  // walk then moves on by 4.
                  EXPECT_EQ(Val(s.ext.seqdelta), 1u);
                  EXPECT_EQ(Val(s.info.rotationangle), 6u);
                }},
        TagCase{"b3", kVideoI, {Tag::B3(0x11223344, 0x55, 0x66)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.ext.tagb3value), 0x11223344u);
                  EXPECT_EQ(Val(s.ext.tagb3byte1), 0x55u);
                  EXPECT_EQ(Val(s.ext.tagb3byte2), 0x66u);
                }},
        TagCase{"b4", kVideoI, {Tag::Rotate8B(0), Tag::B4(2, 1), Tag::Rotate8B(4)},
                [](const Seen& s) {
                  // The two counts are stored in the opposite order to the builder's arguments:
                  // B4(2, 1) gives count1 = 1 and count2 = 2. Unequal numbers are needed here to
                  // see that.
                  EXPECT_EQ(Val(s.ext.tagb4count1), 1u);
                  EXPECT_EQ(Val(s.ext.tagb4count2), 2u);
                  // 24 header bytes, 4 for the rotation tag and 4 for this tag's own start put the
                  // data at 32. The rotation tag that follows its 16 bytes must still be found.
                  EXPECT_EQ(Val(s.ext.tagb4offset), 24u + 4 + 4);
                  EXPECT_EQ(Val(s.ext.tagb4len), 16u);
                  EXPECT_EQ(Val(s.info.rotationangle), 4u);
                }},
        TagCase{"b5_scheme1", kVideoP, {Tag::Rotate8B(0), Tag::KeyB5(1, 0x012345, 0x0A0B0C, kId, 0xBEEF, kIv)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.encrypttype), 8u);
                  // The offset keeps just the low 16 bits, so 0x012345 becomes 0x2345, while the
                  // length below keeps all 24. The same cut applies to tag 0xB6, where 0x010203
                  // becomes 0x0203.
                  EXPECT_EQ(Val(s.info.encryptoffset), 0x2345u);
                  EXPECT_EQ(Val(s.info.encryptlen), 0x0A0B0Cu);
                  EXPECT_EQ(0, std::memcmp(s.info.keyid, kId.data(), 16));
                  EXPECT_EQ(Val(s.info.keycheck), 0xBEEFu);
                  EXPECT_EQ(0, std::memcmp(s.info.keyiv, kIv.data(), 16));
                  // The rotation tag in front pushes this tag from 24 to 28, which tells a real
                  // offset from a fixed one.
                  EXPECT_EQ(Val(s.info.keytagoffset), 28u);
                }},
        TagCase{"b5_scheme2", kVideoP, {Tag::KeyB5(2, 0, 4, kId, 1, kIv)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encrypttype), 13u); }},
        TagCase{"b5_scheme3", kVideoP, {Tag::KeyB5(3, 0, 4, kId, 1, kIv)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.encrypttype), 0u); }},
        TagCase{"b5_length2_is_skipped_by_4", kVideoI, {Tag::Raw({0xB5, 2, 1, 0}), Tag::Rotate8B(8)},
                [](const Seen& s) {
                  // A length of 2 cannot hold the key fields, so none of them is stored and the
                  // tag offset stays 0 as well. The walk steps 4 bytes, since a step of 2 would
                  // land inside the tag.
                  EXPECT_EQ(Val(s.info.encrypttype), 0u);
                  EXPECT_EQ(Val(s.info.keytagoffset), 0u);
                  EXPECT_EQ(Val(s.info.rotationangle), 8u);
                }},
        TagCase{"b6", kVideoP, {Tag::SchemeB6(3, 0x010203, 0x000010, kId, 2, Info20(), kIv)},
                [](const Seen& s) {
                  // Scheme 3 gives encrypt type 11 here, though the same number in tag 0xB5 gives
                  // 0. The two tags have separate translations, and both can produce 13: scheme 2
                  // there, scheme 4 here.
                  EXPECT_EQ(Val(s.info.encrypttype), 11u);
                  EXPECT_EQ(Val(s.info.encryptoffset), 0x0203u);
                  EXPECT_EQ(Val(s.info.encryptlen), 16u);
                  EXPECT_EQ(0, std::memcmp(s.info.scheme2keyid, kId.data(), 16));
                  // The mode is translated as well: 2 becomes 12 and 1 becomes 10.
                  EXPECT_EQ(Val(s.info.scheme2mode), 12u);
                  EXPECT_EQ(0, std::memcmp(&s.info.scheme2info, Info20().data(), 20));
                  EXPECT_EQ(0, std::memcmp(s.info.scheme2iv, kIv.data(), 16));
                  EXPECT_EQ(Val(s.info.scheme2tagoffset), 24u);
                }},
        TagCase{"b6_schemes", kVideoP, {Tag::SchemeB6(4, 0, 0, kId, 1, Info20(), kIv)},
                [](const Seen& s) {
                  EXPECT_EQ(Val(s.info.encrypttype), 13u);
                  EXPECT_EQ(Val(s.info.scheme2mode), 10u);
                }},
        TagCase{"b6_scheme5", kVideoP, {Tag::SchemeB6(5, 0, 0, kId, 9, Info20(), kIv)},
                [](const Seen& s) {
                  // Neither scheme 5 nor mode 9 has a translation, so both fields read 0 and the
                  // frame does not count as encrypted.
                  EXPECT_EQ(Val(s.info.encrypttype), 0u);
                  EXPECT_EQ(Val(s.info.scheme2mode), 0u);
                }},
        TagCase{"b8", kVideoI, {Tag::B8(0xCAFEBABE)}, [](const Seen& s) { EXPECT_EQ(Val(s.info.tagb8value), 0xCAFEBABEu); }},
        TagCase{"b8_length0_steps4", kVideoI, {Tag::Raw({0xB8, 0, 0, 0}), Tag::Rotate8B(1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 1u); }},
        TagCase{"b8_fields_past_the_area", kVideoI, {Tag::Rotate8B(1), Tag::Raw({0xB8, 0, 7, 7})},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.tagb8value), 0u); }},
        TagCase{"unknown86_steps4", kVideoI, {Tag::Raw({0x86, 9, 9, 9}), Tag::Rotate8B(1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 1u); }},
        TagCase{"unknownC0_steps_byte1", kVideoI,
                {Tag::Raw({0xC0, 12, 0x8B, 9, 0, 0, 0x8B, 9, 0, 0, 0, 0}), Tag::Rotate8B(1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 1u); }},
        TagCase{"unknownC0_length0_steps4", kVideoI, {Tag::Raw({0xC0, 0, 0, 0}), Tag::Rotate8B(1)},
                [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 1u); }},
        TagCase{"twice_takes_effect_twice", kVideoI, {Tag::Size82(0, 100, 100), Tag::Size80(1, 2, 3)},
                [](const Seen& s) {
                  // The later tag wins for size and scan alike: 2 * 8 = 16 and 3 * 8 = 24 replace
                  // the 100x100 of the tag before it.
                  EXPECT_EQ(Val(s.info.width), 16u);
                  EXPECT_EQ(Val(s.info.height), 24u);
                  EXPECT_EQ(Val(s.info.deinterlace), 1u);
                }}),
    [](const testing::TestParamInfo<TagCase>& i) { return std::string(i.param.name); });

// Tags whose fields or data would reach past the extension area are stepped
// over unread; the bytes read never leave the area.
struct CutTagCase {
  const char* name;
  Bytes tail;  // the last bytes of the extension area
  std::function<void(const Seen&)> check;
};

class QNAVCutTags : public testing::TestWithParam<CutTagCase> {};

TEST_P(QNAVCutTags, AreIgnored) {
  Frame f = Video(kVideoI, 1000);
  // The rotation tag comes first so that it is read before the cut one. Its 3 must survive: the
  // row with two bytes of a second rotation tag would turn it into 9 if half a tag were accepted.
  f.Tag(Tag::Rotate8B(3)).Tag(GetParam().tail);
  // The payload begins with bytes that would be read if the walk ran on.
  f.payload = Bytes(64, 0x77);
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.rotationangle), 3u);
  // The body must still start right behind the extension area. A cut tag may not move it, nor
  // spoil the rest of the frame.
  EXPECT_EQ(s.body, Bytes(64, 0x77));
  GetParam().check(s);
}

// Some tails are too short for the tag's fixed fields, others for the data those fields announce.
// The slice row asks for 4 * 5 blocks of 16 bytes, 320 in all, with nothing behind its 8 fixed
// bytes, and so not even its counts may be stored.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVCutTags,
    testing::Values(
        CutTagCase{"size82_half", {0x82, 0, 0, 0}, [](const Seen& s) { EXPECT_EQ(Val(s.info.width), 0u); }},
        CutTagCase{"rotation_two_bytes", {0x8B, 9}, [](const Seen& s) { EXPECT_EQ(Val(s.info.rotationangle), 3u); }},
        CutTagCase{"signature_data_beyond", {0x9C, 0, 0, 0, 40, 0, 0, 0, 1, 2},
                   [](const Seen& s) {
                     // The tag announces 40 bytes and 2 are there. The length has to stay 0 along
                     // with the data, because a reader would take it as the size of the signature.
                     EXPECT_EQ(Val(s.ext.digtalsignatureencdeclen), 0u);
                     EXPECT_TRUE(s.signature.empty());
                   }},
        CutTagCase{"b0_data_beyond", {0xB0, 40, 1, 0, 0, 0, 0, 30, 1},
                   [](const Seen& s) { EXPECT_TRUE(s.b0.empty()); }},
        CutTagCase{"b1_data_beyond", {0xB1, 40, 1, 2}, [](const Seen& s) { EXPECT_TRUE(s.b1.empty()); }},
        CutTagCase{"b4_data_beyond", {0xB4, 4, 5, 5}, [](const Seen& s) { EXPECT_EQ(Val(s.ext.tagb4len), 0u); }},
        CutTagCase{"b5_fields_beyond", {0xB5, 43, 1, 0, 0, 0, 4, 0, 0},
                   [](const Seen& s) { EXPECT_EQ(Val(s.info.encrypttype), 0u); }},
        CutTagCase{"slice_blocks_beyond", {0x99, 4, 5, 1, 0, 1, 0, 0},
                   [](const Seen& s) { EXPECT_EQ(Val(s.ext.n_slice), 0u); }}),
    [](const testing::TestParamInfo<CutTagCase>& i) { return std::string(i.param.name); });

// --- data check -------------------------------------------------------------

struct CheckCase {
  const char* name;
  Bytes payload;
  // Computes the value to put in the tag from the payload. A row for a mismatch passes the
  // function of another method, or the right sum plus 1, so no checksum is written out by hand.
  std::function<uint32_t(const Bytes&)> expected;
  // 0 is the word sum, 1 the word XOR and 2 the CRC-32. With other methods nothing is computed,
  // and the check passes only when the tag expects 0.
  uint8_t method;
  uint32_t status;
};

class QNAVDataCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(QNAVDataCheck, GivesStatus4WhenItFails) {
  const CheckCase& c = GetParam();
  Frame f = Video(kVideoP, 1);
  f.payload = c.payload;
  // Filler tags keep the frame at 48 bytes when the payload is empty.
  f.Tag(Tag::Check88(c.expected(c.payload), c.method)).Tag(Tag::Rotate8B(0)).Tag(Tag::Rotate8B(0));
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.valid), c.status);
  // A failed check changes only the status. The body is delivered in full either way, so a
  // consumer has to look at valid before relying on it.
  EXPECT_EQ(s.body, c.payload);
}

// Twenty-one bytes, so the checks that work on words have a single byte left over at the end and
// must treat it as the builder does.
const Bytes kOdd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 250, 251};

// The last row expects 0 from the sum of an empty payload and still gets status 4: having nothing
// to check counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVDataCheck,
    testing::Values(CheckCase{"sum", kOdd, Check::WordSum, 0, 0},
                    CheckCase{"sum_wrong", kOdd, [](const Bytes& b) { return Check::WordSum(b) + 1; }, 0, 4},
                    CheckCase{"xor", kOdd, Check::WordXor, 1, 0},
                    CheckCase{"xor_wrong", kOdd, Check::WordSum, 1, 4},
                    CheckCase{"crc32", kOdd, Check::Crc32, 2, 0},
                    CheckCase{"crc32_wrong", kOdd, Check::WordXor, 2, 4},
                    CheckCase{"other_method_expecting_0", kOdd, [](const Bytes&) { return 0u; }, 3, 0},
                    CheckCase{"other_method_expecting_more", kOdd, [](const Bytes&) { return 1u; }, 9, 4},
                    CheckCase{"empty_payload", {}, [](const Bytes&) { return 0u; }, 0, 4}),
    [](const testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// --- attachments and sub-headers -------------------------------------------

struct PayloadCase {
  const char* name;
  uint8_t type, sub;
  Bytes payload;
  // The subtype expected in the record, which for these forms depends on the payload and not on
  // the header code alone. Code 6 can end as 4, 5, 6 or 0, according to the four letters the
  // attachment starts with.
  uint32_t subtype, status;
  Bytes body;
  std::function<void(const Seen&)> check;
};

class QNAVPayloadForms : public testing::TestWithParam<PayloadCase> {};

TEST_P(QNAVPayloadForms, SetSubTypeBodyAndHeaderValues) {
  const PayloadCase& c = GetParam();
  Frame f = Video(c.type, 3);
  f.subtype = c.sub;
  f.payload = c.payload;
  // Four tags of 4 bytes bring the frame to 24 + 16 + 8 = 48 bytes before any payload, so even the
  // 6-byte payload is reported at once.
  f.Tag(Tag::Rotate8B(0)).Tag(Tag::Rotate8B(0)).Tag(Tag::Rotate8B(0)).Tag(Tag::Rotate8B(0));
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.framesubtype), c.subtype);
  EXPECT_EQ(Val(s.info.valid), c.status);
  EXPECT_EQ(s.body, c.body);
  // Rows that have nothing more to compare pass an empty function, and calling one would throw
  // std::bad_function_call.
  if (c.check) c.check(s);
}

// Eleven bytes, an odd size that differs from every header size used here, so a body cut at the
// wrong place cannot match.
const Bytes kText = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};

Bytes Cat(const Bytes& a, const Bytes& b) { return Concat({a, b}); }

// An attachment whose header, length or CRC does not fit gets status 8, but a known kind still
// sets its subtype. A stated length of 10 for 11 bytes shortens the body to 10. The sub-headers
// behave differently: when the stated length exceeds the payload, the status stays 0 and the whole
// payload, header included, is the body. A sub-header length of 0 likewise leaves its length byte
// in the body.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVPayloadForms,
    testing::Values(
        PayloadCase{"jpeg", kData, 6, Payload::Attachment("JPEG", kText), 5, 0, kText, {}},
        PayloadCase{"bmp", kData, 6, Payload::Attachment("BMP ", kText), 6, 0, kText, {}},
        PayloadCase{"text_with_type_55", kDataRaw, 6, Payload::Attachment("TEXT", kText), 4, 0, kText, {}},
        PayloadCase{"other_kind_keeps_subtype", kData, 6, Payload::Attachment("WAVE", kText), 0, 0, kText, {}},
        PayloadCase{"on_a_video_frame", kVideoP, 6, Payload::Attachment("JPEG", kText), 5, 0, kText, {}},
        PayloadCase{"crc_wrong", kData, 6, Payload::Attachment("JPEG", kText, 12345), 5, 8, kText, {}},
        PayloadCase{"length_short_of_payload", kData, 6, Payload::Attachment("JPEG", kText, {}, 10), 5, 8,
                    Bytes(kText.begin(), kText.end() - 1), {}},
        // The length is checked before it is used: the body stays whole.
        PayloadCase{"length_past_payload", kData, 6, Payload::Attachment("JPEG", kText, {}, 0xFFFFFFF0), 5, 8,
                    Payload::Attachment("JPEG", kText, {}, 0xFFFFFFF0), {}},
        PayloadCase{"header_cut_short", kData, 6, Bytes{'J', 'P', 'E', 'G', 0, 0}, 0, 8,
                    Bytes{'J', 'P', 'E', 'G', 0, 0}, {}},
        PayloadCase{"sub21", kData, 18, Payload::SubHeader21({7, 8, 9}, kText), 21, 0, kText,
                    [](const Seen& s) {
                      EXPECT_EQ(Val(s.info.attachhead1), 7u);
                      EXPECT_EQ(Val(s.info.attachhead2), 8u);
                      EXPECT_EQ(Val(s.info.attachhead3), 9u);
                    }},
        PayloadCase{"sub21_two_values", kData, 18, Payload::SubHeader21({7, 8}, kText), 21, 0, kText,
                    [](const Seen& s) {
                      EXPECT_EQ(Val(s.info.attachhead2), 8u);
                      // The header states two values only. The third must stay 0 and not be taken
                      // from the text that follows.
                      EXPECT_EQ(Val(s.info.attachhead3), 0u);
                    }},
        PayloadCase{"sub21_length0", kData, 18, Payload::SubHeader21({}, kText, 0), 21, 0,
                    Cat({0}, kText), [](const Seen& s) { EXPECT_EQ(Val(s.info.attachhead1), 0u); }},
        PayloadCase{"sub21_longer_than_payload", kData, 18, Payload::SubHeader21({1}, kText, 200), 21, 0,
                    Payload::SubHeader21({1}, kText, 200), {}},
        PayloadCase{"sub22_20_bytes", kData, 17,
                    Payload::SubHeader22({1, 2, 3, 4, 0x55, 0x66, 0, 0, 9, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}, kText),
                    22, 0, kText,
                    [](const Seen& s) {
                      // Two-byte values are little-endian, so bytes 1, 2 read as 0x0201.
                      EXPECT_EQ(Val(s.info.attachhead4), 0x0201u);
                      EXPECT_EQ(Val(s.info.attachhead5), 0x0403u);
                      EXPECT_EQ(Val(s.info.attachhead7), 0x55u);
                      EXPECT_EQ(Val(s.info.attachhead8), 9u);
                      // Bytes 10 to 13 of the values, again little-endian: 0x11, 0x22, 0x33, 0x44
                      // give 0x44332211. The 18 values and their 2 length bytes make the 20 of the
                      // case name.
                      EXPECT_EQ(Val(s.info.attachhead6), 0x44332211u);
                    }},
        PayloadCase{"sub22_short_header", kData, 17, Payload::SubHeader22({1, 2, 3}, kText), 22, 0, kText,
                    [](const Seen& s) {
                      EXPECT_EQ(Val(s.info.attachhead4), 0x0201u);
                      // Three value bytes hold the first pair but only half of the second. A field
                      // that is not there in full stays 0 and is not built from the one byte
                      // present.
                      EXPECT_EQ(Val(s.info.attachhead5), 0u);
                    }},
        PayloadCase{"sub22_longer_than_payload", kData, 17, Payload::SubHeader22({1, 2}, kText, 0x4000), 22, 0,
                    Payload::SubHeader22({1, 2}, kText, 0x4000), {}}),
    [](const testing::TestParamInfo<PayloadCase>& i) { return std::string(i.param.name); });

// --- sequence check ---------------------------------------------------------

struct SequenceCase {
  const char* name;
  std::vector<uint32_t> seqs;
  // Adds a channel tag stating two channels. Such streams mix the counters of several channels, so
  // the sequence check is switched off for them.
  bool multiChannel;
  std::vector<uint32_t> reported;  // sequences, notices included
  std::vector<uint32_t> statuses;
};

class QNAVSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(QNAVSequence, GapsBringAFramesLostNotice) {
  const SequenceCase& c = GetParam();
  std::vector<Bytes> frames;
  for (uint32_t seq : c.seqs) {
    Frame f = Video(kVideoP, seq);
    // The tag goes on every frame, not just the first, because each frame in this test has to show
    // by itself that it belongs to a multi-channel stream.
    if (c.multiChannel) f.Tag(Tag::Channel96(2, 1));
    frames.push_back(f.Build());
  }
  // Audio frames in between do not take part.
  Frame audio = Video(kAudio, 999);
  // The position needs at least one video frame in the list. Sequence 999 fits none of the rows,
  // so an audio frame that did take part would bring notices that no row expects.
  frames.insert(frames.begin() + 1, audio.Build());
  const std::vector<Seen> seen = FeedAll(Concat(frames));
  std::vector<uint32_t> seqs, statuses;
  for (const Seen& s : seen) {
    // Type 2 is audio. The inserted frame is reported like any other and is left out only to keep
    // the two lists comparable.
    if (s.info.frametype == 2) continue;
    seqs.push_back(s.info.frameseq);
    statuses.push_back(s.info.valid);
    if (s.info.valid == 7) {
      // A notice is a record without a frame: it has no extension record and no data, so a
      // callback must look at the status before using either.
      EXPECT_FALSE(s.hasExt);
      EXPECT_EQ(Val(s.info.framedatalen), 0u);
      EXPECT_EQ(Val(s.info.frametype), 1u);
    }
  }
  EXPECT_EQ(seqs, c.reported);
  EXPECT_EQ(statuses, c.statuses);
}

// A notice bears the number just below the frame that revealed the gap, not the one after the last
// frame seen: 9 followed by 3 reports 2. A repeated number brings no notice.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVSequence,
    testing::Values(SequenceCase{"gap", {5, 7}, false, {5, 6, 7}, {0, 7, 0}},
                    SequenceCase{"repeat", {5, 5}, false, {5, 5}, {0, 0}},
                    SequenceCase{"next", {5, 6, 7}, false, {5, 6, 7}, {0, 0, 0}},
                    SequenceCase{"backwards", {9, 3}, false, {9, 2, 3}, {0, 7, 0}},
                    SequenceCase{"multi_channel", {5, 9, 2}, true, {5, 9, 2}, {0, 0, 0}}),
    [](const testing::TestParamInfo<SequenceCase>& i) { return std::string(i.param.name); });

// The lost frame's own time cannot be known, so the notice takes the time of the frame that
// arrived after the gap, here the one with sequence 7.
TEST(QNAVSequence, NoticeCarriesTheFramesTime) {
  Frame a = Video(kVideoP, 5), b = Video(kVideoP, 7);
  b.timestamp = 1234;
  b.datetime = PackDateTime(2024, 2, 29, 23, 59, 58);
  const std::vector<Seen> seen = FeedAll(Concat({a.Build(), b.Build()}));
  // Frame 5, the notice for 6, then frame 7. The notice comes before the frame that caused it.
  ASSERT_EQ(seen.size(), 3u);
  const FrameInfo& n = seen[1].info;
  EXPECT_EQ(Val(n.timestamp), 1234u);
  EXPECT_EQ(Val(n.year), 2024u);
  EXPECT_EQ(Val(n.month), 2u);
  EXPECT_EQ(Val(n.day), 29u);
  EXPECT_EQ(Val(n.hour), 23u);
  EXPECT_EQ(Val(n.minute), 59u);
  EXPECT_EQ(Val(n.second), 58u);
}

// --- layers and inheritance -------------------------------------------------

Bytes KeyFrame(uint32_t seq, int layer, uint16_t width, uint8_t rate) {
  Frame f = Video(kVideoI, seq);
  f.Tag(Tag::Size82(1, width, static_cast<uint16_t>(width / 2))).Tag(Tag::Codec81(8, rate)).Tag(Tag::Rate8A(8, 30000, 1001));
  f.Tag(Tag::Rotate8B(2));
  if (layer >= 0) f.Tag(Tag::Svc94(2, static_cast<uint8_t>(layer)));
  return f.Build();
}

// States no size, codec or rate of its own, so whatever a test finds in those fields was
// inherited. The layer tag is the one thing it may carry.
Bytes Dependent(uint32_t seq, int layer, uint8_t type = kVideoP, uint8_t sub = 0) {
  Frame f = Video(type, seq);
  f.subtype = sub;
  if (layer >= 0) f.Tag(Tag::Svc94(2, static_cast<uint8_t>(layer)));
  return f.Build();
}

// The two key frames differ in width and rate, which shows whose values were taken. Frame 2 on
// layer 0 has to reach back past the newer layer 1 key frame, and so does frame 5 after layers 1
// and 2 have been used. A parser that remembered just the latest key frame would give both 960.
TEST(QNAVLayers, DependentFramesInheritFromTheirLayersKeyFrame) {
  const std::vector<Seen> seen = FeedAll(Concat({KeyFrame(0, 0, 1920, 25), KeyFrame(1, 1, 960, 12), Dependent(2, 0),
                                                 Dependent(3, 1), Dependent(4, 2), Dependent(5, 0, kVideoB)}));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(Val(seen[2].info.width), 1920u);
  EXPECT_EQ(Val(seen[2].info.height), 960u);
  EXPECT_EQ(Val(seen[2].info.rate), 25u);
  EXPECT_EQ(Val(seen[2].info.encodetype), 4u);
  EXPECT_EQ(Val(seen[2].info.deinterlace), 1u);
  EXPECT_EQ(Val(seen[2].info.ratevalue), 30000u);
  EXPECT_EQ(Val(seen[2].info.ratedenominator), 1001u);
  EXPECT_EQ(Val(seen[2].info.rotationangle), 2u);
  EXPECT_EQ(Val(seen[3].info.width), 960u);
  EXPECT_EQ(Val(seen[3].info.rate), 12u);
  // Layer 2 has no key frame: the last key frame used (layer 1) serves.
  EXPECT_EQ(Val(seen[4].info.width), 960u);
  EXPECT_EQ(Val(seen[5].info.width), 1920u);
  // The stream type is not inherited: it comes from the layer tag that this frame carries itself.
  EXPECT_EQ(Val(seen[5].info.streamtype), 13u);
}

// The layer asked for never had a key frame, so the values come from the only one there is, on
// layer 0, and the fields are not left empty.
TEST(QNAVLayers, DependentFrameOnAnotherLayerTakesTheLastKeyFrame) {
  const std::vector<Seen> seen = FeedAll(Concat({KeyFrame(0, 0, 704, 25), Dependent(1, 1)}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Val(seen[1].info.width), 704u);
  EXPECT_EQ(Val(seen[1].info.encodetype), 4u);
  EXPECT_EQ(Val(seen[1].info.rate), 25u);
}

// The second frame states codec, size and rate, yet without a key frame to refer to just the rate
// of 12 is kept. The codec and the 320x240 are dropped, so zeros here do not mean that the tags
// were missing.
TEST(QNAVLayers, DependentFrameBeforeAnyKeyFrameKeepsOnlyItsOwnRate) {
  Frame own = Video(kVideoP, 1);
  own.Tag(Tag::Codec81(8, 12)).Tag(Tag::Size82(0, 320, 240));
  const std::vector<Seen> seen = FeedAll(Concat({Dependent(0, -1), own.Build()}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Val(seen[0].info.encodetype), 0u);
  EXPECT_EQ(Val(seen[0].info.width), 0u);
  EXPECT_EQ(Val(seen[0].info.rate), 0u);
  EXPECT_EQ(Val(seen[1].info.encodetype), 0u);
  EXPECT_EQ(Val(seen[1].info.width), 0u);
  EXPECT_EQ(Val(seen[1].info.rate), 12u);
}

// The frame's own rate of 50 applies to that frame alone. The one after it gets the key frame's 25
// again, so an override must not be written back into the remembered values.
TEST(QNAVLayers, OwnRateOfADependentFrameWinsOverTheKeyFrames) {
  Frame own = Video(kVideoB, 1);
  own.Tag(Tag::Codec81(8, 50));
  const std::vector<Seen> seen = FeedAll(Concat({KeyFrame(0, -1, 1280, 25), own.Build(), Dependent(2, -1)}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Val(seen[1].info.rate), 50u);
  EXPECT_EQ(Val(seen[2].info.rate), 25u);
}

TEST(QNAVLayers, SubType19TakesTheKeyFramesExtensionRecordWithoutItsPointers) {
  Frame key = Video(kVideoI, 10);
  key.Tag(Tag::Defog93(1, 2, 3, 4)).Tag(Tag::Signature9C(5, 0, 0, {1, 2, 3})).Tag(Tag::B0(7, {4, 5})).Tag(Tag::B1({6}));
  Frame p19 = Video(kVideoP, 11);
  // Subtype code 1 on a P frame is reported as 19, the kind that starts from the key frame's
  // extension record.
  p19.subtype = 1;
  p19.Tag(Tag::B2(1));
  // The key frame in one call, the P frame in the next: the key frame's tag
  // data is gone by then.
  const Bytes first = key.Build(), second = p19.Build();
  CQNAVStream parser;
  CLogicData input;
  // Stores copies of both records, but the pointers inside them are good only during the call. The
  // test may therefore compare them with null and must not follow them. OnFrame reads the
  // extension record without a null test, which holds because sequences 10 and 11 bring no notice.
  struct Sink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo* e) override {
      frames.push_back(*f);
      exts.push_back(*e);
      return 0;
    }
    std::vector<FrameInfo> frames;
    std::vector<FrameExtInfo> exts;
  } sink;
  const Bytes whole = Concat({first, second});
  // The first call gets the key frame and 8 bytes of the P frame, so the P frame's header is split
  // between the two calls.
  input.InputData(whole.data(), static_cast<uint32_t>(first.size() + 8));
  parser.ParseData(&input, &sink);
  input.InputData(whole.data() + first.size() + 8, static_cast<uint32_t>(second.size() - 8));
  parser.ParseData(&input, &sink);
  ASSERT_EQ(sink.exts.size(), 2u);
  // The key frame did have signature data, so the null pointers in the second record show that
  // they were removed and not that they never existed.
  EXPECT_NE(Val(sink.exts[0].digtalsignatureencdecptr), nullptr);
  const FrameExtInfo& e = sink.exts[1];
  // These three belong to the P frame itself and must not be overwritten by the inherited record:
  // its sequence 11, the distance 11 - 1 = 10 from its own tag, and its subtype.
  EXPECT_EQ(Val(e.extseq), 11u);
  EXPECT_EQ(Val(e.seqdelta), 10u);
  EXPECT_EQ(Val(e.extsubtype), 19u);
  EXPECT_EQ(Val(e.fogpresent), 1u);
  EXPECT_EQ(Val(e.fogairlightintension), 4u);
  EXPECT_EQ(Val(e.digtalsignatureencdecptr), nullptr);
  // The lengths and the kind are cleared together with the pointers, so that no reader finds a
  // size with nothing behind it.
  EXPECT_EQ(Val(e.digtalsignatureencdeclen), 0u);
  EXPECT_EQ(Val(e.tagb0data), nullptr);
  EXPECT_EQ(Val(e.tagb0kind), 0u);
  EXPECT_EQ(Val(e.tagb1data), nullptr);
  EXPECT_EQ(Val(e.tagb1len), 0u);
}

// --- malformed input and the scanner ---------------------------------------

TEST(QNAVMalformed, BytesBeforeTheFirstFrameArePassedOver) {
  Bytes garbage(777);
  // Neighbouring bytes always differ by 13 modulo 256. From 'Q' to 'N' is a step of -3, so the
  // magic cannot turn up in the garbage by chance; the same holds for the lower-case trailer
  // magic.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 13);
  const std::vector<Seen> seen = FeedAll(Concat({garbage, Video(kVideoI, 1).Build(), Video(kVideoP, 2).Build()}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Val(seen[0].info.frameseq), 1u);
  EXPECT_EQ(seen[0].frame, Video(kVideoI, 1).Build());
}

// 24 + 8 + 8 = 40 bytes make a complete frame, yet the parser reports nothing until 48 bytes are
// present. At the end of a stream such a frame stays unreported, even after the harness has fed
// every byte.
TEST(QNAVMalformed, AFrameOf40BytesWaitsFor8MoreBytes) {
  Frame f = Video(kVideoI, 1);
  f.payload = Bytes(8, 1);
  const Bytes frame = f.Build();
  ASSERT_EQ(frame.size(), 40u);
  EXPECT_TRUE(FeedAll(frame).empty());
  const std::vector<Seen> seen = FeedAll(Concat({frame, Bytes(8, 0)}));
  ASSERT_EQ(seen.size(), 1u);
  // The 8 extra bytes only end the wait. They are not counted into the body.
  EXPECT_EQ(Val(seen[0].info.framebodylen), 8u);
  EXPECT_EQ(Val(seen[0].info.valid), 0u);
}

// A frame that spans many inputs is looked at again only once the input can
// hold it. Once the input is cleared under it, that wait is over: the
// frames of the stream fed next, far shorter than the dropped one, come out.
TEST(QNAVMalformed, ClearingTheInputEndsTheWaitForALongFrame) {
  class CCounter : public IFrameCallBack {
   public:
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return ++frames, 0; }
    int frames = 0;
  } sink;
  Frame longFrame = Video(kVideoI, 1);
  // 20000 + 32 bytes of frame against 10000 fed in two calls: the parser has seen the length and
  // is waiting when the input is cleared.
  longFrame.payload = Bytes(20000, 1);
  const Bytes dropped = longFrame.Build();
  // The sequences follow one another, because the sink counts every callback and a notice for a
  // gap would raise the total above 3. Together the three frames are 192 bytes, far less than the
  // wait was for.
  const Bytes next = Concat({Video(kVideoI, 7).Build(), Video(kVideoP, 8).Build(), Video(kVideoP, 9).Build()});
  CQNAVStream parser;
  CLogicData input;
  ASSERT_EQ(input.InputData(dropped.data(), 5000), 0);
  ASSERT_EQ(parser.ParseData(&input, &sink), 0);
  ASSERT_EQ(input.InputData(dropped.data() + 5000, 5000), 0);
  ASSERT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.frames, 0);
  // Both calls are needed: the first drops the buffered bytes, the second the parser's own state
  // about the frame it was waiting for.
  input.Clear();
  parser.ResetParse();
  ASSERT_EQ(input.InputData(next.data(), static_cast<uint32_t>(next.size())), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
  EXPECT_EQ(sink.frames, 3);
}

struct BadHeaderCase {
  const char* name;
  // Changes the frame before Build, so a row can set one field to a false value while the builder
  // fills in the others correctly.
  std::function<void(Frame&)> breakIt;
};

class QNAVBadHeader : public testing::TestWithParam<BadHeaderCase> {};

// A bad frame gives a 4-byte record with status 2 and the scan goes on from
// the byte after its magic, so the frame behind it is found.
TEST_P(QNAVBadHeader, GivesAFourByteRecordAndTheScanGoesOn) {
  Frame bad = Video(kVideoI, 1);
  bad.timestamp = 321;
  GetParam().breakIt(bad);
  const Bytes badBytes = bad.Build();
  const Bytes good = Video(kVideoP, 2).Build();
  const std::vector<Seen> seen = FeedAll(Concat({badBytes, good}));
  // The scan resumes inside the broken frame and may report more there, such as its trailer. The
  // count is therefore a lower bound, and the good frame is looked up as the last one.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(Val(seen[0].info.valid), 2u);
  EXPECT_EQ(Val(seen[0].info.framedatalen), 4u);
  EXPECT_EQ(seen[0].frame, (Bytes{'Q', 'N', 'A', 'V'}));
  // The time is taken from the header even though the frame is refused.
  EXPECT_EQ(Val(seen[0].info.timestamp), 321u);
  EXPECT_EQ(Val(seen.back().info.frameseq), 2u);
  EXPECT_EQ(Val(seen.back().info.valid), 0u);
  EXPECT_EQ(seen.back().frame, good);
}

// 0x1400000 is the first length refused, one above the longest frame accepted in a later test. A
// stated 0 or 7 cannot even hold the 24-byte header and the 8-byte trailer.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVBadHeader,
    testing::Values(
        BadHeaderCase{"checksum", [](Frame& f) { f.checksum = 0x12; }},
        BadHeaderCase{"length_0", [](Frame& f) { f.length = 0; }},
        BadHeaderCase{"length_at_limit", [](Frame& f) { f.length = 0x1400000; }},
        BadHeaderCase{"length_below_header_and_trailer", [](Frame& f) { f.length = 7; }},
        BadHeaderCase{"length_below_extension_and_trailer",
                      [](Frame& f) {
                        f.Tag(Bytes(40, 0x86));
                        f.payload.clear();
                        // The frame really has 24 + 40 + 8 = 72 bytes. The 54 stated leaves 30
                        // behind the header, less than the 40 of the extension. The trailer
                        // repeats the same number, so a difference between the two lengths cannot
                        // be the reason for refusing it.
                        f.length = 24 + 30;
                        f.trailerLength = 24 + 30;
                      }},
        BadHeaderCase{"trailer_length", [](Frame& f) { f.trailerLength = f.TrueLength() + 1; }},
        BadHeaderCase{"trailer_magic", [](Frame& f) { f.trailerMagic = false; }}),
    [](const testing::TestParamInfo<BadHeaderCase>& i) { return std::string(i.param.name); });

TEST(QNAVMalformed, ATrailerMagicWhereAHeaderBelongsGivesStatus5) {
  const Bytes stray = {'q', 'n', 'a', 'v', 1, 2, 3, 4};
  const std::vector<Seen> seen = FeedAll(Concat({stray, Video(kVideoI, 1).Build()}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Val(seen[0].info.valid), 5u);
  // The record states 4 bytes although the harness could copy none, so for status 5 the length
  // must not be used without looking at the data pointer.
  EXPECT_EQ(Val(seen[0].info.framedatalen), 4u);
  EXPECT_TRUE(seen[0].frame.empty());
  EXPECT_EQ(Val(seen[1].info.frameseq), 1u);
}

TEST(QNAVMalformed, ExtensionLength0PutsThePayloadAtOffset24) {
  Frame f = Video(kVideoI, 1);
  const Seen s = ParseOne(f);
  // 32 is the header's 24 bytes plus the trailer's 8; the whole remainder belongs to the payload.
  EXPECT_EQ(Val(s.info.framebodylen), f.TrueLength() - 32);
  EXPECT_EQ(s.body, f.payload);
  EXPECT_EQ(Val(s.info.framedatalen), f.TrueLength());
}

TEST(QNAVMalformed, TheLongestFrameIsAccepted) {
  Frame f = Video(kVideoI, 1);
  // The frame comes to 0x13FFFFF bytes, 20971519, one below the limit. It goes through a single
  // chunking, as cutting some 20 million bytes in every way, single bytes included, would take
  // very long.
  f.payload.assign(0x13FFFFF - 32, 0x42);
  const std::vector<Seen> seen = Feed(f.Build(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Val(seen[0].info.framedatalen), 0x13FFFFFu);
  EXPECT_EQ(Val(seen[0].info.valid), 0u);
}

TEST(QNAVMalformed, HeaderFieldsReachTheRecord) {
  Frame f = Video(kVideoI, 0xDEADBEEF);
  f.timestamp = 0xFFFF;
  f.datetime = PackDateTime(2063, 12, 31, 23, 59, 59);
  const Seen s = ParseOne(f);
  EXPECT_EQ(Val(s.info.frameseq), 0xDEADBEEFu);
  EXPECT_EQ(Val(s.ext.extseq), 0xDEADBEEFu);
  EXPECT_EQ(Val(s.info.timestamp), 0xFFFFu);
  EXPECT_EQ(Val(s.info.year), 2063u);
  EXPECT_EQ(Val(s.info.month), 12u);
  EXPECT_EQ(Val(s.info.day), 31u);
  EXPECT_EQ(Val(s.info.hour), 23u);
  EXPECT_EQ(Val(s.info.minute), 59u);
  EXPECT_EQ(Val(s.info.second), 59u);
  // The header's time has no milliseconds. They come from tag 0xA0, which this frame lacks.
  EXPECT_EQ(Val(s.info.millisecond), 0u);
}

// Damaged copies of a stream that uses every tag: whatever the damage, the
// parser stays inside its input (the sanitizer preset runs this too) and
// every chunking sees the same frames.
TEST(QNAVMalformed, DamagedStreamsParseTheSameInEveryChunking) {
  Frame key = Video(kVideoI, 1);
  key.Tag(Tag::Size82(0, 64, 64)).Tag(Tag::Codec81(8, 25)).Tag(Tag::Signature9C(3, 0, 0, {1, 2, 3}));
  key.Tag(Tag::B0(1, {1})).Tag(Tag::B1({1, 2})).Tag(Tag::KeyB5(1, 0, 16, kId, 0, kIv)).Tag(Tag::Check88(0, 2));
  Frame attach = Video(kData, 2);
  attach.subtype = 6;
  attach.payload = Payload::Attachment("JPEG", kText);
  Frame sub22 = Video(kData, 3);
  sub22.subtype = 17;
  sub22.payload = Payload::SubHeader22({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, kText);
  Frame keys = Video(kData, 4);
  keys.subtype = 22;
  keys.payload = Payload::KeyData4(1, {1, 2}, Payload::WrappedKeyElement(0, kId, kIv, Bytes(32, 1)));
  const Bytes clean = Concat({key.Build(), attach.Build(), sub22.Build(), keys.Build(), Video(kVideoP, 5).Build()});
  // The fixed seed makes every run damage the same bytes, so a round number in a failure message
  // is enough to reproduce it.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = clean;
    // One to four bytes are hit. Since checksums are repaired in even rounds, those rounds have 1
    // or 3 hits and the odd ones 2 or 4.
    const int hits = 1 + round % 4;
    for (int h = 0; h < hits; ++h) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // Keep the headers' checksums right now and then, so the damage reaches
    // the tags and payloads and not only the header test.
    if (round % 2 == 0) {
      // The bound keeps all 24 header bytes inside the buffer. The search goes byte by byte
      // because a damaged length field cannot be used to step from frame to frame.
      for (size_t at = 0; at + 24 <= damaged.size(); ++at) {
        if (std::memcmp(&damaged[at], "QNAV", 4) != 0) continue;
        uint8_t sum = 0;
        // The checksum is the sum of the first 23 header bytes modulo 256 and is stored in the
        // 24th, so it must be computed after all the hits.
        for (int i = 0; i < 23; ++i) sum = static_cast<uint8_t>(sum + damaged[at + i]);
        damaged[at + 23] = sum;
      }
    }
    std::string why;
    // Damage has no expected result of its own. The test only asks that chunking 0 and random
    // chunks agree, and `why` names the first difference.
    EXPECT_TRUE(SameFrames(Feed(damaged, 0), Feed(damaged, kRandomChunks), &why))
        << "round " << round << ": " << why;
  }
}

// --- the type judge's header test ------------------------------------------

struct ValidHeaderCase {
  const char* name;
  std::function<void(Frame&)> change;
  bool valid;
};

class QNAVValidHeader : public testing::TestWithParam<ValidHeaderCase> {};

// This check sees the header alone and follows other rules than the stream parser. Types 0xF2 and
// 0x55 fail here though the parser reports them as data frames, and a length of 0 passes though
// the parser refuses it.
TEST_P(QNAVValidHeader, ChecksTypeLengthAndChecksum) {
  Frame f = Video(kVideoI, 1);
  GetParam().change(f);
  const Bytes b = f.Build();
  EXPECT_EQ(CQNAVStream::IsValidHeader(b.data()), GetParam().valid);
}

// The length limit is 0xA00000 inclusive, half of what the stream parser allows. 0x80000000 has to
// fail as well: read as a signed number it is negative and would slip under an upper limit.
INSTANTIATE_TEST_SUITE_P(
    Table, QNAVValidHeader,
    testing::Values(ValidHeaderCase{"video", [](Frame&) {}, true},
                    ValidHeaderCase{"type_80", [](Frame& f) { f.type = 0x80; }, true},
                    ValidHeaderCase{"type_F0", [](Frame& f) { f.type = 0xF0; }, true},
                    ValidHeaderCase{"type_F1", [](Frame& f) { f.type = 0xF1; }, true},
                    ValidHeaderCase{"type_FB", [](Frame& f) { f.type = 0xFB; }, true},
                    ValidHeaderCase{"type_F2", [](Frame& f) { f.type = 0xF2; }, false},
                    ValidHeaderCase{"type_55", [](Frame& f) { f.type = 0x55; }, false},
                    ValidHeaderCase{"length_0", [](Frame& f) { f.length = 0; }, true},
                    ValidHeaderCase{"length_A00000", [](Frame& f) { f.length = 0xA00000; }, true},
                    ValidHeaderCase{"length_A00001", [](Frame& f) { f.length = 0xA00001; }, false},
                    ValidHeaderCase{"length_negative", [](Frame& f) { f.length = 0x80000000; }, false},
                    ValidHeaderCase{"checksum", [](Frame& f) { f.checksum = 1; }, false}),
    [](const testing::TestParamInfo<ValidHeaderCase>& i) { return std::string(i.param.name); });

TEST(QNAVValidHeader, RefusesNull) { EXPECT_FALSE(CQNAVStream::IsValidHeader(nullptr)); }

// --- one whole frame for file parsers --------------------------------------

struct OneFrameCase {
  const char* name;
  std::function<Bytes()> frame;
  int32_t cut;  // bytes handed over: the frame's own size plus this
  int result;
  // Compared only when the result is 0. Rows that expect 6 put 0 here.
  uint32_t bodyLen;
};

class QNAVParseOneFrame : public testing::TestWithParam<OneFrameCase> {};

// 24 header bytes, 12 of tags, 100 of payload and 8 of trailer make 144. The cuts in the table are
// counted from that: -50 hands over 94 bytes and leaves 94 - 36 = 58 of body, -108 leaves 36 and
// an empty body, -121 leaves 23, one short of a header.
Bytes TaggedFrame() {
  Frame f = Video(kVideoI, 4);
  f.Tag(Tag::Size82(0, 720, 576)).Tag(Tag::Codec81(12, 30));
  f.payload = Bytes(100, 3);
  return f.Build();
}

TEST_P(QNAVParseOneFrame, FillsTheRecordFromOneFrame) {
  const OneFrameCase& c = GetParam();
  Bytes bytes = c.frame();
  // The sum is done in signed 64-bit numbers because cut may be negative.
  const size_t handed = static_cast<size_t>(static_cast<int64_t>(bytes.size()) + c.cut);
  // The buffer only ever grows. For a negative cut the remaining bytes stay in place behind the
  // stated length, so just framedatalen tells the parser where to stop.
  bytes.resize(std::max(bytes.size(), handed), 0);
  CQNAVStream parser;
  uint8_t record[80] = {};
  FrameInfo info{};
  // The record is both input and output: the caller gives the bytes and their count in it, and the
  // parser fills in the rest.
  info.framedata = bytes.data();
  info.framedatalen = static_cast<uint32_t>(handed);
  ASSERT_EQ(parser.ParseOneFrame(record, &info), c.result);
  if (c.result != 0) return;
  // The body pointer leads into the caller's buffer and is no copy. Header byte 22 is the
  // extension length, 12 here, so the body starts at 36.
  EXPECT_EQ(Val(info.framebody), bytes.data() + 24 + bytes[22]);
  EXPECT_EQ(Val(info.framebodylen), c.bodyLen);
  EXPECT_EQ(Val(info.frametype), 1u);
  EXPECT_EQ(Val(info.width), 720u);
  EXPECT_EQ(Val(info.encodetype), 12u);
  EXPECT_EQ(Val(info.rate), 30u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QNAVParseOneFrame,
    testing::Values(OneFrameCase{"whole", TaggedFrame, 0, 0, 100},
                    OneFrameCase{"longer_than_the_frame", TaggedFrame, 20, 0, 100},
                    OneFrameCase{"cut_into_the_payload", TaggedFrame, -50, 0, 58},
                    // The header length equals the bytes handed over but leaves no
                    // room for the trailer: the body would be negative.
                    OneFrameCase{"no_room_for_the_trailer", [] {
                                   Bytes b = TaggedFrame();
                                   b.resize(24 + 12 + 4);
                                   // Bytes 12 to 15 hold the frame length, little-endian. 40 less
                                   // the 36 bytes of header and tags leaves 4, too few for the
                                   // 8-byte trailer.
                                   b[12] = 40;
                                   b[13] = b[14] = b[15] = 0;
                                   return b;
                                 }, 0, 6, 0},
                    OneFrameCase{"header_length_below_the_extension", [] {
                                   Bytes b = TaggedFrame();
                                   // 30 is more than the header's 24 but less than the 36 where
                                   // the extension ends.
                                   b[12] = 30;
                                   b[13] = b[14] = b[15] = 0;
                                   return b;
                                 }, 0, 6, 0},
                    OneFrameCase{"only_the_header_and_tags", TaggedFrame, -108, 0, 0},
                    OneFrameCase{"shorter_than_a_header", TaggedFrame, -121, 6, 0},
                    OneFrameCase{"extension_past_the_frame", TaggedFrame, -114, 6, 0},
                    OneFrameCase{"no_magic", [] {
                                   Bytes b = TaggedFrame();
                                   b[0] = 'X';
                                   return b;
                                 }, 0, 6, 0}),
    [](const testing::TestParamInfo<OneFrameCase>& i) { return std::string(i.param.name); });

TEST(QNAVParseOneFrame, RefusesNullArguments) {
  CQNAVStream parser;
  Bytes b = TaggedFrame();
  FrameInfo info{};
  info.framedata = b.data();
  info.framedatalen = static_cast<uint32_t>(b.size());
  uint8_t record[80] = {};
  EXPECT_EQ(parser.ParseOneFrame(nullptr, &info), 6);
  EXPECT_EQ(parser.ParseOneFrame(record, nullptr), 6);
  // The frame bytes are the third pointer that has to be tested. Their length stays valid here, so
  // only the null pointer can bring the 6.
  info.framedata = nullptr;
  EXPECT_EQ(parser.ParseOneFrame(record, &info), 6);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
