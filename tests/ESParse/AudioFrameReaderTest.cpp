/*
 * Tests the MPEG audio and ADTS frame readers, the ADTS header writer and the duration helper,
 * both against sample files with reference lists and against short hand-made byte arrays. In the
 * sample tests the parsed fields are compared with the reference record of the same frame, and the
 * whole file is then passed as one body to GetAudioFrameDuration. The hand-made cases cover cut,
 * reserved and unsupported input, where the return value and the fields left alone matter as much
 * as those filled in. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ESParse/AudioFrameReader.h"
#include "ErrorCode.h"
#include "EsSamples.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// Points framebody straight at the vector's storage without copying, so body must outlive the
// returned frame and must not be resized while it is in use. channels stays 0 unless the caller
// sets it.
FrameInfo AudioFrame(uint32_t encodeType, uint32_t sampleRate, std::vector<uint8_t>& body) {
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_AUDIO;
  frame.encodetype = encodeType;
  frame.samplespersec = sampleRate;
  frame.framebody = body.data();
  frame.framebodylen = static_cast<uint32_t>(body.size());
  return frame;
}

struct MpegAudioSample {
  const char* name;
  uint32_t encodeType;
  // Play time GetAudioFrameDuration gives for the whole file as one body:
  // the rate table it uses has Layer II values only, so a Layer III body
  // counts as a single frame.
  bool durationCoversAllFrames;
};

class MpegAudioSamples : public ::testing::TestWithParam<MpegAudioSample> {};

// Walks the file by the parser's own return values instead of the reference positions: a wrong
// length shifts the later frames, and the final offset check shows that no bytes are left over.
TEST_P(MpegAudioSamples, FramesMatchTheReference) {
  const std::string base = std::string("mpegaudio/") + GetParam().name;
  const std::vector<uint8_t> data = ReadSample(base + (GetParam().encodeType == ENCODE_TYPE_MP3 ? ".mp3" : ".mp2"));
  const RefRecord stream = ReadRefs(base + ".stream.txt").at(0);
  const std::vector<RefRecord> packets = ReadRefs(base + ".packets.txt");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(packets.empty());

  uint32_t offset = 0;
  for (const RefRecord& packet : packets) {
    MpegAudioHeader header{};
    MpegAudioFrameInfo info{};
    info.header = &header;
    const uint32_t remaining = static_cast<uint32_t>(data.size()) - offset;
    const uint32_t end = ParseMpegAudioFrame(data.data() + offset, remaining, &info);
    // An incomplete frame returns the length of the data it was given, so going on would move
    // offset to the end and make the remaining rounds fail as well.
    ASSERT_EQ(info.status, 0) << "at " << offset;
    EXPECT_EQ(info.frameStart - data.data(), RefU32(packet, "pos"));
    EXPECT_EQ(info.frameLength, RefU32(packet, "size"));
    EXPECT_EQ(info.sampleRate, RefU32(stream, "sample_rate"));
    EXPECT_EQ(info.channels, RefU32(stream, "channels"));
    EXPECT_EQ(info.bitRate, RefU32(stream, "bit_rate"));
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_NEAR(info.duration, std::stod(packet.at("duration_time")) * 1000, 0.001);
    EXPECT_EQ(header.syncword, 0x7FF);
    offset += end;
  }
  EXPECT_EQ(offset, data.size());

  std::vector<uint8_t> body = data;
  const uint32_t sampleRate = RefU32(stream, "sample_rate");
  // The Layer III sample is passed as ENCODE_TYPE_MPEG_AUDIO too; its counting ends at the first
  // frame, hence the single-frame expectation below.
  FrameInfo frame = AudioFrame(ENCODE_TYPE_MPEG_AUDIO, sampleRate, body);
  const double oneFrame = std::stod(packets[0].at("duration_time")) * 1000;
  const double expected = GetParam().durationCoversAllFrames ? oneFrame * packets.size() : oneFrame;
  // The reference time is decimal text, and multiplying it by the packet count multiplies its
  // rounding error, so the tolerance grows with the count.
  EXPECT_NEAR(GetAudioFrameDuration(&frame), expected, 0.01 * packets.size());
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, MpegAudioSamples,
                         ::testing::Values(MpegAudioSample{"mp2_44100", ENCODE_TYPE_MPEG_AUDIO, true},
                                           // MPEG-2 Layer II: frames are 144 x rate / sample rate too.
                                           MpegAudioSample{"mp2_22050", ENCODE_TYPE_MPEG_AUDIO, true},
                                           MpegAudioSample{"mp3_44100", ENCODE_TYPE_MP3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class AdtsSamples : public ::testing::TestWithParam<const char*> {};

TEST_P(AdtsSamples, HeadersMatchTheReference) {
  const std::string base = std::string("aac/") + GetParam();
  const std::vector<uint8_t> data = ReadSample(base + ".aac");
  const RefRecord stream = ReadRefs(base + ".stream.txt").at(0);
  const std::vector<RefRecord> packets = ReadRefs(base + ".packets.txt");
  ASSERT_FALSE(packets.empty());
  const uint32_t sampleRate = RefU32(stream, "sample_rate");

  for (const RefRecord& packet : packets) {
    const uint32_t pos = RefU32(packet, "pos");
    ASSERT_LE(pos + 7, data.size());
    AdtsHeader header{};
    ASSERT_EQ(ParseADTSHeader(data.data() + pos, static_cast<uint32_t>(data.size()) - pos, &header), ZM_OK);
    EXPECT_EQ(header.syncword, 0xFFFu);
    EXPECT_EQ(header.layer, 0u);
    EXPECT_EQ(header.protection_absent, 1u);
    EXPECT_EQ(header.aac_frame_length, RefU32(packet, "size")) << "at " << pos;
    EXPECT_EQ(header.channel_configuration, RefU32(stream, "channels"));

    FrameInfo frame{};
    ASSERT_EQ(ParseAdtsSampleInfo(data.data() + pos, 7, &frame), ZM_OK);
    EXPECT_EQ(uint32_t{frame.samplespersec}, sampleRate);
    EXPECT_EQ(uint32_t{frame.channels}, RefU32(stream, "channels"));

    // Our own header for the same payload must be the encoder's byte for byte.
    const uint8_t config[2] = {
        static_cast<uint8_t>(((header.profile + 1) << 3) | (header.sampling_frequency_index >> 1)),
        static_cast<uint8_t>(((header.sampling_frequency_index & 1) << 7) | (header.channel_configuration << 3))};
    // config packs five bits of object type (profile + 1), four of sampling index and four of
    // channel configuration: profile 1, index 3 and 2 channels give 0x11, 0x90.
    uint8_t built[7];
    // The builder takes the payload length and adds its 7 header bytes itself, so they are
    // subtracted here: a 295-byte frame is passed as 288.
    ASSERT_EQ(BuildADTSHeader(config, 2, header.aac_frame_length - 7, built), 0);
    EXPECT_EQ(0, std::memcmp(built, data.data() + pos, 7)) << "at " << pos;
  }

  EXPECT_EQ(CountAdtsFrames(data.data(), static_cast<uint32_t>(data.size())), packets.size());
  std::vector<uint8_t> body = data;
  FrameInfo frame = AudioFrame(ENCODE_TYPE_AAC, sampleRate, body);
  // Each AAC frame counts as 1024 samples, so at 48000 Hz a packet lasts 1024000 / 48000 = 21.33
  // ms.
  EXPECT_NEAR(GetAudioFrameDuration(&frame), packets.size() * 1024000.0 / sampleRate, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, AdtsSamples, ::testing::Values("aac_48000", "aac_22050_mono"));

// In the first case 288 + 7 = 295 is spread over bytes 3 to 5: two zero bits, 0x24, then the top
// three bits 111 (0x24 x 8 + 7). The ones after that are the buffer fullness 0x7FF. A payload of
// 8184 gives 8191, all 13 bits set, which turns byte 3 into 0x83. A null configuration or one
// under two bytes returns -1.
TEST(BuildADTSHeader, WritesTheMuxersHeader) {
  struct Case {
    std::vector<uint8_t> config;
    uint32_t payload;
    int32_t result;
    std::vector<uint8_t> header;
  };
  const Case cases[] = {
      {{0x11, 0x90}, 288, 0, {0xFF, 0xF1, 0x4C, 0x80, 0x24, 0xFF, 0xFC}},
      // Longer configurations: only the first two bytes count.
      {{0x12, 0x10, 0x56, 0xE5}, 0, 0, {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC}},
      // Largest frame length the 13-bit field holds.
      {{0x11, 0x90}, 8184, 0, {0xFF, 0xF1, 0x4C, 0x83, 0xFF, 0xFF, 0xFC}},
      {{0x11}, 288, -1, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[7] = {};
    EXPECT_EQ(BuildADTSHeader(c.config.data(), static_cast<int32_t>(c.config.size()), c.payload, out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + 7), c.header);
    }
  }
  uint8_t out[7];
  EXPECT_EQ(BuildADTSHeader(nullptr, 2, 10, out), -1);
}

// A header needs 7 bytes. The two bytes after it go into crc even though protection_absent is 1
// here, and missing ones count as 0xFF: with 8 bytes the result is 0x12FF.
TEST(ParseADTSHeader, ReadsOnlyWhatIsThere) {
  const uint8_t full[9] = {0xFF, 0xF1, 0x4C, 0x80, 0x24, 0xFF, 0xFC, 0x12, 0x34};
  struct Case {
    uint32_t length;
    uint32_t result;
    uint16_t crc;
  };
  const Case cases[] = {{0, ZM_ERR_NULL_PARAMETER, 0},
                        {6, ZM_ERR_NULL_PARAMETER, 0},
                        {7, ZM_OK, 0xFFFF},
                        {8, ZM_OK, 0x12FF},
                        {9, ZM_OK, 0x1234}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data = ExactCopy(full, c.length);
    AdtsHeader header{};
    // data() of an empty vector may be null, which would give ZM_ERR_NO_DATA; passing full makes
    // sure that the length check is what fails.
    EXPECT_EQ(ParseADTSHeader(c.length ? data.data() : full, c.length, &header), c.result) << c.length;
    if (c.result != ZM_OK) continue;
    EXPECT_EQ(header.syncword, 0xFFFu);
    EXPECT_EQ(header.profile, 1u);
    EXPECT_EQ(header.sampling_frequency_index, 3u);
    EXPECT_EQ(header.channel_configuration, 2u);
    EXPECT_EQ(header.aac_frame_length, 295u);
    EXPECT_EQ(header.adts_buffer_fullness, 0x7FFu);
    EXPECT_EQ(header.crc, c.crc) << c.length;
  }
  AdtsHeader header{};
  EXPECT_EQ(ParseADTSHeader(nullptr, 9, &header), ZM_ERR_NO_DATA);
}

// The rate is preset to 1234 so that an index without a rate shows up as an unchanged field. The
// channel count straddles two bytes: for 0x75, 0x80 the last bit of the first is 1 and the top two
// bits of the second are 10, together 110 = 6.
TEST(ParseAdtsSampleInfo, SampleRateOnlyForKnownIndices) {
  struct Case {
    uint8_t byte2, byte3;
    uint32_t rate, channels;
  };
  const Case cases[] = {
      {0x4C, 0x80, 48000, 2},  // index 3
      {0x70, 0x40, 7350, 1},   // index 12
      {0x75, 0x80, 1234, 6},   // index 13: no rate, channels still set
      {0x7D, 0xC0, 1234, 7},   // index 15
  };
  for (const Case& c : cases) {
    const uint8_t header[7] = {0xFF, 0xF1, c.byte2, c.byte3, 0x24, 0xFF, 0xFC};
    FrameInfo frame{};
    frame.samplespersec = 1234;
    EXPECT_EQ(ParseAdtsSampleInfo(header, 7, &frame), ZM_OK);
    EXPECT_EQ(uint32_t{frame.samplespersec}, c.rate);
    EXPECT_EQ(uint32_t{frame.channels}, c.channels);
  }
  const uint8_t header[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x24, 0xFF, 0xFC};
  FrameInfo frame{};
  EXPECT_EQ(ParseAdtsSampleInfo(header, 6, &frame), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(ParseAdtsSampleInfo(nullptr, 7, &frame), ZM_ERR_NO_DATA);
  EXPECT_EQ(ParseAdtsSampleInfo(header, 7, nullptr), ZM_ERR_NO_DATA);
}

// An MPEG-1 Layer II stereo frame of 128 kbit/s at 44100 Hz is 417 bytes.
std::vector<uint8_t> Layer2Frame(size_t size) {
  std::vector<uint8_t> data(size, 0);
  // 0xFD selects MPEG-1 Layer II, and 0x80 bit-rate index 8 at 44100 Hz without padding: 144 x
  // 128000 / 44100 = 417.96, cut to 417.
  const uint8_t header[4] = {0xFF, 0xFD, 0x80, 0x00};
  // The copy is clamped so that a size under 4, including 0, does not write past the vector.
  std::copy(header, header + std::min<size_t>(4, size), data.begin());
  return data;
}

TEST(ParseMpegAudioFrame, CompleteAndIncompleteFrames) {
  struct Case {
    size_t size;
    uint32_t result;
    int32_t status;
  };
  // For an incomplete frame the result is the whole length given, so a caller has to look at
  // status: 416 alone could pass for a frame end.
  const Case cases[] = {{417, 417, 0}, {416, 416, -1}, {5, 5, -1}, {4, 4, -1}, {0, 0, -1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Layer2Frame(c.size);
    MpegAudioFrameInfo info{};
    EXPECT_EQ(ParseMpegAudioFrame(data.data(), static_cast<uint32_t>(data.size()), &info), c.result) << c.size;
    EXPECT_EQ(info.status, c.status) << c.size;
    if (c.size >= 416) {
      // Even an incomplete frame leaves its parameters for the caller.
      EXPECT_EQ(info.sampleRate, 44100u);
      EXPECT_EQ(info.channels, 2u);
      EXPECT_EQ(info.bitRate, 128000u);
    }
  }
}

// A bit-rate index of 0 gives no frame length, so the parser has to go on searching. The result
// 421 includes the 4 bytes passed over, while frameStart points at the second header.
TEST(ParseMpegAudioFrame, PassesOverFreeFormatHeaders) {
  std::vector<uint8_t> data(4 + 417, 0);
  const uint8_t freeFormat[4] = {0xFF, 0xFD, 0x00, 0x00};
  const uint8_t header[4] = {0xFF, 0xFD, 0x80, 0x00};
  std::memcpy(data.data(), freeFormat, 4);
  std::memcpy(data.data() + 4, header, 4);
  MpegAudioFrameInfo info{};
  EXPECT_EQ(ParseMpegAudioFrame(data.data(), static_cast<uint32_t>(data.size()), &info), data.size());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.frameStart, data.data() + 4);
}

// The step is worked out from the sampleRate argument: 144 x 64000 / 22050 = 417.96, cut to 417,
// and a rate of 0 counts nothing. A cut last frame still counts once 3 of its header bytes are
// there, so 837 bytes give 3 and 836 give 2.
TEST(CountMpegAudioFrames, StopsAtTheEndOfTruncatedBodies) {
  // Three MPEG-2 Layer II frames of 64 kbit/s at 22050 Hz: 417 bytes each.
  std::vector<uint8_t> frames(3 * 417, 0);
  for (int i = 0; i < 3; ++i) {
    const uint8_t header[4] = {0xFF, 0xF5, 0x88, 0xC4};
    std::memcpy(frames.data() + i * 417, header, 4);
  }
  struct Case {
    size_t length;
    uint32_t sampleRate;
    int32_t count;
  };
  const Case cases[] = {
      {3 * 417, 22050, 3}, {2 * 417 + 3, 22050, 3}, {2 * 417 + 2, 22050, 2}, {1, 22050, 0}, {3 * 417, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> body = ExactCopy(frames.data(), c.length);
    EXPECT_EQ(CountMpegAudioFrames(body.data(), static_cast<int32_t>(body.size()), c.sampleRate), c.count)
        << c.length << " " << c.sampleRate;
  }
}

TEST(CountMpegAudioFrames, ReservedCodesKeepThePreviousHeadersVersionAndLayer) {
  // Layer II at bit-rate index 8 and 22050 Hz: 835 bytes as MPEG-1, 417 as
  // MPEG-2 or 2.5; Layers I and III have no rates here, so the count ends at
  // such a frame. The second byte carries version and layer codes.
  constexpr uint8_t kMpeg1LayerII = 0xFD;
  constexpr uint8_t kMpeg25LayerII = 0xE5;
  constexpr uint8_t kReservedVersionLayerII = 0xED;
  constexpr uint8_t kMpeg1ReservedLayer = 0xF9;
  constexpr uint8_t kMpeg1LayerIII = 0xFB;
  constexpr uint8_t kMpeg1LayerI = 0xFF;
  struct Frame {
    uint8_t versionAndLayer;
    size_t bytes;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    int32_t count;
  };
  const Case cases[] = {
      {"MPEG-2.5", {{kMpeg25LayerII, 417}, {kMpeg25LayerII, 417}}, 2},
      {"reserved version", {{kMpeg1LayerII, 835}, {kReservedVersionLayerII, 835}, {kMpeg1LayerII, 835}}, 3},
      {"reserved layer", {{kMpeg1LayerII, 835}, {kMpeg1ReservedLayer, 835}, {kMpeg1LayerII, 835}}, 3},
      {"Layer III", {{kMpeg1LayerIII, 835}, {kMpeg1LayerII, 835}}, 1},
      {"Layer I", {{kMpeg1LayerI, 835}, {kMpeg1LayerII, 835}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body;
    for (const Frame& f : c.frames) {
      const size_t at = body.size();
      body.resize(at + f.bytes, 0);
      const uint8_t header[4] = {0xFF, f.versionAndLayer, 0x80, 0xC4};
      std::memcpy(body.data() + at, header, 4);
    }
    EXPECT_EQ(CountMpegAudioFrames(body.data(), static_cast<int32_t>(body.size()), 22050), c.count) << c.name;
  }
}

TEST(GetAudioFrameDuration, ByEncodeType) {
  std::vector<uint8_t> pcm(320, 0);
  std::vector<uint8_t> twoAdts(20, 0);
  for (int i = 0; i < 2; ++i) {
    const uint8_t header[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x5F, 0xFC};  // 10-byte frame
    std::memcpy(twoAdts.data() + 10 * i, header, 7);
  }
  std::vector<uint8_t> adtsWithCrc = twoAdts;
  // Going from 0xF1 to 0xF9 sets the ID bit after the syncword; the last bit, protection_absent,
  // stays 1. The case with this body expects 0 ms although the second header is still 0xF1, so
  // nothing is counted past a first header that does not match.
  adtsWithCrc[1] = 0xF9;
  std::vector<uint8_t> layer3 = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
  struct Case {
    uint32_t encodeType;
    uint32_t sampleRate;
    std::vector<uint8_t>* body;
    double ms;
    uint32_t channels = 0;
  };
  // A channel count of 0 is taken as 1: 320 bytes of PCM16 are 160 samples, 20 ms at 8000 Hz, and
  // two channels halve that. A zero rate and ENCODE_TYPE_G7221 give 0.
  const Case cases[] = {
      {ENCODE_TYPE_PCM16, 8000, &pcm, 20.0},
      {ENCODE_TYPE_PCM16, 8000, &pcm, 20.0, 1},
      {ENCODE_TYPE_PCM16, 8000, &pcm, 10.0, 2},
      {ENCODE_TYPE_PCM8, 8000, &pcm, 20.0, 2},
      {ENCODE_TYPE_G711A, 8000, &pcm, 20.0, 2},
      {ENCODE_TYPE_G711A, 8000, &pcm, 40.0},
      {ENCODE_TYPE_G711U, 8000, &pcm, 40.0},
      {ENCODE_TYPE_PCM8, 8000, &pcm, 40.0},
      {ENCODE_TYPE_G7221, 16000, &pcm, 0.0},
      {ENCODE_TYPE_PCM16, 0, &pcm, 0.0},
      {ENCODE_TYPE_AAC, 48000, &twoAdts, 2 * 1024000.0 / 48000},
      {ENCODE_TYPE_AAC, 48000, &adtsWithCrc, 0.0},
      {ENCODE_TYPE_MPEG_AUDIO, 44100, &layer3, 1152 * 1000.0 / 44100},
  };
  for (const Case& c : cases) {
    FrameInfo frame = AudioFrame(c.encodeType, c.sampleRate, *c.body);
    frame.channels = c.channels;
    EXPECT_NEAR(GetAudioFrameDuration(&frame), c.ms, 0.001) << c.encodeType << " " << c.channels;
  }
}

// The two tables number their arguments differently. The sample table takes the raw header codes,
// where version 3 is MPEG-1 and layer 3 is Layer I; the bit-rate table takes 1, 2 or 25 for the
// version and the plain layer number, and answers in kbit/s. Both give 0 for a combination they
// have no value for.
TEST(MpegAudioTables, SamplesAndLayerTwoRates) {
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 3), 384);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(2, 2), 1152);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 1), 1152);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(0, 1), 576);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(1, 2), 0);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 0), 0);
  EXPECT_EQ(GetMpegAudioBitrate(1, 2, 14), 384);
  EXPECT_EQ(GetMpegAudioBitrate(2, 2, 1), 8);
  EXPECT_EQ(GetMpegAudioBitrate(25, 2, 14), 160);
  EXPECT_EQ(GetMpegAudioBitrate(1, 3, 9), 0);
  EXPECT_EQ(GetMpegAudioBitrate(1, 2, 15), 0);
  EXPECT_EQ(GetMpegAudioBitrate(3, 2, 5), 0);
}

}  // namespace
