#include "StreamAnalzyer/Company/HBStreamV30.h"

#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kSubTypes[4] = {FRAME_SUBTYPE_I, FRAME_SUBTYPE_P, FRAME_SUBTYPE_B, 0xFFFFFFFF};

uint32_t VideoEncodeType(uint32_t codec) {
  if (codec <= 3) return ENCODE_TYPE_H264_2;
  if (codec == 4 || codec == 5) return ENCODE_TYPE_H265;
  if (codec == 29) return ENCODE_TYPE_MJPEG;
  if (codec == 30 || codec == 31) return ENCODE_TYPE_MPEG4;
  return ENCODE_TYPE_UNKNOWN;
}

uint32_t AudioEncodeType(uint32_t codec) {
  constexpr uint32_t kAudio[6] = {ENCODE_TYPE_PCM8,     ENCODE_TYPE_G711A, ENCODE_TYPE_H263,
                                  ENCODE_TYPE_G726_16, ENCODE_TYPE_PCM16, ENCODE_TYPE_G711U};
  return codec < 6 ? kAudio[codec] : ENCODE_TYPE_UNKNOWN;
}

// Seconds since 1970 as UTC calendar fields. The day count of any 64-bit
// value fits a signed one, so the whole unsigned range converts.
void SetUtcTime(uint64_t seconds, FrameInfo* frame) {
  const auto days = static_cast<int64_t>(seconds / 86400);
  SetFrameDateTime(frame, DaysToTimeInfo(days, static_cast<uint32_t>(seconds % 86400)));
}

}  // namespace

CHBStreamV30::CHBStreamV30() { SetSyncPatterns({{0xFFFFFFFF, kSync}}); }

bool CHBStreamV30::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) {
  CSeamReader seam(input);
  uint8_t scratch[kHeaderLength];
  const CBoundedReader first = seam.Window(start, kHeaderLength, scratch);
  if (!first.Ok()) return false;
  const uint8_t* h = first.Current();
  const uint32_t headerLength = LoadLE16(h + 4);
  const uint32_t kind = h[6] & 7;
  const uint64_t total = uint64_t{headerLength} + (LoadLE32(h + 12) & 0xFFFFFF);
  // A header shorter than its fixed part (also both lengths 0), a frame
  // beyond the longest, or a video kind without a meaning: no frame here.
  m_bSkip = headerLength < kHeaderLength || total > kMaxVendorFrameLength || kind >= 5;
  if (m_bSkip) {
    frame->framedatalen = 4;
    return true;
  }
  if (!seam.Has(start, total)) return false;
  const uint32_t length = static_cast<uint32_t>(total);
  uint8_t* bytes = FrameBytes(input, &m_FrameStore, &m_Scratch, start, length);
  if (bytes == nullptr) {
    m_bSkip = true;
    frame->framedatalen = length;
    return true;
  }
  frame->framedata = bytes;
  frame->framedatalen = length;
  frame->framebody = bytes + headerLength;
  frame->framebodylen = length - headerLength;
  const uint32_t codec = (LoadLE32(bytes + 4) >> 19) & 0x1F;
  if (kind != 0) {
    frame->frametype = FRAME_TYPE_VIDEO;
    frame->framesubtype = kSubTypes[kind - 1];
    frame->encodetype = VideoEncodeType(codec);
    ReadVideo(bytes, headerLength, frame, ext);
  } else {
    frame->encodetype = AudioEncodeType(codec);
    if (frame->encodetype != ENCODE_TYPE_UNKNOWN) {
      frame->frametype = FRAME_TYPE_AUDIO;
      frame->channels = 1;
      frame->bitspersample = 16;
      frame->samplespersec = 8000;
    }
  }
  return true;
}

void CHBStreamV30::ReadVideo(const uint8_t* header, uint32_t headerLength, FrameInfo* frame, FrameExtInfo* ext) {
  // The extension is there only in headers long enough to hold it.
  if (headerLength < kExtendedLength) return;
  const uint32_t sizeWord = LoadLE32(header + 16);
  const uint32_t pictureWord = LoadLE32(header + 20);
  frame->width = (sizeWord >> 18) * 4;
  frame->height = (pictureWord & 0x1FFF) * 4;
  frame->rate = (pictureWord >> 13) & 0x7F;
  frame->frameseq = LoadLE32(header + 24);
  SetUtcTime(LoadLE32(header + 32) | uint64_t{LoadLE32(header + 36)} << 32, frame);
  if (frame->framesubtype != FRAME_SUBTYPE_I || ext == nullptr) return;
  // The extra blocks lie between the extension and the end of the header.
  CBoundedReader blocks(header, headerLength);
  if (!blocks.Seek(uint64_t{kHeaderLength} + (sizeWord & 0xFF))) return;
  ReadChannelName(blocks.Sub(blocks.Remaining()), header[7], ext);
}

void CHBStreamV30::ReadChannelName(CBoundedReader blocks, uint32_t count, FrameExtInfo* ext) {
  for (uint32_t i = 0; i < count && blocks.Has(kHeaderLength); ++i) {
    const uint32_t word = blocks.PeekLE32();
    const uint32_t length = word & 0x7FF;
    // A block shorter than its own header, or running past the header it
    // lies in, ends the walk.
    CBoundedReader block = blocks.TakeSub(length);
    if (length < kHeaderLength || !block.Ok()) return;
    if (((word >> 11) & 0x1F) != 0) continue;
    block.Skip(14);
    // The name ends at its NUL, at the block's end, or where its 8-bit
    // length field ends.
    uint32_t nameLength = 0;
    while (nameLength < block.Remaining() && nameLength < 255 && block.PeekU8(nameLength) != 0) ++nameLength;
    uint8_t* copy = CopyToStore(&m_FrameStore, block.Current(), nameLength);
    ext->tagb1len = static_cast<uint8_t>(copy != nullptr ? nameLength : 0);
    ext->tagb1data = copy;
    return;
  }
}

void CHBStreamV30::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (m_bSkip) return;
  frame->streamtype = STREAM_TYPE_HB30;
  CStreamParseBase::CallBackFrame(frame, ext);
}

}  // namespace Quenor::Zolmar
