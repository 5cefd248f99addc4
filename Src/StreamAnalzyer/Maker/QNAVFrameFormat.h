// The maker's "QNAV" frame: a 24-byte header, an extension area of tags, the
// payload and an 8-byte "qnav" trailer that repeats the frame length. This
// file knows the layout, the code tables and the tags; CQNAVStream decides
// what to do with a frame. All fields are little-endian; positions inside a
// tag count from the tag byte.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

struct FrameInfo;
struct FrameExtInfo;
class CLinkedBuffer;

namespace QNAV {

// Magics as the scanner's big-endian code register shows them.
constexpr uint32_t kHeaderCode = 0x514E4156;   // "QNAV"
constexpr uint32_t kTrailerCode = 0x716E6176;  // "qnav"

// Some devices write the same layout under the magics "YTAV"/"ytav", with a
// smaller tag set and a few tables cut short.
enum class Dialect { QNAV, YTAV };
constexpr uint32_t kYtavHeaderCode = 0x59544156;   // "YTAV"
constexpr uint32_t kYtavTrailerCode = 0x79746176;  // "ytav"
constexpr uint32_t HeaderCode(Dialect d) { return d == Dialect::QNAV ? kHeaderCode : kYtavHeaderCode; }
constexpr uint32_t TrailerCode(Dialect d) { return d == Dialect::QNAV ? kTrailerCode : kYtavTrailerCode; }

constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kTrailerSize = 8;
// Frame lengths at or above this are not frames.
constexpr uint32_t kMaxFrameLength = 0x1400000;

enum TypeCode : uint8_t {
  kTypeVideoI = 0xFD,
  kTypeVideoP = 0xFC,
  kTypeVideoB = 0xFE,
  kTypeVideoKeyLike = 0xFB,
  kTypeAudio = 0xF0,
  kTypeData = 0xF1,
  kTypeData2 = 0xF2,
  kTypeDataRaw = 0x55,
};

// Header byte 5 of an attachment frame, whatever the type code.
constexpr uint8_t kAttachmentSubCode = 6;
constexpr uint32_t kAttachmentHeaderSize = 12;

// Frame sub-types that the parser treats specially.
enum SubType : uint32_t {
  kSubI = 0,
  kSubP = 1,
  kSubB = 2,
  kSubKeyLike = 8,
  kSubI18 = 18,
  kSubP19 = 19,
  kSubI20 = 20,
  kSubHeader21 = 21,
  kSubHeader22 = 22,
  kSubKeyData = 25,
};

struct Header {
  uint8_t type;
  uint8_t subtype;
  uint32_t seq;
  uint32_t length;
  uint32_t datetime;
  uint16_t timestamp;
  uint8_t extlen;
  uint8_t checksum;
};

// p holds kHeaderSize bytes.
Header ReadHeader(const uint8_t* p);
bool HeaderChecksumMatches(const uint8_t* p);
// The length bounds of the format, and room for header, extension area and
// trailer: a shorter frame would have a negative body.
bool IsFrameLengthSound(const Header& h);
// The trailer (kTrailerSize bytes at p) is the dialect's trailer magic
// followed by length.
bool TrailerMagicMatches(const uint8_t* p, Dialect d = Dialect::QNAV);
bool TrailerMatches(const uint8_t* p, uint32_t length, Dialect d = Dialect::QNAV);


// Frame type and sub-type from header bytes 4 and 5.
void MapFrameType(uint8_t typeCode, uint8_t subCode, uint32_t* frametype, uint32_t* framesubtype,
                  Dialect d = Dialect::QNAV);
uint32_t VideoCodecToEncodeType(uint8_t code, Dialect d = Dialect::QNAV);
uint32_t ScanCodeToDeinterlace(uint8_t code);
uint32_t AudioCodecToEncodeType(uint8_t code);
uint32_t AudioBitsPerSample(uint8_t codec);
uint32_t AudioSampleRate(uint8_t rateCode);
// Bit rate of tag 0x83 by codec code (0 when the codec states none), and of
// tag 0x8C by its bit-rate code.
uint32_t AudioCodecBitRate(uint8_t codec);
uint32_t AudioBitRateCode(uint8_t code);
// Sub-type of an attachment by its 4-byte kind; others keep current.
uint32_t AttachmentSubtype(const uint8_t* kind, uint32_t current);

// The data check of tag 0x88 over the payload.
bool DataCheckPasses(const uint8_t* payload, uint32_t len, uint32_t expected, uint8_t method);

// What the tag walk noted about one frame, beside the records it filled.
struct TagScan {
  // Where each tag (0x80 to 0xBF) last occurred in the extension area, as an
  // offset into it; kAbsent when it did not.
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;
  uint32_t offset[0x40];
  uint8_t check88[8];  // the last 0x88 tag: expected value and method
  // Extension offsets of the last 0xB5, the last 0xB6 and the last of
  // 0x89/0x95 (0 when absent), as the frame record keeps them.
  uint32_t lastB5;
  uint32_t lastB6;
  uint32_t lastAesTag;
  uint8_t lastAesTagCode;  // 0x89 or 0x95, 0 when neither occurred
  // The full 24-bit encrypted offsets of tags 0xB5 and 0xB6, which the
  // record's 16-bit field cannot hold, and the span of tag 0x95.
  uint32_t spanOffsetB5;
  uint32_t spanOffset95;
  uint32_t spanLength95;
  uint32_t ownRate;  // rate tag 0x81 gave a dependent video frame, 0 when none

  void Clear();
  bool Has(uint8_t tag) const { return tag >= 0x80 && tag < 0xC0 && offset[tag - 0x80] != kAbsent; }
};

// Walks the tags of an extension area of extlen bytes into the records.
// frametype, framesubtype and frameseq of info are already set. The data of
// tags 0x9C, 0xB0 and 0xB1 is copied into store. A tag whose fields or data
// reach past the area is stepped over unread. wrappedKeys selects encryption
// type 9 for tag 0xB5 scheme 1.
void ParseExtTags(const uint8_t* ext, uint32_t extlen, FrameInfo* info, FrameExtInfo* ext_info,
                  TagScan* scan, CLinkedBuffer* store, bool wrappedKeys, Dialect d = Dialect::QNAV);

}  // namespace QNAV
}  // namespace Quenor::Zolmar
