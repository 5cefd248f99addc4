/*
 * Finds where the frames of an MP3 file begin and reads each frame's length and format from its
 * 4-byte header. FindFirstFrame moves m_nPosition past the ID3v2 tag; ReadFrameHeader then returns
 * the length of the frame at the bytes it is given, or 0 when there is none to take. Rates, length
 * and duration stay in the object between calls, so headers have to be read in file order.
 */
#include "FileAnalzyer/MP3/MP3File.h"

#include "ESParse/AudioFrameReader.h"
#include "Tools/BitReader.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kLogSource = "Src\\FileAnalzyer\\MP3\\MP3File";
constexpr const char* kLogClass = "Quenor::Zolmar::CMP3File::ParseFile";

// The low byte is masked out because it holds the tag's major version, so the match does not
// depend on it.
constexpr uint32_t kTagMask = 0xFFFFFF00u;
constexpr uint32_t kTagValue = 0x49443300u;  // "ID3"
constexpr uint32_t kTagHeaderBytes = 10;
constexpr uint32_t kFrameHeaderBytes = 4;
constexpr uint32_t kSyncBits = 11;

constexpr uint32_t kVersionReserved = 1;
constexpr uint32_t kVersionMpeg1 = 3;
constexpr uint32_t kLayerCodeI = 3;

}  // namespace

CMP3File::CMP3File() : CAudioFileParse(kLogSource, kLogClass) {}

bool CMP3File::SkipTag() {
  if (!SearchCode(kTagMask, kTagValue, nullptr)) return false;
  uint32_t got = 0;
  const uint8_t* tag = Fetch(m_nPosition, kTagHeaderBytes, &got);
  if (got < kTagHeaderBytes) return false;
  // The size is four bytes of 7 bits each and leaves out the 10-byte header. Bytes 00 00 02 01
  // give 2 * 128 + 1 = 257, so the position moves by 267.
  const uint32_t size = uint32_t{tag[6] & 0x7Fu} << 21 | uint32_t{tag[7] & 0x7Fu} << 14 |
                        uint32_t{tag[8] & 0x7Fu} << 7 | (tag[9] & 0x7Fu);
  m_nPosition += kTagHeaderBytes + int64_t{size};
  return true;
}

bool CMP3File::FindFirstFrame() {
  if (SkipTag()) return true;
  ZM_LOG(3, kLogSource, kLogClass, "No ID3V2.3 Found \n");
  return false;
}

uint32_t CMP3File::ReadFrameHeader(const uint8_t* data, uint32_t available, FrameInfo* frame) {
  if (available < kFrameHeaderBytes) return 0;
  CBitReader reader;
  reader.Init(data, kFrameHeaderBytes);
  // Anything but a frame header ends the walk: the ID3v1 or APE tag most
  // files end with, or whatever else trails the frames.
  if (reader.ReadBits(kSyncBits) != (1u << kSyncBits) - 1) return 0;
  const uint32_t version = reader.ReadBits(2);
  const uint32_t layer = reader.ReadBits(2);
  reader.SkipBits(1);  // protection
  const uint32_t bitrateIndex = reader.ReadBits(4);
  const uint32_t samplingIndex = reader.ReadBits(2);
  const uint32_t padding = reader.ReadBits(1);
  reader.SkipBits(1);  // private
  const uint32_t mode = reader.ReadBits(2);

  if (version == kVersionReserved) return 0;
  if (version == kVersionMpeg1) {
    // The reserved layer code has no frame length.
    if (layer == 0) return 0;
    m_nSampleRate = samplingIndex == 1 ? 48000 : samplingIndex == 2 ? 32000 : 44100;
    m_nChannels = mode == 3 ? 1 : 2;
    // Index 0 names no rate, so the rate of the frame before stays in force.
    if (bitrateIndex != 0) m_nBitRate = GetMpeg1Bitrate(layer, bitrateIndex) * 1000;
    const bool layerI = layer == kLayerCodeI;
    // At 128000 bit/s and 44100 Hz a Layer III frame takes 18432000 / 44100 = 417 bytes, 418 with
    // padding. A rate of 0 is split off so that padding alone cannot make a length.
    m_nFrameLength = m_nBitRate == 0 ? 0
                     : layerI ? m_nBitRate * 48 / m_nSampleRate + 4 * padding
                            : m_nBitRate * 144 / m_nSampleRate + padding;
    m_nDuration = (layerI ? 384 : 1152) * 1000 / m_nSampleRate;
  }
  // A length of 0 (no MPEG-1 frame before, or free format) gives no way on.
  if (m_nFrameLength == 0) return 0;
  frame->samplespersec = m_nSampleRate;
  frame->channels = m_nChannels;
  frame->bitspersample = 16;
  frame->encodetype = ENCODE_TYPE_MP3;
  frame->streamtype = STREAM_TYPE_MP3;
  frame->timestamp = m_nDuration * frame->frameseq;
  return m_nFrameLength;
}

}  // namespace Quenor::Zolmar
