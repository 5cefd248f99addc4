// The ASF file parser: encoder-made samples against their ffprobe packet
// lists (kind, key flag, encode type, stored time, size), frames read again
// by index, also from another thread while the walk runs; files built
// object by object for the sequence-header and ADTS shapes, fragmented and
// wrapping media objects; damaged objects and payload lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ContainerFileCheck.h"
#include "ErrorCode.h"
#include "FileAnalzyer/ASF/ASFDataObjectReader.h"
#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/IndexList.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/ASFBuilder.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::ASF::CAsfBuilder;
using ZolmarTest::ASF::Filled;
using ZolmarTest::ASF::Payload;
using ZolmarTest::ASF::Whole;

// ffmpeg's ASF muxer stores every time 3100 ms late; ffprobe takes the
// preroll off again.
constexpr uint32_t kPreroll = 3100;

struct SampleCase {
  const char* name;  // under tests/data/asf, without extension
  uint32_t videoEncodeType;
  uint32_t audioEncodeType;
};

const SampleCase kSamples[] = {
    {"wmv1_alaw", ENCODE_TYPE_WMV1, ENCODE_TYPE_G711A},
    {"wmv2_mulaw", ENCODE_TYPE_WMV2, 10},  // the WAVE table's value of tag 7
    {"msmpeg4_wmav2", ENCODE_TYPE_MSMPEG4V3, ENCODE_TYPE_UNKNOWN},
    {"mpeg4_mp3", ENCODE_TYPE_MPEG4, ENCODE_TYPE_MP3},
    {"h264_aac", ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"mjpeg_mp2", ENCODE_TYPE_MJPEG, ENCODE_TYPE_MPEG_AUDIO},
    {"wmv2_small_packets", ENCODE_TYPE_WMV2, ENCODE_TYPE_UNKNOWN},
};

std::string SamplePath(const SampleCase& c) { return ZolmarTest::DataPath(std::string("asf/") + c.name + ".asf"); }

std::vector<Reported> OfKind(const CCollectingSink& sink, uint32_t kind) {
  std::vector<Reported> frames;
  for (const Reported& r : sink.frames) {
    if (r.info.frametype == kind) frames.push_back(r);
  }
  return frames;
}

uint32_t AdtsFrameLength(const Bytes& body) {
  return ((uint32_t{body[3]} & 3) << 11) | (uint32_t{body[4]} << 3) | (body[5] >> 5);
}

// What the walk adds in front of the stored bytes: the ADTS header of AAC,
// the sequence headers of MPEG-4 key frames.
uint32_t HeaderInFront(const Reported& r) {
  if (r.info.encodetype == ENCODE_TYPE_AAC) return 7;
  if (r.info.encodetype == ENCODE_TYPE_MPEG4 && r.info.framesubtype == FRAME_SUBTYPE_I) return r.info.auxdatalen;
  return 0;
}

TEST(ASFFile, SampleFramesMatchTheProbedPackets) {
  for (const SampleCase& c : kSamples) {
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_ASF));
    ASSERT_NE(parser, nullptr);
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(*parser, SamplePath(c), sink), 0) << c.name;
    const auto refs = ZolmarTest::ReadPacketReferences(std::string("asf/") + c.name + ".packets.txt");
    const std::vector<Reported> frames[2] = {OfKind(sink, FRAME_TYPE_VIDEO), OfKind(sink, FRAME_TYPE_AUDIO)};
    EXPECT_EQ(frames[0].size() + frames[1].size(), sink.frames.size()) << c.name;
    size_t seen[2] = {0, 0};
    for (const PacketReference& ref : refs) {
      ASSERT_TRUE(ref.stream == 0 || ref.stream == 1) << c.name;
      const auto s = static_cast<size_t>(ref.stream);
      const size_t i = seen[s]++;
      ASSERT_LT(i, frames[s].size()) << c.name << " stream " << s;
      const Reported& r = frames[s][i];
      const std::string at = std::string(c.name) + " stream " + std::to_string(s) + " frame " + std::to_string(i);
      const int64_t time = ref.pts >= 0 ? ref.pts : ref.dts;
      EXPECT_EQ(Val(r.info.timestamp), time + kPreroll) << at;
      EXPECT_EQ(Val(r.info.framedatalen), ref.size + HeaderInFront(r)) << at;
      EXPECT_EQ(r.frame.size(), r.info.framedatalen) << at;
      EXPECT_EQ(r.body, r.frame) << at;
      if (s == 0) {
        EXPECT_EQ(Val(r.info.encodetype), c.videoEncodeType) << at;
        EXPECT_EQ(r.info.framesubtype == FRAME_SUBTYPE_I, ref.key) << at;
        EXPECT_EQ(Val(r.info.streamtype), STREAM_TYPE_ASF) << at;
        EXPECT_EQ(Val(r.info.width), 176u) << at;
        EXPECT_EQ(Val(r.info.height), 144u) << at;
        EXPECT_EQ(Val(r.info.rate), 25u) << at;
        EXPECT_EQ(Val(r.info.frameseq), i + 1) << at;
      } else {
        EXPECT_EQ(Val(r.info.encodetype), c.audioEncodeType) << at;
        EXPECT_EQ(Val(r.info.frameseq), i + 1) << at;
        EXPECT_NE(Val(r.info.samplespersec), 0u) << at;
      }
    }
    EXPECT_EQ(seen[0], frames[0].size()) << c.name;
    EXPECT_EQ(seen[1], frames[1].size()) << c.name;
    ExpectFramesComeBack(*parser, sink, c.name);
  }
}

TEST(ASFFile, SampleSummaryAndIndexCounts) {
  for (const SampleCase& c : kSamples) {
    CASFFile parser;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(parser, SamplePath(c), sink), 0) << c.name;
    const std::vector<Reported> video = OfKind(sink, FRAME_TYPE_VIDEO);
    uint32_t all = 0, audio = 0, keys = 0, inter = 0;
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_ALL, &all), 0);
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_AUDIO, &audio), 0);
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_I, &keys), 0);
    ASSERT_EQ(parser.GetIndexCount(INDEX_MASK_P, &inter), 0);
    EXPECT_EQ(all, sink.frames.size()) << c.name;
    EXPECT_EQ(keys + inter, video.size()) << c.name;

    ASSERT_EQ(sink.summaries.size(), 1u) << c.name;
    const FileInfo& s = sink.summaries[0];
    EXPECT_EQ(s.filelength, ReadWholeFile(SamplePath(c)).size()) << c.name;
    EXPECT_EQ(s.framecount, all) << c.name;
    EXPECT_EQ(s.audiocount, audio) << c.name;
    EXPECT_EQ(s.videocount, video.size()) << c.name;
    EXPECT_EQ(s.keyframecount, keys) << c.name;
    EXPECT_EQ(s.fileduration, video.size() / 25) << c.name;
    // The largest video object as stored, before any header in front.
    uint32_t largest = 0;
    for (const Reported& r : video) largest = std::max(largest, r.info.framedatalen - HeaderInFront(r));
    EXPECT_EQ(s.maxframesize, largest) << c.name;
    uint32_t percent = 0;
    ASSERT_EQ(parser.GetProcess(&percent), 0);
    EXPECT_EQ(percent, 100u) << c.name;
  }
}

// AAC frames carry a rebuilt ADTS header, MPEG-4 key frames the stream's
// sequence headers from the header object; both the same by index.
TEST(ASFFile, SampleHeadersInFrontOfTheStoredBytes) {
  CASFFile aac;
  CCollectingSink aacSink;
  ASSERT_EQ(ParsePath(aac, ZolmarTest::DataPath("asf/h264_aac.asf"), aacSink), 0);
  const std::vector<Reported> audio = OfKind(aacSink, FRAME_TYPE_AUDIO);
  ASSERT_FALSE(audio.empty());
  for (const Reported& r : audio) {
    ASSERT_GT(r.body.size(), 7u);
    EXPECT_EQ(r.body[0], 0xFF);
    EXPECT_EQ(r.body[1], 0xF1);
    EXPECT_EQ(AdtsFrameLength(r.body), r.body.size());
  }

  CASFFile mpeg4;
  CCollectingSink mpeg4Sink;
  ASSERT_EQ(ParsePath(mpeg4, ZolmarTest::DataPath("asf/mpeg4_mp3.asf"), mpeg4Sink), 0);
  size_t keys = 0;
  for (const Reported& r : OfKind(mpeg4Sink, FRAME_TYPE_VIDEO)) {
    ASSERT_GT(Val(r.info.auxdatalen), 4u);
    const Bytes codecData(r.info.auxdata, r.info.auxdata + r.info.auxdatalen);
    const Bytes front(r.body.begin(), r.body.begin() + std::min(r.body.size(), codecData.size()));
    EXPECT_EQ(front == codecData, r.info.framesubtype == FRAME_SUBTYPE_I);
    keys += r.info.framesubtype == FRAME_SUBTYPE_I;
  }
  EXPECT_EQ(keys, 2u);
}

// The host reads frames by index on its own thread while the walk runs;
// each comes back as the walk reported it.
TEST(ASFFile, FramesByIndexFromAnotherThreadDuringTheWalk) {
  const std::string path = ZolmarTest::DataPath("asf/wmv2_small_packets.asf");
  CASFFile parser;
  CCollectingSink sink;
  std::atomic<bool> done{false};
  std::vector<Reported> readBack;
  std::thread host([&] {
    while (!done.load()) {
      uint32_t count = 0;
      parser.GetIndexCount(INDEX_MASK_ALL, &count);
      uint32_t percent = 0;
      parser.GetProcess(&percent);
      for (uint32_t n = static_cast<uint32_t>(readBack.size()); n < count; ++n) {
        int rc = -1;
        readBack.push_back(ReadBackFrame(parser, n, &rc));
        EXPECT_EQ(rc, 0) << n;
      }
    }
  });
  EXPECT_EQ(ParsePath(parser, path, sink), 0);
  done.store(true);
  host.join();
  ASSERT_LE(readBack.size(), sink.frames.size());
  for (size_t i = 0; i < readBack.size(); ++i) {
    EXPECT_EQ(readBack[i].frame, sink.frames[i].frame) << i;
    EXPECT_EQ(DiffFields(readBack[i].info, sink.frames[i].info), "") << i;
  }
}

// --- files built object by object -------------------------------------------

struct Parsed {
  int rc = -1;
  CCollectingSink sink;
  std::unique_ptr<CASFFile> parser = std::make_unique<CASFFile>();
};

std::unique_ptr<Parsed> ParseBytes(const Bytes& bytes) {
  auto parsed = std::make_unique<Parsed>();
  CTempFile file(bytes, "asf");
  parsed->rc = ParsePath(*parsed->parser, file.Path(), parsed->sink);
  if (parsed->rc == 0) ExpectFramesComeBack(*parsed->parser, parsed->sink, "built");
  return parsed;
}

const Bytes kParameterSets{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};

Bytes H264Unit(uint8_t header, size_t length) {
  Bytes r{0, 0, 1, header};
  const Bytes rest = Filled(length, header);
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

// An encoder that writes its parameter sets as a key frame of their own
// gets them in front of every later key frame; P frames get their fourth
// byte set to 0x61, but only those that have four bytes.
TEST(ASFFile, ShortH264KeyFrameBecomesTheSequenceHeaderOfLaterKeyFrames) {
  CAsfBuilder asf("H264", {}, 0x0001, {});
  const Bytes key = H264Unit(0x65, 150);
  const Bytes inter = H264Unit(0x41, 60);
  const Bytes tiny{0, 0, 1};
  asf.Packet({Whole(1, true, 1, 3100, kParameterSets)});
  asf.Packet({Whole(1, true, 2, 3140, key)});
  asf.Packet({Whole(1, false, 3, 3180, inter)});
  asf.Packet({Whole(1, false, 4, 3220, tiny)});
  asf.Packet({Whole(1, true, 5, 3260, key)});
  const auto parsed = ParseBytes(asf.Build());
  ASSERT_EQ(parsed->rc, 0);
  const auto& frames = parsed->sink.frames;
  ASSERT_EQ(frames.size(), 5u);
  Bytes keyWithSets = kParameterSets;
  keyWithSets.insert(keyWithSets.end(), key.begin(), key.end());
  Bytes inter61 = inter;
  inter61[3] = 0x61;
  const Bytes want[] = {kParameterSets, keyWithSets, inter61, tiny, keyWithSets};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].frame, want[i]) << i;
    EXPECT_EQ(Val(frames[i].info.timestamp), 3100 + 40 * i) << i;
  }
}

// Video objects are joined over payloads and packets; audio objects that
// are fragmented become one frame, audio objects carried whole one frame
// each, reported at once, while a video object waits for the next one.
TEST(ASFFile, FragmentedObjectsAreJoinedAndReportedInOrder) {
  const Bytes adtsConfig{0x15, 0x88};  // AAC LC, 8000 Hz, 1 channel
  CAsfBuilder asf("WMV2", {}, 0x00FF, adtsConfig);
  const Bytes video1 = Filled(700, 1), video2 = Filled(90, 2);
  const Bytes audio1 = Filled(300, 3), audio2 = Filled(40, 4), audio3 = Filled(60, 5);
  auto piece = [](uint8_t stream, bool key, uint32_t object, const Bytes& whole, size_t from, size_t n,
                  uint32_t time) {
    return Payload{stream, key, object, static_cast<uint32_t>(from), static_cast<uint32_t>(whole.size()), time,
                   Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
                         whole.begin() + static_cast<std::ptrdiff_t>(from + n))};
  };
  asf.Packet({piece(1, true, 7, video1, 0, 300, 5000), piece(2, true, 1, audio1, 0, 50, 5000)});
  asf.Packet({piece(2, true, 1, audio1, 50, 250, 5000), piece(1, true, 7, video1, 300, 40, 5000)});
  asf.SinglePacket(piece(1, true, 7, video1, 340, 360, 5000));
  asf.Packet({Whole(2, true, 2, 5020, audio2), Whole(1, false, 8, 5040, video2), Whole(2, true, 3, 5040, audio3)});
  const auto parsed = ParseBytes(asf.Build());
  ASSERT_EQ(parsed->rc, 0);
  const auto& frames = parsed->sink.frames;
  ASSERT_EQ(frames.size(), 5u);
  struct Want {
    uint32_t kind;
    const Bytes* bytes;
    uint32_t time;
  };
  const Want want[] = {{FRAME_TYPE_AUDIO, &audio1, 5000},
                       {FRAME_TYPE_AUDIO, &audio2, 5020},
                       {FRAME_TYPE_VIDEO, &video1, 5000},
                       {FRAME_TYPE_AUDIO, &audio3, 5040},
                       {FRAME_TYPE_VIDEO, &video2, 5040}};
  for (size_t i = 0; i < 5; ++i) {
    const Reported& r = frames[i];
    ASSERT_EQ(Val(r.info.frametype), want[i].kind) << i;
    EXPECT_EQ(Val(r.info.timestamp), want[i].time) << i;
    const size_t front = want[i].kind == FRAME_TYPE_AUDIO ? 7 : 0;
    ASSERT_EQ(r.frame.size(), want[i].bytes->size() + front) << i;
    EXPECT_EQ(Bytes(r.frame.begin() + static_cast<std::ptrdiff_t>(front), r.frame.end()), *want[i].bytes) << i;
    if (front != 0) {
      EXPECT_EQ(AdtsFrameLength(r.frame), r.frame.size()) << i;
    }
  }
  EXPECT_EQ(Val(frames[2].info.framesubtype), FRAME_SUBTYPE_I);
  EXPECT_EQ(Val(frames[4].info.framesubtype), FRAME_SUBTYPE_P);
  EXPECT_EQ(Val(frames[2].info.rate), 25u);  // 40 ms to the next object
  EXPECT_EQ(Val(frames[2].index.fileoffset), static_cast<int64_t>(asf.DataStart() + 3 + 2 + 2 + 6 + 1 + 15 + 2));
}

TEST(ASFFile, MediaObjectNumbersThatWrapStillStartNewObjects) {
  CAsfBuilder asf("WMV1", {}, 0x0006, {});
  const uint32_t numbers[] = {254, 255, 0, 1, 1, 2};
  uint32_t time = 4000;
  for (size_t i = 0; i < 6; ++i) {
    asf.Packet({Whole(1, i == 0, numbers[i], time, Filled(30 + i, static_cast<uint8_t>(i)))});
    if (numbers[i] != 1 || i == 4) time += 40;
  }
  const auto parsed = ParseBytes(asf.Build());
  ASSERT_EQ(parsed->rc, 0);
  const auto& frames = parsed->sink.frames;
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[3].frame.size(), 33u + 34u);  // the two payloads of object 1
  for (const Reported& r : frames) EXPECT_EQ(Val(r.info.encodetype), ENCODE_TYPE_WMV1);
}

// --- damage --------------------------------------------------------------------

// A sample file with bytes patched: objects of sizes below their header,
// of size 0, past their parent and packet totals past the end.
TEST(ASFFile, DamagedObjectsAreRefusedOrEndTheWalk) {
  const Bytes whole = ReadWholeFile(ZolmarTest::DataPath("asf/wmv1_alaw.asf"));
  const size_t fileProperties = 30;  // ffmpeg writes it first
  const size_t dataObject = LoadLE64(whole.data() + 16);
  struct Case {
    const char* what;
    size_t at;
    uint64_t value;
    int bytes;
    int rc;
    bool frames;
  };
  const Case cases[] = {
      {"header object of 29 bytes", 16, 29, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"header object of 0 bytes", 16, 0, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"header object past the end of the file", 16, uint64_t{1} << 40, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"child object of 0 bytes", fileProperties + 16, 0, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"child object of 23 bytes", fileProperties + 16, 23, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"child object past its parent", fileProperties + 16, 1u << 20, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"file properties cut short", fileProperties + 16, 100, 8, ZM_ERR_OUT_OF_MEMORY, false},
      {"no data object behind the header", dataObject, 0, 4, ZM_ERR_BAD_FORMAT, false},
      {"huge packet total", dataObject + 40, ~uint64_t{0}, 8, 0, true},
      {"data object past the end of the file", dataObject + 16, ~uint64_t{0}, 8, 0, true},
      {"data object size 0", dataObject + 16, 0, 8, 0, true},
      {"packet size 0", fileProperties + 92, 0, 4, 0, false},
      {"packet size 1", fileProperties + 92, 1, 4, 0, false},
      {"packet size past the file", fileProperties + 92, 0x7FFFFFFF, 4, 0, true},
  };
  for (const Case& c : cases) {
    Bytes damaged = whole;
    for (int i = 0; i < c.bytes; ++i) damaged[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    const auto parsed = ParseBytes(damaged);
    EXPECT_EQ(parsed->rc, c.rc) << c.what;
    EXPECT_EQ(!parsed->sink.frames.empty(), c.frames) << c.what;
    EXPECT_EQ(parsed->sink.summaries.size(), c.rc == 0 ? 1u : 0u) << c.what;
  }
}

TEST(ASFFile, FilesCutAnywhereParseAndReadBack) {
  const Bytes whole = ReadWholeFile(ZolmarTest::DataPath("asf/wmv2_small_packets.asf"));
  for (size_t cut : {size_t{10}, size_t{29}, size_t{500}, size_t{820}, whole.size() / 3, whole.size() / 2,
                     whole.size() - 300, whole.size() - 1}) {
    const auto parsed = ParseBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(parsed->rc == 0 || parsed->rc == ZM_ERR_OUT_OF_MEMORY) << cut;
  }
}

// Payload headers whose lengths do not fit the packet end the packet: the
// payload is not taken, nor any later one of the packet, and the next
// packet is read. A piece that runs past its own media object is passed
// over alone.
TEST(ASFFile, DamagedPayloadLengthsAreNotTaken) {
  struct Case {
    const char* what;
    uint32_t replicatedLength;
    int64_t lengthField;
    uint32_t offset;
    bool restOfPacketRead;
  };
  const Case cases[] = {
      {"payload length past the packet", 8, 1000, 0, false},
      {"payload length 0xFFFF", 8, 0xFFFF, 0, false},
      {"replicated length 1 (compressed)", 1, -1, 0, false},
      {"replicated length 2", 2, -1, 0, false},
      {"replicated length 7", 7, -1, 0, false},
      {"replicated length 0", 0, -1, 0, false},
      {"piece past its media object", 8, -1, 20, true},
  };
  for (const Case& c : cases) {
    CAsfBuilder asf("WMV2", {}, 0x0006, {});
    const Bytes bad = Filled(50, 9), good = Filled(20, 7);
    Payload broken{1, true, 3, c.offset, 50, 3200, bad, c.replicatedLength, c.lengthField};
    asf.Packet({broken, Whole(2, true, 1, 3200, good)});
    // Alone in its packet the payload's length is what the packet leaves.
    if (c.lengthField < 0) asf.SinglePacket(broken);
    asf.Packet({Whole(2, true, 2, 3240, good)});
    const auto parsed = ParseBytes(asf.Build());
    ASSERT_EQ(parsed->rc, 0) << c.what;
    const auto& frames = parsed->sink.frames;
    ASSERT_EQ(frames.size(), c.restOfPacketRead ? 2u : 1u) << c.what;
    for (const Reported& r : frames) EXPECT_EQ(r.frame, good) << c.what;
    EXPECT_EQ(Val(frames.back().info.timestamp), 3240u) << c.what;
  }
}

TEST(ASFFile, ErrorCorrectionAndParsingInfoReadAsStored) {
  struct Case {
    Bytes packet;
    uint32_t errorCorrection;
    bool ok;
  };
  const Case cases[] = {
      {{0x82, 0, 0, 0x00, 0x5D, 0, 0, 0, 0, 0, 0}, 3, true},
      {{0x01, 0x5D, 0, 0, 0, 0, 0, 0}, 0, true},
      {{0x90, 0x01, 0x5D, 0, 0, 0, 0, 0, 0}, 1, true},
      {{0x8F, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    CBoundedReader packet(c.packet.data(), static_cast<uint32_t>(c.packet.size()));
    uint32_t bytes = 99;
    ASFPayloadParsingInfo info{};
    uint32_t flags = 0;
    const bool ok = ReadErrorCorrectionData(&packet, &bytes) && ReadPayloadParsingInfo(&packet, &info, &flags);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.errorCorrection);
      EXPECT_EQ(flags, 0x5Du);
    }
  }
}

class CPayloadList : public IASFDataObjectListener {
 public:
  int OnPayload(ASFPayloadInfo* payload) override {
    payloads.push_back(*payload);
    return 0;
  }
  std::vector<ASFPayloadInfo> payloads;
};

// A single payload takes what the packet leaves: 3200 bytes less 3 of
// error correction, a 9-byte parsing info, 7 bytes of payload header and 8
// of replicated data.
TEST(ASFFile, SinglePayloadLengthIsWhatThePacketLeaves) {
  Bytes packet(3200, 0x5A);
  const Bytes head{0x82, 0,    0,    0x02, 0x5D, 7, 0, 0, 0, 0, 0, 0, 0x81, 4, 0, 0, 0, 0,
                   8,    0xA0, 0x0F, 0,    0,    0x10, 0x27, 0, 0};
  std::copy(head.begin(), head.end(), packet.begin());
  CPayloadList list;
  ASFDataObjectReader reader(&list);
  CBoundedReader bytes(packet.data(), static_cast<uint32_t>(packet.size()));
  EXPECT_EQ(reader.ReadDataPacket(&bytes, 1000, 3200), 0);
  ASSERT_EQ(list.payloads.size(), 1u);
  const ASFPayloadInfo& p = list.payloads[0];
  EXPECT_EQ(p.payloadLength, 3173u);
  EXPECT_EQ(p.dataOffset, 1000 + 27);
  EXPECT_EQ(p.streamNumber, 1u);
  EXPECT_EQ(p.keyFrame, 1u);
  EXPECT_EQ(p.mediaObjectNumber, 4u);
  EXPECT_EQ(p.mediaObjectSize, 4000u);
  EXPECT_EQ(p.presentationTime, 10000u);
}

TEST(ASFFile, BadRecordsAndNumbers) {
  CASFFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, ZolmarTest::DataPath("asf/wmv1_alaw.asf"), sink), 0);
  IndexInfo index{};
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(nullptr, &frame, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetFrameByIndex(&index, nullptr, nullptr), ZM_ERR_NULL_PARAMETER);
  index.fileindex = -1;
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_OUT_OF_RANGE);
  EXPECT_EQ(parser.GetProcess(nullptr), ZM_ERR_NULL_PARAMETER);
  CASFFile empty;
  index.fileindex = 0;
  EXPECT_EQ(empty.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_LIST_EMPTY);
  CZMSmartPtr<IFileManipulate> none;
  EXPECT_EQ(empty.ParseFile(&none, &sink), ZM_ERR_NULL_PARAMETER);
}

// --- another vendor's frames in the video stream -------------------------------

TEST(ASFFile, HikFramesAreToldByTheirFirstBytes) {
  struct Case {
    Bytes bytes;
    uint32_t kind;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0xBA, 0x44}, STREAM_TYPE_HIKPS},
      {{0x01, 0x00, 0x00, 0x00, 0x00}, STREAM_TYPE_HIKPRIV},
      {{0x00, 0x00, 0x01, 0xE0, 0x00}, 0},
      {{0x00, 0x00, 0x01}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CASFFile::DetectHikFrame(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.kind);
  }
  EXPECT_EQ(CASFFile::DetectHikFrame(nullptr, 8), 0u);
}

constexpr uint32_t kHikPacketSize = 3000;

// Hik program-stream frames, one per media object: each frame the demuxer
// finds is reported under its object's index entry and comes back so by
// index. What a frame carries from the ones before it (the date, whether a
// B frame is within the count its stream allows) is what was read before
// it, so frames read in order come back whole, and I and P frames in any
// order bring their own bytes.
TEST(ASFFile, HikProgramStreamFramesThroughTheDemuxer) {
  std::vector<ZolmarTest::Hik::PsFrame> frames;
  for (const auto& f : ZolmarTest::Hik::HikPsFrames(
           ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264"), {})) {
    if (!f.audio) frames.push_back(f);
  }
  CAsfBuilder asf("HKH4", {}, 0x0006, {}, kHikPacketSize);
  for (size_t i = 0; i < frames.size(); ++i) {
    asf.MediaObject(1, frames[i].subtype == 0, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(3100 + 40 * i),
                    frames[i].bytes);
  }
  CTempFile file(asf.Build(), "asf");
  CASFFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  const auto& reported = sink.frames;
  ASSERT_EQ(reported.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    int rc = -1;
    const Reported again = ReadBackFrame(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(DiffFields(again.info, reported[i].info), "");
    EXPECT_EQ(again.frame, reported[i].frame);
    EXPECT_EQ(again.body, reported[i].body);
    EXPECT_EQ(reported[i].index.fileindex, static_cast<int64_t>(i));
    EXPECT_EQ(reported[i].frame, frames[i].bytes);
    EXPECT_EQ(reported[i].body, frames[i].payload);
    EXPECT_EQ(Val(reported[i].info.streamtype), STREAM_TYPE_HIKPS);
    EXPECT_EQ(Val(reported[i].info.framesubtype), frames[i].subtype);
    EXPECT_EQ(Val(reported[i].info.frameseq), i + 1);
    EXPECT_EQ(Val(reported[i].info.width), 1920u);
  }
  for (const size_t n : {size_t{4}, size_t{0}, size_t{1}}) {
    int rc = -1;
    const Reported again = ReadBackFrame(parser, static_cast<int64_t>(n), &rc);
    ASSERT_EQ(rc, 0) << n;
    EXPECT_EQ(again.body, frames[n].payload) << n;
    EXPECT_EQ(again.frame, frames[n].bytes) << n;
    EXPECT_EQ(Val(again.info.framesubtype), frames[n].subtype) << n;
    EXPECT_EQ(Val(again.info.frameseq), n + 1) << n;
  }
}

// Hik private frames (group header and one video packet) are read by the
// private reader; a frame that is not one stays as the container gave it.
TEST(ASFFile, HikPrivateFramesThroughTheFrameReader) {
  const std::vector<ZolmarTest::Vendor::Picture> pictures =
      ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264");
  ZolmarTest::Hik::Group group;
  group.resolution = 1920 | 1080u << 16;
  group.rate = 30;
  std::vector<Bytes> objects;
  for (const auto& p : pictures) {
    group.frameKind = p.subtype == 0 ? 4097 : 4100;
    Bytes object = ZolmarTest::Hik::GroupHeader(group, 1);
    const Bytes packet = ZolmarTest::Hik::PacketBytes({4099 + p.subtype, p.bytes, false});
    object.insert(object.end(), packet.begin(), packet.end());
    objects.push_back(object);
  }
  // The packet of the last one claims more than the frame holds.
  objects.back()[48 + 16] = 0xFF;
  CAsfBuilder asf("HKH4", {}, 0x0006, {}, kHikPacketSize);
  for (size_t i = 0; i < objects.size(); ++i) {
    asf.MediaObject(1, pictures[i].subtype == 0, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(3100 + 40 * i),
                    objects[i]);
  }
  const auto parsed = ParseBytes(asf.Build());
  ASSERT_EQ(parsed->rc, 0);
  const auto& reported = parsed->sink.frames;
  ASSERT_EQ(reported.size(), objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    const bool damaged = i + 1 == objects.size();
    EXPECT_EQ(reported[i].frame, objects[i]);
    EXPECT_EQ(reported[i].body, damaged ? objects[i] : Bytes(objects[i].begin() + 48, objects[i].end()));
    EXPECT_EQ(Val(reported[i].info.encodetype), damaged ? ENCODE_TYPE_H264_HKH4 : ENCODE_TYPE_H264_HIK);
    EXPECT_EQ(Val(reported[i].info.streamtype), STREAM_TYPE_ASF);
    EXPECT_EQ(Val(reported[i].info.frameseq), i + 1);
    if (damaged) continue;
    EXPECT_EQ(Val(reported[i].info.framesubtype), pictures[i].subtype);
    EXPECT_EQ(Val(reported[i].info.width), 1920u);
    EXPECT_EQ(Val(reported[i].info.height), 1080u);
    EXPECT_EQ(Val(reported[i].info.rate), 30u);
  }
  int rc = -1;
  const Reported again = ReadBackFrame(*parsed->parser, 2, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(again.body, reported[2].body);
  EXPECT_EQ(Val(again.info.frameseq), 3u);
}

// "N264" frames: each unit behind its own length; the frame is followed by
// its units from their start codes, which become the body.
TEST(ASFFile, N264FramesGetTheirUnitsAsBody) {
  auto frameOf = [](uint8_t nal, uint8_t next, size_t size) {
    Bytes unit{0, 0, 0, 1, nal, next};
    const Bytes rest = Filled(size, nal);
    unit.insert(unit.end(), rest.begin(), rest.end());
    // From 129 on the length stands four bytes before the start code, below
    // it three bytes before, less one.
    const size_t length = next >= 129 ? unit.size() : unit.size() - 1;
    Bytes frame = next >= 129 ? Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0xEE, 0xEE}
                              : Bytes{0xEE, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0xEE};
    frame.insert(frame.end(), unit.begin(), unit.end());
    frame.insert(frame.end(), 3, 0xEE);  // what follows the unit is not taken
    return std::make_pair(frame, unit);
  };
  const std::pair<Bytes, Bytes> frames[] = {frameOf(0x65, 0x90, 400), frameOf(0x41, 0x10, 200),
                                            frameOf(0x41, 0x88, 300)};
  CAsfBuilder asf("N264", {}, 0x0006, {}, kHikPacketSize);
  for (size_t i = 0; i < std::size(frames); ++i) {
    asf.MediaObject(1, i == 0, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(3100 + 40 * i), frames[i].first);
  }
  const auto parsed = ParseBytes(asf.Build());
  ASSERT_EQ(parsed->rc, 0);
  const auto& reported = parsed->sink.frames;
  ASSERT_EQ(reported.size(), std::size(frames));
  for (size_t i = 0; i < std::size(frames); ++i) {
    EXPECT_EQ(reported[i].frame, frames[i].first) << i;
    EXPECT_EQ(reported[i].body, frames[i].second) << i;
    EXPECT_EQ(Val(reported[i].info.encodetype), ENCODE_TYPE_H264) << i;
    EXPECT_EQ(Val(reported[i].info.streamtype), STREAM_TYPE_ASF) << i;
  }
}

}  // namespace
}  // namespace ZolmarTest::QNAV
