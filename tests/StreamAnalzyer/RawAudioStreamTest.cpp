// Raw audio cut into 40 ms frames from the parameters the host sets, and
// WAV cut by its header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ESParse/EsSamples.h"
#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawAudioStream/RawAudioStream.h"
#include "StreamAnalzyer/RawAudioStream/WavStream.h"
#include "fixtures/BitWriter.h"
#include "fixtures/StreamFeeder.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Since 7 is odd, 256 neighbouring indices give 256 different bytes and the pattern then repeats.
// Cutting at a wrong offset shows in the data unless the error is a multiple of 256.
Bytes Samples(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

// Signed 64-bit like the values SetParam takes, so that the refusal cases can hold negative
// numbers and numbers above 32 bits.
struct AudioParams {
  int64_t encodeType, rate, bits, channels;
};

// Returns a maker, not a parser, so each call builds a fresh parser with no state from an earlier
// run. The lambda copies p because it is called after this function has returned.
ParserMaker RawAudio(const AudioParams& p) {
  return [p] {
    auto parser = std::make_unique<CRawAudioStream>();
    parser->SetParam("rawaudio_encodetype", p.encodeType);
    parser->SetParam("rawaudio_sample_rate", p.rate);
    parser->SetParam("rawaudio_bitspersample", p.bits);
    parser->SetParam("rawaudio_channel", p.channels);
    return std::unique_ptr<IStreamAnalzyer>(std::move(parser));
  };
}

// The frame size is rate * channels * bits / 8 * 40 / 1000. 44100 Hz, 16 bits and 2 channels give
// 176400 bytes a second and 7056 bytes a frame, so 20000 bytes hold 2 frames. A rest shorter than
// a frame is not reported: 319 bytes against a size of 320 give no frame.
TEST(CRawAudioStream, CutsFramesOfFortyMilliseconds) {
  const struct {
    AudioParams params;
    size_t input;
    uint32_t frameSize;
    size_t frames;
  } cases[] = {
      {{16, 8000, 16, 1}, 1000, 640, 1},
      {{16, 44100, 16, 2}, 20000, 7056, 2},
      {{7, 8000, 8, 1}, 640, 320, 2},
      {{14, 8000, 8, 1}, 319, 320, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.params.rate) + " Hz, " + std::to_string(c.input) + " bytes");
    const Bytes stream = Samples(c.input);
    const FeedResult fed = FeedEveryWay(RawAudio(c.params), stream, true);
    EXPECT_EQ(fed.fault, "");
    // An assertion that ends the test, because the loop below uses the frame index to compute
    // ranges inside stream.
    ASSERT_EQ(fed.frames.size(), c.frames);
    for (size_t i = 0; i < fed.frames.size(); ++i) {
      const FedFrame& f = fed.frames[i];
      // The unary plus makes a temporary value, so EXPECT_EQ, which takes its arguments by
      // reference, does not bind to the struct member itself.
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_RAWAUDIO);
      EXPECT_EQ(+f.info.encodetype, static_cast<uint32_t>(c.params.encodeType));
      EXPECT_EQ(+f.info.samplespersec, static_cast<uint32_t>(c.params.rate));
      EXPECT_EQ(+f.info.bitspersample, static_cast<uint32_t>(c.params.bits));
      EXPECT_EQ(+f.info.channels, static_cast<uint32_t>(c.params.channels));
      // Frame numbers start at 1, the loop index at 0.
      EXPECT_EQ(+f.info.frameseq, i + 1);
      EXPECT_EQ(f.data, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i * c.frameSize),
                              stream.begin() + static_cast<std::ptrdiff_t>((i + 1) * c.frameSize)));
      // Raw audio has no header to strip, so body and data are the same bytes.
      EXPECT_EQ(f.body, f.data);
      EXPECT_FALSE(f.hasExt);
    }
  }
}

// Stores the length of each reported frame in order of arrival. The list keeps growing over
// several ParseData calls, so a test compares the whole history at once.
class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    sizes.push_back(frame->framedatalen);
    return 0;
  }
  std::vector<uint32_t> sizes;
};

// Counts the bytes the parser has left in the input. The length starts at 0, so it reads as
// nothing held if the call does not write it.
uint32_t Remaining(CLogicData& input) {
  const uint8_t* rest = nullptr;
  uint32_t length = 0;
  input.GetRemainData(&rest, &length);
  return length;
}

TEST(CRawAudioStream, KeepsTheRestAndTheFirstFrameSize) {
  CRawAudioStream parser;
  parser.SetParam("rawaudio_sample_rate", 8000);
  parser.SetParam("rawaudio_bitspersample", 16);
  parser.SetParam("rawaudio_channel", 1);
  CLogicData input;
  CCountingSink sink;
  const Bytes block = Samples(1000);
  ASSERT_EQ(input.InputData(block.data(), 1000), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  // 1000 bytes hold one frame of 640 and leave 360 in the input for the next call.
  EXPECT_EQ(Remaining(input), 360u);
  // A later rate does not change the frame size computed first.
  parser.SetParam("rawaudio_sample_rate", 16000);
  ASSERT_EQ(input.InputData(block.data(), 1000), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  // The 360 held bytes and 1000 new ones make 1360, which is two frames of 640 and a rest of 80.
  // At 16000 Hz the size would be 1280, which also leaves 80, so it is this list that proves the
  // old size is still in use.
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{640, 640, 640}));
  EXPECT_EQ(Remaining(input), 80u);
  int64_t value = 0;
  EXPECT_TRUE(parser.GetParam("rawaudio_sample_rate", &value));
  // GetParam returns the newly set rate even though the frame size still follows the first one.
  EXPECT_EQ(value, 16000);
  EXPECT_TRUE(parser.GetParam("rawaudio_channel", &value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(parser.GetStreamType(), STREAM_TYPE_RAWAUDIO);
}

// Negative values must be refused one by one: -16 bits times -1 channel gives a positive product,
// which would pass as 640 bytes. The largest product is near 2 to the 93rd and does not fit 64
// bits. In the last case the low 32 bits are 8000 Hz and 0 channels, so it fails for lack of
// channels.
TEST(CRawAudioStream, RefusesParametersThatGiveNoFrameSize) {
  const struct {
    const char* what;
    AudioParams params;
  } cases[] = {
      {"nothing set", {0, 0, 0, 0}},
      {"no channels", {16, 8000, 16, 0}},
      {"too few bits for a byte in 40 ms", {16, 1, 1, 1}},
      {"a product beyond any frame", {16, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
      {"a negative rate", {16, -8000, 16, 1}},
      {"negative channels and bits", {16, 8000, -16, -1}},
      {"values beyond 32 bits keep their low bits", {16, 0x100000000 + 8000, 16, 0x100000000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parser = RawAudio(c.params)();
    CLogicData input;
    CCountingSink sink;
    const Bytes block = Samples(4096);
    // The second round shows that a refused call leaves no frame size behind that a later call
    // would accept.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(input.InputData(block.data(), static_cast<uint32_t>(block.size())), 0);
      EXPECT_EQ(parser->ParseData(&input, &sink), ZM_ERR_NULL_PARAMETER);
    }
    EXPECT_TRUE(sink.sizes.empty());
  }
  CRawAudioStream parser;
  // A null or unknown name is accepted with true, so the return value does not tell whether a
  // parameter was used.
  EXPECT_TRUE(parser.SetParam(nullptr, 1));
  EXPECT_TRUE(parser.SetParam("rawaudio_unknown", 1));
  EXPECT_EQ(parser.ParseData(nullptr, nullptr), ZM_ERR_NULL_PARAMETER);
}

// A WAV header: RIFF, the canonical format block, optional chunks, then
// the data chunk header.
Bytes WavHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits, uint32_t dataSize,
                const Bytes& extraChunks = {}) {
  Bytes out;
  // Writes the n low bytes of v, lowest first, as RIFF requires: put(16, 4) gives 16, 0, 0, 0.
  auto put = [&out](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Looping over a std::string leaves out the terminating zero, which a loop over the bare literal
  // would also write.
  for (char c : std::string("RIFF")) out.push_back(static_cast<uint8_t>(c));
  // 36 is 4 bytes for WAVE, 24 for the format chunk with its header, and 8 for the data chunk
  // header. Without extra chunks the whole header is 44 bytes long.
  put(36 + dataSize, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  put(16, 4);
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * blockAlign, 4);
  put(blockAlign, 2);
  put(bits, 2);
  out.insert(out.end(), extraChunks.begin(), extraChunks.end());
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  put(dataSize, 4);
  return out;
}

std::unique_ptr<IStreamAnalzyer> MakeWav() { return std::make_unique<CWavStream>(); }

// Frames have 4096 bytes, or the block size for IMA ADPCM if it is not 0, and the last one may be
// shorter: 10000 gives 4096, 4096 and 1808. The data size in the header sets the end, so with 8192
// declared the last 1808 bytes give no frame.
TEST(CWavStream, CutsTheDataChunkIntoFrames) {
  const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  const struct {
    const char* what;
    Bytes header;
    size_t samples;
    std::vector<uint32_t> sizes;
    uint32_t encodeType;
    uint32_t bits;
  } cases[] = {
      {"PCM", WavHeader(1, 1, 8000, 2, 16, 10000), 10000, {4096, 4096, 1808}, ENCODE_TYPE_PCM16, 16},
      {"a data size below the bytes that follow", WavHeader(1, 1, 8000, 2, 16, 8192), 10000, {4096, 4096},
       ENCODE_TYPE_PCM16, 16},
      {"IMA ADPCM in blocks", WavHeader(17, 1, 8000, 1024, 4, 3000), 3000, {1024, 1024, 952}, ENCODE_TYPE_IMA_ADPCM,
       16},
      {"IMA ADPCM without a block size", WavHeader(17, 1, 8000, 0, 4, 5000), 5000, {4096, 904},
       ENCODE_TYPE_IMA_ADPCM, 16},
      {"A-law behind a LIST chunk", WavHeader(6, 2, 8000, 2, 8, 5000, list), 5000, {4096, 904}, ENCODE_TYPE_G711A, 8},
      {"mu-law", WavHeader(7, 1, 8000, 1, 8, 100), 100, {100}, ENCODE_TYPE_G711U, 8},
      {"a tag without an encode type", WavHeader(3, 1, 8000, 4, 32, 100), 100, {100}, ENCODE_TYPE_UNKNOWN, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes samples = Samples(c.samples);
    const Bytes stream = Concat({c.header, samples});
    const FeedResult fed = FeedEveryWay(MakeWav, stream, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), c.sizes.size());
    size_t at = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const FedFrame& f = fed.frames[i];
      EXPECT_EQ(f.data.size(), c.sizes[i]);
      EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), samples.begin() + static_cast<std::ptrdiff_t>(at)));
      // Needed beside the data check: 4096 and 1024 are multiples of 256, so the sample pattern
      // looks the same one frame further on. In the PCM case the positions are 44, 4140 and 8236.
      EXPECT_EQ(f.position, static_cast<int64_t>(c.header.size() + at));
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_WAV);
      EXPECT_EQ(+f.info.encodetype, c.encodeType);
      // The reported bits can differ from the header: 4-bit IMA ADPCM and the 32-bit unknown tag
      // both give 16.
      EXPECT_EQ(+f.info.bitspersample, c.bits);
      EXPECT_EQ(+f.info.samplespersec, 8000u);
      EXPECT_EQ(+f.info.frameseq, i + 1);
      at += c.sizes[i];
    }
  }
}

TEST(CWavStream, CutsTheJudgeSample) {
  const FeedResult fed = FeedEveryWay(MakeWav, ReadSample("judge/pcm.wav"), true);
  EXPECT_EQ(fed.fault, "");
  // One second of 8000 Hz 16-bit mono behind a LIST chunk.
  ASSERT_EQ(fed.frames.size(), 4u);
  EXPECT_EQ(fed.frames[0].position, 78);
  // One second is 8000 * 2 = 16000 bytes. Three frames of 4096 take 12288 and leave 3712 for the
  // fourth.
  EXPECT_EQ(fed.frames[3].data.size(), 16000u - 3 * 4096);
  EXPECT_EQ(+fed.frames[0].info.channels, 1u);
  EXPECT_EQ(+fed.frames[0].info.samplespersec, 8000u);
  EXPECT_EQ(+fed.frames[0].info.encodetype, ENCODE_TYPE_PCM16);
}

// Bytes after the declared data size must be consumed without a frame. If they stayed in the
// input, it would grow with each of the eight rounds of 10000 bytes.
TEST(CWavStream, HoldsNothingPastTheDataChunk) {
  CWavStream parser;
  CLogicData input;
  CCountingSink sink;
  const Bytes stream = Concat({WavHeader(1, 1, 8000, 2, 16, 4096), Samples(4096)});
  ASSERT_EQ(input.InputData(stream.data(), static_cast<uint32_t>(stream.size())), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  const Bytes trailer = Samples(10000);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(input.InputData(trailer.data(), static_cast<uint32_t>(trailer.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    EXPECT_EQ(Remaining(input), 0u);
  }
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{4096}));
  EXPECT_EQ(parser.ParseData(&input, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetStreamType(), STREAM_TYPE_WAV);
}

}  // namespace
