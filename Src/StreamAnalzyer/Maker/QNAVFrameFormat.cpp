/*
 * Decodes the parts of a frame in the maker's format, in two dialects, QNAV and YTAV: the fixed
 * header, the tagged extension area and the trailer. The header and trailer functions take bare
 * pointers, so the caller must have enough bytes in hand. ParseExtTags walks the extension area by
 * a table of rules, which say how far to step, which dialects read a tag and what it writes into
 * the frame records. The small code-to-value functions serve these rules. Where the tags were
 * found is left in TagScan.
 */
#include "StreamAnalzyer/Maker/QNAVFrameFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "BoundedReader.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "Tools/Checksum.h"
#include "ZMLog.h"

namespace Quenor::Zolmar::QNAV {

// Takes the fields as they stand and checks nothing; p must hold 24 bytes.
Header ReadHeader(const uint8_t* p) {
  Header h;
  h.type = p[4];
  h.subtype = p[5];
  h.seq = LoadLE32(p + 8);
  h.length = LoadLE32(p + 12);
  h.datetime = LoadLE32(p + 16);
  h.timestamp = LoadLE16(p + 20);
  h.extlen = p[22];
  h.checksum = p[23];
  return h;
}

// The sum covers the header's bytes before the last and keeps eight bits: a total of 0x1234
// matches a last byte of 0x34.
bool HeaderChecksumMatches(const uint8_t* p) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < kHeaderSize - 1; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum == p[kHeaderSize - 1];
}

bool IsFrameLengthSound(const Header& h) {
  // The lower bound lets header, extension and trailer be taken off the length without going below
  // zero; a length equal to it means an empty payload.
  return h.length < kMaxFrameLength && h.length >= kHeaderSize + h.extlen + kTrailerSize;
}

bool TrailerMagicMatches(const uint8_t* p, Dialect d) { return LoadBE32(p) == TrailerCode(d); }

// p must hold eight bytes: the dialect's magic, read big-endian, then a little-endian length to
// compare with the caller's.
bool TrailerMatches(const uint8_t* p, uint32_t length, Dialect d) {
  return TrailerMagicMatches(p, d) && LoadLE32(p + 4) == length;
}

namespace {

// Indexed by the sub-code; 0 stands for no sub-type. Code 17 gives 22 in QNAV but 0 in YTAV.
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
  // The switch below takes both data types, so the one YTAV does not have must be replaced before
  // it.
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
    // Raw data keeps its sub-code. Code 0 becomes 256, beyond what a byte holds, so it cannot be
    // taken for another code or for no sub-type.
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
  // Code 15 is the one this takes from YTAV; higher codes are unknown in both dialects.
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

// 0 means that the codec implies no rate; the 0x83 rule then leaves bitspersec as it was.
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
  // Codes count from 1, so code 3 reads entry 2, which is 5300.
  return code >= 1 && code <= 21 ? kRates[code - 1] : 0;
}

uint32_t AttachmentSubtype(const uint8_t* kind, uint32_t current) {
  // Four bytes are compared without a terminator, so the blank after BMP counts and kind must hold
  // four bytes.
  if (std::memcmp(kind, "BMP ", 4) == 0) return 6;
  if (std::memcmp(kind, "JPEG", 4) == 0) return 5;
  if (std::memcmp(kind, "TEXT", 4) == 0) return 4;
  return current;
}

bool DataCheckPasses(const uint8_t* payload, uint32_t len, uint32_t expected, uint8_t method) {
  // An empty payload fails whatever the method, even the unknown ones, which otherwise pass when 0
  // is expected.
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
  // Absence needs a mark other than 0, since 0 is the offset of a tag at the very start of the
  // area.
  std::fill(std::begin(offset), std::end(offset), kAbsent);
  std::memset(check88, 0, sizeof check88);
  lastB5 = lastB6 = lastAesTag = 0;
  // While this is 0, neither 0x89 nor 0x95 was read and lastAesTag means nothing.
  lastAesTagCode = 0;
  spanOffsetB5 = spanOffset95 = spanLength95 = 0;
  ownRate = 0;
}

namespace {

uint32_t SchemeB6ToEncryptType(uint8_t scheme) {
  switch (scheme) {
    case 1: return ENCRYPT_TYPE_SM1_ECB;
    case 2: return ENCRYPT_TYPE_SM4_ECB;
    case 3: return ENCRYPT_TYPE_SM1_OFB;
    case 4: return ENCRYPT_TYPE_SM4_OFB;
    default: return ENCRYPT_TYPE_NONE;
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
  // The copy belongs to the store and lasts only as long as the store keeps it.
  uint8_t* copy = store->InsertBuffer(data, len);
  if (copy == nullptr) {
    ZM_LOG(3, "Src\\StreamAnalzyer\\Maker", "Quenor::Zolmar::QNAV::ParseExtTags", "CLinkedBuffer.InsertBuffer failed!\n");
  }
  return copy;
}

struct TagContext {
  // Set anew before each handler runs; the other fields stay the same for the whole area.
  uint32_t extOffset;  // of the tag inside the extension area
  FrameInfo* info;
  FrameExtInfo* ext;
  TagScan* scan;
  CLinkedBuffer* store;
  bool wrappedKeys;
  Dialect dialect;
};

// The step from a tag to the next one.
enum class Step : uint8_t {
  k4,
  k8,
  kByteOne,       // byte 1, 4 when it is 0
  kByteOneOver2,  // byte 1 when above 2; else 4, and the tag is not read
  kData,          // what its data reaches, its minimum while the length field is cut off
  kData16,        // the same, computed in 16 bits as the format does
};

// Single bits, so that one AND with a rule's readBy tells whether the dialect reads the tag.
enum : uint8_t { kReadByQNAV = 1, kReadByYTAV = 2, kReadByBoth = 3 };

// Bytes from the tag byte that a tag's data reaches, by its length fields;
// 0 while those are cut off by the end of the area.
using DataReach = uint64_t (*)(const uint8_t* t, uint32_t avail);
// Fills the records from a tag whose fields (and data) all lie in the area.
using TagHandler = void (*)(const uint8_t* t, const TagContext& c);

struct TagRule {
  uint8_t tag;
  Step step;          // in the maker's own frames
  Step ytavStep;      // in YTAV frames, also where YTAV does not read the tag
  uint8_t readBy;     // the dialects that read it
  uint8_t minExtent;  // bytes its fields occupy
  DataReach data;     // null when its fields are all it has
  TagHandler apply;   // null when only its position is noted
};

// The order does not matter, as kRuleOfTag is built from the tags. A new rule needs a tag from
// 0x80 to 0xBF, and its minExtent, step and data function must together cover what its handler
// reads, because the handlers check no bounds.
constexpr TagRule kTagRules[] = {
    {0x80, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       // The size comes in units of eight pixels: 240 by 135 means 1920 by 1080. Tag 0x82 carries
       // full pixel counts; of the two, the later in the area wins.
       c.info->width = t[2] * 8u;
       c.info->height = t[3] * 8u;
       c.info->deinterlace = ScanCodeToDeinterlace(t[1]);
     }},
    {0x81, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       FrameInfo* info = c.info;
       info->rate = t[3];
       info->encodetype = VideoCodecToEncodeType(t[2], c.dialect);
       // YTAV keeps no rate of a dependent frame's own.
       if (c.dialect == Dialect::QNAV && info->frametype == FRAME_TYPE_VIDEO &&
           IsDependentFrameSubType(info->framesubtype)) {
         // Reached only if the frame's type and sub-type were stored in info before the tags are
         // parsed.
         c.scan->ownRate = t[3];
       }
     }},
    {0x82, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.info->width = LoadLE16(t + 4);
       c.info->height = LoadLE16(t + 6);
       c.info->deinterlace = ScanCodeToDeinterlace(t[1]);
     }},
    {0x83, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       SetAudio(c.info, t[1], t[2], t[3]);
       if (c.dialect == Dialect::YTAV) return;
       // A codec without a rate of its own leaves an earlier value standing, unlike 0x8C, which
       // writes 0 over it.
       if (const uint32_t bps = AudioCodecBitRate(t[2])) c.info->bitspersec = bps;
     }},
    {0x84, Step::k4, Step::k4, kReadByBoth, 4, nullptr, nullptr},
    {0x85, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.ext->customchangetype = t[1];
       c.ext->custonchangelen = t[2];
       c.ext->custonchangevalue = t[3];
     }},
    {0x88, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) { std::memcpy(c.scan->check88, t, sizeof c.scan->check88); }},
    {0x89, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       // The sum is an unsigned int, so byte 255 gives 256 and fails the test instead of wrapping
       // to 0. Bytes 0 to 2 become types 1 to 3; larger ones mean none.
       c.info->encrypttype = t[1] + 1u <= 3 ? t[1] + 1u : ENCRYPT_TYPE_NONE;
       // Tags 0x89 and 0x95 share this pair and the later one wins; the code tells which of the
       // two layouts lies at the offset.
       c.scan->lastAesTag = c.extOffset;
       c.scan->lastAesTagCode = 0x89;
     }},
    {0x8A, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.info->encodetype = VideoCodecToEncodeType(t[2], c.dialect);
       // The rate comes here as two 16-bit parts; info->rate, which 0x81 sets, is left alone.
       c.info->ratevalue = LoadLE16(t + 4);
       c.info->ratedenominator = LoadLE16(t + 6);
     }},
    {0x8B, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) { c.info->rotationangle = t[1]; }},
    {0x8C, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       // Channels, codec and rate sit one byte further on than in 0x83.
       SetAudio(c.info, t[2], t[3], t[4]);
       // YTAV knows only the first two bit-rate codes.
       const bool known = c.dialect == Dialect::QNAV || t[5] == 1 || t[5] == 2;
       c.info->bitspersec = known ? AudioBitRateCode(t[5]) : 0;
     }},
    {0x91, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.ext->fisheyegain = t[1];
       c.ext->fisheyedenoiselevel = t[2];
       c.ext->fishinstallstyle = t[3];
     }},
    {0x92, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.info->tpcompanytype = LoadLE16(t + 2);
       c.info->tpstreamheaderlen = LoadLE16(t + 4);
     }},
    {0x93, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       FrameExtInfo* ext = c.ext;
       // Without this flag a tag whose fields are all 0 would look the same as no tag.
       ext->fogpresent = 1;
       ext->fogthmode = t[1];
       ext->fogthintension = t[2];
       ext->fogairlightmode = t[3];
       ext->fogairlightintension = t[4];
     }},
    {0x94, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.info->svcalllevels = t[1];
       c.info->svclevelorder = t[2];
     }},
    {0x95, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       FrameInfo* info = c.info;
       // Mapped as in 0x89 but over a wider range: 6 becomes 7, while 7 and above mean none.
       info->encrypttype = t[1] + 1u <= 7 ? t[1] + 1u : ENCRYPT_TYPE_NONE;
       info->encryptoffset = LoadLE16(t + 2);
       info->encryptlen = LoadLE32(t + 4);
       // A later 0xB5 or 0xB6 overwrites the span in info, so this tag's own span is kept in the
       // scan too.
       c.scan->spanOffset95 = info->encryptoffset;
       c.scan->spanLength95 = info->encryptlen;
       c.scan->lastAesTag = c.extOffset;
       c.scan->lastAesTagCode = 0x95;
     }},
    {0x96, Step::k4, Step::k4, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.info->matotalchannels = t[1];
       c.info->macurchannel = t[2];
     }},
    {0x99, Step::kData16, Step::kData16, kReadByBoth, 8,
     [](const uint8_t* t, uint32_t avail) { return avail >= 3 ? 8 + uint64_t{t[1]} * t[2] * 16 : 0; },
     [](const uint8_t* t, const TagContext& c) {
       FrameExtInfo* ext = c.ext;
       ext->n_slice = t[1];
       ext->m_slice = t[2];
       ext->width = LoadLE16(t + 3);
       ext->height = LoadLE16(t + 5);
       // Counted from the start of the frame header, not of the extension area, and past the tag's
       // eight fixed bytes. The blocks stay in place and are not copied.
       ext->blockdata_offset_ = static_cast<uint16_t>(kHeaderSize + c.extOffset + 8);
       // Counts of 2 and 3 give 96 bytes of blocks, in a tag of 104.
       ext->blockdatalen = static_cast<uint16_t>(t[1] * t[2] * 16);
     }},
    {0x9A, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.ext->fisheyecorrectmode = t[1];
       c.ext->fisheyecircle_x = LoadLE16(t + 2);
       c.ext->fisheyecircle_y = LoadLE16(t + 4);
       c.ext->fisheyeradius = LoadLE16(t + 6);
     }},
    {0x9B, Step::k8, Step::k8, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       c.ext->ratiowidth = t[1];
       c.ext->ratioheigth = t[2];
       c.ext->ratioencodewidth = t[3];
       c.ext->ratioencodeheight = t[4];
     }},
    {0x9C, Step::kData, Step::kData, kReadByBoth, 8,
     [](const uint8_t* t, uint32_t avail) { return avail >= 6 ? 8 + uint64_t{LoadLE16(t + 4)} : 0; },
     [](const uint8_t* t, const TagContext& c) {
       FrameExtInfo* ext = c.ext;
       const uint16_t d = LoadLE16(t + 4);
       ext->digtalsignaturesamplelen = LoadLE24(t + 1);
       ext->digtalsignatureencdeclen = d;
       // Both lengths are stored before the copy is tried; the pointer and the flags follow only
       // when it succeeds, and an empty signature makes no copy. The flags turn their bytes round:
       // 0 gives 1, other values 0.
       if (uint8_t* copy = CopyTagData(c.store, t + 8, d)) {
         ext->digtalsignatureencdecptr = copy;
         ext->digtalsignaturedigestalgorithm = t[6] == 0 ? 1 : 0;
         ext->digtalsignatureencryptalogrithm = t[7] == 0 ? 1 : 0;
       }
     }},
    {0xA0, Step::k4, Step::k4, kReadByQNAV, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) { c.info->millisecond = LoadLE16(t + 2); }},
    {0xA1, Step::k4, Step::k4, kReadByQNAV, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) { c.info->taga1flag = t[1] & 0x80; }},
    // YTAV reads 0xB0 and 0xB3 whatever their byte 1.
    {0xB0, Step::kByteOneOver2, Step::kByteOne, kReadByBoth, 8,
     [](const uint8_t* t, uint32_t avail) { return avail >= 8 ? 8 + uint64_t{t[7]} : 0; },
     [](const uint8_t* t, const TagContext& c) {
       // Byte 7 counts the data, which the reach test has shown to lie in the area. The step to
       // the next tag comes from byte 1, so the two can differ.
       if (uint8_t* copy = CopyTagData(c.store, t + 8, t[7])) {
         c.ext->tagb0data = copy;
         c.ext->tagb0kind = t[7];
         c.ext->tagb0len = LoadLE16(t + 2);
       }
     }},
    {0xB1, Step::kByteOneOver2, Step::kByteOneOver2, kReadByBoth, 0, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       // Byte 1 counts the tag's first two bytes as well: 10 means 8 bytes of data. The
       // subtraction cannot reach 0, because a tag with 2 or less is not handed to this handler.
       if (uint8_t* copy = CopyTagData(c.store, t + 2, t[1] - 2u)) {
         c.ext->tagb1data = copy;
         c.ext->tagb1len = static_cast<uint8_t>(t[1] - 2);
       }
     }},
    {0xB2, Step::kByteOne, Step::kByteOne, kReadByBoth, 4, nullptr,
     [](const uint8_t* t, const TagContext& c) { c.ext->seqdelta = c.info->frameseq - LoadLE16(t + 2); }},
    {0xB3, Step::kByteOneOver2, Step::kByteOne, kReadByBoth, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       // The halves of the value lie apart: 34 12 at byte 2 and 78 56 at byte 6 give 0x56781234.
       c.ext->tagb3value = LoadLE16(t + 2) | uint32_t{LoadLE16(t + 6)} << 16;
       c.ext->tagb3byte1 = t[4];
       c.ext->tagb3byte2 = t[5];
     }},
    {0xB4, Step::kByteOneOver2, Step::kByteOne, kReadByQNAV, 4,
     [](const uint8_t* t, uint32_t avail) { return avail >= 4 ? 4 + uint64_t{t[2]} * t[3] * 8 : 0; },
     [](const uint8_t* t, const TagContext& c) {
       FrameExtInfo* ext = c.ext;
       ext->tagb4count1 = t[3];
       ext->tagb4count2 = t[2];
       // Left in place and given by its offset, as in 0x99; counts of 2 and 3 make 48 bytes.
       ext->tagb4offset = static_cast<uint16_t>(kHeaderSize + c.extOffset + 4);
       ext->tagb4len = static_cast<uint16_t>(t[2] * t[3] * 8);
     }},
    {0xB5, Step::kByteOneOver2, Step::kByteOne, kReadByQNAV, 43, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       FrameInfo* info = c.info;
       const uint8_t scheme = t[2];
       // Scheme 1 stands for either key ring; the caller's wrappedKeys decides between them.
       const uint32_t ring = c.wrappedKeys ? ENCRYPT_TYPE_WRAPPED_KEY_RING : ENCRYPT_TYPE_KEY_RING;
       info->encrypttype = scheme == 1 ? ring : scheme == 2 ? ENCRYPT_TYPE_SM4_OFB : ENCRYPT_TYPE_NONE;
       // info takes only 16 bits of the 24-bit offset, 0x2345 for 0x012345, so the full value is
       // kept in the scan.
       c.scan->spanOffsetB5 = LoadLE24(t + 3);
       info->encryptoffset = static_cast<uint16_t>(c.scan->spanOffsetB5);
       info->encryptlen = LoadLE24(t + 6);
       std::memcpy(info->keyid, t + 9, 16);
       info->keycheck = LoadLE16(t + 25);
       std::memcpy(info->keyiv, t + 27, 16);
       c.scan->lastB5 = c.extOffset;
     }},
    {0xB6, Step::kByteOneOver2, Step::kByteOne, kReadByQNAV, 80, nullptr,
     [](const uint8_t* t, const TagContext& c) {
       FrameInfo* info = c.info;
       info->encrypttype = SchemeB6ToEncryptType(t[2]);
       info->encryptoffset = static_cast<uint16_t>(LoadLE24(t + 3));
       info->encryptlen = LoadLE24(t + 6);
       std::memcpy(info->scheme2keyid, t + 27, 16);
       info->scheme2mode = SchemeB6ToEncryptType(t[43]);
       // Copied as raw bytes, so the struct's layout must match the tag's, and from byte 44 it
       // must end within the rule's minExtent.
       std::memcpy(&info->scheme2info, t + 44, sizeof(Scheme2Info));
       std::memcpy(info->scheme2iv, t + 64, 16);
       c.scan->lastB6 = c.extOffset;
     }},
    {0xB8, Step::kByteOne, Step::kByteOne, kReadByQNAV, 8, nullptr,
     [](const uint8_t* t, const TagContext& c) { c.info->tagb8value = LoadLE32(t + 4); }},
};

// Rules by tag - 0x80; kNoRule for the tags no dialect knows.
constexpr uint8_t kNoRule = 0xFF;
// Worked out at compile time, so a rule whose tag lies outside the 64 entries stops the build.
constexpr std::array<uint8_t, 0x40> kRuleOfTag = [] {
  std::array<uint8_t, 0x40> index{};
  index.fill(kNoRule);
  for (uint8_t i = 0; i < std::size(kTagRules); ++i) index[kTagRules[i].tag - 0x80] = i;
  return index;
}();

const TagRule* RuleOf(uint8_t tag) {
  // The range test must come first, as tag - 0x80 would otherwise index outside the table.
  if (tag < 0x80 || tag >= 0xC0 || kRuleOfTag[tag - 0x80] == kNoRule) return nullptr;
  return &kTagRules[kRuleOfTag[tag - 0x80]];
}

// reach: what the tag's data reaches by its length fields, 0 when cut off.
uint32_t StepOf(Step rule, const uint8_t* t, uint32_t avail, uint64_t reach, uint32_t minExtent) {
  // A tag byte at the very end of the area has no byte 1. It counts as 0, which still gives a step
  // above 0.
  const uint8_t b1 = avail > 1 ? t[1] : 0;
  switch (rule) {
    case Step::k4: return 4;
    case Step::k8: return 8;
    case Step::kByteOne: return b1 == 0 ? 4 : b1;
    case Step::kByteOneOver2: return b1 <= 2 ? 4 : b1;
    case Step::kData: return reach != 0 ? static_cast<uint32_t>(reach) : minExtent;
    // The step wraps at 16 bits while reach does not: 32 by 128 slices reach 65544 but step 8.
    // Reach is 8 plus a multiple of 16, so the wrapped step cannot be 0 and the walk cannot stall.
    case Step::kData16: return reach != 0 ? static_cast<uint16_t>(reach) : minExtent;
  }
  return 4;
}

// Tags no dialect knows: 4 bytes up to 0xB6, byte 1 (4 when 0) above.
uint32_t UnknownTagStep(const uint8_t* t, uint32_t avail) {
  const uint8_t b1 = avail > 1 ? t[1] : 0;
  return t[0] <= 0xB6 || b1 == 0 ? 4 : b1;
}

}  // namespace

// Walks the area once, from tag to tag. info must already hold the frame's type, sub-type and
// sequence number, which the 0x81 and 0xB2 rules read. ext_info and scan must not be null; a null
// store only means that no tag data is copied.
void ParseExtTags(const uint8_t* ext, uint32_t extlen, FrameInfo* info, FrameExtInfo* ext_info,
                  TagScan* scan, CLinkedBuffer* store, bool wrappedKeys, Dialect d) {
  scan->Clear();
  TagContext c{0, info, ext_info, scan, store, wrappedKeys, d};
  const uint8_t dialect = d == Dialect::QNAV ? kReadByQNAV : kReadByYTAV;
  for (uint32_t off = 0; off < extlen;) {
    const uint8_t* t = ext + off;
    const uint32_t avail = extlen - off;
    const TagRule* r = RuleOf(t[0]);
    if (r == nullptr) {
      off += UnknownTagStep(t, avail);
      continue;
    }
    const Step rule = d == Dialect::QNAV ? r->step : r->ytavStep;
    // Needed also for a tag the dialect does not read, since the step to the next tag can depend
    // on it.
    const uint64_t reach = r->data != nullptr ? r->data(t, avail) : 0;
    const uint32_t step = StepOf(rule, t, avail, reach, r->minExtent);
    // Read only by its dialects, and a byte-1 length of 2 or less holds
    // nothing; fields and data must lie in the area.
    const bool read = (r->readBy & dialect) != 0 && (rule != Step::kByteOneOver2 || (avail >= 2 && t[1] > 2));
    // The largest of the three must fit, as a step can be shorter than the data. A 0xB0 with 8 in
    // byte 1 and 40 in byte 7 steps 8 bytes but needs 48.
    if (read && std::max<uint64_t>({r->minExtent, step, reach}) <= avail) {
      c.extOffset = off;
      if (r->apply != nullptr) r->apply(t, c);
      // Noted for tags without a handler too. A repeated tag leaves the offset of its last
      // readable occurrence.
      scan->offset[t[0] - 0x80] = off;
    }
    // Taken even when the tag was not read, so a tag that is cut off does not hide those after it.
    // A step beyond the area ends the walk.
    off += step;
  }
  // Done after the walk, because codec and scan tags may come in either order and a later 0x80 or
  // 0x82 would undo it.
  if (info->encodetype == ENCODE_TYPE_MPEG4 || info->encodetype == ENCODE_TYPE_H264_2) info->deinterlace = 2;
}

}  // namespace Quenor::Zolmar::QNAV
