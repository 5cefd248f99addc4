#include "StreamAnalzyer/Maker/QNAVFrameFormat.h"

#include <algorithm>
#include <cstring>

#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "Tools/Checksum.h"
#include "ZMLog.h"

namespace Quenor::Zolmar::QNAV {

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadU24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

uint32_t ReadU32(const uint8_t* p) { return ReadU24(p) | uint32_t{p[3]} << 24; }

uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

Header ReadHeader(const uint8_t* p) {
  Header h;
  h.type = p[4];
  h.subtype = p[5];
  h.seq = ReadU32(p + 8);
  h.length = ReadU32(p + 12);
  h.datetime = ReadU32(p + 16);
  h.timestamp = ReadU16(p + 20);
  h.extlen = p[22];
  h.checksum = p[23];
  return h;
}

bool HeaderChecksumMatches(const uint8_t* p) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < kHeaderSize - 1; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum == p[kHeaderSize - 1];
}

bool IsFrameLengthSound(const Header& h) {
  return h.length < kMaxFrameLength && h.length >= kHeaderSize + h.extlen + kTrailerSize;
}

bool TrailerMagicMatches(const uint8_t* p, Dialect d) { return ReadBE32(p) == TrailerCode(d); }

bool TrailerMatches(const uint8_t* p, uint32_t length, Dialect d) {
  return TrailerMagicMatches(p, d) && ReadU32(p + 4) == length;
}

bool IsVideoKeySubtype(uint32_t subtype) {
  return subtype == kSubI || subtype == kSubI18 || subtype == kSubI20;
}

bool IsVideoDependentSubtype(uint32_t subtype) {
  return subtype == kSubP || subtype == kSubP19 || subtype == kSubB;
}

namespace {

constexpr uint8_t kDataSubtypes[26] = {15, 0, 0,  0,  0,  7,  0,  0,  13, 12, 10, 9,  17,
                                       14, 11, 0, 0, 22, 21, 23, 29, 24, 25, 26, 27, 28};

uint32_t VideoSubtype(uint8_t typeCode, uint8_t subCode) {
  switch (typeCode) {
    case kTypeVideoI:
      return subCode == 1 ? kSubI18 : subCode == 2 ? kSubI20 : kSubI;
    case kTypeVideoP:
      return subCode == 1 ? kSubP19 : kSubP;
    case kTypeVideoB:
      return kSubB;
    default:
      return kSubKeyLike;
  }
}

}  // namespace

void MapFrameType(uint8_t typeCode, uint8_t subCode, uint32_t* frametype, uint32_t* framesubtype, Dialect d) {
  if (d == Dialect::YTAV && typeCode == kTypeData2) typeCode = 0;
  // The YTAV table ends at code 14.
  const uint32_t dataCodes = d == Dialect::YTAV ? 15 : sizeof kDataSubtypes;
  switch (typeCode) {
    case kTypeVideoI:
    case kTypeVideoP:
    case kTypeVideoB:
    case kTypeVideoKeyLike:
      *frametype = FRAME_TYPE_VIDEO;
      *framesubtype = VideoSubtype(typeCode, subCode);
      return;
    case kTypeAudio:
      *frametype = FRAME_TYPE_AUDIO;
      *framesubtype = 0;
      return;
    case kTypeData:
    case kTypeData2:
      *frametype = FRAME_TYPE_DATA;
      *framesubtype = subCode < dataCodes ? kDataSubtypes[subCode] : 0;
      return;
    case kTypeDataRaw:
      *frametype = FRAME_TYPE_DATA;
      *framesubtype = subCode == 0 ? 256 : subCode;
      return;
    default:
      *frametype = FRAME_TYPE_NONE;
      *framesubtype = 0;
  }
}

uint32_t VideoCodecToEncodeType(uint8_t code, Dialect d) {
  if (d == Dialect::YTAV && code > 14) return ENCODE_TYPE_UNKNOWN;
  switch (code) {
    case 1: return ENCODE_TYPE_MPEG4;
    case 2: return ENCODE_TYPE_H264_2;
    case 3: return ENCODE_TYPE_MPEG4;
    case 5: return ENCODE_TYPE_MJPEG;
    case 8: return ENCODE_TYPE_H264;
    case 9: return ENCODE_TYPE_MPEG2;
    case 10: return ENCODE_TYPE_MAKER_10;
    case 11: return ENCODE_TYPE_SVAC;
    case 12: return ENCODE_TYPE_H265;
    case 13: return ENCODE_TYPE_H263;
    case 14: return ENCODE_TYPE_H264_HIK;
    case 15: return ENCODE_TYPE_SVAC_13;
    default: return ENCODE_TYPE_UNKNOWN;
  }
}

uint32_t ScanCodeToDeinterlace(uint8_t code) {
  switch (code) {
    case 1: return 1;
    case 2: return 0;
    default: return 2;
  }
}

uint32_t AudioCodecToEncodeType(uint8_t code) { return code == 10 ? ENCODE_TYPE_G711U : code; }

uint32_t AudioBitsPerSample(uint8_t codec) { return codec == 7 || codec == 48 ? 8 : 16; }

uint32_t AudioSampleRate(uint8_t rateCode) {
  static constexpr uint32_t kRates[14] = {8000,  4000,  8000,  11025,  16000,  20000,  22050,
                                          32000, 44100, 48000, 96000, 128000, 192000, 64000};
  return rateCode < 14 ? kRates[rateCode] : 8000;
}

uint32_t AudioCodecBitRate(uint8_t codec) {
  switch (codec) {
    case 30: case 41: return 16000;
    case 29: case 42: case 43: return 24000;
    case 28: case 34: case 44: return 32000;
    case 27: return 40000;
    case 36: return 48000;
    default: return 0;
  }
}

uint32_t AudioBitRateCode(uint8_t code) {
  static constexpr uint32_t kRates[21] = {16000,  32000,  5300,   6300,   8000,   24000,  40000,
                                          48000,  56000,  64000,  80000,  96000,  112000, 128000,
                                          144000, 160000, 192000, 224000, 256000, 320000, 384000};
  return code >= 1 && code <= 21 ? kRates[code - 1] : 0;
}

uint32_t AttachmentSubtype(const uint8_t* kind, uint32_t current) {
  if (std::memcmp(kind, "BMP ", 4) == 0) return 6;
  if (std::memcmp(kind, "JPEG", 4) == 0) return 5;
  if (std::memcmp(kind, "TEXT", 4) == 0) return 4;
  return current;
}

bool DataCheckPasses(const uint8_t* payload, uint32_t len, uint32_t expected, uint8_t method) {
  if (len == 0) return false;
  const auto n = static_cast<int32_t>(len);  // frames stay below 20 MiB
  switch (method) {
    case 0: return CalcWordSum32(payload, n) == expected;
    case 1: return CalcWordXor32(payload, n) == expected;
    case 2: return CalcCRC32(payload, n) == expected;
    default: return expected == 0;
  }
}

void TagScan::Clear() {
  std::fill(std::begin(offset), std::end(offset), kAbsent);
  std::memset(check88, 0, sizeof check88);
  lastB5 = lastB6 = lastAesTag = 0;
  lastAesTagCode = 0;
  spanOffsetB5 = spanOffset95 = spanLength95 = 0;
  ownRate = 0;
}

namespace {

// Tags whose length is their byte 1; with byte 1 at 2 or less they are
// stepped over by 4 bytes, unread.
bool IsByteOneLengthTag(uint8_t tag) {
  return tag == 0xB0 || tag == 0xB1 || tag == 0xB3 || tag == 0xB4 || tag == 0xB5 || tag == 0xB6;
}

bool IsYtavTag(uint8_t tag) {
  switch (tag) {
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x88: case 0x89:
    case 0x8A: case 0x8B: case 0x8C: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95:
    case 0x96: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0xB0: case 0xB1: case 0xB2:
    case 0xB3:
      return true;
    default:
      return false;
  }
}

// YTAV reads tags 0xB0 and 0xB3 whatever their byte 1, and steps over the
// tags it does not know by 4 below 0xB3 and by byte 1 above it.
uint32_t YtavTagStep(uint8_t tag, uint8_t b1) {
  if (tag == 0xB0 || tag == 0xB3 || tag > 0xB3) return b1 == 0 ? 4 : b1;
  if (tag == 0xB1) return b1 <= 2 ? 4 : b1;
  return 4;
}

// The step from a tag to the next one.
uint32_t TagStep(const uint8_t* t, uint32_t avail, Dialect d) {
  const uint8_t tag = t[0];
  const uint8_t b1 = avail > 1 ? t[1] : 0;
  switch (tag) {
    case 0x82: case 0x88: case 0x8A: case 0x8C: case 0x91: case 0x92:
    case 0x93: case 0x95: case 0x9A: case 0x9B:
      return 8;
    case 0x99:
      // The format computes this step in 16 bits.
      return avail >= 3 ? static_cast<uint16_t>(8 + t[1] * t[2] * 16) : 8;
    case 0x9C:
      return 8 + (avail >= 6 ? ReadU16(t + 4) : 0u);
    case 0xB2: case 0xB8:
      return b1 == 0 ? 4 : b1;
    default:
      break;
  }
  if (d == Dialect::YTAV) return YtavTagStep(tag, b1);
  if (IsByteOneLengthTag(tag)) return b1 <= 2 ? 4 : b1;
  if (tag <= 0xB6) return 4;
  return b1 == 0 ? 4 : b1;
}

// Bytes from the tag byte that its fields and data occupy; 0 for a tag that
// is not read.
uint64_t TagExtent(const uint8_t* t, uint32_t avail, uint32_t step, Dialect d) {
  const uint8_t tag = t[0];
  if (d == Dialect::YTAV) {
    if (!IsYtavTag(tag)) return 0;
    if (tag == 0xB1 && (avail < 2 || t[1] <= 2)) return 0;
  } else if (IsByteOneLengthTag(tag) && (avail < 2 || t[1] <= 2)) {
    return 0;
  }
  switch (tag) {
    case 0x80: case 0x81: case 0x83: case 0x84: case 0x85: case 0x89: case 0x8B:
    case 0x94: case 0x96: case 0xA0: case 0xA1: case 0xB2:
      return std::max<uint64_t>(4, step);
    case 0x82: case 0x88: case 0x8A: case 0x8C: case 0x91: case 0x92: case 0x93:
    case 0x95: case 0x9A: case 0x9B: case 0xB3: case 0xB8:
      return std::max<uint64_t>(8, step);
    case 0x99:
      return avail < 3 ? 8 : 8 + uint64_t{t[1]} * t[2] * 16;
    case 0x9C:
      return avail < 6 ? 8 : 8 + uint64_t{ReadU16(t + 4)};
    case 0xB0:
      return avail < 8 ? 8 : std::max<uint64_t>(step, 8 + uint64_t{t[7]});
    case 0xB1:
      return step;
    case 0xB4:
      return avail < 4 ? 4 : std::max<uint64_t>(step, 4 + uint64_t{t[2]} * t[3] * 8);
    case 0xB5:
      return std::max<uint64_t>(step, 43);
    case 0xB6:
      return std::max<uint64_t>(step, 80);
    default:
      return 0;
  }
}

uint32_t SchemeB6ToEncryptType(uint8_t scheme) {
  switch (scheme) {
    case 1: return 10;
    case 2: return 12;
    case 3: return 11;
    case 4: return 13;
    default: return 0;
  }
}

void SetAudio(FrameInfo* info, uint8_t channels, uint8_t codec, uint8_t rateCode) {
  info->channels = channels;
  info->encodetype = AudioCodecToEncodeType(codec);
  info->bitspersample = AudioBitsPerSample(codec);
  info->samplespersec = AudioSampleRate(rateCode);
}

// A private copy of tag data in the store; null when there is no data or
// no store, or the copy could not be made.
uint8_t* CopyTagData(CLinkedBuffer* store, const uint8_t* data, uint32_t len) {
  if (store == nullptr || len == 0) return nullptr;
  uint8_t* copy = store->InsertBuffer(data, len);
  if (copy == nullptr) {
    ZM_LOG(3, "Src\\StreamAnalzyer\\Maker", "Quenor::Zolmar::QNAV::ParseExtTags", "CLinkedBuffer.InsertBuffer failed!\n");
  }
  return copy;
}

struct TagContext {
  uint32_t extOffset;  // of the tag inside the extension area
  FrameInfo* info;
  FrameExtInfo* ext;
  TagScan* scan;
  CLinkedBuffer* store;
  bool wrappedKeys;
  Dialect dialect;
};

void ApplyVideoTag(const uint8_t* t, const TagContext& c) {
  FrameInfo* info = c.info;
  switch (t[0]) {
    case 0x80:
      info->width = t[2] * 8u;
      info->height = t[3] * 8u;
      info->deinterlace = ScanCodeToDeinterlace(t[1]);
      break;
    case 0x81:
      info->rate = t[3];
      info->encodetype = VideoCodecToEncodeType(t[2], c.dialect);
      if (c.dialect == Dialect::QNAV && info->frametype == FRAME_TYPE_VIDEO && IsVideoDependentSubtype(info->framesubtype)) {
        c.scan->ownRate = t[3];
      }
      break;
    case 0x82:
      info->width = ReadU16(t + 4);
      info->height = ReadU16(t + 6);
      info->deinterlace = ScanCodeToDeinterlace(t[1]);
      break;
    case 0x8A:
      info->encodetype = VideoCodecToEncodeType(t[2], c.dialect);
      info->ratevalue = ReadU16(t + 4);
      info->ratedenominator = ReadU16(t + 6);
      break;
    case 0x8B:
      info->rotationangle = t[1];
      break;
    case 0x94:
      info->svcalllevels = t[1];
      info->svclevelorder = t[2];
      break;
    default:
      break;
  }
}

void ApplyAudioTag(const uint8_t* t, const TagContext& c) {
  if (t[0] == 0x83) {
    SetAudio(c.info, t[1], t[2], t[3]);
    if (c.dialect == Dialect::YTAV) return;
    if (const uint32_t bps = AudioCodecBitRate(t[2])) c.info->bitspersec = bps;
  } else {  // 0x8C
    SetAudio(c.info, t[2], t[3], t[4]);
    const bool known = c.dialect == Dialect::QNAV || t[5] == 1 || t[5] == 2;
    c.info->bitspersec = known ? AudioBitRateCode(t[5]) : 0;
  }
}

void ApplyEncryptionTag(const uint8_t* t, const TagContext& c) {
  FrameInfo* info = c.info;
  TagScan* scan = c.scan;
  switch (t[0]) {
    case 0x89:
      info->encrypttype = t[1] + 1u <= 3 ? t[1] + 1u : 0;
      scan->lastAesTag = c.extOffset;
      scan->lastAesTagCode = 0x89;
      break;
    case 0x95:
      info->encrypttype = t[1] + 1u <= 7 ? t[1] + 1u : 0;
      info->encryptoffset = ReadU16(t + 2);
      info->encryptlen = ReadU32(t + 4);
      scan->spanOffset95 = info->encryptoffset;
      scan->spanLength95 = info->encryptlen;
      scan->lastAesTag = c.extOffset;
      scan->lastAesTagCode = 0x95;
      break;
    case 0xB5: {
      const uint8_t scheme = t[2];
      const uint32_t ring = c.wrappedKeys ? kEncryptWrappedKeyRing : kEncryptKeyRing;
      info->encrypttype = scheme == 1 ? ring : scheme == 2 ? 13u : 0u;
      scan->spanOffsetB5 = ReadU24(t + 3);
      info->encryptoffset = static_cast<uint16_t>(scan->spanOffsetB5);
      info->encryptlen = ReadU24(t + 6);
      std::memcpy(info->keyid, t + 9, 16);
      info->keycheck = ReadU16(t + 25);
      std::memcpy(info->keyiv, t + 27, 16);
      scan->lastB5 = c.extOffset;
      break;
    }
    case 0xB6:
      info->encrypttype = SchemeB6ToEncryptType(t[2]);
      info->encryptoffset = static_cast<uint16_t>(ReadU24(t + 3));
      info->encryptlen = ReadU24(t + 6);
      std::memcpy(info->scheme2keyid, t + 27, 16);
      info->scheme2mode = SchemeB6ToEncryptType(t[43]);
      std::memcpy(&info->scheme2info, t + 44, sizeof(Scheme2Info));
      std::memcpy(info->scheme2iv, t + 64, 16);
      scan->lastB6 = c.extOffset;
      break;
    default:
      break;
  }
}

void ApplyPictureExtTag(const uint8_t* t, const TagContext& c) {
  FrameExtInfo* ext = c.ext;
  switch (t[0]) {
    case 0x85:
      ext->customchangetype = t[1];
      ext->custonchangelen = t[2];
      ext->custonchangevalue = t[3];
      break;
    case 0x91:
      ext->fisheyegain = t[1];
      ext->fisheyedenoiselevel = t[2];
      ext->fishinstallstyle = t[3];
      break;
    case 0x93:
      ext->fogpresent = 1;
      ext->fogthmode = t[1];
      ext->fogthintension = t[2];
      ext->fogairlightmode = t[3];
      ext->fogairlightintension = t[4];
      break;
    case 0x99:
      ext->n_slice = t[1];
      ext->m_slice = t[2];
      ext->width = ReadU16(t + 3);
      ext->height = ReadU16(t + 5);
      ext->blockdata_offset_ = static_cast<uint16_t>(kHeaderSize + c.extOffset + 8);
      ext->blockdatalen = static_cast<uint16_t>(t[1] * t[2] * 16);
      break;
    case 0x9A:
      ext->fisheyecorrectmode = t[1];
      ext->fisheyecircle_x = ReadU16(t + 2);
      ext->fisheyecircle_y = ReadU16(t + 4);
      ext->fisheyeradius = ReadU16(t + 6);
      break;
    case 0x9B:
      ext->ratiowidth = t[1];
      ext->ratioheigth = t[2];
      ext->ratioencodewidth = t[3];
      ext->ratioencodeheight = t[4];
      break;
    default:
      break;
  }
}

void ApplyCopiedTag(const uint8_t* t, const TagContext& c) {
  FrameExtInfo* ext = c.ext;
  switch (t[0]) {
    case 0x9C: {
      const uint16_t d = ReadU16(t + 4);
      ext->digtalsignaturesamplelen = ReadU24(t + 1);
      ext->digtalsignatureencdeclen = d;
      if (uint8_t* copy = CopyTagData(c.store, t + 8, d)) {
        ext->digtalsignatureencdecptr = copy;
        ext->digtalsignaturedigestalgorithm = t[6] == 0 ? 1 : 0;
        ext->digtalsignatureencryptalogrithm = t[7] == 0 ? 1 : 0;
      }
      break;
    }
    case 0xB0:
      if (uint8_t* copy = CopyTagData(c.store, t + 8, t[7])) {
        ext->tagb0data = copy;
        ext->tagb0kind = t[7];
        ext->tagb0len = ReadU16(t + 2);
      }
      break;
    case 0xB1:
      if (uint8_t* copy = CopyTagData(c.store, t + 2, t[1] - 2u)) {
        ext->tagb1data = copy;
        ext->tagb1len = static_cast<uint8_t>(t[1] - 2);
      }
      break;
    default:
      break;
  }
}

void ApplyOtherTag(const uint8_t* t, const TagContext& c) {
  FrameInfo* info = c.info;
  FrameExtInfo* ext = c.ext;
  switch (t[0]) {
    case 0x88:
      std::memcpy(c.scan->check88, t, sizeof c.scan->check88);
      break;
    case 0x92:
      info->tpcompanytype = ReadU16(t + 2);
      info->tpstreamheaderlen = ReadU16(t + 4);
      break;
    case 0x96:
      info->matotalchannels = t[1];
      info->macurchannel = t[2];
      break;
    case 0xA0:
      info->millisecond = ReadU16(t + 2);
      break;
    case 0xA1:
      info->taga1flag = t[1] & 0x80;
      break;
    case 0xB2:
      ext->seqdelta = info->frameseq - ReadU16(t + 2);
      break;
    case 0xB3:
      ext->tagb3value = ReadU16(t + 2) | uint32_t{ReadU16(t + 6)} << 16;
      ext->tagb3byte1 = t[4];
      ext->tagb3byte2 = t[5];
      break;
    case 0xB4:
      ext->tagb4count1 = t[3];
      ext->tagb4count2 = t[2];
      ext->tagb4offset = static_cast<uint16_t>(kHeaderSize + c.extOffset + 4);
      ext->tagb4len = static_cast<uint16_t>(t[2] * t[3] * 8);
      break;
    case 0xB8:
      info->tagb8value = ReadU32(t + 4);
      break;
    default:
      break;
  }
}

void ApplyTag(const uint8_t* t, const TagContext& c) {
  switch (t[0]) {
    case 0x80: case 0x81: case 0x82: case 0x8A: case 0x8B: case 0x94:
      ApplyVideoTag(t, c);
      break;
    case 0x83: case 0x8C:
      ApplyAudioTag(t, c);
      break;
    case 0x89: case 0x95: case 0xB5: case 0xB6:
      ApplyEncryptionTag(t, c);
      break;
    case 0x85: case 0x91: case 0x93: case 0x99: case 0x9A: case 0x9B:
      ApplyPictureExtTag(t, c);
      break;
    case 0x9C: case 0xB0: case 0xB1:
      ApplyCopiedTag(t, c);
      break;
    default:
      ApplyOtherTag(t, c);
  }
}

}  // namespace

void ParseExtTags(const uint8_t* ext, uint32_t extlen, FrameInfo* info, FrameExtInfo* ext_info,
                  TagScan* scan, CLinkedBuffer* store, bool wrappedKeys, Dialect d) {
  scan->Clear();
  TagContext c{0, info, ext_info, scan, store, wrappedKeys, d};
  for (uint32_t off = 0; off < extlen;) {
    const uint8_t* t = ext + off;
    const uint32_t avail = extlen - off;
    const uint32_t step = TagStep(t, avail, d);
    const uint64_t extent = TagExtent(t, avail, step, d);
    if (extent != 0 && extent <= avail) {
      c.extOffset = off;
      ApplyTag(t, c);
      if (t[0] >= 0x80 && t[0] < 0xC0) scan->offset[t[0] - 0x80] = off;
    }
    off += step;
  }
  if (info->encodetype == ENCODE_TYPE_MPEG4 || info->encodetype == ENCODE_TYPE_H264_2) info->deinterlace = 2;
}

}  // namespace Quenor::Zolmar::QNAV
