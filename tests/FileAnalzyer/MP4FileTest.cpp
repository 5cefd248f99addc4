// The MP4 file parser on files ffmpeg wrote, held against ffprobe's packet
// lists (offset, time, key flag of every sample) and against the streams a
// decoder is given (ADTS for AAC, Annex B for H.264 and H.265, the
// configuration in front of MPEG-4 key frames): every frame's place, kind,
// time and bytes; frames read back by index equal the frames reported; and
// malformed boxes, which are refused without a read past their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ContainerFileCheck.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "FileAnalzyer/MP4/MoovBox.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

struct Packet {
  uint32_t stream;
  int64_t dts;
  uint32_t size;
  int64_t pos;
  bool key;
};

struct Stream {
  std::string codec;
  uint64_t timescale;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  return fields;
}

// stream_index, pts, dts, size, pos, flags
std::vector<Packet> ReadPackets(const std::string& base) {
  std::ifstream in(DataPath("mp4/" + base + ".packets.csv"));
  std::vector<Packet> packets;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Split(line);
    if (f.size() < 6) continue;
    packets.push_back({static_cast<uint32_t>(std::stoul(f[0])), std::stoll(f[2]), static_cast<uint32_t>(std::stoul(f[3])),
                       std::stoll(f[4]), f[5][0] == 'K'});
  }
  return packets;
}

// index, codec, tag, width or rate, height or channels, time base 1/N
std::vector<Stream> ReadStreams(const std::string& base) {
  std::ifstream in(DataPath("mp4/" + base + ".stream.csv"));
  std::vector<Stream> streams;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Split(line);
    streams.push_back({f[1], std::stoull(f.back().substr(f.back().find('/') + 1))});
  }
  return streams;
}

bool IsVideoCodec(const std::string& codec) {
  return codec == "h264" || codec == "hevc" || codec == "mpeg4" || codec == "mjpeg";
}

// The NAL units of an Annex B stream, without their start codes.
std::vector<Bytes> NalUnits(const Bytes& stream) {
  std::vector<Bytes> units;
  size_t i = 0;
  auto startCode = [&](size_t at) { return at + 3 <= stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1; };
  while (i < stream.size() && !startCode(i)) ++i;
  while (i < stream.size()) {
    const size_t begin = i + 3;
    size_t end = begin;
    while (end < stream.size() && !startCode(end)) ++end;
    size_t last = end;
    while (last > begin && stream[last - 1] == 0) --last;
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin), stream.begin() + static_cast<std::ptrdiff_t>(last));
    i = end;
  }
  return units;
}

bool IsParameterSet(const Bytes& nal, bool hevc) {
  if (nal.empty()) return false;
  if (!hevc) return (nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8;
  const int type = (nal[0] >> 1) & 0x3F;
  return type >= 32 && type <= 34;
}

// The units without the parameter sets: a reader may put these in front of
// a key frame's other units (SEI included), where Annex B writers put them
// in front of its first slice.
std::vector<Bytes> WithoutParameterSets(std::vector<Bytes> units, bool hevc) {
  units.erase(std::remove_if(units.begin(), units.end(), [&](const Bytes& u) { return IsParameterSet(u, hevc); }),
              units.end());
  return units;
}

// The frames of one ADTS file.
std::vector<Bytes> AdtsFrames(const Bytes& adts) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at + 7 <= adts.size();) {
    const size_t length = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    if (length < 7 || at + length > adts.size()) break;
    frames.emplace_back(adts.begin() + static_cast<std::ptrdiff_t>(at), adts.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return frames;
}

// A sink that notes how many frames had come when the summary came.
class COrderSink : public CCollectingSink {
 public:
  int OnFileInfo(FileInfo* info) override {
    framesBeforeSummary = frames.size();
    return CCollectingSink::OnFileInfo(info);
  }
  size_t framesBeforeSummary = SIZE_MAX;
};

// Frame i of the parse read back by index, with its record and bytes.
void ExpectEveryFrameComesBack(IFileAnalzyer& parser, const CCollectingSink& sink, const std::string& label) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    int rc = -1;
    const Reported got = ReadBackFrame(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0) << label << " frame " << i;
    EXPECT_EQ(DiffFields(got.info, sink.frames[i].info), "") << label << " frame " << i;
    EXPECT_EQ(got.body, sink.frames[i].body) << label << " frame " << i;
    EXPECT_EQ(Val(got.index.fileoffset), Val(sink.frames[i].index.fileoffset)) << label << " frame " << i;
  }
  int rc = 0;
  ReadBackFrame(parser, static_cast<int64_t>(sink.frames.size()), &rc);
  EXPECT_NE(rc, 0) << label;
}

struct SampleCase {
  const char* base;
  const char* ext;
  uint32_t video, audio;
  uint32_t videoEncode, audioEncode;
};

const SampleCase kSamples[] = {
    {"h264_aac", "mp4", 50, 33, ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"h264_aac_faststart", "mp4", 50, 33, ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"h264_bframes_aac", "mp4", 50, 33, ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"h264_intra", "mp4", 15, 0, ENCODE_TYPE_H264, 0},
    {"h265_hvc1_aac", "mp4", 50, 33, ENCODE_TYPE_H265, ENCODE_TYPE_AAC},
    // ffmpeg names MPEG-1 Layer III in mp4 by the MPEG-2 audio object type.
    {"mpeg4_mp3", "mp4", 50, 58, ENCODE_TYPE_MPEG4, ENCODE_TYPE_MPEG_AUDIO},
    {"h264_mp2", "mp4", 50, 28, ENCODE_TYPE_H264, ENCODE_TYPE_MPEG_AUDIO},
    {"two_audio", "mp4", 50, 44, ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"mdhd_v1", "mp4", 28, 0, ENCODE_TYPE_H264, 0},
    {"mdat64", "mp4", 50, 33, ENCODE_TYPE_H264, ENCODE_TYPE_AAC},
    {"mjpeg_alaw", "mov", 3, 2400, ENCODE_TYPE_MJPEG, ENCODE_TYPE_G711A},
};

TEST(MP4File, SampleFramesMatchTheReferences) {
  for (const SampleCase& c : kSamples) {
    const std::string label = c.base;
    const std::string path = DataPath(std::string("mp4/") + c.base + "." + c.ext);
    const Bytes file = ReadWholeFile(path);
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_MP4));
    ASSERT_NE(parser, nullptr);
    COrderSink sink;
    ASSERT_EQ(ParsePath(*parser, path, sink), 0) << label;
    ASSERT_EQ(sink.frames.size(), c.video + c.audio) << label;

    // The reference samples of each stream, PCM packets split into their
    // one-byte samples.
    const std::vector<Stream> streams = ReadStreams(c.base);
    std::map<uint32_t, std::vector<Packet>> expected;
    for (const Packet& p : ReadPackets(c.base)) {
      if (streams[p.stream].codec == "pcm_alaw") {
        for (uint32_t i = 0; i < p.size; ++i) expected[p.stream].push_back({p.stream, p.dts + i, 1, p.pos + i, true});
      } else {
        expected[p.stream].push_back(p);
      }
    }
    uint32_t videoStream = 0;
    std::vector<uint32_t> audioStreams;
    for (uint32_t s = 0; s < streams.size(); ++s) {
      if (IsVideoCodec(streams[s].codec)) videoStream = s;
      else audioStreams.push_back(s);
    }
    std::map<uint32_t, std::vector<const Reported*>> got;
    uint32_t lastTime = 0;
    for (const Reported& r : sink.frames) {
      const bool video = r.info.frametype == FRAME_TYPE_VIDEO;
      const uint32_t s = video ? videoStream : audioStreams.at(r.info.macurchannel);
      got[s].push_back(&r);
      // Decode-time order across the tracks.
      EXPECT_GE(Val(r.info.timestamp), lastTime) << label;
      lastTime = r.info.timestamp;
      EXPECT_EQ(Val(r.info.encodetype), video ? c.videoEncode : c.audioEncode) << label;
      EXPECT_EQ(Val(r.info.streamtype), STREAM_TYPE_MP4) << label;
      EXPECT_EQ(Val(r.info.valid), 0u) << label;
    }
    for (const auto& [s, packets] : expected) {
      ASSERT_EQ(got[s].size(), packets.size()) << label << " stream " << s;
      Bytes videoBodies;
      std::vector<Bytes> adts;
      if (streams[s].codec == "aac") {
        adts = AdtsFrames(ReadWholeFile(DataPath("mp4/" + label + ".a" +
                                                 std::to_string(std::find(audioStreams.begin(), audioStreams.end(), s) -
                                                                audioStreams.begin()) +
                                                 ".adts")));
        ASSERT_EQ(adts.size(), packets.size()) << label;
      }
      for (size_t k = 0; k < packets.size(); ++k) {
        const Packet& p = packets[k];
        const Reported& r = *got[s][k];
        const std::string where = label + " stream " + std::to_string(s) + " sample " + std::to_string(k);
        EXPECT_EQ(Val(r.index.fileoffset), p.pos) << where;
        EXPECT_EQ(Val(r.info.timestamp), static_cast<uint32_t>(p.dts * 1000 / static_cast<int64_t>(streams[s].timescale))) << where;
        EXPECT_EQ(Val(r.info.frameseq), k + 1) << where;
        const Bytes stored(file.begin() + p.pos, file.begin() + p.pos + p.size);
        if (s == videoStream) {
          const bool key = r.info.framesubtype == FRAME_SUBTYPE_I || r.info.framesubtype == FRAME_SUBTYPE_KEY_8;
          EXPECT_EQ(key, p.key) << where;
          if (!key) {
            EXPECT_EQ(r.body.size(), p.size) << where;
          } else if (streams[s].codec != "mjpeg" && streams[s].codec != "mpeg4") {
            // Decodable on its own: parameter sets come before the slices.
            const std::vector<Bytes> units = NalUnits(r.body);
            ASSERT_FALSE(units.empty()) << where;
            EXPECT_TRUE(IsParameterSet(units[0], streams[s].codec == "hevc")) << where;
          }
          videoBodies.insert(videoBodies.end(), r.body.begin(), r.body.end());
          if (streams[s].codec == "mjpeg") {
            EXPECT_EQ(r.body, stored) << where;
          }
        } else if (streams[s].codec == "aac") {
          EXPECT_EQ(r.body, adts[k]) << where;
        } else {
          EXPECT_EQ(r.body, stored) << where;
        }
      }
      const std::string codec = streams[s].codec;
      if (codec == "h264" || codec == "hevc") {
        const bool hevc = codec == "hevc";
        const std::vector<Bytes> ours = NalUnits(videoBodies);
        const std::vector<Bytes> reference = NalUnits(ReadWholeFile(DataPath("mp4/" + label + ".annexb")));
        EXPECT_TRUE(WithoutParameterSets(ours, hevc) == WithoutParameterSets(reference, hevc)) << label;
        EXPECT_EQ(std::count_if(ours.begin(), ours.end(), [&](const Bytes& u) { return IsParameterSet(u, hevc); }),
                  std::count_if(reference.begin(), reference.end(), [&](const Bytes& u) { return IsParameterSet(u, hevc); }))
            << label;
      } else if (codec == "mpeg4") {
        EXPECT_TRUE(videoBodies == ReadWholeFile(DataPath("mp4/" + label + ".m4v"))) << label;
      }
    }

    ASSERT_EQ(sink.summaries.size(), 1u) << label;
    EXPECT_EQ(sink.framesBeforeSummary, 0u) << label;
    const FileInfo& info = sink.summaries[0];
    EXPECT_EQ(info.filelength, file.size()) << label;
    EXPECT_EQ(info.framecount, c.video + c.audio) << label;
    EXPECT_EQ(info.videocount, c.video) << label;
    EXPECT_EQ(info.audiocount, c.audio) << label;
    uint32_t keys = 0;
    for (const Packet& p : expected[videoStream]) keys += p.key ? 1 : 0;
    EXPECT_EQ(info.keyframecount, keys) << label;
    uint32_t all = 0;
    ASSERT_EQ(parser->GetIndexCount(INDEX_MASK_ALL, &all), 0);
    EXPECT_EQ(all, c.video + c.audio) << label;
    uint32_t audio = 0;
    ASSERT_EQ(parser->GetIndexCount(INDEX_MASK_AUDIO, &audio), 0);
    EXPECT_EQ(audio, c.audio) << label;

    ExpectEveryFrameComesBack(*parser, sink, label);
  }
}

// At one time stamp the video frame comes first, then the first audio
// track's, then the second's.
TEST(MP4File, TiesGoToVideoThenTheAudioTracksInOrder) {
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, DataPath("mp4/two_audio.mp4"), sink), 0);
  ASSERT_GE(sink.frames.size(), 3u);
  EXPECT_EQ(Val(sink.frames[0].info.frametype), FRAME_TYPE_VIDEO);
  EXPECT_EQ(Val(sink.frames[1].info.frametype), FRAME_TYPE_AUDIO);
  EXPECT_EQ(Val(sink.frames[1].info.macurchannel), 0);
  EXPECT_EQ(Val(sink.frames[2].info.frametype), FRAME_TYPE_AUDIO);
  EXPECT_EQ(Val(sink.frames[2].info.macurchannel), 1);
  for (const Reported& r : sink.frames) {
    if (r.info.frametype == FRAME_TYPE_AUDIO) {
      EXPECT_EQ(Val(r.info.matotalchannels), 2);
    }
  }
}

// Fragments carry their samples outside the movie box: no frame, no summary.
TEST(MP4File, FragmentedFileGivesNoFrames) {
  CMP4File parser;
  CCollectingSink sink;
  EXPECT_EQ(ParsePath(parser, DataPath("mp4/fragmented.mp4"), sink), 0);
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_TRUE(sink.summaries.empty());
  uint32_t percent = 0;
  ASSERT_EQ(parser.GetProcess(&percent), 0);
  EXPECT_EQ(percent, 100u);
}

// Offset of the first box of the type in bytes (its size field).
size_t BoxAt(const Bytes& bytes, const char* type, size_t from = 0) {
  for (size_t i = from + 4; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], type, 4) == 0) return i - 4;
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

void PutBE32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

struct Patch {
  const char* box;       // the box patched (first of its type)
  uint32_t fieldOffset;  // of the u32 written, from the box start
  uint32_t value;
};

struct MalformedCase {
  const char* label;
  std::vector<Patch> patches;
  int result;
};

// Counts that overflow 32 bits when multiplied by the entry width, or that
// need more entries than the box holds; sizes of 0 and past the parent.
const std::vector<MalformedCase> kMalformed = {
    {"stts count times 8 wraps", {{"stts", 12, 0x20000001u}}, 9},
    {"stss count past its box", {{"stss", 12, 0x40000001u}}, 9},
    {"stsc count times 12 wraps", {{"stsc", 12, 0x15555556u}}, 9},
    {"stsz count times 4 wraps", {{"stsz", 16, 0x40000001u}}, 9},
    {"stco count times 4 wraps", {{"stco", 12, 0x40000001u}}, 9},
    // The sample count is the smaller of the two tables': one-byte H.264
    // samples, refused as NAL units.
    {"constant sample size, many samples", {{"stsz", 12, 1}, {"stsz", 16, 0xFFFFFFFFu}}, 13},
    // Both tables at 32 bits of samples: one more frame-table entry wraps.
    {"constant sample size, as many decode times",
     {{"stsz", 12, 1}, {"stsz", 16, 0xFFFFFFFFu}, {"stts", 16, 0xFFFFFFFFu}}, 9},
    {"stts size 0", {{"stts", 0, 0}}, 9},
    {"stsd size 0", {{"stsd", 0, 0}}, 0},
    {"stbl child size past stbl", {{"stsz", 0, 0x7FFFFFF0u}}, 9},
    {"trak size 0", {{"trak", 0, 0}}, 0},
    {"trak size past moov", {{"trak", 0, 0x00FFFFFFu}}, 0},
    {"mdia size 0", {{"mdia", 0, 0}}, 0},
    {"moov size past the file", {{"moov", 0, 0x7FFFFFF0u}}, 9},
    {"moov size 0", {{"moov", 0, 0}}, 9},
    {"next track id 1", {{"mvhd", 104, 1}}, 0},
};

TEST(MP4File, MalformedBoxesAreRefusedWithoutReadingPastThem) {
  const Bytes whole = ReadWholeFile(DataPath("mp4/h264_aac_faststart.mp4"));
  for (const MalformedCase& c : kMalformed) {
    Bytes bytes = whole;
    for (const Patch& p : c.patches) PutBE32(bytes, BoxAt(bytes, p.box) + p.fieldOffset, p.value);
    CTempFile file(bytes, "mp4bad");
    CMP4File parser;
    CCollectingSink sink;
    EXPECT_EQ(ParsePath(parser, file.Path(), sink), c.result) << c.label;
    ExpectEveryFrameComesBack(parser, sink, c.label);
  }
}

// The key-frame rate is the time scale over the sample durations: a quotient
// that no 32-bit rate holds is no rate, and the frames get the default 25.
TEST(MP4File, KeyFrameRateBeyond32BitsIsTheDefault) {
  Bytes bytes = ReadWholeFile(DataPath("mp4/h264_aac_faststart.mp4"));
  // The video track's: time scale at its most; two samples of one unit each,
  // so that the 25 from the first key frame to the next last 2 units.
  PutBE32(bytes, BoxAt(bytes, "mdhd") + 20, 0xFFFFFFFFu);
  PutBE32(bytes, BoxAt(bytes, "stts") + 16, 2);
  PutBE32(bytes, BoxAt(bytes, "stts") + 20, 1);
  CTempFile file(bytes, "mp4rate");
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  size_t video = 0;
  for (const Reported& r : sink.frames) {
    if (r.info.frametype != FRAME_TYPE_VIDEO) continue;
    ++video;
    EXPECT_EQ(Val(r.info.rate), 25u) << video;
  }
  EXPECT_GT(video, 0u);
}

// An esds whose decoder-specific info claims more than its descriptor
// holds gives no configuration: AAC frames come without a header.
TEST(MP4File, DecoderInfoLongerThanItsDescriptorIsNotTaken) {
  Bytes bytes = ReadWholeFile(DataPath("mp4/h264_aac_faststart.mp4"));
  const size_t esds = BoxAt(bytes, "esds");
  size_t tag5 = esds + 12;
  while (bytes[tag5] != 5) ++tag5;
  bytes[tag5 + 1] = 0x7F;
  CTempFile file(bytes, "mp4esds");
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  size_t audio = 0;
  for (const Reported& r : sink.frames) {
    if (r.info.frametype != FRAME_TYPE_AUDIO) continue;
    ++audio;
    EXPECT_EQ(r.body, Bytes(bytes.begin() + Val(r.index.fileoffset), bytes.begin() + Val(r.index.fileoffset) + r.body.size()));
  }
  EXPECT_EQ(audio, 33u);
}

// A NAL length that reaches past its sample: the sample is refused, and
// the walk ends with that failure after the frames before it.
TEST(MP4File, NalLengthPastTheSampleIsRefused) {
  CMP4File probe;
  CCollectingSink first;
  const std::string path = DataPath("mp4/h264_aac.mp4");
  ASSERT_EQ(ParsePath(probe, path, first), 0);
  const Reported& p = first.frames[2];
  ASSERT_EQ(Val(p.info.frametype), FRAME_TYPE_VIDEO);
  Bytes bytes = ReadWholeFile(path);
  PutBE32(bytes, static_cast<size_t>(p.index.fileoffset), 0x00FFFFFFu);
  CTempFile file(bytes, "mp4nal");
  CMP4File parser;
  CCollectingSink sink;
  EXPECT_EQ(ParsePath(parser, file.Path(), sink), 13);
  EXPECT_EQ(sink.frames.size(), 2u);
}

// Frames the file no longer holds whole are reported with status 17 and
// without data, and come back by index the same way.
TEST(MP4File, FramesPastTheEndOfTheFileAreMarkedAndNotRead) {
  Bytes bytes = ReadWholeFile(DataPath("mp4/h264_aac_faststart.mp4"));
  bytes.resize(bytes.size() - 3000);
  CTempFile file(bytes, "mp4cut");
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), 83u);
  size_t beyond = 0;
  for (const Reported& r : sink.frames) {
    const bool past = r.index.fileoffset + int64_t{r.info.framedatalen} > static_cast<int64_t>(bytes.size());
    EXPECT_EQ(Val(r.info.valid), past ? PARSE_STATUS_BEYOND_EOF : 0u);
    if (past) {
      ++beyond;
      EXPECT_EQ(Val(r.info.framedata), nullptr);
    }
  }
  EXPECT_GT(beyond, 0u);
  ExpectEveryFrameComesBack(parser, sink, "cut");
}

// The movie box found byte by byte behind the media, its type anywhere in
// a read of the search, across the end of one read too.
TEST(MP4File, MoovFoundAcrossTheSearchWindows) {
  const Bytes faststart = ReadWholeFile(DataPath("mp4/h264_aac_faststart.mp4"));
  const size_t moov = BoxAt(faststart, "moov");
  const size_t moovSize = (size_t{faststart[moov]} << 24) | (faststart[moov + 1] << 16) | (faststart[moov + 2] << 8) | faststart[moov + 3];
  for (size_t pad : {0, 1, 2, 3, 1014, 1015, 1016, 1017, 1018, 1019, 1020}) {
    // The media stay where the chunk offsets say; the movie box moves behind
    // them, after pad bytes of no box.
    Bytes bytes = faststart;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(moov), bytes.begin() + static_cast<std::ptrdiff_t>(moov + moovSize), 0);
    bytes.resize(bytes.size() + pad, 0);
    bytes.insert(bytes.end(), faststart.begin() + static_cast<std::ptrdiff_t>(moov),
                 faststart.begin() + static_cast<std::ptrdiff_t>(moov + moovSize));
    CTempFile file(bytes, "mp4search");
    CMP4File parser;
    CCollectingSink sink;
    EXPECT_EQ(ParsePath(parser, file.Path(), sink), 0) << pad;
    EXPECT_EQ(sink.frames.size(), 83u) << pad;
  }
}

bool IsContainerBox(const std::string& type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

uint32_t GetBE32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void AppendBE32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

// A version-0 movie, track or media header in its version-1 layout: the
// times and the duration in 64 bits.
Bytes ToVersion1(const uint8_t* box, uint32_t size, const std::string& type) {
  Bytes out;
  AppendBE32(out, size + 12);
  out.insert(out.end(), box + 4, box + 8);
  out.push_back(1);
  out.insert(out.end(), box + 9, box + 12);
  const bool track = type == "tkhd";
  AppendBE32(out, 0);
  AppendBE32(out, GetBE32(box + 12));  // creation
  AppendBE32(out, 0);
  AppendBE32(out, GetBE32(box + 16));  // modification
  AppendBE32(out, GetBE32(box + 20));  // timescale, or track id
  if (track) AppendBE32(out, GetBE32(box + 24));
  AppendBE32(out, 0);
  AppendBE32(out, GetBE32(box + (track ? 28 : 24)));  // duration
  out.insert(out.end(), box + (track ? 32 : 28), box + size);
  return out;
}

// The boxes of [p, p + len) with every mvhd, tkhd and mdhd in version 1 and
// the sizes of the boxes around them grown to match.
Bytes WithVersion1Headers(const uint8_t* p, size_t len) {
  Bytes out;
  for (size_t at = 0; at + 8 <= len;) {
    const uint32_t size = GetBE32(p + at);
    const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
    if (IsContainerBox(type)) {
      const Bytes inner = WithVersion1Headers(p + at + 8, size - 8);
      AppendBE32(out, static_cast<uint32_t>(inner.size() + 8));
      out.insert(out.end(), p + at + 4, p + at + 8);
      out.insert(out.end(), inner.begin(), inner.end());
    } else if ((type == "mvhd" || type == "tkhd" || type == "mdhd") && p[at + 8] == 0) {
      const Bytes wide = ToVersion1(p + at, size, type);
      out.insert(out.end(), wide.begin(), wide.end());
    } else {
      out.insert(out.end(), p + at, p + at + size);
    }
    at += size;
  }
  return out;
}

// The movie box last in the file, so that growing it moves no sample; the
// video track turned a quarter.
TEST(MP4File, Version1HeadersReadAsTheirVersion0Form) {
  Bytes original = ReadWholeFile(DataPath("mp4/h264_aac.mp4"));
  const size_t tkhd = BoxAt(original, "tkhd");
  const uint32_t quarterTurn[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) PutBE32(original, tkhd + 48 + 4 * i, quarterTurn[i]);
  const size_t moov = BoxAt(original, "moov");
  Bytes wide(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(moov));
  const Bytes headers = WithVersion1Headers(original.data() + moov, original.size() - moov);
  wide.insert(wide.end(), headers.begin(), headers.end());
  ASSERT_EQ(wide.size(), original.size() + 5 * 12);
  CTempFile narrowFile(original, "mp4v0");
  CTempFile wideFile(wide, "mp4v1");
  CMP4File narrow;
  CMP4File parser;
  CCollectingSink want;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(narrow, narrowFile.Path(), want), 0);
  ASSERT_EQ(ParsePath(parser, wideFile.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), want.frames.size());
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    EXPECT_EQ(DiffFields(sink.frames[i].info, want.frames[i].info), "") << i;
    EXPECT_EQ(sink.frames[i].body, want.frames[i].body) << i;
    if (sink.frames[i].info.frametype == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(Val(sink.frames[i].info.rotationangle), 1) << i;
    }
  }
  ASSERT_EQ(sink.summaries.size(), 1u);
  ASSERT_EQ(want.summaries.size(), 1u);
  EXPECT_EQ(sink.summaries[0].fileduration, want.summaries[0].fileduration);
  EXPECT_EQ(sink.summaries[0].fileduration, 2u);
  EXPECT_EQ(sink.summaries[0].framecount, want.summaries[0].framecount);
}

// File-offset order, for readers that receive the file as it lies: every
// frame once, offsets rising, and each frame served again by its number.
TEST(MoovBox, FileOffsetOrderServesEveryFrameInFileOrder) {
  for (const char* sample : {"h264_aac.mp4", "two_audio.mp4", "h264_bframes_aac.mp4"}) {
    const Bytes file = ReadWholeFile(DataPath(std::string("mp4/") + sample));
    const size_t at = BoxAt(file, "moov");
    CMoovBox moov;
    ASSERT_EQ(moov.Init(file.data() + at, static_cast<uint32_t>(file.size() - at), file.size()), 0) << sample;
    std::vector<IndexEntry> frames;
    IndexEntry entry{};
    while (moov.GetNextFrameByOffset(&entry) == 0) frames.push_back(entry);
    ASSERT_EQ(frames.size(), moov.GetTotalFrameCount()) << sample;
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GT(Val(frames[i].index.fileoffset), Val(frames[i - 1].index.fileoffset)) << sample << " " << i;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      IndexEntry again{};
      ASSERT_EQ(moov.GetFrameByIndex(static_cast<int64_t>(i), &again), 0) << sample;
      EXPECT_EQ(Val(again.index.fileoffset), Val(frames[i].index.fileoffset)) << sample << " " << i;
      EXPECT_EQ(Val(again.frame.timestamp), Val(frames[i].frame.timestamp)) << sample << " " << i;
      EXPECT_EQ(Val(again.frame.macurchannel), Val(frames[i].frame.macurchannel)) << sample << " " << i;
    }
    IndexEntry beyond{};
    EXPECT_EQ(moov.GetFrameByIndex(static_cast<int64_t>(frames.size()), &beyond), 16) << sample;
  }
}

// With option 10 the walk reports sizes and offsets without data; frames
// asked for in index order then come through the read-ahead window, and
// equal those read directly.
TEST(MP4File, IndexOnlyWalkAndWindowReads) {
  const std::string path = DataPath("mp4/two_audio.mp4");
  CMP4File direct;
  CCollectingSink full;
  ASSERT_EQ(ParsePath(direct, path, full), 0);
  CMP4File parser;
  ASSERT_EQ(parser.SetParam(10, 0, 0), 0);
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, path, sink), 0);
  ASSERT_EQ(sink.frames.size(), full.frames.size());
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    EXPECT_EQ(Val(sink.frames[i].info.framedata), nullptr);
    EXPECT_EQ(Val(sink.frames[i].index.fileoffset), Val(full.frames[i].index.fileoffset));
  }
  ExpectEveryFrameComesBack(parser, full, "window");
}

// A local file that names itself as a file of the storage servers.
class CStorageNamedFile : public IFileManipulate {
 public:
  explicit CStorageNamedFile(const std::string& path) : m_path(path), m_file(OpenFileManipulate(path.c_str(), 0)) {}
  bool Open(const char* path, uint32_t mode) override { return m_file->Open(path, mode); }
  bool Close() override { return m_file->Close(); }
  bool IsOpen() override { return m_file->IsOpen(); }
  int64_t Write(const void* data, int64_t len) override { return m_file->Write(data, len); }
  int64_t Read(void* buf, int64_t len) override {
    ++reads;
    return m_file->Read(buf, len);
  }
  int64_t GetSize() override { return m_file->GetSize(); }
  bool Seek(int64_t offset, uint32_t whence) override { return m_file->Seek(offset, whence); }
  const char* GetFileName() override { return "ulx://user@host:1/clip.mp4"; }
  IFileManipulate* Reopen() override {
    second = new CStorageNamedFile(m_path);
    return second;
  }

  int reads = 0;
  CStorageNamedFile* second = nullptr;

 private:
  std::string m_path;
  CZMSmartPtr<IFileManipulate> m_file;
};

// Files of the storage servers are walked without reading frame data;
// frames asked for in index order then come through the read-ahead window,
// in far fewer reads than frames, equal to those read directly.
TEST(MP4File, StorageFilesAreReadThroughTheWindow) {
  const std::string path = DataPath("mp4/h264_aac.mp4");
  CMP4File direct;
  CCollectingSink full;
  ASSERT_EQ(ParsePath(direct, path, full), 0);
  auto* named = new CStorageNamedFile(path);
  CZMSmartPtr<IFileManipulate> file(named);
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(parser.ParseFile(&file, &sink), 0);
  ASSERT_NE(named->second, nullptr);
  ASSERT_EQ(sink.frames.size(), full.frames.size());
  for (const Reported& r : sink.frames) EXPECT_EQ(Val(r.info.framedata), nullptr);
  const int walkReads = named->second->reads;
  ExpectEveryFrameComesBack(parser, full, "storage");
  EXPECT_LT(named->second->reads - walkReads, static_cast<int>(full.frames.size() / 4));
}

// The host reads frames back while the worker walks, directly and through
// the read-ahead window of an index-only walk: every frame already reported
// comes back whole.
TEST(MP4File, FramesReadBackWhileTheWalkRuns) {
  for (bool indexOnly : {false, true}) {
    CMP4File parser;
    if (indexOnly) parser.SetParam(10, 0, 0);
    CCollectingSink sink;
    std::atomic<bool> done{false};
    std::thread walker([&] {
      ParsePath(parser, DataPath("mp4/h265_hvc1_aac.mp4"), sink);
      done = true;
    });
    while (!done) {
      uint32_t count = 0;
      parser.GetIndexCount(INDEX_MASK_ALL, &count);
      if (count == 0) continue;
      int rc = -1;
      const Reported r = ReadBackFrame(parser, count - 1, &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_FALSE(r.body.empty());
    }
    walker.join();
    if (!indexOnly) ExpectEveryFrameComesBack(parser, sink, "after the walk");
  }
}

// A sink that asks for no more data after its first frame.
class CRefusingSink : public CCollectingSink {
 public:
  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override {
    CCollectingSink::OnFrameIndex(index, frame, ext);
    return -1;
  }
};

// A negative answer of the host stops the reading of audio data; video is
// still read, for its picture size. The audio length counts the header the
// frame would have.
TEST(MP4File, HostRefusalStopsAudioDataOnly) {
  CMP4File parser;
  CRefusingSink sink;
  ASSERT_EQ(ParsePath(parser, DataPath("mp4/h264_aac.mp4"), sink), 0);
  ASSERT_EQ(sink.frames.size(), 83u);
  for (size_t i = 1; i < sink.frames.size(); ++i) {
    const Reported& r = sink.frames[i];
    if (r.info.frametype == FRAME_TYPE_VIDEO) {
      EXPECT_FALSE(r.body.empty()) << i;
      continue;
    }
    EXPECT_EQ(Val(r.info.framedata), nullptr) << i;
    int rc = -1;
    const Reported again = ReadBackFrame(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Val(r.info.framedatalen), again.body.size()) << i;
  }
}

// The index lists: a mask per kind, at most max records, numbered from 0.
TEST(MP4File, IndexListsByMask) {
  CMP4File parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, DataPath("mp4/h264_aac.mp4"), sink), 0);
  IndexInfo list[5];
  FrameInfo frames[5];
  uint32_t got = 0;
  ASSERT_EQ(parser.GetAllIndex(INDEX_MASK_ALL, list, frames, 5, &got), 0);
  ASSERT_EQ(got, 5u);
  for (uint32_t i = 0; i < got; ++i) {
    EXPECT_EQ(Val(list[i].fileindex), i);
    EXPECT_EQ(Val(list[i].fileoffset), Val(sink.frames[i].index.fileoffset));
  }
  struct MaskCase {
    uint32_t mask;
    uint32_t count;
  };
  for (const MaskCase& c : {MaskCase{INDEX_MASK_I, 2}, MaskCase{INDEX_MASK_P, 48}, MaskCase{INDEX_MASK_B, 0},
                            MaskCase{INDEX_MASK_AUDIO, 33}, MaskCase{INDEX_MASK_I | INDEX_MASK_AUDIO, 35},
                            MaskCase{0, 0}}) {
    uint32_t count = 99;
    ASSERT_EQ(parser.GetIndexCount(c.mask, &count), 0);
    EXPECT_EQ(count, c.count) << c.mask;
    ASSERT_EQ(parser.GetAllIndex(c.mask, nullptr, frames, 5, &got), 0);
    EXPECT_EQ(got, std::min(c.count, 5u)) << c.mask;
  }
}

// Box readers on their own.
TEST(MP4Box, FindBoxAndStartCodes) {
  const uint8_t boxes[] = {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 8, 'm', 'o', 'o', 'v'};
  EXPECT_EQ(FindBox(MakeFourCC("moov"), boxes, sizeof boxes), 8);
  EXPECT_EQ(FindBox(MakeFourCC("free"), boxes, sizeof boxes), 0);
  EXPECT_EQ(FindBox(MakeFourCC("free"), boxes + 4, sizeof boxes - 4), -1);
  EXPECT_EQ(FindBox(MakeFourCC("mdat"), boxes, sizeof boxes), -1);
  EXPECT_EQ(FindBox(MakeFourCC("moov"), boxes, 3), -1);

  struct Case {
    Bytes in;
    bool ok;
    Bytes out;
  };
  const Case cases[] = {
      {{0, 0, 0, 2, 0x65, 1, 0, 0, 0, 1, 0x41}, true, {0, 0, 0, 1, 0x65, 1, 0, 0, 0, 1, 0x41}},
      {{0, 0, 0, 3, 0x65, 1}, false, {0, 0, 0, 3, 0x65, 1}},
      {{0, 0, 0, 0, 0x65}, false, {0, 0, 0, 0, 0x65}},
      {{0, 0, 0, 1, 0x65, 0, 0}, false, {0, 0, 0, 1, 0x65, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.in;
    EXPECT_EQ(LengthPrefixToStartCode(bytes.data(), bytes.data() + bytes.size()), c.ok);
    EXPECT_EQ(bytes, c.out);
  }
  const uint8_t sps[] = {0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 1, 0x67, 0};
  EXPECT_TRUE(HasH264CodecInfo(sps, sizeof sps));
  const uint8_t runaway[] = {0xFF, 0xFF, 0xFF, 0xF0, 0x09, 0x10, 0, 0, 0, 1, 0x67, 0};
  EXPECT_FALSE(HasH264CodecInfo(runaway, sizeof runaway));
}

}  // namespace
}  // namespace ZolmarTest::QNAV
