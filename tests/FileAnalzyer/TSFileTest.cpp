#include "FileAnalzyer/TS/TSFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ContainerFileCheck.h"
#include "FileHarness.h"
#include "StreamAnalzyer/MPEG-2/TSStream.h"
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

constexpr size_t kPacket = 188;

std::vector<FedFrame> StreamModeFrames(const Bytes& bytes) { return ZolmarTest::QNAV::StreamModeFrames<CTSStream>(bytes); }

uint16_t PidOf(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

// The container bytes are whole packets of the file; the first one of the
// frame's own PID (its last packet is of that PID) is returned.
Bytes FirstPacketOfItsPid(const Bytes& data) {
  if (data.size() < kPacket || data.size() % kPacket != 0) return {};
  const uint16_t pid = PidOf(data.data() + data.size() - kPacket);
  for (size_t at = 0; at < data.size(); at += kPacket) {
    if (PidOf(data.data() + at) == pid) return Bytes(data.begin() + at, data.begin() + at + kPacket);
  }
  return {};
}

const char* const kSamples[] = {"ts/h264_aac", "ts/h265_mp2", "ts/mpeg2", "ts/two_programs", "ts/h264_aac_packed"};

TEST(TSFile, SamplesGiveTheFramesOfStreamModeLocatedByTheirPackets) {
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    const std::string path = DataPath(std::string(sample) + ".ts");
    const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(path);
    CTSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, path, sink), 0);
    const std::vector<FedFrame> expected = StreamModeFrames(bytes);
    ASSERT_EQ(sink.frames.size(), expected.size());
    ASSERT_FALSE(expected.empty());
    uint32_t video = 0, audio = 0, keys = 0, largest = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const Reported& got = sink.frames[i];
      ZolmarTest::QNAV::ExpectSameAsStreamMode(got, expected[i]);
      EXPECT_EQ(got.index.fileindex, static_cast<int64_t>(i));
      EXPECT_EQ(got.index.fileoffset, 0);
      EXPECT_EQ(got.index.payloadoffset, 0);
      ASSERT_EQ(got.frame.size() % kPacket, 0u);
      // Every packet of the container is one of the file.
      for (size_t at = 0; at < got.frame.size(); at += kPacket) ASSERT_EQ(got.frame[at], 0x47);
      video += got.info.frametype == FRAME_TYPE_VIDEO;
      audio += got.info.frametype == FRAME_TYPE_AUDIO;
      keys += got.info.frametype == FRAME_TYPE_VIDEO && got.info.framesubtype == FRAME_SUBTYPE_I;
      largest = std::max(largest, Val(got.info.framebodylen));
    }
    // The first packet of each frame is where ffprobe puts the packet
    // (positions it knows: the first frame of each PES), per stream in order.
    const auto refs = ZolmarTest::ReadPacketReferences(std::string(sample) + ".packets.txt");
    std::vector<std::vector<Bytes>> refFirst;
    std::vector<uint16_t> refPid;
    for (const auto& r : refs) {
      if (r.pos < 0) continue;
      const Bytes packet(bytes.begin() + r.pos, bytes.begin() + r.pos + kPacket);
      const auto found = std::find(refPid.begin(), refPid.end(), PidOf(packet.data()));
      if (found == refPid.end()) {
        refPid.push_back(PidOf(packet.data()));
        refFirst.emplace_back();
      }
      refFirst[std::find(refPid.begin(), refPid.end(), PidOf(packet.data())) - refPid.begin()].push_back(packet);
    }
    for (size_t s = 0; s < refPid.size(); ++s) {
      SCOPED_TRACE(refPid[s]);
      std::vector<Bytes> got;
      for (const Reported& f : sink.frames) {
        const Bytes first = FirstPacketOfItsPid(f.frame);
        if (!first.empty() && PidOf(first.data()) == refPid[s]) got.push_back(first);
      }
      EXPECT_EQ(got, refFirst[s]);
    }
    ASSERT_EQ(sink.summaries.size(), 1u);
    const FileInfo& info = sink.summaries[0];
    EXPECT_EQ(info.filelength, bytes.size());
    EXPECT_EQ(info.videocount, video);
    EXPECT_EQ(info.audiocount, audio);
    EXPECT_EQ(info.framecount, video + audio);
    EXPECT_EQ(info.keyframecount, keys);
    EXPECT_EQ(info.maxframesize, largest);
    // 25 frames a second.
    EXPECT_EQ(info.fileduration, video * 40 / 1000);
    uint32_t count = 0;
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_ALL, &count), 0);
    EXPECT_EQ(count, expected.size());
    ExpectFramesComeBack(parser, sink, sample);
  }
}

// The first frame also carries the table packets read before it: reading
// it back gives them too, while its body is the elementary payload alone.
TEST(TSFile, TheFirstFrameCarriesTheTablePacketsBeforeIt) {
  const std::string path = DataPath("ts/h264_aac.ts");
  const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(path);
  CTSFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, path, sink), 0);
  ASSERT_FALSE(sink.frames.empty());
  const Bytes& first = sink.frames[0].frame;
  ASSERT_GE(first.size(), 2 * kPacket);
  EXPECT_EQ(PidOf(first.data()), 0);
  // ffmpeg writes the SDT first, then the PAT and the PMT.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 2 * kPacket),
            Bytes(bytes.begin() + kPacket, bytes.begin() + 3 * kPacket));
  EXPECT_LT(sink.frames[0].body.size(), first.size());
}

// A slice may begin anywhere: the walk finds the packets, takes each stream
// from its next PES start, and every frame it reports is one of the whole
// file's (those the slice's end cuts short, its beginning), with its own
// bytes back by index.
TEST(TSFile, SlicesStartingInsideAPacketGiveFramesOfTheWholeFile) {
  const std::string path = DataPath("ts/two_programs.ts");
  const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(path);
  CTSFile whole;
  CCollectingSink all;
  ASSERT_EQ(ParsePath(whole, path, all), 0);
  const int64_t size = static_cast<int64_t>(bytes.size());
  struct Case {
    int64_t offset, length;
  } const cases[] = {{1000, size}, {size / 3 + 77, size / 3}, {5, kPacket * 3}, {size - 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    CTSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, path, sink, c.offset, c.length), 0);
    EXPECT_TRUE(sink.summaries.empty());
    for (const Reported& f : sink.frames) {
      const auto same = std::find_if(all.frames.begin(), all.frames.end(), [&](const Reported& w) {
        return w.info.frametype == f.info.frametype && w.info.programnumber == f.info.programnumber &&
               w.info.timestamp == f.info.timestamp;
      });
      ASSERT_NE(same, all.frames.end());
      ASSERT_LE(f.body.size(), same->body.size());
      EXPECT_TRUE(std::equal(f.body.begin(), f.body.end(), same->body.begin()));
      EXPECT_EQ(FirstPacketOfItsPid(same->frame), FirstPacketOfItsPid(f.frame));
    }
    ExpectFramesComeBack(parser, sink, "slice");
  }
}

// A file cut anywhere gives the frames before the cut as the whole file
// does; the last frame of each stream may be short.
TEST(TSFile, TruncatedFilesGiveTheFramesBeforeTheCut) {
  const Bytes bytes = ZolmarTest::QNAV::ReadWholeFile(DataPath("ts/h264_aac.ts"));
  const std::vector<FedFrame> whole = StreamModeFrames(bytes);
  for (const size_t cut : {bytes.size() - 100, bytes.size() / 2 + 5, size_t{4000}, size_t{300}, size_t{0}}) {
    SCOPED_TRACE(cut);
    const CTempFile file(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), "cut.ts");
    CTSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
    ASSERT_LE(sink.frames.size(), whole.size());
    for (size_t i = 0; i + 2 < sink.frames.size(); ++i) EXPECT_EQ(sink.frames[i].body, whole[i].body) << i;
    ASSERT_EQ(sink.summaries.size(), 1u);
    EXPECT_EQ(sink.summaries[0].framecount, sink.frames.size());
    ExpectFramesComeBack(parser, sink, "cut");
  }
}

// Every PAT or every PMT of a sample damaged: lengths pointing past the
// packet or the section are not followed, and no stream is made of them.
TEST(TSFile, DamagedTablesMakeNoStream) {
  const Bytes original = ZolmarTest::QNAV::ReadWholeFile(DataPath("ts/h264_aac.ts"));
  const uint16_t pmtPid = 0x1000;  // ffmpeg's
  struct Case {
    const char* name;
    uint16_t pid;
    // Applied to each packet of the PID (the payload starts at byte 4).
    void (*damage)(uint8_t* packet);
  } const cases[] = {
      {"adaptation field filling the PAT packet", 0,
       [](uint8_t* p) {
         p[3] = static_cast<uint8_t>((p[3] & 0xCF) | 0x30);
         p[4] = 255;
       }},
      {"pointer field past the PAT packet", 0, [](uint8_t* p) { p[4] = 200; }},
      {"PAT section longer than the packet", 0,
       [](uint8_t* p) {
         p[6] = static_cast<uint8_t>(p[6] | 0x0F);
         p[7] = 0xFF;
       }},
      {"PMT section longer than the packet", pmtPid,
       [](uint8_t* p) {
         p[6] = static_cast<uint8_t>(p[6] | 0x0F);
         p[7] = 0xFF;
       }},
      {"program_info_length past the PMT section", pmtPid,
       [](uint8_t* p) {
         p[15] = static_cast<uint8_t>(p[15] | 0x0F);
         p[16] = 0xFF;
       }},
      {"PMT with another table_id", pmtPid, [](uint8_t* p) { p[5] = 0x03; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    for (size_t at = 0; at + kPacket <= bytes.size(); at += kPacket) {
      if (PidOf(&bytes[at]) == c.pid) c.damage(&bytes[at]);
    }
    const CTempFile file(bytes, "damaged.ts");
    CTSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
    EXPECT_TRUE(sink.frames.empty());
    ASSERT_EQ(sink.summaries.size(), 1u);
    EXPECT_EQ(sink.summaries[0].framecount, 0u);
  }
}

// A stray byte between packets: the walk finds the packets again and loses
// only the frame it broke.
TEST(TSFile, GarbageBetweenPacketsIsPassedOver) {
  const Bytes original = ZolmarTest::QNAV::ReadWholeFile(DataPath("ts/h264_aac.ts"));
  const std::vector<FedFrame> whole = StreamModeFrames(original);
  Bytes bytes = original;
  bytes.insert(bytes.begin() + 40 * kPacket, 0x00);
  const CTempFile file(bytes, "garbage.ts");
  CTSFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  EXPECT_EQ(sink.frames.size(), whole.size());
  ExpectFramesComeBack(parser, sink, "garbage");
}

// The walk takes the file a span of many packets at a time: stray bytes
// where a span ends, or a packet before them, are passed over as they are
// in the middle of one, and every frame is the one stream mode gives for
// the same bytes.
TEST(TSFile, StrayBytesWhereTheWalkTakesTheNextSpan) {
  const Bytes sample = ZolmarTest::QNAV::ReadWholeFile(DataPath("ts/two_programs.ts"));
  Bytes recording;
  while (recording.size() < 200 * 1024) recording.insert(recording.end(), sample.begin(), sample.end());
  constexpr size_t kSpan = 64 * 1024;
  const size_t kStrays[] = {kSpan - 2 * kPacket, kSpan - 2 * kPacket + 1, kSpan - kPacket - 1, kSpan - 1, kSpan,
                            kSpan + 1, 2 * kSpan - kPacket};
  for (const size_t at : kStrays) {
    SCOPED_TRACE(at);
    Bytes bytes = recording;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 0x47);
    const CTempFile file(bytes, "stray.ts");
    CTSFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
    const std::vector<FedFrame> expected = StreamModeFrames(bytes);
    ASSERT_EQ(sink.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      ZolmarTest::QNAV::ExpectSameAsStreamMode(sink.frames[i], expected[i]);
    }
    ExpectFramesComeBack(parser, sink, "stray");
  }
}

// Recorders write files past 4 GiB: frames there are located, reported and
// read back by index from their own packets, as in a small file.
TEST(TSFile, FramesPastFourGiBComeFromTheirOwnPackets) {
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    ZolmarTest::QNAV::ExpectTheSampleFramesPastFourGiB<CTSFile>(
        ZolmarTest::QNAV::ReadWholeFile(DataPath(std::string(sample) + ".ts")), "big.ts");
  }
}

// The host reads frames back by index on its own thread while the walk
// runs: each comes back whole, with its packets.
TEST(TSFile, FramesReadBackWhileTheWalkRuns) {
  const std::string path = DataPath("ts/two_programs.ts");
  CTSFile parser;
  // The container is whole packets of the file.
  ZolmarTest::QNAV::ExpectFramesReadBackWhileTheWalkRuns(parser, path, [](const FrameInfo& frame) {
    return frame.framedatalen != 0 && frame.framedatalen % kPacket == 0 && frame.framedata[0] == 0x47;
  });
}

}  // namespace
}  // namespace Quenor::Zolmar
