#include "FileAnalzyer/PS/PSFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ContainerFileCheck.h"
#include "FileHarness.h"
#include "StreamAnalzyer/Company/HikPsStream.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::DataPath;
using ZolmarTest::FedFrame;
using ZolmarTest::QNAV::CTempFile;
using ZolmarTest::QNAV::Bytes;
using ZolmarTest::QNAV::CCollectingSink;
using ZolmarTest::QNAV::ExpectFramesComeBack;
using ZolmarTest::QNAV::ParsePath;
using ZolmarTest::QNAV::Reported;
using ZolmarTest::QNAV::Val;

std::vector<FedFrame> StreamModeFrames(const Bytes& bytes) { return ZolmarTest::QNAV::StreamModeFrames<CPSStream>(bytes); }

struct Parsed {
  CCollectingSink sink;
  int rc = -1;
};

Parsed ParseBytes(CPSFile& parser, const Bytes& bytes, const std::string& name) {
  const CTempFile file(bytes, name);
  Parsed parsed;
  parsed.rc = ParsePath(parser, file.Path(), parsed.sink);
  return parsed;
}

void ExpectSameFrames(const std::vector<Reported>& file, const std::vector<FedFrame>& stream) {
  ASSERT_EQ(file.size(), stream.size());
  for (size_t i = 0; i < stream.size(); ++i) {
    SCOPED_TRACE(i);
    ZolmarTest::QNAV::ExpectSameAsStreamMode(file[i], stream[i]);
  }
}

uint32_t Code(const Bytes& d, size_t at) {
  return static_cast<uint32_t>(d[at] << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]);
}

// Where the first audio or video PES packet of a frame's container lies in
// it: pack headers, system headers, maps and other packets come before it.
int64_t FirstMediaPacket(const Bytes& d) {
  for (size_t at = 0; at + 6 <= d.size();) {
    const uint32_t code = Code(d, at);
    if ((code >> 8) != 1) return -1;
    const uint8_t id = code & 0xFF;
    if (id >= 0xC0 && id <= 0xEF) return static_cast<int64_t>(at);
    if (id == 0xBA) {
      at += 14 + (d[at + 13] & 7u);
    } else {
      at += 6 + (d[at + 4] << 8 | d[at + 5]);
    }
  }
  return -1;
}

// Where the container of a frame begins in the file.
int64_t FileOffsetOf(const Bytes& file, const Bytes& container) {
  const size_t probe = std::min<size_t>(container.size(), 64);
  const auto found = std::search(file.begin(), file.end(), container.begin(), container.begin() + probe);
  return found == file.end() ? -1 : found - file.begin();
}

struct Sample {
  const char* name;
  Bytes map;       // spliced in behind the first pack header (DVD muxers write none)
  bool video;      // ffprobe's video positions are those of whole PES packets
};

const Sample kSamples[] = {
    {"ps/gst_h264_aac", {}, true},
    {"ps/gst_h264_mp2", {}, true},
    {"ps/h264_mp2", ZolmarTest::StreamMap({{0x1B, 0xE2, {}}, {0x04, 0xC0, {}}}), false},
    {"ps/h265_ac3", ZolmarTest::StreamMap({{0x24, 0xE0, {}}}), false},
    {"ps/m2v_mp2", ZolmarTest::StreamMap({{0x02, 0xE0, {}}, {0x03, 0xC0, {}}}), false},
};

Bytes SampleBytes(const Sample& s) {
  const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(DataPath(std::string(s.name) + ".mpg"));
  return s.map.empty() ? bytes : ZolmarTest::InsertAfterFirstPackHeader(bytes, s.map);
}

// The ffprobe positions of one kind of stream in file order (those it
// knows), moved by the map spliced in.
std::vector<int64_t> ReferencePositions(const Sample& s, bool video) {
  std::ifstream streams(DataPath(std::string(s.name) + ".stream.txt"));
  std::map<int64_t, bool> isVideo;
  for (std::string line; std::getline(streams, line);) {
    if (line.rfind("index=", 0) != 0) continue;
    const int64_t index = std::stoll(line.substr(6));
    // AC-3 rides in private stream 1, which is passed over.
    if (line.find("codec_name=ac3") != std::string::npos) continue;
    isVideo[index] = line.find("width=") != std::string::npos;
  }
  const size_t spliceAt = 14;
  std::vector<int64_t> positions;
  for (const auto& r : ZolmarTest::ReadPacketReferences(std::string(s.name) + ".packets.txt")) {
    const auto kind = isVideo.find(r.stream);
    if (r.pos < 0 || kind == isVideo.end() || kind->second != video) continue;
    positions.push_back(r.pos >= static_cast<int64_t>(spliceAt) ? r.pos + static_cast<int64_t>(s.map.size()) : r.pos);
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

TEST(PSFile, SamplesGiveTheFramesOfStreamModeLocatedByTheirPackets) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Bytes bytes = SampleBytes(s);
    CPSFile parser;
    Parsed parsed = ParseBytes(parser, bytes, "sample.mpg");
    ASSERT_EQ(parsed.rc, 0);
    const std::vector<Reported>& frames = parsed.sink.frames;
    ExpectSameFrames(frames, StreamModeFrames(bytes));
    ASSERT_FALSE(frames.empty());
    uint32_t video = 0, audio = 0, keys = 0, largest = 0;
    double milliseconds = 0;
    std::vector<int64_t> firstPackets[2];
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Reported& f = frames[i];
      EXPECT_EQ(f.index.fileindex, static_cast<int64_t>(i));
      EXPECT_EQ(f.index.fileoffset, 0);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_PS);
      const bool isVideo = f.info.frametype == FRAME_TYPE_VIDEO;
      video += isVideo;
      audio += f.info.frametype == FRAME_TYPE_AUDIO;
      keys += isVideo && f.info.framesubtype == FRAME_SUBTYPE_I;
      if (isVideo) milliseconds += 1000.0 / Val(f.info.rate);
      largest = std::max(largest, Val(f.info.framebodylen));
      const int64_t offset = FileOffsetOf(bytes, f.frame);
      const int64_t first = FirstMediaPacket(f.frame);
      ASSERT_GE(offset, 0);
      ASSERT_GE(first, 0);
      firstPackets[isVideo].push_back(offset + first);
    }
    // The first packet of each frame is where ffprobe puts the frame: for
    // audio the PES packets (several frames each in DVD streams), for video
    // of one picture per PES packet every picture.
    EXPECT_EQ(firstPackets[0], ReferencePositions(s, false));
    if (s.video) {
      EXPECT_EQ(firstPackets[1], ReferencePositions(s, true));
    }
    ASSERT_EQ(parsed.sink.summaries.size(), 1u);
    const FileInfo& info = parsed.sink.summaries[0];
    EXPECT_EQ(info.filelength, bytes.size());
    EXPECT_EQ(info.videocount, video);
    EXPECT_EQ(info.audiocount, audio);
    EXPECT_EQ(info.framecount, video + audio);
    EXPECT_EQ(info.keyframecount, keys);
    EXPECT_EQ(info.maxframesize, largest);
    EXPECT_EQ(info.fileduration, static_cast<uint32_t>((milliseconds + 1e-6) / 1000));
    uint32_t count = 0;
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_ALL, &count), 0);
    EXPECT_EQ(count, frames.size());
    ExpectFramesComeBack(parser, parsed.sink, s.name);
  }
}

// Hik's files: the "IMKH" header, then a program stream whose map carries
// Hik's descriptors. The frames are those of the program-stream parser
// behind the header, marked 145, with the descriptors' picture size, rate
// and date.
TEST(PSFile, HikFilesAreTheProgramStreamBehindTheirHeader) {
  std::vector<Bytes> units;
  for (const auto& p : ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264")) units.push_back(p.bytes);
  const Bytes map = ZolmarTest::StreamMap({{0x1B, 0xE0, ZolmarTest::HikVideoDescriptor(1920, 1080, 3600, false, 0)},
                                           {0x90, 0xC0, ZolmarTest::HikAudioDescriptor(8000, 64000)}},
                                          ZolmarTest::HikStreamDescriptor(2026, 12, 27, 1, 2, 3, 0));
  Bytes ps = ZolmarTest::ProgramStreamOf(units, 0x1B, 700, map);
  // An audio pack between the pictures.
  Bytes audio = ZolmarTest::PackHeader();
  ZolmarTest::Append(audio, ZolmarTest::Pes({0xC0, Bytes(160, 0xD5), 7200}));
  ps.insert(ps.end() - 14, audio.begin(), audio.end());
  Bytes file = ZolmarTest::Hik::ImkhHeader(2, 1, 28945, 1, 16, 8000, 64000);
  ZolmarTest::Append(file, ps);
  CPSFile parser;
  Parsed parsed = ParseBytes(parser, file, "hik.mpg");
  ASSERT_EQ(parsed.rc, 0);
  const std::vector<FedFrame> expected =
      ZolmarTest::FeedStream([] { return std::unique_ptr<IStreamAnalzyer>(std::make_unique<CHikPsStream>()); },
                             file, 0, true)
          .frames;
  ExpectSameFrames(parsed.sink.frames, expected);
  ASSERT_GT(parsed.sink.frames.size(), 3u);
  for (const Reported& f : parsed.sink.frames) {
    EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_HIKPS);
    EXPECT_EQ(+f.info.year, 2026u);
    if (f.info.frametype != FRAME_TYPE_VIDEO) continue;
    EXPECT_EQ(+f.info.width, 1920u);
    EXPECT_EQ(+f.info.rate, 25u);
  }
  ExpectFramesComeBack(parser, parsed.sink, "hik");
}

// The vendor's pictures are cut by the private marker of their packets:
// the packet that ends a picture is one of its own ranges, so that each
// picture comes back with its own packets.
TEST(PSFile, PicturesCutByTheirMarkersComeBackWithTheirOwnPackets) {
  const Bytes map = ZolmarTest::StreamMap({{0xB0, 0xE0, {}}});
  Bytes stream = ZolmarTest::PackHeader();
  ZolmarTest::Append(stream, map);
  struct Packet {
    uint8_t fill;
    int32_t marker;
  } const packets[] = {{1, 0x80}, {2, 0x81}, {3, 0x83}, {4, 0x82}, {5, 0x80}, {6, 0x81}, {7, 0x82}};
  std::vector<Bytes> pictures(1);
  int64_t pts = 3600;
  for (const Packet& p : packets) {
    if (stream.size() > 14) ZolmarTest::Append(stream, ZolmarTest::PackHeader());
    ZolmarTest::PesSpec spec;
    spec.payload = Bytes(300, p.fill);
    spec.pts = pts += 3600;
    spec.marker = p.marker;
    ZolmarTest::Append(stream, ZolmarTest::Pes(spec));
    ZolmarTest::Append(pictures.back(), spec.payload);
    if ((p.marker & 1) == 0) pictures.emplace_back();
  }
  pictures.pop_back();
  ZolmarTest::Append(stream, ZolmarTest::PackHeader());
  CPSFile parser;
  Parsed parsed = ParseBytes(parser, stream, "marked.mpg");
  ASSERT_EQ(parsed.rc, 0);
  ExpectSameFrames(parsed.sink.frames, StreamModeFrames(stream));
  ASSERT_EQ(parsed.sink.frames.size(), pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(parsed.sink.frames[i].body, pictures[i]) << i;
    EXPECT_EQ(+parsed.sink.frames[i].info.encodetype, ENCODE_TYPE_H264_HIK) << i;
  }
  ExpectFramesComeBack(parser, parsed.sink, "marked");
}

// AAC as cameras pack it, several ADTS frames to a PES packet (no muxer
// here writes it so): each packet is one audio frame, with the values of
// its first ADTS header.
TEST(PSFile, AudioPacketsOfSeveralAdtsFramesAreOneFrameEach) {
  const Bytes aac = ZolmarTest::QNAV::ReadWholeFile(DataPath("aac/aac_48000.aac"));
  std::vector<Bytes> adts;
  for (size_t at = 0; at + 7 <= aac.size();) {
    const size_t length = (aac[at + 3] & 3u) << 11 | aac[at + 4] << 3 | aac[at + 5] >> 5;
    if (length < 7 || at + length > aac.size()) break;
    adts.emplace_back(aac.begin() + static_cast<std::ptrdiff_t>(at),
                      aac.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  ASSERT_GE(adts.size(), 9u);
  Bytes stream = ZolmarTest::PackHeader();
  ZolmarTest::Append(stream, ZolmarTest::StreamMap({{0x0F, 0xC0, {}}}));
  std::vector<Bytes> packets;
  for (size_t i = 0; i + 3 <= adts.size(); i += 3) {
    if (!packets.empty()) ZolmarTest::Append(stream, ZolmarTest::PackHeader());
    packets.emplace_back();
    for (size_t k = i; k < i + 3; ++k) ZolmarTest::Append(packets.back(), adts[k]);
    ZolmarTest::Append(stream, ZolmarTest::Pes({0xC0, packets.back(), static_cast<int64_t>(i) * 4180}));
  }
  ZolmarTest::Append(stream, ZolmarTest::PackHeader());
  CPSFile parser;
  Parsed parsed = ParseBytes(parser, stream, "aac.mpg");
  ASSERT_EQ(parsed.rc, 0);
  ExpectSameFrames(parsed.sink.frames, StreamModeFrames(stream));
  ASSERT_EQ(parsed.sink.frames.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    const Reported& f = parsed.sink.frames[i];
    EXPECT_EQ(f.body, packets[i]) << i;
    EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_AAC) << i;
    EXPECT_EQ(+f.info.samplespersec, 48000u) << i;
    EXPECT_EQ(+f.info.channels, 2u) << i;
  }
  ExpectFramesComeBack(parser, parsed.sink, "aac");
}

// A slice may begin anywhere: the walk finds the next pack, and every frame
// it reports is one of the whole file's (the first picture may lack its
// beginning), with its own bytes back by index.
TEST(PSFile, SlicesStartingInsideAPackGiveFramesOfTheWholeFile) {
  const std::string path = DataPath("ps/gst_h264_aac.mpg");
  const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(path);
  CPSFile whole;
  CCollectingSink all;
  ASSERT_EQ(ParsePath(whole, path, all), 0);
  const int64_t size = static_cast<int64_t>(bytes.size());
  struct Case {
    int64_t offset, length;
  } const cases[] = {{1000, size}, {size / 3 + 77, size / 3}, {5, 3000}, {size - 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    CPSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, path, sink, c.offset, c.length), 0);
    EXPECT_TRUE(sink.summaries.empty());
    for (const Reported& f : sink.frames) {
      const auto same = std::find_if(all.frames.begin(), all.frames.end(), [&](const Reported& w) {
        return w.info.frametype == f.info.frametype && w.info.timestamp == f.info.timestamp;
      });
      ASSERT_NE(same, all.frames.end());
      ASSERT_LE(f.body.size(), same->body.size());
      EXPECT_TRUE(std::equal(f.body.rbegin(), f.body.rend(), same->body.rbegin()));
      EXPECT_GE(FileOffsetOf(bytes, f.frame), c.offset);
      EXPECT_LE(FileOffsetOf(bytes, f.frame) + static_cast<int64_t>(f.frame.size()), c.offset + c.length);
    }
    ExpectFramesComeBack(parser, sink, "slice");
  }
}

// A file cut anywhere gives the frames before the cut as the whole file
// does (stream mode waits for the rest of a packet cut short; the file's
// last pack is read as far as it goes), and nothing past the cut.
TEST(PSFile, TruncatedFilesGiveTheFramesBeforeTheCut) {
  const Bytes bytes = SampleBytes(kSamples[0]);
  const std::vector<FedFrame> whole = StreamModeFrames(bytes);
  for (const size_t cut : {bytes.size() - 100, bytes.size() / 2 + 5, size_t{4000}, size_t{300}, size_t{0}}) {
    SCOPED_TRACE(cut);
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    CPSFile parser;
    Parsed parsed = ParseBytes(parser, part, "cut.mpg");
    ASSERT_EQ(parsed.rc, 0);
    const std::vector<Reported>& frames = parsed.sink.frames;
    ASSERT_LE(frames.size(), whole.size());
    for (size_t i = 0; i + 2 < frames.size(); ++i) EXPECT_EQ(frames[i].body, whole[i].body) << i;
    ASSERT_EQ(parsed.sink.summaries.size(), 1u);
    EXPECT_EQ(parsed.sink.summaries[0].framecount, frames.size());
    for (const Reported& f : frames) {
      const int64_t at = FileOffsetOf(part, f.frame);
      ASSERT_GE(at, 0);
      EXPECT_LE(at + static_cast<int64_t>(f.frame.size()), static_cast<int64_t>(cut));
    }
    ExpectFramesComeBack(parser, parsed.sink, "cut");
  }
}

// The last pack ends at the file's last byte: its packet of unbounded
// length has the bytes to the end as its payload and no more, and comes
// back with them.
TEST(PSFile, TheLastPackEndsAtTheLastByte) {
  Bytes stream = ZolmarTest::PackHeader();
  ZolmarTest::Append(stream, ZolmarTest::StreamMap({{0x90, 0xC0, {}}}));
  size_t lastPack = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      lastPack = stream.size();
      ZolmarTest::Append(stream, ZolmarTest::PackHeader());
    }
    ZolmarTest::PesSpec spec;
    spec.streamId = 0xC0;
    spec.payload = Bytes(160, static_cast<uint8_t>(0xD5 + i));
    spec.pts = 3600 * (i + 1);
    if (i == 2) spec.lengthField = 0;
    ZolmarTest::Append(stream, ZolmarTest::Pes(spec));
  }
  CPSFile parser;
  Parsed parsed = ParseBytes(parser, stream, "lastpack.mpg");
  ASSERT_EQ(parsed.rc, 0);
  ASSERT_EQ(parsed.sink.frames.size(), 3u);
  EXPECT_EQ(parsed.sink.frames[2].body, Bytes(160, 0xD7));
  EXPECT_EQ(parsed.sink.frames[2].frame, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(lastPack), stream.end()));
  ExpectFramesComeBack(parser, parsed.sink, "last pack");
}

// Damaged maps, descriptors, PES packets and packs: the walk passes over
// what it cannot read (and never hangs or reads past the data) and gives
// what stream mode gives for the same bytes, except where stream mode waits
// for the rest of a packet that claims more than its pack holds.
TEST(PSFile, DamagedPacksPESMapsAndDescriptorsGiveWhatStreamModeGives) {
  const Bytes sample = ZolmarTest::QNAV::ReadWholeFile(DataPath("ps/gst_h264_aac.mpg"));
  const Bytes goodMap = ZolmarTest::StreamMap({{0x1B, 0xE0, {}}, {0x0F, 0xC0, {}}});
  struct Case {
    const char* name;
    Bytes map;  // spliced in behind the first pack header
    uint32_t streamType;
    void (*damage)(Bytes& b);
    bool likeStreamMode = true;
  } const cases[] = {
      // A Hik tag whose length byte is 254 counts as 0 bytes long.
      {"Hik tag of length 254", ZolmarTest::StreamMap({{0x1B, 0xE0, {0x40, 254, 0, 0}}}), STREAM_TYPE_HIKPS, nullptr},
      {"zero-length descriptors", ZolmarTest::StreamMap({{0x1B, 0xE0, {0x05, 0, 0x05, 0, 0x05, 0}}}), STREAM_TYPE_PS,
       nullptr},
      // "QNE" at the end of the descriptors, its "S" beyond them.
      {"QNES cut at the end of the descriptors", ZolmarTest::StreamMap({{0x1B, 0xE0, {0x05, 1, 0, 'Q', 'N', 'E'}}}),
       STREAM_TYPE_PS,
       [](Bytes& b) {
         const Bytes qne = {'Q', 'N', 'E'};
         const auto at = std::search(b.begin(), b.end(), qne.begin(), qne.end());
         at[3] = 'S';
       }},
      {"QNES in the program descriptors", ZolmarTest::StreamMap({{0x1B, 0xE0, {}}}, {'Q', 'N', 'E', 'S', 0, 0}),
       STREAM_TYPE_QNPS, nullptr},
      {"map longer than its pack", goodMap, STREAM_TYPE_PS, [](Bytes& b) { b[14 + 5] = 0xF0; }},
      {"program_stream_info_length past the map", goodMap, STREAM_TYPE_PS, [](Bytes& b) { b[14 + 8] = 0x40; }},
      {"ES_info_length past the entries", goodMap, STREAM_TYPE_PS, [](Bytes& b) { b[14 + 12 + 3] = 0x60; }},
      {"PES lengths claiming more than their pack", {}, STREAM_TYPE_PS,
       [](Bytes& b) {
         for (size_t at = 0; at + 6 < b.size(); ++at) {
           if (Code(b, at) == 0x1E0 && at % 3 == 0) b[at + 4] = 0xFF;
         }
       },
       false},
      {"PES header lengths past their packets", {}, STREAM_TYPE_PS,
       [](Bytes& b) {
         for (size_t at = 0; at + 9 < b.size(); ++at) {
           if (Code(b, at) == 0x1C0) b[at + 8] = 0xFF;
         }
       }},
      {"pack stuffing past the pack", {}, STREAM_TYPE_PS,
       [](Bytes& b) {
         for (size_t at = 0; at + 14 < b.size(); ++at) {
           if (Code(b, at) == 0x1BA && at % 2 == 1) b[at + 13] |= 7;
         }
       }},
      {"pack cut after its start code", {}, STREAM_TYPE_PS,
       [](Bytes& b) { b.resize(b.size() - 1000), b.insert(b.end(), {0, 0, 1, 0xBA, 0x44}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.map.empty() ? sample : ZolmarTest::InsertAfterFirstPackHeader(sample, c.map);
    if (c.damage != nullptr) c.damage(bytes);
    CPSFile parser;
    Parsed parsed = ParseBytes(parser, bytes, "damaged.mpg");
    ASSERT_EQ(parsed.rc, 0);
    if (c.likeStreamMode) {
      ExpectSameFrames(parsed.sink.frames, StreamModeFrames(bytes));
    } else {
      EXPECT_FALSE(parsed.sink.frames.empty());
    }
    for (const Reported& f : parsed.sink.frames) EXPECT_EQ(+f.info.streamtype, c.streamType);
    ASSERT_EQ(parsed.sink.summaries.size(), 1u);
    EXPECT_EQ(parsed.sink.summaries[0].framecount, parsed.sink.frames.size());
    ExpectFramesComeBack(parser, parsed.sink, c.name);
  }
}

// Recorders write files past 4 GiB: the walk goes on there, and frames are
// located, reported and read back by index from their own packets, as in a
// small file.
TEST(PSFile, FramesPastFourGiBComeFromTheirOwnPackets) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    ZolmarTest::QNAV::ExpectTheSampleFramesPastFourGiB<CPSFile>(SampleBytes(sample), "big.mpg");
  }
}

// The host reads frames back by index on its own thread while the walk
// runs and reads stream maps: each comes back whole.
TEST(PSFile, FramesReadBackWhileTheWalkRuns) {
  const Bytes sample = ZolmarTest::QNAV::ReadWholeFile(DataPath("ps/gst_h264_aac.mpg"));
  Bytes bytes;
  for (int i = 0; i < 32; ++i) ZolmarTest::Append(bytes, sample);
  const CTempFile file(bytes, "concurrent.mpg");
  CPSFile parser;
  // The container begins with a start code (a pack header or a packet).
  ZolmarTest::QNAV::ExpectFramesReadBackWhileTheWalkRuns(parser, file.Path(), [](const FrameInfo& frame) {
    return frame.framedatalen >= 4 && Code(Bytes(frame.framedata, frame.framedata + 4), 0) >> 8 == 1;
  });
}

// A picture cut by its packets' markers, one packet per pack: the first
// packet begins it, the last ends it.
Bytes MarkedProgramStream(const std::vector<Bytes>& pictures, uint32_t maxPes) {
  Bytes stream = ZolmarTest::PackHeader();
  ZolmarTest::Append(stream, ZolmarTest::StreamMap({{0xB0, 0xE0, {}}}));
  int64_t pts = 3600;
  for (const Bytes& picture : pictures) {
    for (size_t at = 0; at < picture.size(); at += maxPes) {
      const size_t end = std::min<size_t>(picture.size(), at + maxPes);
      ZolmarTest::PesSpec spec;
      spec.payload.assign(picture.begin() + static_cast<std::ptrdiff_t>(at),
                          picture.begin() + static_cast<std::ptrdiff_t>(end));
      spec.pts = pts;
      spec.marker = 0x80 | (at != 0 ? 0x02 : 0) | (end < picture.size() ? 0x01 : 0);
      if (stream.size() > 14) ZolmarTest::Append(stream, ZolmarTest::PackHeader());
      ZolmarTest::Append(stream, ZolmarTest::Pes(spec));
    }
    pts += 3600;
  }
  ZolmarTest::Append(stream, ZolmarTest::PackHeader());
  return stream;
}

// A picture past the combiner's limit is dropped: the frames after it are
// located by their own packets, not by those of the dropped bytes as well.
TEST(PSFile, FramesAfterADroppedPictureHaveOnlyTheirOwnPackets) {
  const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  Bytes big(idr, idr + sizeof idr);
  big.resize(CESFrameCombiner::kMaxPictureBytes + 100000, 0xFF);
  Bytes small(idr, idr + sizeof idr);
  small.resize(3000, 0xEE);
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"parsed", ZolmarTest::ProgramStreamOf({big, small, small}, 0x1B, 60000)},
      {"marked", MarkedProgramStream({big, small}, 60000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPSFile parser;
    Parsed parsed = ParseBytes(parser, c.stream, std::string("dropped-") + c.name + ".mpg");
    ASSERT_EQ(parsed.rc, 0);
    ASSERT_GE(parsed.sink.frames.size(), 2u);
    EXPECT_EQ(parsed.sink.frames.back().body, small);
    // Each container is the frame's packets: its body and their headers.
    for (const Reported& r : parsed.sink.frames) {
      EXPECT_GT(r.frame.size(), r.body.size());
      EXPECT_LT(r.frame.size(), r.body.size() + 200);
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
