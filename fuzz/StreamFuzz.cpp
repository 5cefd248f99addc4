// The stream road as hosts drive it: a stream type the host names (any type
// with a stream parser) or 0 to have it judged from the data, the parser's
// parameters set before the first block, then the blocks, each frame fetched,
// and a flush at the end.
//
// Input: byte 0 the stream type, byte 1 how the rest is cut into blocks (its
// low three bits) and whether they go in as packets (bit 3), bytes 2 to 17
// the parameter values, then the stream.
//
// What a frame hands out must be readable for as long as the host may use
// it. Every block is a heap copy of its own that is freed once the frames of
// its call are fetched, so a frame that still points into an earlier block
// is a use after free under the sanitizers; FrameChecks.h says what else a
// frame is checked for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FrameChecks.h"
#include "Osmelt/Packet.h"
#include "FrameInfo.h"
#include "FuzzInputs.h"
#include "ParserInterface.h"
#include "ParserMethod/ParserCreator.h"
#include "ParserMethod/StreamAnalyzer.h"

using namespace Quenor::Zolmar;
using namespace ZolmarFuzz;

namespace {

// Every stream type the factory has a parser for.
const std::vector<uint32_t>& ParsedTypes() {
  static const std::vector<uint32_t> types = TypesWithParser(&CParserCreator::CreateStreamAnalzyer);
  return types;
}

// 0 stays 0 (judge); any other byte picks a type with a parser.
uint32_t PickType(uint8_t b) { return b == 0 ? 0 : ZolmarFuzz::PickType(ParsedTypes(), b); }

// Block sizes; kFramed cuts at the 16-bit big-endian length in front of each
// block, as packet sources (RTP, MP4 chunks) deliver one unit a call.
constexpr size_t kWhole = 0;
constexpr size_t kFramed = SIZE_MAX;
constexpr size_t kCuts[] = {kWhole, 1, 7, 188, 1400, 4096, 65536, kFramed};
static_assert(sizeof kCuts / sizeof kCuts[0] == 8, "three bits pick the cut");

constexpr uint32_t kRates[16] = {8000,  16000, 11025, 22050, 24000, 32000, 44100, 48000,
                                 12000, 96000, 88200, 64000, 7350,  0,     1,     192000};

constexpr size_t kParamBytes = 16;

void SetParameters(CStreamAnalyzer& analyzer, const uint8_t* p) {
  const struct {
    const char* key;
    int64_t value;
  } params[] = {
      {"rtp_payload_type", p[0] & 0x7F},
      {"rtp_encode_type", p[1]},
      {"rtp_audio_sample", kRates[p[2] % 16]},
      {"rtp_audio_channels", p[3] % 9},
      {"rtp_channel_count", p[4]},
      {"rtp_channel_id", p[5]},
      {"rtp_discard_flag", p[6] & 1},
      {"rtp_audio_payload_type", p[7] & 0x7F},
      {"rtp_audio_encode_type", p[8]},
      {"rtp_deinter_lace", p[9] & 1},
      {"rtp_frame_rate", p[10]},
      {"rawaudio_encodetype", p[11]},
      {"rawaudio_sample_rate", kRates[p[12] % 16]},
      {"rawaudio_bitspersample", p[13]},
      {"rawaudio_channel", p[14] % 9},
      {"drop_frames_before_i", p[15] & 1},
      {"auto_detect_video_encode_type", (p[15] >> 1) & 1},
  };
  for (const auto& param : params) analyzer.SetParam(param.key, param.value);
}

void FetchFrames(CStreamAnalyzer& analyzer, const uint8_t* block, size_t blockLen, bool packets) {
  for (;;) {
    FrameInfo frame{};
    FrameExtInfo ext{};
    if (analyzer.GetOneFrame(&frame, &ext) != 0) return;
    CheckFrame(frame, ext, block, blockLen, packets);
    delete[] frame.packetlist;
  }
}

// The next block of the stream, or an empty one at its end.
std::vector<uint8_t> NextBlock(const uint8_t*& data, size_t& size, size_t cut) {
  size_t n = cut == kWhole ? size : cut;
  if (cut == kFramed) {
    if (size < 2) {
      size = 0;
      return {};
    }
    n = static_cast<size_t>(data[0] << 8 | data[1]);
    data += 2;
    size -= 2;
  }
  if (n > size) n = size;
  std::vector<uint8_t> block(data, data + n);
  data += n;
  size -= n;
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + kParamBytes) return 0;
  const uint32_t type = PickType(data[0]);
  const size_t cut = kCuts[data[1] & 7];
  const bool packets = (data[1] & 8) != 0;
  const uint8_t* params = data + 2;
  data += 2 + kParamBytes;
  size -= 2 + kParamBytes;

  CStreamAnalyzer analyzer(512000);
  analyzer.SetStreamType(type);
  if (type != 0) SetParameters(analyzer, params);
  std::vector<uint8_t> last;
  while (size > 0) {
    // Its own allocation, gone when the call's frames have been fetched.
    std::vector<uint8_t> block = NextBlock(data, size, cut);
    if (block.empty()) continue;
    const auto n = static_cast<uint32_t>(block.size());
    if (packets) {
      Quenor::Memory::CPacket packet(n);
      packet.putBuffer(block.data(), n);
      analyzer.ParsePacket(packet);
      FetchFrames(analyzer, packet.getBuffer(), packet.size(), true);
    } else {
      analyzer.ParseData(block.data(), n);
      FetchFrames(analyzer, block.data(), block.size(), false);
    }
    if (size == 0) last = std::move(block);
  }
  uint8_t* remain = nullptr;
  uint32_t remainLen = 0;
  if (analyzer.GetRemainData(&remain, &remainLen) == 0) {
    FrameInfo none{};
    CheckRegion(none, "remaining data", remain, remainLen, nullptr, 0);
  }
  analyzer.FlushBuffer();
  FetchFrames(analyzer, packets ? nullptr : last.data(), last.size(), packets);
  return 0;
}
