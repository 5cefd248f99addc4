#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Quenor::Zolmar
