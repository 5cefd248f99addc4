/*
 * Builds vendor-wrapped video streams from one H.264 sample, feeds them to the stream parsers in
 * pieces of different sizes, and checks the reported frames. Private-format frames are compared
 * with the builder's own list of written packets. Crearo, IFV and program-stream wrappers are
 * compared with what the plainer raw or PS parser makes of the same content. The damage tests
 * splice bad bytes into a good stream and expect the good frames to survive. Several tests cut at
 * fixed offsets, so they depend on the 40-byte media header, the 48-byte group header and the
 * 20-byte packet header that the builders write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserMethod/ParserCreator.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;
using ZolmarTest::Hik::Built;
using ZolmarTest::Hik::Group;
using ZolmarTest::Hik::Written;
using ZolmarTest::Vendor::Picture;

// A replacement sample must give more than 4 pictures and more than 1000 bytes, since tests below
// assert the first and split the raw bytes at 1000.
constexpr const char* kSample = "h264/base_1920x1080_bframes.h264";

// The type is captured by value, so the maker stays valid after this function returns. A call of
// the maker creates a new parser, which starts without state from an earlier feeding.
ZolmarTest::ParserMaker MakerFor(uint32_t type) {
  return [type] { return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(type)); };
}

// Judges the stream from a single input holding the complete bytes. If the input is refused,
// 0xDEAD comes back in place of a judged type.
uint32_t JudgeWhole(const FeedBytes& bytes) {
  CParserCreator judge;
  CLogicData data;
  if (data.InputData(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return 0xDEAD;
  return judge.JudgeStreamType(&data);
}

// Matches the four-byte form 00 00 00 01; a three-byte 00 00 01 does not count. The size test
// comes first, so a shorter payload gives false without being indexed.
bool StartsWithStartCode(const FeedBytes& payload) {
  return payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 0 && payload[3] == 1;
}

// Every frame of a private-format stream against the packet it came from.
std::string CheckPrivateFrames(const std::vector<FedFrame>& frames, const Built& built, uint32_t width,
                               uint32_t height, uint32_t streamType) {
  // The counts are compared first because the loop indexes built.packets by frame number.
  if (frames.size() != built.packets.size()) {
    return "frames " + std::to_string(frames.size()) + " of " + std::to_string(built.packets.size());
  }
  // Video and audio are numbered separately, both from 1: the first audio frame after three video
  // frames is expected to have frameseq 1, not 4.
  uint32_t video = 0;
  uint32_t audio = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameInfo& f = frames[i].info;
    const Written& w = built.packets[i];
    // The expected bytes are cut from the built stream itself, so a frame's data must be the
    // complete packet with its header and without the group header before it.
    const FeedBytes packet(built.stream.begin() + w.offset, built.stream.begin() + w.offset + w.length);
    // The payload starts after the 20-byte packet header, so a packet must be at least that long.
    const FeedBytes payload(packet.begin() + 20, packet.end());
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (frames[i].data != packet) return at + "data";
    if (f.streamtype != streamType) return at + "streamtype";
    if (f.rate != w.group.rate) return at + "rate";
    // This is the fixed time that PrivateSample packs into its groups; the two places must change
    // together.
    if (f.year != 2026 || f.month != 12 || f.day != 27 || f.hour != 1 || f.minute != 2 || f.second != 3) {
      return at + "date";
    }
    // Packet types up to 4098 are audio, and those from 4099 on are video.
    if (w.type <= 4098) {
      if (f.frametype != FRAME_TYPE_AUDIO || f.frameseq != ++audio) return at + "audio kind or seq";
      // Sample rate, sample width, channel count and bit rate are the ones PrivateCases puts into
      // the media header. An audio body is the payload without the packet header.
      if (frames[i].body != payload || f.encodetype != ENCODE_TYPE_G711A || f.samplespersec != 8000 ||
          f.bitspersample != 16 || f.channels != 1 || f.bitspersec != 64000) {
        return at + "audio values";
      }
      continue;
    }
    // The subtype is the distance from 4099: type 4099 gives 0, type 4100 gives 1.
    if (f.frametype != FRAME_TYPE_VIDEO || f.framesubtype != w.type - 4099 || f.frameseq != ++video) {
      return at + "video kind or seq";
    }
    // The packet header is dropped from the body only if a start code follows it. Otherwise the
    // body is the whole packet, the same bytes as the data.
    if (frames[i].body != (StartsWithStartCode(payload) ? payload : packet)) return at + "body";
    if (f.width != width || f.height != height) return at + "size";
    if (f.encodetype != ENCODE_TYPE_H264_HIK) return at + "encodetype";
    if (f.videoattr != (w.group.frameKind == 4100 ? 1 : 0)) return at + "videoattr";
    // Bit 0x20 in byte 8 of the packet header marks interlaced video. Set, it calls for
    // deinterlace 0; clear, for 2.
    const bool interlaced = (packet[8] & 0x20) != 0;
    if (f.deinterlace != (interlaced ? 0u : 2u)) return at + "deinterlace";
  }
  // An empty string means that the frames match; otherwise the text names the first difference
  // found.
  return "";
}

// One way of stating the picture size: the media header, the resolution field of the groups, and
// the size the parser has to report for the two together.
struct PrivateCase {
  const char* name;
  FeedBytes header;
  // Either the size itself, with the width in the low 16 bits and the height above them, or a code
  // such as 4099. For 1920 x 1080 the value is 1080 * 65536 + 1920 = 70780800.
  uint32_t resolution;
  uint32_t width;
  uint32_t height;
};

// Other tests take entry 0 and cut its stream at byte 40, so the first entry must keep a 40-byte
// header and an explicit size.
std::vector<PrivateCase> PrivateCases() {
  const FeedBytes imkh = ZolmarTest::Hik::ImkhHeader(1, 1, 28945, 1, 16, 8000, 64000);
  FeedBytes palThenImkh = ZolmarTest::Hik::Hkh4Header(ZolmarTest::Hik::kPal, 1, 16, 8000, 28945);
  FeedBytes ntsc = ZolmarTest::Hik::Hkh4Header(ZolmarTest::Hik::kNtsc, 1, 16, 8000, 28945);
  // "HKH4" names no bit rate: the "IMKH" header behind it gives it.
  palThenImkh.insert(palThenImkh.end(), imkh.begin(), imkh.end());
  ntsc.insert(ntsc.end(), imkh.begin(), imkh.end());
  // The pictures are the same in all cases, so the expected size follows from header and group
  // alone. Code 4099 means 704 x 576 under PAL but 704 x 480 under NTSC.
  return {
      {"explicit size", imkh, 1920 | 1080u << 16, 1920, 1080},
      // Only "IMKH": no video standard is stated; the code reads as PAL.
      {"coded size, IMKH only", imkh, 4099, 704, 576},
      {"coded size, PAL", palThenImkh, 4099, 704, 576},
      {"coded size, NTSC", ntsc, 4099, 704, 480},
      {"CIF code, NTSC", ntsc, 4097, 352, 240},
  };
}

// Wraps the pictures in groups that share one resolution, rate and time. The returned packet list
// gives the offset and length of what was written, which CheckPrivateFrames and the position check
// rely on.
Built PrivateSample(const PrivateCase& c, const std::vector<Picture>& pictures) {
  Group video;
  video.resolution = c.resolution;
  video.rate = 25;
  video.when = ZolmarTest::Hik::PackTime(2026, 12, 27, 1, 2, 3);
  return ZolmarTest::Hik::PrivateStream(c.header, pictures, video);
}

// Runs the five ways of stating the size through the parser. It checks frame contents, positions
// in the stream, and that the judge recognises the same bytes.
TEST(HikPrivateStream, EveryPacketIsAFrameInEveryChunking) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  ASSERT_GT(pictures.size(), 4u);
  for (const PrivateCase& c : PrivateCases()) {
    const Built built = PrivateSample(c, pictures);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_HIKPRIV), built.stream);
    EXPECT_EQ(fed.fault, "") << c.name;
    EXPECT_EQ(CheckPrivateFrames(fed.frames, built, c.width, c.height, STREAM_TYPE_HIKPRIV), "") << c.name;
    // EXPECT_EQ does not end the test on a mismatch, so both sizes bound the index.
    for (size_t i = 0; i < fed.frames.size() && i < built.packets.size(); ++i) {
      // The position is where the packet starts, counted from the first byte of the stream, with
      // the media header and group headers included.
      EXPECT_EQ(fed.frames[i].position, static_cast<int64_t>(built.packets[i].offset)) << c.name << " " << i;
    }
    EXPECT_EQ(JudgeWhole(built.stream), STREAM_TYPE_HIKPRIV) << c.name;
  }
}

// Without any media header the judge reads a coded size as PAL, as the parser
// does, and knows the stream by its first group.
TEST(HikPrivateStream, AStreamWithoutMediaHeaderIsJudgedAndParsed) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  // With empty header bytes the stream starts directly with a group, and code 4099 has to be
  // resolved without a stated video standard.
  PrivateCase c{"no header", {}, 4099, 704, 576};
  const Built built = PrivateSample(c, pictures);
  EXPECT_EQ(JudgeWhole(built.stream), STREAM_TYPE_HIKPRIV);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(MakerFor(STREAM_TYPE_HIKPRIV), built.stream, 0);
  // This has to be an ASSERT: frames[0] is read next, which an empty result would not allow.
  ASSERT_EQ(fed.frames.size(), built.packets.size());
  // Unary plus passes a promoted copy of the field, so the macro's reference parameters do not
  // bind to the field itself.
  EXPECT_EQ(+fed.frames[0].info.width, 704u);
  EXPECT_EQ(+fed.frames[0].info.height, 576u);
}

// Copies the parts one after another into a new buffer; an empty part adds nothing.
FeedBytes Cat(std::initializer_list<FeedBytes> parts) {
  FeedBytes out;
  for (const FeedBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Damage is stepped over; the good groups around it are all reported, and
// no damage reads outside the input or holds the stream.
TEST(HikPrivateStream, DamageIsSteppedOver) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  const Built good = PrivateSample(PrivateCases()[0], pictures);
  Group video;
  video.resolution = 320 | 240u << 16;
  const FeedBytes tooLong = ZolmarTest::Hik::PacketBytes({4099, FeedBytes(16, 0xAB), false});
  FeedBytes announcedTooLong = tooLong;
  // The payload length starts at byte 16, low byte first. Three 0xFF bytes make 0xFFFFFF =
  // 16777215, while the picture limit is 320 * 240 * 3 / 2 = 115200.
  announcedTooLong[16] = 0xFF;
  announcedTooLong[17] = 0xFF;
  announcedTooLong[18] = 0xFF;  // beyond 320 x 240 x 3 / 2
  FeedBytes announcedHuge = tooLong;
  // Byte 16 still holds 16, so the length is 0xB00010 = 11534352. That is below 4000 * 4000 * 3 /
  // 2 = 24000000, so the picture limit alone lets it through.
  announcedHuge[18] = 0xB0;  // 11 MiB
  struct Case {
    const char* name;
    FeedBytes damage;
  };
  // The braces of a group give its kind, resolution, frame kind, rate and time, in that order.
  // Most cases spoil one of these or the packet count.
  const Case cases[] = {
      {"garbage", FeedBytes(300, 0x01)},
      {"group of seven packets", ZolmarTest::Hik::GroupHeader({4097, 0, 4097, 25, 0}, 7)},
      {"group of another kind", ZolmarTest::Hik::GroupHeader({4098, 0, 4097, 25, 0}, 1)},
      {"bad frame kind", ZolmarTest::Hik::GroupHeader({4096, 0, 4104, 25, 0}, 1)},
      {"packet too long for the picture", Cat({ZolmarTest::Hik::GroupHeader(video, 1), announcedTooLong})},
      {"coded size unknown to NTSC", Cat({ZolmarTest::Hik::GroupHeader({4096, 4102, 4097, 25, 0}, 1), tooLong})},
      // Allowed for so large a picture, but longer than any group may be:
      // waiting for its bytes would hold every good group behind it.
      {"packet ending beyond the longest group",
       Cat({ZolmarTest::Hik::GroupHeader({4096, 4000 | 4000u << 16, 4097, 25, 0}, 1), announcedHuge})},
  };
  for (const Case& c : cases) {
    // The damage sits between the media header and the first group.
    FeedBytes stream(good.stream.begin(), good.stream.begin() + 40);
    stream.insert(stream.end(), c.damage.begin(), c.damage.end());
    stream.insert(stream.end(), good.stream.begin() + 40, good.stream.end());
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_HIKPRIV), stream);
    EXPECT_EQ(fed.fault, "") << c.name;
    // An equal count means that the damage neither cost a good frame nor produced an extra one.
    EXPECT_EQ(fed.frames.size(), good.packets.size()) << c.name;
  }
  // A group whose packets never come holds only what it announced, then
  // gives up: the stream is cut, nothing past the input is read.
  for (size_t cut = 1; cut < 200; cut += 7) {
    FeedBytes stream(good.stream.begin(), good.stream.begin() + static_cast<long>(40 + cut));
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_HIKPRIV), stream);
    EXPECT_EQ(fed.fault, "") << cut;
    EXPECT_TRUE(fed.frames.empty()) << cut;
  }
}

// A group whose packet lies behind a long stretch of damage, fed a byte at a
// time: each call goes on where the walk of the group stopped, so the stretch
// is walked once and not again at every call, and the group is reported
// whole with the good ones behind it.
TEST(HikPrivateStream, AGroupFedInSmallCallsIsWalkedOnce) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  const Built good = PrivateSample(PrivateCases()[0], pictures);
  Group video;
  video.resolution = 320 | 240u << 16;
  const FeedBytes packet = ZolmarTest::Hik::PacketBytes({4099, FeedBytes(16, 0xAB), false});
  FeedBytes stream(good.stream.begin(), good.stream.begin() + 40);
  // The stretch between group header and packet is 1 << 20 = 1048576 bytes, long enough that
  // walking it again for each one-byte call would be extremely slow.
  const FeedBytes damaged = Cat({ZolmarTest::Hik::GroupHeader(video, 1), FeedBytes(1 << 20, 0xAB), packet});
  stream.insert(stream.end(), damaged.begin(), damaged.end());
  stream.insert(stream.end(), good.stream.begin() + 40, good.stream.end());
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(MakerFor(STREAM_TYPE_HIKPRIV), stream, 1);
  // The extra frame is the packet behind the damage; its group comes before the good ones, so it
  // is frame 0.
  ASSERT_EQ(fed.frames.size(), good.packets.size() + 1);
  EXPECT_EQ(fed.frames[0].data, packet);
  // The difference in size is what was inserted at 40, so adding 40 gives its end, and taking off
  // the packet gives the packet's start. In numbers: 40 + 48 + 1048576 = 1048664.
  EXPECT_EQ(fed.frames[0].position, static_cast<int64_t>(stream.size() - good.stream.size() + 40 - packet.size()));
  // Frame 1 belongs to the first good group, so the 320 x 240 of the damaged group must not carry
  // over.
  EXPECT_EQ(+fed.frames[1].info.width, 1920u);
}

// One frame read by index: the group header and packet of a stored frame.
TEST(HikPrivateStream, ParseOneFrameChecksWhatItReads) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  Group video;
  video.resolution = 320 | 240u << 16;
  video.rate = 30;
  const FeedBytes group = ZolmarTest::Hik::GroupHeader(video, 1);
  // Type 4100 is what makes the expected subtype 1 below.
  const FeedBytes packet = ZolmarTest::Hik::PacketBytes({4100, pictures[1].bytes, false});
  const FeedBytes whole = Cat({group, packet});
  FeedBytes bodyTooLong = whole;
  bodyTooLong.resize(whole.size() - 1);  // the payload length passes the frame
  const FeedBytes audio = Cat({group, ZolmarTest::Hik::PacketBytes({4097, FeedBytes(160, 0x55), false})});
  struct Case {
    const char* name;
    FeedBytes frame;
    uint32_t result;
  };
  // The 60-byte case holds the 48-byte group header and 12 of the 20 packet header bytes. The
  // 40-byte case is too short even for the group header.
  const Case cases[] = {
      {"group and packet", whole, 0},
      {"group and a short packet header", FeedBytes(whole.begin(), whole.begin() + 60), ZM_ERR_NULL_PARAMETER},
      {"group without packet", group, ZM_ERR_NULL_PARAMETER},
      {"payload past the frame", bodyTooLong, ZM_ERR_NULL_PARAMETER},
      {"shorter than a group", FeedBytes(packet.begin(), packet.begin() + 40), ZM_ERR_NULL_PARAMETER},
      {"audio packet", audio, ZM_ERR_NULL_PARAMETER},
  };
  for (const Case& c : cases) {
    // A new parser for each case keeps the frame count at its start, so the accepted frame has
    // frameseq 1.
    CHikPrivateStream parser;
    // Exactly the frame's bytes, so that a read past them is seen.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.frame.size()]);
    std::memcpy(bytes.get(), c.frame.data(), c.frame.size());
    // The caller supplies just the stored bytes and their length; the remaining fields start at
    // zero and are for the parser to fill.
    FrameInfo frame{};
    frame.framedata = bytes.get();
    frame.framedatalen = static_cast<uint32_t>(c.frame.size());
    const uint8_t record[80] = {};
    EXPECT_EQ(parser.ParseOneFrame(record, &frame), c.result) << c.name;
    // A refused frame is checked by its result code alone.
    if (c.result != 0) continue;
    // The body points into the caller's buffer, right behind the group header, so that buffer must
    // outlive the use of the frame. Its length covers the packet header too, unlike the
    // payload-only bodies that CheckPrivateFrames accepts.
    EXPECT_EQ(+frame.framebody, bytes.get() + 48) << c.name;
    EXPECT_EQ(+frame.framebodylen, packet.size()) << c.name;
    EXPECT_EQ(+frame.framesubtype, 1u) << c.name;
    EXPECT_EQ(+frame.width, 320u) << c.name;
    EXPECT_EQ(+frame.rate, 30u) << c.name;
    EXPECT_EQ(+frame.encodetype, ENCODE_TYPE_H264_HIK) << c.name;
    EXPECT_EQ(+frame.frameseq, 1u) << c.name;
  }
  CHikPrivateStream parser;
  // Here the record is null, and the frame has null data and length 0.
  FrameInfo empty{};
  EXPECT_EQ(parser.ParseOneFrame(nullptr, &empty), static_cast<uint32_t>(ZM_ERR_NULL_PARAMETER));
}

// SSAV carries the private stream: the frames are those of the private
// stream itself, bodies at their place in the copied packets.
TEST(SsavStream, CarriesTheInnerStreamsFramesInEveryChunking) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  const PrivateCase c = PrivateCases()[0];
  const Built built = PrivateSample(c, pictures);
  // SsavStream takes the media header and the data behind it separately, so the 40 header bytes
  // are cut off here.
  const FeedBytes rest(built.stream.begin() + 40, built.stream.end());
  for (size_t chunk : {size_t{100}, size_t{1000}, size_t{100000}}) {
    const FeedBytes stream = ZolmarTest::Hik::SsavStream(c.header, rest, chunk);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_SSAV), stream);
    EXPECT_EQ(fed.fault, "") << chunk;
    // The frames report the inner private type, although the parser was created for SSAV and the
    // judge names the whole stream SSAV.
    EXPECT_EQ(CheckPrivateFrames(fed.frames, built, c.width, c.height, STREAM_TYPE_HIKPRIV), "") << chunk;
    EXPECT_EQ(JudgeWhole(stream), STREAM_TYPE_SSAV) << chunk;
  }
}

// Places bad packets right behind the one that carries the media header, when the inner stream has
// started but no group has arrived yet.
TEST(SsavStream, DamagedPacketsAreSteppedOver) {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  const PrivateCase c = PrivateCases()[0];
  const Built built = PrivateSample(c, pictures);
  const FeedBytes rest(built.stream.begin() + 40, built.stream.end());
  const FeedBytes good = ZolmarTest::Hik::SsavStream(c.header, rest, 1000);
  // Equal to the first packet of the good stream. Its size gives the place to insert the damage,
  // and its first 21 bytes begin the packet with the false length.
  const FeedBytes first = ZolmarTest::Hik::SsavPacket(1, c.header);
  struct Case {
    const char* name;
    FeedBytes damage;
  };
  const Case cases[] = {
      {"empty packet", ZolmarTest::Hik::SsavPacket(2, {})},
      {"length beyond any packet", Cat({FeedBytes(first.begin(), first.begin() + 21), {0xFF, 0xFF, 0xFF, 0xFF}})},
  };
  for (const Case& d : cases) {
    FeedBytes stream(good.begin(), good.begin() + static_cast<long>(first.size()));
    stream.insert(stream.end(), d.damage.begin(), d.damage.end());
    stream.insert(stream.end(), good.begin() + static_cast<long>(first.size()), good.end());
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_SSAV), stream);
    EXPECT_EQ(fed.fault, "") << d.name;
    EXPECT_EQ(fed.frames.size(), built.packets.size()) << d.name;
  }
  // Packets before the first that starts the data are not reported.
  const FeedBytes before = Cat({ZolmarTest::Hik::SsavPacket(0, FeedBytes(50, 7)), good});
  EXPECT_EQ(ZolmarTest::FeedStream(MakerFor(STREAM_TYPE_SSAV), before, 0).frames.size(), built.packets.size());
}

// Both fronts of a raw H.264 stream give the raw parser's access units, the
// last one at the flush.
std::vector<FedFrame> RawFrames(const FeedBytes& es) {
  return ZolmarTest::FeedStream([] { return std::unique_ptr<IStreamAnalzyer>(new CRawH264Stream()); }, es, 0, true)
      .frames;
}

// Cuts the raw stream into packets without regard to access units, so a unit can span many packets
// or share one with others. The parser must join the bodies again before it splits them into
// frames.
TEST(CrearoStream, BodiesFormTheRawStreamInEveryChunking) {
  const FeedBytes es = ZolmarTest::ReadDataFile(kSample);
  const std::vector<FedFrame> raw = RawFrames(es);
  ASSERT_GT(raw.size(), 2u);
  for (size_t chunk : {size_t{97}, size_t{1500}, size_t{100000}}) {
    const FeedBytes stream = ZolmarTest::Hik::CrearoStream(es, chunk);
    // The flush is requested as it is in RawFrames; without it the last access unit would be
    // missing and the counts would differ.
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_CREARO), stream, true);
    EXPECT_EQ(fed.fault, "") << chunk;
    ASSERT_EQ(fed.frames.size(), raw.size()) << chunk;
    for (size_t i = 0; i < raw.size(); ++i) {
      // The data is compared with the raw frame's body, so the packet headers and trailers around
      // it must be gone.
      EXPECT_EQ(fed.frames[i].data, raw[i].body) << chunk << " " << i;
      EXPECT_EQ(+fed.frames[i].info.streamtype, STREAM_TYPE_CREARO) << chunk << " " << i;
      EXPECT_EQ(+fed.frames[i].info.framesubtype, +raw[i].info.framesubtype) << chunk << " " << i;
      EXPECT_EQ(+fed.frames[i].info.width, +raw[i].info.width) << chunk << " " << i;
    }
  }
}

// The damaged packets here lose no raw bytes, so the number of access units stays that of the
// undamaged stream in each case.
TEST(CrearoStream, DamagedPacketsAreSteppedOver) {
  const FeedBytes es = ZolmarTest::ReadDataFile(kSample);
  const size_t units = RawFrames(es).size();
  FeedBytes tooShort = ZolmarTest::Hik::CrearoPacket({});
  // Byte 7 belongs to the packet length. The values 5 and 0 are both below 17, the size of header
  // and trailer together.
  tooShort[7] = 5;  // a length below header and trailer
  FeedBytes zero = tooShort;
  zero[7] = 0;
  // The two pieces make up the complete raw stream, split at byte 1000. If the parser missed the
  // end of the packet without a trailer, the units around the split would suffer.
  const FeedBytes pieceA(es.begin(), es.begin() + 1000);
  const FeedBytes pieceB(es.begin() + 1000, es.end());
  struct Case {
    const char* name;
    FeedBytes stream;
    size_t frames;
  };
  const Case cases[] = {
      {"length 0", Cat({zero, ZolmarTest::Hik::CrearoStream(es, 700)}), units},
      {"length below 17", Cat({tooShort, ZolmarTest::Hik::CrearoStream(es, 700)}), units},
      // A packet without its trailer ends at the next packet.
      {"no trailer", Cat({ZolmarTest::Hik::CrearoPacket(pieceA, false), ZolmarTest::Hik::CrearoPacket(pieceB)}),
       units},
  };
  for (const Case& c : cases) {
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_CREARO), c.stream, true);
    EXPECT_EQ(fed.fault, "") << c.name;
    EXPECT_EQ(fed.frames.size(), c.frames) << c.name;
  }
}

// Three type numbers are involved: the parser is created for IFV, names itself HUANGHE, and marks
// its frames as H264. The frames must otherwise match those of the raw parser.
TEST(IfvStream, IsTheRawParserUnderItsOwnNumber) {
  const FeedBytes es = ZolmarTest::ReadDataFile(kSample);
  const std::vector<FedFrame> raw = RawFrames(es);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_IFV), es, true);
  EXPECT_EQ(fed.fault, "");
  EXPECT_EQ(ZolmarTest::CompareFrames(fed.frames, raw), "");
  std::unique_ptr<IStreamAnalzyer> parser(CParserCreator::CreateStreamAnalzyer(STREAM_TYPE_IFV));
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetStreamType(), STREAM_TYPE_HUANGHE);
  // Calling back() on an empty vector is undefined, so the test stops here if there are no frames.
  ASSERT_FALSE(fed.frames.empty());
  EXPECT_EQ(+fed.frames.back().info.streamtype, STREAM_TYPE_H264);
}

}  // namespace
}  // namespace Quenor::Zolmar

namespace Quenor::Zolmar {
namespace {

// The parts are kept separately because the PS parser is told the header apart from the data, and
// SSAV carries it in its own packet.
struct HikProgramStream {
  FeedBytes imkh;
  FeedBytes ps;
  FeedBytes stream;  // the two joined
};

// Builds a program stream from the sample pictures, with a stream map whose descriptors give the
// size and date that the HikPs test expects.
HikProgramStream HikPsSample() {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures(kSample);
  std::vector<FeedBytes> units;
  for (const Picture& p : pictures) units.push_back(p.bytes);
  // In MPEG-2 systems, stream type 0x1B is H.264 and stream id 0xE0 is the first video stream.
  const FeedBytes map = ZolmarTest::StreamMap({{0x1B, 0xE0, ZolmarTest::HikVideoDescriptor(1920, 1080, 3600, false, 0)}},
                                              ZolmarTest::HikStreamDescriptor(2026, 12, 27, 1, 2, 3, 0));
  HikProgramStream s;
  // Same values as in PrivateCases except the first, which is 2 here for a program stream and 1
  // there for the private format.
  s.imkh = ZolmarTest::Hik::ImkhHeader(2, 1, 28945, 1, 16, 8000, 64000);
  s.ps = ZolmarTest::ProgramStreamOf(units, 0x1B, 700, map);
  s.stream = Cat({s.imkh, s.ps});
  return s;
}

// What the program-stream parser makes of the same stream, told the header.
std::vector<FedFrame> ProgramStreamFrames(const HikProgramStream& s) {
  return ZolmarTest::FeedStream(
             [&s] {
               auto parser = std::make_unique<CPSStream>();
               // The header has to be set before the first bytes are fed, so it is done inside the
               // maker. The call passes a bare pointer; the bytes belong to s, which outlives the
               // feeding.
               parser->SetHikMediaInfo(s.imkh.data());
               // unique_ptr cannot be copied, so the move is needed to hand the parser over as its
               // base type.
               return std::unique_ptr<IStreamAnalzyer>(std::move(parser));
             },
             s.ps, 0, true)
      .frames;
}

// Garbage before the header in every chunking finds the header also when
// its magic is split over two calls, and the flush brings the last frame.
TEST(HikPsStream, IsTheProgramStreamBehindItsHeaderInEveryChunking) {
  const HikProgramStream s = HikPsSample();
  const std::vector<FedFrame> expected = ProgramStreamFrames(s);
  ASSERT_GT(expected.size(), 3u);
  // The second lead puts 37 bytes of 0x5A before the header, which shifts the points where a given
  // chunk size cuts the header.
  for (const FeedBytes& lead : {FeedBytes{}, FeedBytes(37, 0x5A)}) {
    const FeedBytes stream = Cat({lead, s.stream});
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_HIKPS), stream, true);
    EXPECT_EQ(fed.fault, "") << lead.size();
    ASSERT_EQ(fed.frames.size(), expected.size()) << lead.size();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fed.frames[i].data, expected[i].data) << i;
      EXPECT_EQ(fed.frames[i].body, expected[i].body) << i;
      // The type is checked against a constant and not against the expected frame, because the
      // expected frames come from CPSStream directly.
      EXPECT_EQ(+fed.frames[i].info.streamtype, STREAM_TYPE_HIKPS) << i;
      EXPECT_EQ(+fed.frames[i].info.width, 1920u) << i;
      EXPECT_EQ(+fed.frames[i].info.year, 2026u) << i;
    }
  }
  EXPECT_EQ(JudgeWhole(s.stream), STREAM_TYPE_HIKPS);
  // A plain program stream without the header is read as one.
  const ZolmarTest::FeedResult plain = ZolmarTest::FeedStream(MakerFor(STREAM_TYPE_HIKPS), s.ps, 0, true);
  EXPECT_EQ(plain.frames.size(), expected.size());
}

// SSAV must pick its inner parser by the carried header: this one leads to a program stream, while
// the earlier SSAV tests carry the private format. The program stream is cut at 500 without regard
// to its own packets.
TEST(SsavStream, CarriesAHikProgramStream) {
  const HikProgramStream s = HikPsSample();
  const std::vector<FedFrame> expected = ProgramStreamFrames(s);
  const FeedBytes stream = ZolmarTest::Hik::SsavStream(s.imkh, s.ps, 500);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(STREAM_TYPE_SSAV), stream, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fed.frames[i].data, expected[i].data) << i;
    EXPECT_EQ(fed.frames[i].body, expected[i].body) << i;
    EXPECT_EQ(+fed.frames[i].info.framesubtype, +expected[i].info.framesubtype) << i;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
