#include "ESParse/ESParser.h"

#include <cstring>

namespace Quenor::Zolmar {

bool CESParser::IsValidNALHeader(uint8_t* /*header*/, uint32_t /*length*/) { return true; }

uint32_t FindStartCode(const uint8_t* data, uint32_t from, uint32_t end) {
  // The 01 is the rare byte in coded data; look for it and check the two
  // zeros before it.
  size_t pos = static_cast<size_t>(from) + 2;
  while (pos < end) {
    const void* hit = std::memchr(data + pos, 0x01, end - pos);
    if (hit == nullptr) {
      return end;
    }
    pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (data[pos - 1] == 0 && data[pos - 2] == 0) {
      return static_cast<uint32_t>(pos - 2);
    }
    ++pos;
  }
  return end;
}

uint32_t EBSPToRBSP(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
  uint32_t written = 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < srcLength && written < capacity; ++i) {
    const uint8_t b = src[i];
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    dst[written++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return written;
}

namespace {

int32_t ClassifyStartCode(uint8_t h) {
  if (h == 0xB0 || h == 0xB6) {
    return DETECT_CODEC_MPEG4;
  }
  if (h == 0xB8 || h == 0xB3 || h == 0xB5) {
    return DETECT_CODEC_MPEG2;
  }
  const uint8_t h264Type = h & 0x1F;
  if (h264Type == 7 || h264Type == 1) {
    return DETECT_CODEC_H264;
  }
  const uint8_t h265Type = (h >> 1) & 0x3F;
  if ((h & 0x80) == 0 && (h265Type == 32 || h265Type == 33 || h265Type == 34)) {
    return DETECT_CODEC_H265;
  }
  return DETECT_CODEC_NONE;
}

}  // namespace

int32_t DetectVideoCodec(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4) {
    return DETECT_CODEC_NONE;
  }
  // The start code and its header byte must both lie in the buffer.
  const uint32_t end = length - 1;
  for (uint32_t p = FindStartCode(data, 0, end); p < end; p = FindStartCode(data, p + 1, end)) {
    const int32_t codec = ClassifyStartCode(data[p + 3]);
    if (codec != DETECT_CODEC_NONE) {
      return codec;
    }
  }
  return DETECT_CODEC_NONE;
}

}  // namespace Quenor::Zolmar
