#include "StreamAnalzyer/MPEG-2/TSStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ESParse/H26xTestUtil.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/TsSection.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;

std::unique_ptr<IStreamAnalzyer> MakeTs() { return std::make_unique<CTSStream>(); }

template <typename T>
T Val(T value) {
  return value;
}

// One elementary stream of a sample: how our frames name it, and what the
// ffprobe references say of it.
struct SampleStream {
  uint16_t program;
  uint32_t frametype;
  int64_t probeIndex;
  uint32_t encodetype;
  uint32_t width, height;        // video
  uint32_t sampleRate, channels;  // audio
  // ffprobe's H.265 parser moves a byte between some pictures; the totals agree.
  uint32_t sizeSlack = 0;
};

struct SampleCase {
  const char* file;
  uint16_t programs;
  std::vector<SampleStream> streams;
};

std::vector<const FedFrame*> FramesOf(const std::vector<FedFrame>& frames, const SampleStream& s) {
  std::vector<const FedFrame*> out;
  for (const FedFrame& f : frames) {
    if (f.info.programnumber == s.program && f.info.frametype == s.frametype) out.push_back(&f);
  }
  return out;
}

TEST(TSStream, SamplesGiveEveryPacketOfTheReferenceInEveryChunking) {
  const SampleCase cases[] = {
      {"ts/h264_aac", 1,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H264, 176, 144, 0, 0},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_AAC, 0, 0, 16000, 1}}},
      {"ts/h265_mp2", 1,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H265, 176, 144, 0, 0, 1},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_MPEG_AUDIO, 0, 0, 16000, 1}}},
      {"ts/mpeg2", 1, {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_MPEG2, 176, 144, 0, 0}}},
      {"ts/two_programs", 2,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H264, 176, 144, 0, 0},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_AAC, 0, 0, 16000, 1},
        {2, FRAME_TYPE_VIDEO, 2, ENCODE_TYPE_H264, 160, 120, 0, 0},
        {2, FRAME_TYPE_AUDIO, 3, ENCODE_TYPE_AAC, 0, 0, 16000, 1}}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    const FeedBytes stream = ZolmarTest::ReadDataFile(std::string(c.file) + ".ts");
    ASSERT_FALSE(stream.empty());
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, stream, true);
    EXPECT_EQ(fed.fault, "");
    const std::vector<ZolmarTest::PacketReference> refs =
        ZolmarTest::ReadPacketReferences(std::string(c.file) + ".packets.txt");
    size_t total = 0;
    for (const SampleStream& s : c.streams) {
      SCOPED_TRACE(s.probeIndex);
      std::vector<ZolmarTest::PacketReference> expected;
      for (const auto& r : refs) {
        if (r.stream == s.probeIndex) expected.push_back(r);
      }
      const std::vector<const FedFrame*> got = FramesOf(fed.frames, s);
      total += got.size();
      ASSERT_EQ(got.size(), expected.size());
      int64_t bodyTotal = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo f = got[i]->info;
        EXPECT_LE(std::abs(static_cast<int64_t>(got[i]->body.size()) - expected[i].size), s.sizeSlack);
        bodyTotal += static_cast<int64_t>(got[i]->body.size()) - expected[i].size;
        EXPECT_EQ(Val(f.timestamp), static_cast<uint32_t>(expected[i].pts) / 90);
        EXPECT_EQ(Val(f.encodetype), s.encodetype);
        EXPECT_EQ(Val(f.streamtype), STREAM_TYPE_TS);
        EXPECT_EQ(Val(f.programcount), c.programs);
        EXPECT_EQ(Val(f.matotalchannels), 1);
        if (s.frametype == FRAME_TYPE_VIDEO) {
          EXPECT_EQ(f.framesubtype == FRAME_SUBTYPE_I, expected[i].key);
          EXPECT_EQ(Val(f.width), s.width);
          EXPECT_EQ(Val(f.height), s.height);
          EXPECT_GE(Val(f.rate), 1u);
        } else {
          EXPECT_EQ(Val(f.samplespersec), s.sampleRate);
          EXPECT_EQ(Val(f.channels), s.channels);
        }
        // The container bytes are the whole transport packets since the
        // last frame of any stream (a frame completed right after another
        // has its payload only).
        if (got[i]->data != got[i]->body) {
          EXPECT_EQ(got[i]->data.size() % 188, 0u);
          EXPECT_EQ(got[i]->data[0], 0x47);
        }
      }
      EXPECT_EQ(bodyTotal, 0);
    }
    EXPECT_EQ(total, fed.frames.size());
    // Video and audio frames are numbered each in their own sequence.
    uint32_t next[3] = {1, 1, 1};
    for (const FedFrame& f : fed.frames) {
      const uint32_t type = f.info.frametype;
      ASSERT_TRUE(type == FRAME_TYPE_VIDEO || type == FRAME_TYPE_AUDIO);
      EXPECT_EQ(Val(f.info.frameseq), next[type]++);
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar

namespace Quenor::Zolmar {
namespace {

// Hand-built transport packets.
class CTsWriter {
 public:
  // One packet: payload padded with 0xFF (an adaptation field first when
  // adaptation is not negative: its length byte).
  // Built in a fixed array: gcc's -O3 bounds check misreads vector inserts
  // here.
  void Packet(uint16_t pid, bool unitStart, const FeedBytes& payload, int adaptation = -1) {
    uint8_t p[188];
    std::memset(p, 0xFF, sizeof p);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>((adaptation >= 0 ? 0x30 : 0x10) | (m_Counters[pid]++ & 15));
    size_t at = 4;
    if (adaptation >= 0) {
      p[4] = static_cast<uint8_t>(adaptation);
      at = 5 + static_cast<size_t>(std::min(adaptation, 183));
    }
    for (size_t i = 0; i < payload.size() && at < sizeof p; ++i) p[at++] = payload[i];
    for (uint8_t b : p) bytes.push_back(b);
  }
  // A PAT of (program, PMT PID) entries; sectionLength 0 means the true one.
  static FeedBytes PatSection(const std::vector<std::pair<uint16_t, uint16_t>>& programs,
                              uint32_t sectionLength = 0) {
    FeedBytes s = {0x00, 0x00, 0, 0, 1, 0xC1, 0, 0};
    for (auto [program, pid] : programs) {
      s.insert(s.end(), {static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program),
                         static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)});
    }
    return Finished(s, sectionLength);
  }
  // A PMT of (stream_type, PID) entries, with a descriptor block first.
  static FeedBytes PmtSection(uint16_t program, const std::vector<std::pair<uint8_t, uint16_t>>& streams,
                              const FeedBytes& programInfo = {}, uint32_t sectionLength = 0,
                              uint16_t esInfoLength = 0) {
    FeedBytes s = {0x02, 0, 0, static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program), 0xC1, 0, 0,
                   0xE1, 0x00, static_cast<uint8_t>(0xF0 | (programInfo.size() >> 8)),
                   static_cast<uint8_t>(programInfo.size())};
    s.insert(s.end(), programInfo.begin(), programInfo.end());
    for (auto [type, pid] : streams) {
      s.insert(s.end(), {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid),
                         static_cast<uint8_t>(0xF0 | (esInfoLength >> 8)), static_cast<uint8_t>(esInfoLength)});
    }
    return Finished(s, sectionLength);
  }
  void Pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs, uint32_t sectionLength = 0) {
    Sections(0, {PatSection(programs, sectionLength)});
  }
  void Pmt(uint16_t pmtPid, uint16_t program, const std::vector<std::pair<uint8_t, uint16_t>>& streams,
           const FeedBytes& programInfo = {}, uint32_t sectionLength = 0, uint16_t esInfoLength = 0) {
    Sections(pmtPid, {PmtSection(program, streams, programInfo, sectionLength, esInfoLength)});
  }
  // Sections back to back on a PID, cut into packets as a multiplexer cuts
  // them: a packet in which a section begins says where (pointer field).
  void Sections(uint16_t pid, const std::vector<FeedBytes>& sections) {
    FeedBytes all;
    std::vector<size_t> starts;
    for (const FeedBytes& section : sections) {
      starts.push_back(all.size());
      all.insert(all.end(), section.begin(), section.end());
    }
    size_t next = 0;
    for (size_t at = 0; at < all.size();) {
      while (next < starts.size() && starts[next] < at) ++next;
      const bool begins = next < starts.size() && starts[next] < at + 183;
      FeedBytes payload;
      if (begins) payload.push_back(static_cast<uint8_t>(starts[next] - at));
      const size_t take = std::min(all.size() - at, begins ? size_t{183} : size_t{184});
      payload.insert(payload.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                     all.begin() + static_cast<std::ptrdiff_t>(at + take));
      Packet(pid, begins, payload);
      at += take;
    }
  }
  // A PES (PTS in 90 kHz units) over as many packets as it takes, the last
  // filled up by its adaptation field.
  void Pes(uint16_t pid, uint8_t streamId, uint32_t pts, const FeedBytes& data) {
    FeedBytes p = {0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5, static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                   static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
                   static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>((pts << 1) | 1)};
    p.insert(p.end(), data.begin(), data.end());
    for (size_t at = 0; at < p.size(); at += 184) {
      const size_t n = std::min(p.size() - at, size_t{184});
      const FeedBytes chunk(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n));
      Packet(pid, at == 0, chunk, n < 184 ? static_cast<int>(183 - n) : -1);
    }
  }
  // One audio PES (PTS in 90 kHz units) in one packet.
  void AudioPes(uint16_t pid, uint32_t pts, const FeedBytes& frame) {
    const uint32_t length = static_cast<uint32_t>(8 + frame.size());
    const uint8_t header[14] = {0, 0, 1, 0xC0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                0x80, 0x80, 5, static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
                                static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>((pts << 1) | 1)};
    FeedBytes p(sizeof header + frame.size());
    std::copy(header, header + sizeof header, p.begin());
    std::copy(frame.begin(), frame.end(), p.begin() + sizeof header);
    Packet(pid, true, p, static_cast<int>(183 - p.size()));
  }
  FeedBytes bytes;

  // The section with its section_length (the true one for 0) and CRC_32.
  static FeedBytes Finished(FeedBytes s, uint32_t sectionLength) {
    const uint32_t length = sectionLength != 0 ? sectionLength : static_cast<uint32_t>(s.size() - 3 + 4);
    s[1] = static_cast<uint8_t>(0xB0 | ((length >> 8) & 0x0F));
    s[2] = static_cast<uint8_t>(length);
    const uint32_t crc = CalcSectionCRC32(s.data(), static_cast<uint32_t>(s.size()));
    s.insert(s.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                       static_cast<uint8_t>(crc)});
    return s;
  }
 private:
  std::map<uint16_t, uint32_t> m_Counters;
};

// An ADTS frame of the given sampling-frequency index and channel count.
FeedBytes Adts(uint32_t rateIndex, uint32_t channels, size_t payload = 20) {
  const uint32_t length = static_cast<uint32_t>(7 + payload);
  FeedBytes f(length, 0x11);
  const uint8_t header[7] = {0xFF, 0xF1, static_cast<uint8_t>(0x40 | (rateIndex << 2) | (channels >> 2)),
                             static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
                             static_cast<uint8_t>(length >> 3), static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
                             0xFC};
  std::copy(header, header + 7, f.begin());
  return f;
}

std::string LogOf(const FeedBytes& stream, ZolmarTest::FeedResult* fed) {
  return ZolmarTest::H26x::CaptureLog([&] { *fed = ZolmarTest::FeedStream(&MakeTs, stream, 0, true); });
}

TEST(TSStream, AacSampleRatesAndChannelsFromTheAdtsHeader) {
  struct Case {
    uint32_t index, channels, rate;
  };
  const Case cases[] = {{9, 1, 12000}, {12, 2, 7350}, {3, 6, 48000}, {13, 1, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CTsWriter w;
    w.Pat({{1, 0x1000}});
    w.Pmt(0x1000, 1, {{0x0F, 0x101}});
    for (uint32_t i = 0; i < 3; ++i) w.AudioPes(0x101, 90000 + 1920 * i, Adts(c.index, c.channels));
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const FrameInfo f = fed.frames[i].info;
      EXPECT_EQ(Val(f.samplespersec), c.rate);
      EXPECT_EQ(Val(f.channels), c.channels);
      EXPECT_EQ(Val(f.encodetype), ENCODE_TYPE_AAC);
      EXPECT_EQ(Val(f.timestamp), (90000 + 1920 * i) / 90);
      EXPECT_EQ(fed.frames[i].body, Adts(c.index, c.channels));
    }
  }
}

TEST(TSStream, PmtStreamTypesAndRepeatedTables) {
  struct Case {
    const char* name;
    uint8_t streamType;
    size_t frames;
    uint32_t encodetype;
    const char* log;
  };
  const Case cases[] = {
      {"private data is skipped", 0x06, 0, 0, "Ts StreamType 6 is invailed"},
      {"0x81 is audio of no known codec", 0x81, 3, ENCODE_TYPE_UNKNOWN, "Ts StreamType 129 is invailed"},
      {"G.711 A-law", 0x90, 3, ENCODE_TYPE_G711A, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTsWriter w;
    w.Pat({{1, 0x1000}});
    // The tables come again before every frame: nothing is created twice.
    for (uint32_t i = 0; i < 3; ++i) {
      w.Pat({{1, 0x1000}});
      w.Pmt(0x1000, 1, {{c.streamType, 0x101}});
      w.AudioPes(0x101, 90000 + 3600 * i, FeedBytes(160, static_cast<uint8_t>(i)));
    }
    ZolmarTest::FeedResult fed;
    const std::string log = LogOf(w.bytes, &fed);
    ASSERT_EQ(fed.frames.size(), c.frames);
    for (const FedFrame& f : fed.frames) {
      EXPECT_EQ(Val(f.info.encodetype), c.encodetype);
      EXPECT_EQ(f.body.size(), 160u);
    }
    if (*c.log != 0) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST(TSStream, PmtDateTimeDescriptorDatesTheFrames) {
  CTsWriter w;
  w.Pat({{1, 0x1000}});
  w.Pmt(0x1000, 1, {{0x91, 0x101}}, {0xFF, 6, 26, 12, 24, 23, 59, 58});
  w.AudioPes(0x101, 90000, FeedBytes(160, 1));
  w.AudioPes(0x101, 93600, FeedBytes(160, 2));
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  const FrameInfo f = fed.frames[0].info;
  EXPECT_EQ(Val(f.year), 2026u);
  EXPECT_EQ(Val(f.month), 12u);
  EXPECT_EQ(Val(f.day), 24u);
  EXPECT_EQ(Val(f.hour), 23u);
  EXPECT_EQ(Val(f.minute), 59u);
  EXPECT_EQ(Val(f.second), 58u);
  EXPECT_EQ(Val(f.samplespersec), 8000u);
}

// Tables whose lengths point beyond their section, headers that fill the
// packet: nothing is read past the data (the sanitizer run checks) and bad
// tables create no stream.
TEST(TSStream, MalformedTablesCreateNoStream) {
  struct Case {
    const char* name;
    std::function<void(CTsWriter&)> tables;
    size_t frames;
  };
  const Case cases[] = {
      {"PAT section longer than the packet", [](CTsWriter& w) { w.Pat({{1, 0x1000}}, 1000); w.Pmt(0x1000, 1, {{0x90, 0x101}}); }, 0},
      {"PMT before any PAT", [](CTsWriter& w) { w.Pmt(0x1000, 1, {{0x90, 0x101}}); w.Pat({{1, 0x1000}}); }, 0},
      {"PMT section longer than any section", [](CTsWriter& w) { w.Pat({{1, 0x1000}}); w.Pmt(0x1000, 1, {{0x90, 0x101}}, {}, 4000); }, 0},
      {"PMT program info past its first packet", [](CTsWriter& w) { w.Pat({{1, 0x1000}}); w.Pmt(0x1000, 1, {{0x90, 0x101}}, FeedBytes(170, 0xFF)); }, 2},
      {"PMT ES info past the section's end", [](CTsWriter& w) { w.Pat({{1, 0x1000}}); w.Pmt(0x1000, 1, {{0x90, 0x101}, {0x90, 0x102}}, {}, 0, 4000); }, 0},
      {"PMT shorter than its fixed part", [](CTsWriter& w) { w.Pat({{1, 0x1000}}); w.Pmt(0x1000, 1, {{0x90, 0x101}}, {}, 5); }, 0},
      {"adaptation field fills the PAT packet", [](CTsWriter& w) { w.Packet(0, true, {0x00, 0x00, 0xB0, 0x0D}, 183); }, 0},
      {"pointer field beyond the packet", [](CTsWriter& w) { w.Packet(0, true, {0xFF}, 180); w.Packet(0x1000, true, {200}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTsWriter w;
    c.tables(w);
    w.AudioPes(0x101, 90000, FeedBytes(160, 1));
    w.AudioPes(0x101, 93600, FeedBytes(160, 2));
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
    EXPECT_EQ(fed.fault, "");
    EXPECT_EQ(fed.frames.size(), c.frames);
  }
}

TEST(TsSection, Crc32OfMpeg2Sections) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CalcSectionCRC32(check, sizeof check), 0x0376E6E7u);
  const FeedBytes pat = CTsWriter::PatSection({{1, 0x1000}});
  EXPECT_EQ(CalcSectionCRC32(pat.data(), static_cast<uint32_t>(pat.size())), 0u);
}

// Registration descriptors that make the program information long.
FeedBytes LongProgramInfo(size_t count) {
  FeedBytes info = {0xFF, 6, 26, 3, 14, 15, 9, 26};  // the date, first
  for (size_t i = 0; i < count; ++i) info.insert(info.end(), {0x05, 4, 'Z', 'M', 'T', static_cast<uint8_t>(i)});
  return info;
}

// Tables longer than a packet are gathered from the packets that carry
// them, also when one packet ends a section and begins the next: every
// stream they list works, wherever its entry lies.
TEST(TSStream, TablesSpanningPacketsAreReadWhole) {
  std::vector<std::pair<uint16_t, uint16_t>> programs;
  for (uint16_t i = 0; i < 60; ++i) programs.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x1000 + i)});
  std::vector<std::pair<uint8_t, uint16_t>> streams;
  for (uint16_t i = 0; i < 40; ++i) streams.push_back({0x90, static_cast<uint16_t>(0x101 + i)});
  const uint16_t lastPmt = 0x1000 + 59;
  const uint16_t lastStream = 0x101 + 39;
  struct Case {
    const char* name;
    std::function<void(CTsWriter&)> tables;
    uint8_t streamsOfProgram;
  };
  const Case cases[] = {
      {"one long PMT",
       [&](CTsWriter& w) { w.Sections(lastPmt, {CTsWriter::PmtSection(60, streams, LongProgramInfo(60))}); }, 40},
      {"a second version begins in the packet that ends the first",
       [&](CTsWriter& w) {
         const std::vector<std::pair<uint8_t, uint16_t>> first(streams.begin(), streams.begin() + 1);
         w.Sections(lastPmt, {CTsWriter::PmtSection(60, first, LongProgramInfo(30)),
                              CTsWriter::PmtSection(60, streams, LongProgramInfo(10))});
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTsWriter w;
    w.Pat(programs);
    c.tables(w);
    w.AudioPes(lastStream, 90000, FeedBytes(160, 1));
    w.AudioPes(lastStream, 93600, FeedBytes(160, 2));
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 2u);
    for (const FedFrame& f : fed.frames) {
      EXPECT_EQ(Val(f.info.programcount), 60);
      EXPECT_EQ(Val(f.info.programnumber), 60);
      EXPECT_EQ(Val(f.info.matotalchannels), c.streamsOfProgram);
      EXPECT_EQ(Val(f.info.year), 2026u);
      EXPECT_EQ(Val(f.info.day), 14u);
    }
  }
}

// A table that fails its CRC_32 or whose lengths do not add up changes
// nothing: the program keeps its streams and their counts, and no program
// is added.
TEST(TSStream, DamagedTablesChangeNothing) {
  const std::vector<std::pair<uint8_t, uint16_t>> streams = {{0x90, 0x101}, {0x90, 0x102}};
  auto wrongCrc = [](FeedBytes section) {
    section.back() ^= 0x01;
    return section;
  };
  struct Case {
    const char* name;
    uint16_t pid;
    FeedBytes section;
  };
  const Case cases[] = {
      {"PMT with a wrong CRC", 0x1000, wrongCrc(CTsWriter::PmtSection(1, {{0x91, 0x103}}))},
      {"PMT whose ES info runs past its end", 0x1000, CTsWriter::PmtSection(1, {{0x91, 0x103}}, {}, 0, 40)},
      {"PMT whose program info runs past its end", 0x1000, [] {
         const FeedBytes whole = CTsWriter::PmtSection(1, {{0x91, 0x103}});
         FeedBytes s(whole.begin(), whole.end() - 4);  // without its CRC_32, made anew
         s[11] = 0x80;  // program_info_length 128
         return CTsWriter::Finished(s, 0);
       }()},
      {"PAT with a wrong CRC", 0, wrongCrc(CTsWriter::PatSection({{1, 0x1000}, {2, 0x1001}, {3, 0x1002}}))},
      // A repeat of a table holds without its CRC_32 worked out again; one
      // that differs in a byte is checked anew.
      {"PMT with the CRC of the one before and another stream type", 0x1000, [&streams] {
         const FeedBytes good = CTsWriter::PmtSection(1, streams);
         FeedBytes s = CTsWriter::PmtSection(1, {{0x90, 0x101}, {0x91, 0x102}});
         std::copy(good.end() - 4, good.end(), s.end() - 4);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTsWriter w;
    w.Pat({{1, 0x1000}});
    w.Pmt(0x1000, 1, streams);
    w.AudioPes(0x101, 90000, FeedBytes(160, 1));
    w.Sections(c.pid, {c.section});
    for (uint32_t i = 0; i < 2; ++i) {
      w.AudioPes(0x101, 93600 + 3600 * i, FeedBytes(160, 2));
      w.AudioPes(0x102, 93600 + 3600 * i, FeedBytes(160, 3));
    }
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 5u);
    for (const FedFrame& f : fed.frames) {
      EXPECT_EQ(Val(f.info.matotalchannels), 2);
      EXPECT_EQ(Val(f.info.programcount), 1);
      EXPECT_EQ(Val(f.info.encodetype), ENCODE_TYPE_G711A);
    }
  }
}

// Video of a codec without an elementary-stream parser (Motion JPEG 2000):
// each PES packet is a picture, ended by the next PES start as audio is,
// and every one a key picture.
TEST(TSStream, VideoWithoutAParserIsCutAtEveryPesStart) {
  CTsWriter w;
  w.Pat({{1, 0x1000}});
  w.Pmt(0x1000, 1, {{0x21, 0x100}});
  std::vector<FeedBytes> pictures;
  for (uint32_t i = 0; i < 3; ++i) {
    pictures.emplace_back(500 + 100 * i, static_cast<uint8_t>(0x10 + i));
    w.Pes(0x100, 0xE0, 90000 + 3600 * i, pictures.back());
  }
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FrameInfo f = fed.frames[i].info;
    EXPECT_EQ(fed.frames[i].body, pictures[i]);
    EXPECT_EQ(Val(f.frametype), FRAME_TYPE_VIDEO);
    EXPECT_EQ(Val(f.framesubtype), FRAME_SUBTYPE_I);
    EXPECT_EQ(Val(f.encodetype), ENCODE_TYPE_MJPEG2000);
    EXPECT_EQ(Val(f.timestamp), (90000 + 3600 * i) / 90);
    EXPECT_EQ(Val(f.frameseq), i + 1);
  }
}

// The container bytes of the frames a flush completes end with the last
// real packet; the packet the flush makes up is no part of any frame, and
// nothing is held after it: the same stream fed again gives the same
// frames, container bytes and all.
TEST(TSStream, AFlushKeepsNothingOfItsMadeUpPacket) {
  const FeedBytes stream = ZolmarTest::ReadDataFile("ts/h264_aac.ts");
  ASSERT_FALSE(stream.empty());
  const ZolmarTest::FlushedPasses fed = ZolmarTest::FeedFlushedPasses(MakeTs, stream, 2);
  EXPECT_EQ(fed.results, std::vector<int>(4, 0));
  EXPECT_EQ(fed.held, std::vector<uint32_t>(2, 0));
  ASSERT_EQ(fed.framesPerPass.size(), 2u);
  const size_t perPass = fed.framesPerPass[0];
  ASSERT_EQ(fed.frames.size(), 2 * perPass);
  size_t total = 0;
  for (size_t i = 0; i < perPass; ++i) {
    EXPECT_EQ(fed.frames[perPass + i].data, fed.frames[i].data) << i;
    if (fed.frames[i].data.size() % 188 == 0) total += fed.frames[i].data.size();
  }
  // Every packet of the stream is in exactly one frame's container bytes
  // (a frame completed right after another has its payload only).
  EXPECT_EQ(total, stream.size());
}

TEST(TSStream, PmtsListingThousandsOfPidsCreateABoundedNumberOfStreams) {
  CTsWriter w;
  std::vector<std::pair<uint16_t, uint16_t>> programs;
  for (uint16_t i = 0; i < 40; ++i) programs.push_back({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x1000 + i)});
  w.Pat(programs);
  for (uint16_t i = 0; i < 40; ++i) {
    std::vector<std::pair<uint8_t, uint16_t>> streams;
    for (uint16_t j = 0; j < 30; ++j) streams.push_back({0x90, static_cast<uint16_t>(0x100 + 30 * i + j)});
    w.Pmt(static_cast<uint16_t>(0x1000 + i), static_cast<uint16_t>(i + 1), streams);
  }
  w.AudioPes(0x100, 90000, FeedBytes(160, 1));
  w.AudioPes(0x100, 93600, FeedBytes(160, 2));
  ZolmarTest::FeedResult fed;
  const std::string log = LogOf(w.bytes, &fed);
  EXPECT_NE(log.find("streams already"), std::string::npos);
  ASSERT_EQ(fed.frames.size(), 2u);  // the first streams still work
  EXPECT_EQ(Val(fed.frames[0].info.programcount), 40);
}

TEST(TSStream, APesThatNeverEndsIsDroppedAtTheLimit) {
  CTsWriter w;
  w.Pat({{1, 0x1000}});
  w.Pmt(0x1000, 1, {{0x90, 0x101}});
  w.AudioPes(0x101, 90000, FeedBytes(100, 1));
  const size_t packets = CTsChnStream::kMaxFrameBytes / 184 + 100;
  for (size_t i = 0; i < packets; ++i) w.Packet(0x101, false, FeedBytes(184, 2));
  ZolmarTest::FeedResult fed;
  const std::string log = LogOf(w.bytes, &fed);
  EXPECT_NE(log.find("dropped"), std::string::npos);
  ASSERT_EQ(fed.frames.size(), 1u);  // what followed the drop, at the flush
  EXPECT_LE(fed.frames[0].body.size(), CTsChnStream::kMaxFrameBytes);
  size_t held = 100;
  for (size_t i = 0; i < packets; ++i) held = (held + 184 > CTsChnStream::kMaxFrameBytes ? 0 : held) + 184;
  EXPECT_EQ(fed.frames[0].body.size(), held);
}

// Damage: a stream cut in the middle of a packet, bytes lost or added at a
// packet seam, garbage. The walk realigns; frames come out the same however
// the input is cut.
TEST(TSStream, DamagedAlignmentIsRepairedTheSameInEveryChunking) {
  const FeedBytes clean = ZolmarTest::ReadDataFile("ts/h264_aac.ts");
  ASSERT_FALSE(clean.empty());
  const size_t cleanFrames = ZolmarTest::FeedStream(&MakeTs, clean, 0, true).frames.size();
  struct Case {
    const char* name;
    FeedBytes stream;
    size_t maxLost;
    const char* log;
  };
  FeedBytes midPacket(clean.begin() + 100, clean.end());
  FeedBytes inserted = clean;
  inserted.insert(inserted.begin() + 188 * 40, 50, 0x47);
  FeedBytes cut = clean;
  cut.erase(cut.begin() + 188 * 60 + 10, cut.begin() + 188 * 60 + 70);
  std::mt19937 random(7);
  FeedBytes garbage(20000);
  for (uint8_t& b : garbage) b = random() % 3 == 0 ? 0x47 : static_cast<uint8_t>(random());
  FeedBytes garbageFirst = garbage;
  garbageFirst.insert(garbageFirst.end(), clean.begin(), clean.end());
  const Case cases[] = {
      {"begins mid-packet", midPacket, 1, ""},
      {"sync bytes inserted", inserted, 2, "Ts Packet is not full"},
      {"bytes lost", cut, 2, ""},
      {"garbage first", garbageFirst, 0, ""},
      {"garbage only", garbage, cleanFrames, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, c.stream, true);
    EXPECT_EQ(fed.fault, "");
    EXPECT_LE(fed.frames.size(), cleanFrames);
    EXPECT_GE(fed.frames.size() + c.maxLost, cleanFrames);
    if (*c.log != 0) {
      ZolmarTest::FeedResult again;
      const std::string log = LogOf(c.stream, &again);
      EXPECT_NE(log.find(c.log), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar

namespace Quenor::Zolmar {
namespace {

// A packet whose successor is not where it should be, with no sync pair
// to realign on: continuity alone decides whether it is taken.
TEST(TSStream, AMisplacedSuccessorLeavesThePacketToContinuity) {
  struct Case {
    const char* name;
    uint8_t counterBump;  // added to the second PES packet's counter
    uint16_t pid;         // of that packet
    size_t frames;
    const char* log;
  };
  const Case cases[] = {
      {"counter follows on", 0, 0x101, 4, ""},
      {"counter jumps", 5, 0x101, 3, "Ts Packet Not continue"},
      {"PID never seen", 0, 0x155, 3, "Ts Packet Unknown PID:341"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTsWriter w;
    w.Pat({{1, 0x1000}});
    w.Pmt(0x1000, 1, {{0x90, 0x101}});
    w.AudioPes(0x101, 90000, FeedBytes(160, 1));
    const size_t second = w.bytes.size();
    w.AudioPes(0x101, 93600, FeedBytes(160, 2));
    w.bytes[second + 3] = static_cast<uint8_t>((w.bytes[second + 3] & 0xF0) | ((w.bytes[second + 3] + c.counterBump) & 15));
    w.bytes[second + 1] = static_cast<uint8_t>(0x40 | (c.pid >> 8));
    w.bytes[second + 2] = static_cast<uint8_t>(c.pid);
    w.bytes.insert(w.bytes.end(), 200, 0x00);
    w.AudioPes(0x101, 97200, FeedBytes(160, 3));
    w.AudioPes(0x101, 100800, FeedBytes(160, 4));
    const ZolmarTest::FeedResult every = ZolmarTest::FeedEveryWay(&MakeTs, w.bytes, true);
    EXPECT_EQ(every.fault, "");
    ZolmarTest::FeedResult fed;
    const std::string log = LogOf(w.bytes, &fed);
    EXPECT_EQ(fed.frames.size(), c.frames);
    if (*c.log != 0) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
