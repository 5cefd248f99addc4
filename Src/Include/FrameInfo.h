// The per-frame records every parser fills, and the numberings that travel in
// them. The layouts are fixed: the analyzers copy the records whole and the
// public records are taken from them field by field, so every size and offset
// is checked at compile time.
//
// The packed records put most fields at unaligned addresses: read and write
// them by value only. Binding a reference or pointer to a field (std::min,
// std::swap, EXPECT_EQ(info.width, ...)) is undefined and trips the
// sanitizers; copy the field first, or write +info.width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quenor::Memory {
class CPacket;
}

namespace Quenor::Zolmar {

// Frame type (FrameInfo::frametype).
constexpr uint32_t FRAME_TYPE_NONE = 0;
constexpr uint32_t FRAME_TYPE_VIDEO = 1;
constexpr uint32_t FRAME_TYPE_AUDIO = 2;
constexpr uint32_t FRAME_TYPE_DATA = 3;

// Frame sub-type (FrameInfo::framesubtype) of video frames. The maker's
// format adds three further key-frame kinds (8, 18, 20) that start a group the
// way an I frame does, and a P-frame kind (19) with its own extension record.
// Private data uses the values of the format that carries it; audio is 0.
constexpr uint32_t FRAME_SUBTYPE_I = 0;
constexpr uint32_t FRAME_SUBTYPE_P = 1;
constexpr uint32_t FRAME_SUBTYPE_B = 2;
constexpr uint32_t FRAME_SUBTYPE_KEY_8 = 8;
constexpr uint32_t FRAME_SUBTYPE_KEY_18 = 18;
constexpr uint32_t FRAME_SUBTYPE_EXT_P_19 = 19;
constexpr uint32_t FRAME_SUBTYPE_KEY_20 = 20;
constexpr uint32_t FRAME_SUBTYPE_AUDIO = 0;

// The sub-types fall into overlapping sets, each with its own use; a parser
// asks the one it means.
//
// Key frames: the video sub-types that start a new key-frame group (the
// analyzers' extension groups, a container's sync samples and Motion JPEG
// pictures, which are all 8).
constexpr bool IsKeyFrameSubType(uint32_t subtype) {
  return subtype == FRAME_SUBTYPE_I || subtype == FRAME_SUBTYPE_KEY_8 || subtype == FRAME_SUBTYPE_KEY_18 ||
         subtype == FRAME_SUBTYPE_KEY_20;
}
// I frames of the maker's format: the key frames whose picture values the
// dependent frames take and whose extension record the exported file record
// carries. The key-like kind 8 is not one of them.
constexpr bool IsIFrameSubType(uint32_t subtype) {
  return subtype == FRAME_SUBTYPE_I || subtype == FRAME_SUBTYPE_KEY_18 || subtype == FRAME_SUBTYPE_KEY_20;
}
// The maker's frames that depend on the last I frame for their picture values.
constexpr bool IsDependentFrameSubType(uint32_t subtype) {
  return subtype == FRAME_SUBTYPE_P || subtype == FRAME_SUBTYPE_EXT_P_19 || subtype == FRAME_SUBTYPE_B;
}
// Frames that carry an extension record of their own, which the analyzers and
// the index keep under the frame itself: the key frames and the P kind 19.
constexpr bool HasOwnExtensionSubType(uint32_t subtype) {
  return IsKeyFrameSubType(subtype) || subtype == FRAME_SUBTYPE_EXT_P_19;
}

// Parse status (FrameInfo::valid).
constexpr uint32_t PARSE_STATUS_OK = 0;
constexpr uint32_t PARSE_STATUS_SEARCH_END = 2;       // the frame end must still be searched
constexpr uint32_t PARSE_STATUS_HEADER_CHECKSUM = 3;  // header checksum wrong
constexpr uint32_t PARSE_STATUS_DATA_CHECK = 4;       // data check wrong
constexpr uint32_t PARSE_STATUS_UNKNOWN_SYNC = 5;
constexpr uint32_t PARSE_STATUS_FRAMES_LOST = 7;  // a notice without payload
constexpr uint32_t PARSE_STATUS_ATTACH_CHECK = 8;  // attachment check failed
constexpr uint32_t PARSE_STATUS_MPEG2_REFUSED = 9;  // raw MPEG-2 picture the ES parser refused
// Trailer does not match the header; also a raw H.264 or SVAC picture, or a
// field pair, cut short by the next picture.
constexpr uint32_t PARSE_STATUS_TRAILER_MISMATCH = 11;
constexpr uint32_t PARSE_STATUS_CUT_SHORT = 11;
constexpr uint32_t PARSE_STATUS_DECRYPT_FAILED = 13;
// Also: the frame's bytes could not be copied (no memory); it points at none.
constexpr uint32_t PARSE_STATUS_NO_MEMORY = 13;
constexpr uint32_t PARSE_STATUS_BEYOND_EOF = 17;

// True for the statuses the frame index keeps.
constexpr bool IsIndexableStatus(uint32_t status) {
  return status == PARSE_STATUS_OK || status == PARSE_STATUS_DATA_CHECK || status == PARSE_STATUS_ATTACH_CHECK ||
         status == PARSE_STATUS_DECRYPT_FAILED;
}

// Stream type: the library's numbering of input formats.
constexpr uint32_t STREAM_TYPE_UNKNOWN = 0;
constexpr uint32_t STREAM_TYPE_MPEG4_OLD = 1;  // raw MPEG-4 Part 2, older number
constexpr uint32_t STREAM_TYPE_QNPT = 3;
constexpr uint32_t STREAM_TYPE_NEW = 4;
constexpr uint32_t STREAM_TYPE_HB = 5;
constexpr uint32_t STREAM_TYPE_AUDIO = 6;
constexpr uint32_t STREAM_TYPE_PS = 7;
constexpr uint32_t STREAM_TYPE_QNAV = 8;
constexpr uint32_t STREAM_TYPE_ASF = 9;
constexpr uint32_t STREAM_TYPE_RAW = 11;  // pictures assembled by the program-stream combiners
constexpr uint32_t STREAM_TYPE_TS = 12;
constexpr uint32_t STREAM_TYPE_SVC = 13;
constexpr uint32_t STREAM_TYPE_AVI = 14;
constexpr uint32_t STREAM_TYPE_MP4 = 15;
constexpr uint32_t STREAM_TYPE_CGI = 16;
constexpr uint32_t STREAM_TYPE_WAV = 17;
constexpr uint32_t STREAM_TYPE_FLV = 18;
constexpr uint32_t STREAM_TYPE_MKV = 19;
constexpr uint32_t STREAM_TYPE_RTP = 20;
constexpr uint32_t STREAM_TYPE_MPEG4 = 21;
constexpr uint32_t STREAM_TYPE_H264 = 22;
constexpr uint32_t STREAM_TYPE_H265 = 23;
constexpr uint32_t STREAM_TYPE_MPEG2 = 25;
constexpr uint32_t STREAM_TYPE_SVAC = 26;
constexpr uint32_t STREAM_TYPE_VOB = 28;
constexpr uint32_t STREAM_TYPE_H263 = 29;
constexpr uint32_t STREAM_TYPE_RM = 30;
constexpr uint32_t STREAM_TYPE_QNPS = 31;
constexpr uint32_t STREAM_TYPE_RAWAUDIO = 32;
constexpr uint32_t STREAM_TYPE_HENGYI = 129;
constexpr uint32_t STREAM_TYPE_HUANGHE = 130;
constexpr uint32_t STREAM_TYPE_LANGCHI = 131;
constexpr uint32_t STREAM_TYPE_TDWY = 132;
constexpr uint32_t STREAM_TYPE_DALI = 133;
constexpr uint32_t STREAM_TYPE_LVFF = 134;
constexpr uint32_t STREAM_TYPE_H3C = 135;
constexpr uint32_t STREAM_TYPE_FENGDA = 136;
constexpr uint32_t STREAM_TYPE_MDVRX = 137;
constexpr uint32_t STREAM_TYPE_PU8000 = 138;
constexpr uint32_t STREAM_TYPE_DVR = 139;
constexpr uint32_t STREAM_TYPE_IFV = 140;
constexpr uint32_t STREAM_TYPE_264DV = 141;
constexpr uint32_t STREAM_TYPE_ZWSJ = 142;
constexpr uint32_t STREAM_TYPE_SANLI = 143;
constexpr uint32_t STREAM_TYPE_HIKPRIV = 144;
constexpr uint32_t STREAM_TYPE_HIKPS = 145;
constexpr uint32_t STREAM_TYPE_STAR = 146;
constexpr uint32_t STREAM_TYPE_LIYUAN = 147;
constexpr uint32_t STREAM_TYPE_KAER = 148;
constexpr uint32_t STREAM_TYPE_SSAV = 149;
constexpr uint32_t STREAM_TYPE_YTAV = 150;
constexpr uint32_t STREAM_TYPE_STAR2 = 152;
constexpr uint32_t STREAM_TYPE_DONGYANG = 153;
constexpr uint32_t STREAM_TYPE_CREARO = 154;
constexpr uint32_t STREAM_TYPE_MP3 = 155;
constexpr uint32_t STREAM_TYPE_AAC = 156;
constexpr uint32_t STREAM_TYPE_XGZT = 157;
constexpr uint32_t STREAM_TYPE_HB30 = 158;
constexpr uint32_t STREAM_TYPE_LANXING = 159;
constexpr uint32_t STREAM_TYPE_MP4CHUNK = 160;
constexpr uint32_t STREAM_TYPE_QNOLD = 194;  // the maker's older formats, variant found inside

// Encode type: one number space for video and audio; frametype tells which.
// Video.
constexpr uint32_t ENCODE_TYPE_UNKNOWN = 0;
constexpr uint32_t ENCODE_TYPE_MPEG4 = 1;
constexpr uint32_t ENCODE_TYPE_H264_2 = 2;  // H.264 as the maker's format and AVI label some streams
constexpr uint32_t ENCODE_TYPE_MJPEG = 3;
constexpr uint32_t ENCODE_TYPE_H264 = 4;
constexpr uint32_t ENCODE_TYPE_MJPEG2000 = 6;
constexpr uint32_t ENCODE_TYPE_H264_8 = 8;  // a third H.264 label
constexpr uint32_t ENCODE_TYPE_MPEG2 = 9;
constexpr uint32_t ENCODE_TYPE_MAKER_10 = 10;
constexpr uint32_t ENCODE_TYPE_SVAC = 11;
constexpr uint32_t ENCODE_TYPE_H265 = 12;
constexpr uint32_t ENCODE_TYPE_SVAC_13 = 13;  // second SVAC label
constexpr uint32_t ENCODE_TYPE_H263 = 35;
constexpr uint32_t ENCODE_TYPE_MSMPEG4V1 = 37;
constexpr uint32_t ENCODE_TYPE_MSMPEG4V2 = 38;
constexpr uint32_t ENCODE_TYPE_MSMPEG4V3 = 39;
constexpr uint32_t ENCODE_TYPE_WMV1 = 40;
constexpr uint32_t ENCODE_TYPE_WMV2 = 41;
constexpr uint32_t ENCODE_TYPE_SORENSON_H263 = 46;
constexpr uint32_t ENCODE_TYPE_RAW_VIDEO = 52;  // uncompressed YUV or RGB
constexpr uint32_t ENCODE_TYPE_H261 = 53;
constexpr uint32_t ENCODE_TYPE_H264_HIK = 129;
constexpr uint32_t ENCODE_TYPE_H264_HKH4 = 130;
constexpr uint32_t ENCODE_TYPE_H264_N264 = 131;
// Audio.
constexpr uint32_t ENCODE_TYPE_PCM8 = 7;
constexpr uint32_t ENCODE_TYPE_G729 = 8;
constexpr uint32_t ENCODE_TYPE_IMA_ADPCM = 9;
constexpr uint32_t ENCODE_TYPE_ADPCM = 13;
constexpr uint32_t ENCODE_TYPE_G711A = 14;
constexpr uint32_t ENCODE_TYPE_AMR = 15;
constexpr uint32_t ENCODE_TYPE_PCM16 = 16;
constexpr uint32_t ENCODE_TYPE_G711U = 22;
constexpr uint32_t ENCODE_TYPE_G7231 = 25;
constexpr uint32_t ENCODE_TYPE_AAC = 26;
constexpr uint32_t ENCODE_TYPE_G726_40 = 27;
constexpr uint32_t ENCODE_TYPE_G726_32 = 28;
constexpr uint32_t ENCODE_TYPE_G726_24 = 29;
constexpr uint32_t ENCODE_TYPE_G726_16 = 30;
constexpr uint32_t ENCODE_TYPE_MPEG_AUDIO = 31;
constexpr uint32_t ENCODE_TYPE_MP3 = 33;
constexpr uint32_t ENCODE_TYPE_G7221 = 34;
constexpr uint32_t ENCODE_TYPE_PCM8_48 = 48;  // a second 8-bit PCM label
constexpr uint32_t ENCODE_TYPE_AC3 = 49;

// Picture structure (FrameInfo::picturestructure).
constexpr uint32_t PICTURE_STRUCTURE_UNKNOWN = 0;
constexpr uint32_t PICTURE_STRUCTURE_TOP_FIELD = 1;
constexpr uint32_t PICTURE_STRUCTURE_BOTTOM_FIELD = 2;
constexpr uint32_t PICTURE_STRUCTURE_FRAME = 3;

// Key type: decryption material handed in by the host. 8 to 13 also occur in
// FrameInfo::encrypttype, where 1 to 7 name the AES variants of the maker's
// format.
constexpr uint32_t KEY_TYPE_AES = 1;         // raw AES key of 16, 24 or 32 bytes
constexpr uint32_t KEY_TYPE_KEY_RECORDS = 8;  // one or more KeyRecord
constexpr uint32_t KEY_TYPE_KEY_RING = 9;     // KeyBlock, AES-256 key-ring decryption
constexpr uint32_t KEY_TYPE_SM1_ECB = 10;
constexpr uint32_t KEY_TYPE_SM1_OFB = 11;
constexpr uint32_t KEY_TYPE_SM4_ECB = 12;
constexpr uint32_t KEY_TYPE_SM4_OFB = 13;

// Encryption type (FrameInfo::encrypttype): 0 clear; 1 to 7 the AES variants
// of the maker's format, of which the library decrypts 1; 8 to 13 as the key
// types of the same numbers.
constexpr uint32_t ENCRYPT_TYPE_NONE = 0;
constexpr uint32_t ENCRYPT_TYPE_AES_ECB = 1;           // the host's AES key, whole 16-byte blocks
constexpr uint32_t ENCRYPT_TYPE_KEY_RING = 8;          // AES-256 OFB, the key its key id names
constexpr uint32_t ENCRYPT_TYPE_WRAPPED_KEY_RING = 9;  // the same with a key that is first unwrapped
constexpr uint32_t ENCRYPT_TYPE_SM1_ECB = 10;
constexpr uint32_t ENCRYPT_TYPE_SM1_OFB = 11;
constexpr uint32_t ENCRYPT_TYPE_SM4_ECB = 12;
constexpr uint32_t ENCRYPT_TYPE_SM4_OFB = 13;

// The two types the key ring decrypts.
constexpr bool IsKeyRingEncryption(uint32_t type) {
  return type == ENCRYPT_TYPE_KEY_RING || type == ENCRYPT_TYPE_WRAPPED_KEY_RING;
}
// The types the library itself decrypts in a maker-format frame.
constexpr bool IsDecryptedByLibrary(uint32_t type) {
  return type == ENCRYPT_TYPE_AES_ECB || IsKeyRingEncryption(type);
}

#pragma pack(push, 1)

// Second-scheme key information; reaches the file-mode public record whole.
struct Scheme2Info {
  uint64_t info1;
  uint64_t info2;
  uint32_t info3;
};

// One frame as a parser describes it. A parser zeroes the whole record first,
// so every field no step sets is 0.
struct FrameInfo {
  uint32_t frametype;
  uint32_t framesubtype;
  uint32_t encodetype;
  uint32_t streamtype;
  uint8_t* framebody;  // the elementary payload
  uint32_t framebodylen;
  uint8_t* framedata;  // the whole frame, container header included
  uint32_t framedatalen;
  uint32_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
  uint32_t timestamp;  // milliseconds
  uint32_t frameseq;
  uint32_t valid;  // parse status
  uint8_t matotalchannels;
  uint8_t macurchannel;
  uint8_t* auxdata;
  uint32_t auxdatalen;
  uint32_t encrypttype;
  uint32_t encryptlen;
  uint16_t encryptoffset;
  uint8_t taga1flag;  // data-lost mark
  uint16_t programcount;
  uint16_t programnumber;
  uint32_t rate;
  uint32_t width;
  uint32_t height;
  uint32_t deinterlace;
  uint32_t picturestructure;
  uint8_t rotationangle;
  uint8_t videoattr;
  uint16_t ratevalue;
  uint16_t ratedenominator;
  uint32_t samplespersec;
  uint32_t bitspersample;
  uint32_t channels;
  uint32_t bitspersec;
  uint8_t attachhead1;
  uint8_t attachhead2;
  uint8_t attachhead3;
  uint16_t attachhead4;
  uint16_t attachhead5;
  uint32_t attachhead6;
  uint8_t attachhead7;
  uint8_t attachhead8;
  uint16_t tpcompanytype;
  uint16_t tpstreamheaderlen;
  uint8_t keyid[16];
  uint32_t keycheck;
  uint8_t keyiv[16];
  uint32_t keytagoffset;
  uint8_t scheme2keyid[16];
  uint32_t scheme2mode;
  Scheme2Info scheme2info;
  uint8_t scheme2iv[16];
  uint32_t scheme2tagoffset;
  uint32_t enctagoffset;
  uint8_t decrypted;
  uint8_t svcalllevels;
  uint8_t svclevelorder;
  uint32_t bitdepth;
  uint32_t tagb8value;
  uint8_t* svacext;  // first of the SVAC parser's 258-byte extension records
  uint32_t svacextcount;
  Quenor::Memory::CPacket* packetlist;  // array allocated with new[]; the receiver owns it
  uint32_t packetcount;
  uint32_t codedwidth;
  uint32_t codedheight;
  uint32_t chunksamples;
  uint32_t chunkposition;
};

// The maker's per-frame extension values; every other parser leaves it zero.
// Field names are the text keys the component interface reports them under.
// The pointers lead into storage of the parser that made the record.
struct FrameExtInfo {
  uint32_t extseq;  // equals FrameInfo::frameseq
  uint32_t fogpresent;
  uint32_t fogthmode;
  uint32_t fogthintension;
  uint32_t fogairlightmode;
  uint32_t fogairlightintension;
  uint8_t customchangetype;
  uint8_t custonchangelen;
  uint8_t custonchangevalue;
  uint16_t n_slice;
  uint16_t m_slice;
  uint16_t width;
  uint16_t height;
  uint16_t blockdata_offset_;  // offset of the block records in the whole frame
  uint16_t blockdatalen;       // 16 bytes per block
  uint8_t fisheyegain;
  uint8_t fisheyedenoiselevel;
  uint8_t fishinstallstyle;
  uint8_t fisheyecorrectmode;
  uint16_t fisheyecircle_x;
  uint16_t fisheyecircle_y;
  uint16_t fisheyeradius;
  uint8_t ratiowidth;
  uint8_t ratioheigth;
  uint8_t ratioencodewidth;
  uint8_t ratioencodeheight;
  uint32_t digtalsignaturesamplelen;  // 24 bits used
  uint16_t digtalsignatureencdeclen;
  uint8_t digtalsignaturedigestalgorithm;
  uint8_t digtalsignatureencryptalogrithm;
  uint8_t* digtalsignatureencdecptr;
  uint8_t tagb0kind;
  uint16_t tagb0len;
  uint8_t* tagb0data;
  uint8_t tagb1len;
  uint8_t* tagb1data;
  uint32_t seqdelta;
  uint32_t tagb3value;
  uint8_t tagb3byte1;
  uint8_t tagb3byte2;
  uint8_t tagb4count1;
  uint8_t tagb4count2;
  uint16_t tagb4offset;
  uint16_t tagb4len;  // count1 x count2 x 8
  uint32_t extsubtype;
};

// A key of the host's key ring: version (always 1), key id, key. Records are
// concatenated when several come at once.
struct KeyRecord {
  uint8_t version;
  uint8_t keyid[16];
  uint8_t key[32];
};

#pragma pack(pop)

// The host's 64-byte block of key material, native layout. The library copies
// the byte blocks it points to.
struct KeyBlock {
  const uint8_t* key;
  int32_t keylen;
  uint8_t reserved12[4];
  const uint8_t* block;  // key id (building a KeyRecord) or blob (key types 9 to 13)
  int32_t blocklen;
  uint32_t hasextra;  // non-zero when extra points to a 64-byte block
  const uint8_t* extra;
  uint8_t reserved40[24];
};

constexpr uint32_t KEY_RECORD_VERSION = 1;

static_assert(sizeof(Scheme2Info) == 20);
static_assert(sizeof(FrameInfo) == 323);
static_assert(offsetof(FrameInfo, framebody) == 16);
static_assert(offsetof(FrameInfo, framebodylen) == 24);
static_assert(offsetof(FrameInfo, framedata) == 28);
static_assert(offsetof(FrameInfo, framedatalen) == 36);
static_assert(offsetof(FrameInfo, year) == 40);
static_assert(offsetof(FrameInfo, timestamp) == 68);
static_assert(offsetof(FrameInfo, frameseq) == 72);
static_assert(offsetof(FrameInfo, valid) == 76);
static_assert(offsetof(FrameInfo, matotalchannels) == 80);
static_assert(offsetof(FrameInfo, auxdata) == 82);
static_assert(offsetof(FrameInfo, encrypttype) == 94);
static_assert(offsetof(FrameInfo, encryptoffset) == 102);
static_assert(offsetof(FrameInfo, taga1flag) == 104);
static_assert(offsetof(FrameInfo, programcount) == 105);
static_assert(offsetof(FrameInfo, rate) == 109);
static_assert(offsetof(FrameInfo, picturestructure) == 125);
static_assert(offsetof(FrameInfo, rotationangle) == 129);
static_assert(offsetof(FrameInfo, samplespersec) == 135);
static_assert(offsetof(FrameInfo, attachhead1) == 151);
static_assert(offsetof(FrameInfo, attachhead4) == 154);
static_assert(offsetof(FrameInfo, tpcompanytype) == 164);
static_assert(offsetof(FrameInfo, keyid) == 168);
static_assert(offsetof(FrameInfo, keycheck) == 184);
static_assert(offsetof(FrameInfo, keyiv) == 188);
static_assert(offsetof(FrameInfo, keytagoffset) == 204);
static_assert(offsetof(FrameInfo, scheme2keyid) == 208);
static_assert(offsetof(FrameInfo, scheme2mode) == 224);
static_assert(offsetof(FrameInfo, scheme2info) == 228);
static_assert(offsetof(FrameInfo, scheme2iv) == 248);
static_assert(offsetof(FrameInfo, scheme2tagoffset) == 264);
static_assert(offsetof(FrameInfo, enctagoffset) == 268);
static_assert(offsetof(FrameInfo, decrypted) == 272);
static_assert(offsetof(FrameInfo, bitdepth) == 275);
static_assert(offsetof(FrameInfo, tagb8value) == 279);
static_assert(offsetof(FrameInfo, svacext) == 283);
static_assert(offsetof(FrameInfo, svacextcount) == 291);
static_assert(offsetof(FrameInfo, packetlist) == 295);
static_assert(offsetof(FrameInfo, packetcount) == 303);
static_assert(offsetof(FrameInfo, codedwidth) == 307);
static_assert(offsetof(FrameInfo, chunksamples) == 315);
static_assert(offsetof(FrameInfo, chunkposition) == 319);

static_assert(sizeof(FrameExtInfo) == 109);
static_assert(offsetof(FrameExtInfo, customchangetype) == 24);
static_assert(offsetof(FrameExtInfo, n_slice) == 27);
static_assert(offsetof(FrameExtInfo, blockdatalen) == 37);
static_assert(offsetof(FrameExtInfo, fisheyegain) == 39);
static_assert(offsetof(FrameExtInfo, fisheyecircle_x) == 43);
static_assert(offsetof(FrameExtInfo, ratiowidth) == 49);
static_assert(offsetof(FrameExtInfo, digtalsignaturesamplelen) == 53);
static_assert(offsetof(FrameExtInfo, digtalsignatureencdecptr) == 61);
static_assert(offsetof(FrameExtInfo, tagb0kind) == 69);
static_assert(offsetof(FrameExtInfo, tagb0data) == 72);
static_assert(offsetof(FrameExtInfo, tagb1data) == 81);
static_assert(offsetof(FrameExtInfo, seqdelta) == 89);
static_assert(offsetof(FrameExtInfo, tagb3value) == 93);
static_assert(offsetof(FrameExtInfo, tagb4count1) == 99);
static_assert(offsetof(FrameExtInfo, tagb4offset) == 101);
static_assert(offsetof(FrameExtInfo, tagb4len) == 103);
static_assert(offsetof(FrameExtInfo, extsubtype) == 105);

static_assert(sizeof(KeyRecord) == 49);
static_assert(offsetof(KeyRecord, keyid) == 1);
static_assert(offsetof(KeyRecord, key) == 17);

static_assert(sizeof(KeyBlock) == 64);
static_assert(offsetof(KeyBlock, key) == 0);
static_assert(offsetof(KeyBlock, keylen) == 8);
static_assert(offsetof(KeyBlock, block) == 16);
static_assert(offsetof(KeyBlock, blocklen) == 24);
static_assert(offsetof(KeyBlock, hasextra) == 28);
static_assert(offsetof(KeyBlock, extra) == 32);

// The extension's pointers into a frame's data (the signature, the 0xB0 and
// 0xB1 tags) with their lengths: they lead into storage that lives only as
// long as that frame, so a record kept beyond it drops them.
inline void ClearExtDataPointers(FrameExtInfo* ext) {
  ext->digtalsignatureencdecptr = nullptr;
  ext->digtalsignatureencdeclen = 0;
  ext->tagb0data = nullptr;
  ext->tagb0len = 0;
  ext->tagb1data = nullptr;
  ext->tagb1len = 0;
}

// A frame record kept in an index still holds the pointers its parser set,
// into buffers the parse has reused since: a copy handed out drops them with
// the counts that go with them. keepDataLengths keeps framedatalen and
// framebodylen, for a parser that reads the frame's bytes again by them.
inline void ClearBorrowedPointers(FrameInfo* frame, bool keepDataLengths) {
  frame->framebody = nullptr;
  frame->framedata = nullptr;
  if (!keepDataLengths) {
    frame->framebodylen = 0;
    frame->framedatalen = 0;
  }
  frame->auxdata = nullptr;
  frame->auxdatalen = 0;
  frame->svacext = nullptr;
  frame->svacextcount = 0;
  frame->packetlist = nullptr;
  frame->packetcount = 0;
}

}  // namespace Quenor::Zolmar
