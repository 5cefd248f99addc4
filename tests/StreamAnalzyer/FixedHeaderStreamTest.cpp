#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserMethod/ParserCreator.h"
#include "Tools/TimeInfo.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/StreamFeeder.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::Vendor::Build;
using ZolmarTest::Vendor::Built;
using ZolmarTest::Vendor::Format;
using ZolmarTest::Vendor::Info;
using ZolmarTest::Vendor::Kind;
using ZolmarTest::Vendor::Picture;
using ZolmarTest::Vendor::SamplePictures;
using ZolmarTest::Vendor::StandardUnits;
using ZolmarTest::Vendor::Unit;
using ZolmarTest::Vendor::Written;

constexpr const char* kH264 = "h264/base_1920x1080_bframes.h264";
constexpr const char* kH265 = "h265/still_64x64.h265";
constexpr const char* kMPEG4 = "mpeg4/ntsc_320x240.m4v";

ZolmarTest::ParserMaker MakerFor(Format format) {
  return [format] {
    return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(Info(format).streamType));
  };
}

// Which of a frame's values a format takes from its headers.
bool VideoHasTimestamp(Format f) {
  return f == Format::Dali264 || f == Format::HuangHe || f == Format::LangChi || f == Format::Lvff ||
         f == Format::Tdwy;
}
bool AudioHasOwnCounter(Format f) { return f == Format::HengYi || f == Format::LangChi; }

struct Expected {
  uint32_t frametype = 0;
  uint32_t subtype = 0;
  uint32_t encodetype = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rate = 0;
  uint32_t deinterlace = 0;
  uint32_t timestamp = 0;
  uint32_t seq = 0;
  uint32_t samplespersec = 0;
  uint32_t bitspersample = 0;
  uint32_t channels = 0;
};

// What each written frame must be reported as.
std::vector<Expected> ExpectedFrames(Format format, const Built& built, uint32_t codec) {
  std::vector<Expected> all;
  uint32_t video = 0;
  uint32_t audio = 0;
  for (const Written& w : built.frames) {
    Expected e;
    const Unit& u = *w.unit;
    if (w.kind == Kind::Video) {
      e = {FRAME_TYPE_VIDEO, u.picture->subtype, codec, u.picture->width, u.picture->height, 25, 2};
      if (VideoHasTimestamp(format)) e.timestamp = u.timestamp;
      e.seq = format == Format::Tdwy ? u.seq : ++video;
    } else if (w.kind == Kind::Audio) {
      e.frametype = FRAME_TYPE_AUDIO;
      e.seq = AudioHasOwnCounter(format) ? ++audio : ++video;
      if (format == Format::HengYi) e = {FRAME_TYPE_AUDIO, 0, 0, 0, 0, 0, 0, 0, e.seq, 8000, 16, 1};
      if (format == Format::Tdwy) e = {FRAME_TYPE_AUDIO, 0, ENCODE_TYPE_G711A, 0, 0, 0, 0, 0, e.seq, 8000, 16, 1};
      if (format == Format::LangChi) e.timestamp = u.timestamp;
    } else {
      e.seq = ++video;
    }
    all.push_back(e);
  }
  return all;
}

std::string Check(Format format, const Built& built, const std::vector<FedFrame>& frames, uint32_t codec) {
  const std::vector<Expected> expected = ExpectedFrames(format, built, codec);
  if (frames.size() != expected.size()) {
    return "frames " + std::to_string(frames.size()) + ", written " + std::to_string(expected.size());
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameInfo& got = frames[i].info;
    const Expected& e = expected[i];
    const Written& w = built.frames[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    const uint32_t values[][2] = {
        {got.frametype, e.frametype},         {got.framesubtype, e.subtype},   {got.encodetype, e.encodetype},
        {got.width, e.width},                 {got.height, e.height},          {got.rate, e.rate},
        {got.deinterlace, e.deinterlace},     {got.timestamp, e.timestamp},    {got.frameseq, e.seq},
        {got.samplespersec, e.samplespersec}, {got.bitspersample, e.bitspersample}, {got.channels, e.channels},
        {got.streamtype, Info(format).streamType}, {got.valid, PARSE_STATUS_OK},
    };
    static const char* const names[] = {"frametype", "subtype", "encodetype", "width", "height", "rate",
                                        "deinterlace", "timestamp", "frameseq", "samplespersec",
                                        "bitspersample", "channels", "streamtype", "valid"};
    for (size_t v = 0; v < std::size(values); ++v) {
      if (values[v][0] != values[v][1]) {
        return at + names[v] + " " + std::to_string(values[v][0]) + ", expected " + std::to_string(values[v][1]);
      }
    }
    if (frames[i].position != static_cast<int64_t>(w.offset)) return at + "position";
    if (got.framedatalen != w.length || got.framebodylen != w.bodyLength) return at + "lengths";
    const ZolmarTest::Vendor::Bytes body(built.stream.begin() + static_cast<std::ptrdiff_t>(w.bodyOffset),
                                         built.stream.begin() + static_cast<std::ptrdiff_t>(w.bodyOffset + w.bodyLength));
    // A record without data is reported by its lengths only.
    if (w.kind != Kind::Record && frames[i].body != body) return at + "body bytes";
  }
  return "";
}

struct FormatCase {
  Format format;
  const char* sample;
  uint32_t codec;  // encode type its video is reported with
};

const FormatCase kFormats[] = {
    {Format::Dvr, kH264, 2},     {Format::Dali264, kH264, 2}, {Format::DaliMp4, kMPEG4, 1},
    {Format::HengYi, kH264, 2},  {Format::HuangHe, kH264, 2}, {Format::HuangHe, kMPEG4, 1},
    {Format::LangChi, kH264, 2}, {Format::Lvff, kH264, 2},    {Format::Mdvrx, kH264, 2},
    {Format::Pu8000, kH264, 2},  {Format::Sanli, kH264, 2},   {Format::Tdwy, kH264, 2},
    {Format::Tdwy, kH265, 12},   {Format::Zwsj, kH264, 2},
};

std::string Name(const FormatCase& c) { return std::string(Info(c.format).name) + " over " + c.sample; }

// The MPEG-4 sample states its size only in the first picture's VOL: the
// pictures taken are that one and the P pictures behind it.
std::vector<Picture> PicturesOf(const char* sample) {
  std::vector<Picture> pictures = SamplePictures(sample);
  if (std::string(sample) == kMPEG4) pictures.resize(5);
  return pictures;
}

// Every frame with the values its header and picture give, the same
// whatever way the stream is cut.
TEST(FixedHeaderStream, EveryFormatReportsEachFrameHoweverCut) {
  for (const FormatCase& c : kFormats) {
    const std::vector<Picture> pictures = PicturesOf(c.sample);
    ASSERT_GT(pictures.size(), 4u) << c.sample;
    const std::vector<Unit> units = StandardUnits(c.format, pictures);
    const Built built = Build(c.format, units);
    const ZolmarTest::FeedResult whole = ZolmarTest::FeedEveryWay(MakerFor(c.format), built.stream);
    EXPECT_EQ(whole.fault, "") << Name(c);
    EXPECT_EQ(Check(c.format, built, whole.frames, c.codec), "") << Name(c);
    const ZolmarTest::FeedResult packets = ZolmarTest::FeedStream(MakerFor(c.format), built.stream, 1400);
    EXPECT_EQ(ZolmarTest::CompareFrames(whole.frames, packets.frames), "") << Name(c) << " in 1400-byte chunks";
  }
}

// The judge names every built stream, however the host cuts it. HengYi
// streams carry no magic of their own: the host names them.
TEST(FixedHeaderStream, JudgeNamesEachFormat) {
  for (const FormatCase& c : kFormats) {
    if (c.format == Format::HengYi) continue;
    const std::vector<Picture> pictures = PicturesOf(c.sample);
    const Built built = Build(c.format, StandardUnits(c.format, pictures));
    for (size_t chunk : {built.stream.size(), size_t{1400}}) {
      ZM_HANDLE handle = ZM_CreateZolmar(512000);
      ASSERT_NE(handle, 0);
      for (size_t at = 0; at < built.stream.size(); at += chunk) {
        const size_t n = std::min(chunk, built.stream.size() - at);
        ZM_ParseData(handle, built.stream.data() + at, static_cast<uint32_t>(n));
      }
      uint32_t type = 0;
      EXPECT_EQ(ZM_GetStreamType(handle, &type), 0u) << Name(c);
      EXPECT_EQ(type, Info(c.format).streamType) << Name(c) << " in " << chunk;
      ZM_FrameInfo frame{};
      EXPECT_EQ(ZM_GetOneFrame(handle, &frame), 0) << Name(c) << " in " << chunk;
      ZM_Destroy(handle);
    }
  }
  const std::vector<Picture> pictures = PicturesOf(kH264);
  const Built built = Build(Format::HengYi, StandardUnits(Format::HengYi, pictures));
  ZM_HANDLE handle = ZM_CreateZolmarEx(STREAM_TYPE_HENGYI, 512000);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(ZM_ParseData(handle, built.stream.data(), static_cast<uint32_t>(built.stream.size())), 0);
  uint32_t type = 0;
  EXPECT_EQ(ZM_GetStreamType(handle, &type), 0u);
  EXPECT_EQ(type, STREAM_TYPE_HENGYI);
  ZM_Destroy(handle);
}

enum class Damage { LengthZero, BelowHeader, PastItsData, Huge, CutAtEnd };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::LengthZero: return "length 0";
    case Damage::BelowHeader: return "length below the header";
    case Damage::PastItsData: return "length past its data";
    case Damage::Huge: return "huge length";
    case Damage::CutAtEnd: return "cut at the end";
  }
  return "";
}

// A damaged frame costs that frame alone: the good frames before it and
// after it are all reported, in place and whole, and nothing hangs or reads
// past the data.
TEST(FixedHeaderStream, DamagedHeadersCostOnlyTheirFrame) {
  const Damage damages[] = {Damage::LengthZero, Damage::BelowHeader, Damage::PastItsData, Damage::Huge,
                            Damage::CutAtEnd};
  for (const FormatCase& c : kFormats) {
    const std::vector<Picture> pictures = PicturesOf(c.sample);
    const std::vector<Unit> units = StandardUnits(c.format, pictures);
    const Built good = Build(c.format, units);
    for (Damage d : damages) {
      const bool hasLength = Info(c.format).lengthOffset >= 0;
      if (!hasLength && d != Damage::CutAtEnd) continue;
      // A 16-bit length cannot reach beyond the cap.
      if (d == Damage::Huge && Info(c.format).lengthBytes < 4) continue;
      ZolmarTest::Vendor::Bytes stream = good.stream;
      size_t damaged = 3;  // a video frame with frames before and after
      while (good.frames[damaged].kind != Kind::Video) ++damaged;
      const Written& w = good.frames[damaged];
      const uint64_t headerLength = w.bodyOffset - w.offset;
      switch (d) {
        case Damage::LengthZero: ZolmarTest::Vendor::SetLengthField(c.format, &stream, w.offset, 0); break;
        case Damage::BelowHeader: ZolmarTest::Vendor::SetLengthField(c.format, &stream, w.offset, 1); break;
        case Damage::PastItsData:
          ZolmarTest::Vendor::SetLengthField(c.format, &stream, w.offset, w.bodyLength + headerLength + 40);
          break;
        case Damage::Huge: ZolmarTest::Vendor::SetLengthField(c.format, &stream, w.offset, 0xFFFFFFF0u); break;
        case Damage::CutAtEnd:
          damaged = good.frames.size() - 1;
          stream.resize(good.frames.back().offset + good.frames.back().length / 2);
          break;
      }
      for (size_t chunking : {size_t{0}, size_t{1400}, size_t{7}}) {
        const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(MakerFor(c.format), stream, chunking);
        const std::string what = Name(c) + ", " + DamageName(d) + ", " + ZolmarTest::ChunkingName(chunking);
        // A frame complete in the input before the word behind it arrives
        // stands as built: cut there, one too long swallows the start of
        // the next frame, which is then lost too.
        const bool nextMayGo = d == Damage::PastItsData && chunking != 0;
        size_t next = 0;
        for (size_t i = 0; i < good.frames.size(); ++i) {
          if (i == damaged || (nextMayGo && i == damaged + 1)) continue;
          const Written& g = good.frames[i];
          while (next < fed.frames.size() && fed.frames[next].position != static_cast<int64_t>(g.offset)) ++next;
          ASSERT_LT(next, fed.frames.size()) << what << ": frame " << i << " not reported";
          const FedFrame& f = fed.frames[next];
          EXPECT_EQ(+f.info.valid, PARSE_STATUS_OK) << what << ": frame " << i;
          EXPECT_EQ(+f.info.framedatalen, g.length) << what << ": frame " << i;
          if (g.kind == Kind::Record) continue;  // reported by its lengths only
          EXPECT_EQ(f.data.size(), g.length) << what << ": frame " << i;
          EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(),
                                 stream.begin() + static_cast<std::ptrdiff_t>(g.offset)))
              << what << ": frame " << i;
        }
      }
    }
  }
}

ZolmarTest::Vendor::Bytes Text(const char* text) { return ZolmarTest::Vendor::Bytes(text, text + 4); }

void Put(ZolmarTest::Vendor::Bytes* stream, size_t at, const ZolmarTest::Vendor::Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), stream->begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<Unit> VideoUnits(const std::vector<Picture>& pictures) {
  std::vector<Unit> units;
  for (size_t i = 0; i < pictures.size(); ++i) {
    Unit u;
    u.picture = &pictures[i];
    u.timestamp = static_cast<uint32_t>(40 * i);
    units.push_back(u);
  }
  return units;
}

// Picture values a header states, against those of the last I frame.
TEST(FixedHeaderStream, HeaderValuesAgainstTheKeyFrameRule) {
  const std::vector<Picture> pictures = PicturesOf(kH264);
  struct Case {
    Format format;
    uint32_t keyWidth, keyHeight, keyRate;  // the I frame's header
    uint32_t width, height, rate;           // every other frame's header
    uint32_t expectWidth, expectHeight, expectRate;  // for the other frames
  } cases[] = {
      // Size and rate come from the header, and the I frame's hold for the
      // frames behind it whatever their own headers say.
      {Format::HuangHe, 352, 288, 30, 704, 576, 12, 352, 288, 30},
      // Each frame's own rate holds over the key frame's.
      {Format::Lvff, 0, 0, 30, 0, 0, 12, 1920, 1080, 12},
      // The size of the header, carried over from the I frame.
      {Format::LangChi, 352, 288, 0, 704, 576, 0, 352, 288, 25},
  };
  for (const Case& c : cases) {
    std::vector<Unit> units = VideoUnits(pictures);
    for (Unit& u : units) {
      const bool key = u.picture->subtype == 0;
      u.headerWidth = key ? c.keyWidth : c.width;
      u.headerHeight = key ? c.keyHeight : c.height;
      u.headerRate = key ? c.keyRate : c.rate;
    }
    const Built built = Build(c.format, units);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(c.format), built.stream);
    const char* name = Info(c.format).name;
    EXPECT_EQ(fed.fault, "") << name;
    ASSERT_EQ(fed.frames.size(), units.size()) << name;
    const FrameInfo& key = fed.frames[0].info;
    EXPECT_EQ(+key.width, c.keyWidth != 0 ? c.keyWidth : 1920u) << name;
    EXPECT_EQ(+key.height, c.keyHeight != 0 ? c.keyHeight : 1080u) << name;
    EXPECT_EQ(+key.rate, c.keyRate != 0 ? c.keyRate : 25u) << name;
    for (size_t i = 1; i < fed.frames.size(); ++i) {
      const FrameInfo& f = fed.frames[i].info;
      EXPECT_EQ(+f.width, c.expectWidth) << name << " frame " << i;
      EXPECT_EQ(+f.height, c.expectHeight) << name << " frame " << i;
      EXPECT_EQ(+f.rate, c.expectRate) << name << " frame " << i;
    }
  }
}

// A frame rate in HengYi's stream header replaces that of the pictures.
TEST(FixedHeaderStream, HengYiStreamHeaderRateHolds) {
  const std::vector<Picture> pictures = PicturesOf(kH264);
  Built built = Build(Format::HengYi, StandardUnits(Format::HengYi, pictures));
  built.stream[10] = 30;
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(Format::HengYi), built.stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), built.frames.size());
  for (const FedFrame& f : fed.frames) {
    if (f.info.frametype == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(+f.info.rate, 30u);
    }
  }
}

// MDVRX searches a frame's end behind its header: an end word inside the
// 168-byte header of an "00dc" frame does not cut it.
TEST(FixedHeaderStream, MdvrxEndWordInsideTheHeaderIsNoEnd) {
  const std::vector<Picture> pictures = PicturesOf(kH264);
  const Built good = Build(Format::Mdvrx, VideoUnits(pictures));
  ZolmarTest::Vendor::Bytes stream = good.stream;
  Put(&stream, good.frames[0].offset + 120, Text("01dc"));
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(Format::Mdvrx), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), good.frames.size());
  EXPECT_EQ(+fed.frames[0].info.framedatalen, good.frames[0].length);
  EXPECT_EQ(+fed.frames[0].info.framebodylen, good.frames[0].bodyLength);
  EXPECT_EQ(+fed.frames[0].info.framesubtype, 0u);
  EXPECT_EQ(+fed.frames[1].info.framesubtype, 1u);
}

// "SKIP" before the next "JVS" word makes a damaged frame that runs up to
// that word; the frames around it stand.
TEST(FixedHeaderStream, ZwsjSkipMarksADamagedFrame) {
  const std::vector<Picture> pictures = PicturesOf(kH264);
  const Built good = Build(Format::Zwsj, VideoUnits(pictures));
  ZolmarTest::Vendor::Bytes stream = good.stream;
  Put(&stream, good.frames[2].bodyOffset + 100, Text("SKIP"));
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(MakerFor(Format::Zwsj), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), good.frames.size());
  for (size_t i = 0; i < fed.frames.size(); ++i) {
    EXPECT_EQ(+fed.frames[i].info.valid, i == 2 ? PARSE_STATUS_SEARCH_END : PARSE_STATUS_OK) << i;
    EXPECT_EQ(+fed.frames[i].info.framedatalen, good.frames[i].length) << i;
  }
}

// No frame runs beyond 10 MiB: a frame that finds no end within it is given
// up, and the frames behind the junk are read, also when the stream comes
// in packets (the kept input stays bounded).
TEST(FixedHeaderStream, NoFrameRunsBeyondTheCap) {
  const std::vector<Picture> pictures = PicturesOf(kH264);
  for (Format format : {Format::Dvr, Format::Zwsj, Format::Mdvrx, Format::Sanli}) {
    const Built good = Build(format, VideoUnits(pictures));
    ZolmarTest::Vendor::Bytes stream(good.stream.begin(),
                                     good.stream.begin() + static_cast<std::ptrdiff_t>(good.frames[3].offset));
    stream.insert(stream.end(), 10u * 1024 * 1024 + 4096, 0xD5);
    const size_t shift = stream.size() - good.frames[3].offset;
    stream.insert(stream.end(), good.stream.begin() + static_cast<std::ptrdiff_t>(good.frames[3].offset),
                  good.stream.end());
    for (size_t chunking : {size_t{0}, size_t{65536}, size_t{1400}}) {
      const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(MakerFor(format), stream, chunking);
      const std::string what = std::string(Info(format).name) + ", " + ZolmarTest::ChunkingName(chunking);
      for (size_t i = 3; i < good.frames.size(); ++i) {
        const auto at = static_cast<int64_t>(good.frames[i].offset + shift);
        const auto found = std::find_if(fed.frames.begin(), fed.frames.end(), [at](const FedFrame& f) {
          return f.position == at && f.info.valid == PARSE_STATUS_OK;
        });
        ASSERT_NE(found, fed.frames.end()) << what << ": frame " << i;
        EXPECT_EQ(found->data.size(), good.frames[i].length) << what << ": frame " << i;
      }
      for (const FedFrame& f : fed.frames) EXPECT_LE(+f.info.framedatalen, 10u * 1024 * 1024) << what;
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
