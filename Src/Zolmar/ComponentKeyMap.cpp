/*
 * Flattens a frame, its extension, an index entry and a file summary into one map of text keys, or
 * a frame alone into a fixed record. FrameToKeyMap writes the basic frame keys first and the
 * extension keys second, and that order matters because a sliced picture replaces the width and
 * height. Optional groups appear only when their marker field is set, so a missing key tells the
 * reader that the feature is absent. Nothing here clears the map: a caller that reuses one keeps
 * old keys that the new frame does not write.
 */
#include "Zolmar/ComponentKeyMap.h"

#include <iterator>
#include <string>

#include "ErrorCode.h"
#include "Zolmar/ComponentCodes.h"

namespace Quenor::Zolmar {

namespace {

// A record holds four 16-bit edges at offsets 0, 2, 4 and 6 and a 32-bit offset at 8; its last
// four bytes are not read.
constexpr uint32_t kBlockRecordSize = 16;

// Assigns over an existing key, where a plain insert would keep the old value.
void Put(ZolmarKeyMap& map, const char* key, int64_t value) { map.insert_or_assign(key, value); }

// Carries the pointer itself as a number, not the bytes behind it, so the value is of use only
// while those bytes live.
int64_t Address(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The body's distance into the whole frame. The container streams whose
// frames are cut from the elementary stream report none.
int64_t HeaderLength(const FrameInfo& frame) {
  const uint32_t type = frame.streamtype;
  if (type == STREAM_TYPE_PS || type == STREAM_TYPE_TS || type == STREAM_TYPE_QNPS || type == STREAM_TYPE_HIKPS) {
    return 0;
  }
  // The addresses are compared as integers, since ordering pointers into different buffers has no
  // defined result. With data at 1000 and body at 1040 the length is 40.
  const uintptr_t data = reinterpret_cast<uintptr_t>(frame.framedata);
  const uintptr_t body = reinterpret_cast<uintptr_t>(frame.framebody);
  // A body outside the frame (or a frame without bytes) has no header to
  // measure.
  if (data == 0 || body < data) return 0;
  return static_cast<int64_t>(body - data);
}

// 0 and 1 stay as they are; any larger value becomes 2.
uint32_t Deinterlace(uint32_t value) { return value <= 1 ? value : 2; }

// Only code 1 is kept; every other code reads as 0.
uint32_t SignatureAlgorithm(uint32_t code) { return code == 1 ? 1 : 0; }

void PutFrameKeys(const FrameInfo& frame, ZolmarKeyMap& map) {
  const uint32_t frameType = frame.frametype;
  Put(map, "frametype", ComponentFrameType(frameType));
  Put(map, "framesubtype", ComponentFrameSubType(frame.framesubtype));
  // Takes the library's own frame type, not the converted one stored above: with 86 in place of 1
  // the encode type would come out as 0.
  Put(map, "encodetype", ComponentEncodeType(frameType, frame.encodetype));
  Put(map, "streamtype", ComponentStreamType(frame.streamtype));
  Put(map, "frameseq", frame.frameseq);
  Put(map, "valid", ComponentFrameStatus(frame.valid));
  Put(map, "framedatalen", frame.framedatalen);
  Put(map, "framebodylen", frame.framebodylen);
  Put(map, "headerlen", HeaderLength(frame));
  // Picture keys and sound keys exclude each other, and a frame of another type gets neither set.
  if (frameType == FRAME_TYPE_VIDEO) {
    Put(map, "rate", frame.rate);
    Put(map, "width", frame.width);
    Put(map, "height", frame.height);
    Put(map, "deinterlace", Deinterlace(frame.deinterlace));
  } else if (frameType == FRAME_TYPE_AUDIO) {
    Put(map, "samplespersec", frame.samplespersec);
    Put(map, "bitspersample", frame.bitspersample);
    Put(map, "channels", frame.channels);
    Put(map, "bitspersec", frame.bitspersec);
  }
  const uint32_t date[] = {frame.year, frame.month, frame.day, frame.hour, frame.minute, frame.second, frame.millisecond};
  static constexpr const char* kDateKeys[] = {"year", "month", "day", "hour", "minute", "second", "millisecond"};
  // The date goes out whole or not at all. One nonzero part is enough, so midnight on a known day
  // still writes hour, minute and second as 0.
  bool dated = false;
  for (uint32_t part : date) dated = dated || part != 0;
  if (dated) {
    for (size_t i = 0; i < std::size(date); ++i) Put(map, kDateKeys[i], date[i]);
  }
  Put(map, "timestamp", frame.timestamp);
}

// Low byte first, built from single bytes so that neither alignment nor the host's byte order
// matters. The bytes FE FF give -2.
int16_t ReadI16(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8)); }

int32_t ReadI32(const uint8_t* at) {
  // Each byte is widened to unsigned before the shift; a top byte of 80 or more would otherwise be
  // shifted into the sign bit of an int.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// The block records of a sliced picture, numbered from 1. They are read only
// when the slice counts agree with the block data's length and the records
// lie inside the frame's bytes.
void PutBlockKeys(const FrameInfo& frame, const FrameExtInfo& ext, ZolmarKeyMap& map) {
  // The product is formed in 64 bits, so large slice counts do not wrap round to a small number
  // that passes the checks below.
  const uint64_t count = static_cast<uint64_t>(ext.n_slice) * ext.m_slice;
  const uint64_t offset = ext.blockdata_offset_;
  // The division drops a remainder: 2 by 3 slices match a block length of 96, and also one of 100.
  if (count != ext.blockdatalen / kBlockRecordSize || frame.framedata == nullptr) return;
  // Guards the reads in the loop: six records at offset 40 need a frame of at least 136 bytes.
  if (offset + count * kBlockRecordSize > frame.framedatalen) return;
  const uint8_t* record = frame.framedata + offset;
  // Numbering starts at 1, so the first record gives blockpos_left_1 and its fellows.
  for (uint32_t n = 1; n <= count; ++n, record += kBlockRecordSize) {
    map.insert_or_assign(MakeNumberedKey("blockpos_left_", n), ReadI16(record));
    map.insert_or_assign(MakeNumberedKey("blockpos_top_", n), ReadI16(record + 2));
    map.insert_or_assign(MakeNumberedKey("blockpos_right_", n), ReadI16(record + 4));
    map.insert_or_assign(MakeNumberedKey("blockpos_bottom_", n), ReadI16(record + 6));
    map.insert_or_assign(MakeNumberedKey("blockdata_offset_", n), ReadI32(record + 8));
  }
}

// Each group hangs on one or two marker fields and is written whole, zeros included, once they are
// set. Groups kept in the extension also need ext, which may be null; the others depend on the
// frame alone.
void PutExtensionKeys(const FrameInfo& frame, const FrameExtInfo* ext, ZolmarKeyMap& map) {
  if (ext != nullptr && ext->fogpresent != 0) {
    Put(map, "fogthmode", ext->fogthmode);
    Put(map, "fogthintension", ext->fogthintension);
    Put(map, "fogairlightmode", ext->fogairlightmode);
    Put(map, "fogairlightintension", ext->fogairlightintension);
  }
  if (frame.svcalllevels != 0) {
    Put(map, "svcalllevels", frame.svcalllevels);
    Put(map, "svclevelorder", frame.svclevelorder);
  }
  if (frame.tpcompanytype != 0) {
    Put(map, "tpcompanytype", frame.tpcompanytype);
    Put(map, "tpstreamheaderlen", frame.tpstreamheaderlen);
  }
  if (frame.matotalchannels != 0) {
    Put(map, "matotalchannels", frame.matotalchannels);
    Put(map, "macurchannel", frame.macurchannel);
  }
  // Tested against the named constant rather than 0, unlike the other markers.
  if (frame.encrypttype != ENCRYPT_TYPE_NONE) {
    Put(map, "encrypttype", frame.encrypttype);
    Put(map, "encryptlen", frame.encryptlen);
    Put(map, "encryptoffset", frame.encryptoffset);
  }
  // Keys in these groups repeat the field names letter for letter; a changed spelling would hide
  // the value from a reader asking for the old key.
  if (ext != nullptr && ext->customchangetype != 0) {
    Put(map, "customchangetype", ext->customchangetype);
    Put(map, "custonchangelen", ext->custonchangelen);
    Put(map, "custonchangevalue", ext->custonchangevalue);
  }
  // Written only with a nonzero denominator, so a reader who finds the pair can divide by it.
  if (frame.ratedenominator != 0) {
    Put(map, "ratevalue", frame.ratevalue);
    Put(map, "ratedenominator", frame.ratedenominator);
  }
  if (ext != nullptr && ext->n_slice != 0 && ext->m_slice != 0) {
    Put(map, "n_slice", ext->n_slice);
    Put(map, "m_slice", ext->m_slice);
    // Replaces the width and height that PutFrameKeys stored for a video frame, so this must run
    // after it.
    Put(map, "width", ext->width);
    Put(map, "height", ext->height);
    PutBlockKeys(frame, *ext, map);
  }
  // The marker is the install style, which is not the first key of the group.
  if (ext != nullptr && ext->fishinstallstyle != 0) {
    Put(map, "fisheyegain", ext->fisheyegain);
    Put(map, "fisheyedenoiselevel", ext->fisheyedenoiselevel);
    Put(map, "fishinstallstyle", ext->fishinstallstyle);
    Put(map, "fisheyecircle_x", ext->fisheyecircle_x);
    Put(map, "fisheyecircle_y", ext->fisheyecircle_y);
    Put(map, "fisheyeradius", ext->fisheyeradius);
    Put(map, "fisheyecorrectmode", ext->fisheyecorrectmode);
  }
  if (ext != nullptr && ext->digtalsignaturesamplelen != 0) {
    Put(map, "digtalsignaturesamplelen", ext->digtalsignaturesamplelen);
    Put(map, "digtalsignatureencdeclen", ext->digtalsignatureencdeclen);
    Put(map, "digtalsignaturedigestalgorithm", SignatureAlgorithm(ext->digtalsignaturedigestalgorithm));
    Put(map, "digtalsignatureencryptalogrithm", SignatureAlgorithm(ext->digtalsignatureencryptalogrithm));
    // Hands out an address, so the reader must use it while the memory behind it is still there.
    Put(map, "digtalsignatureencdecptr", Address(ext->digtalsignatureencdecptr));
  }
  // Both halves of the ratio must be nonzero; one alone writes none of the four keys.
  if (ext != nullptr && ext->ratiowidth != 0 && ext->ratioheigth != 0) {
    Put(map, "ratiowidth", ext->ratiowidth);
    Put(map, "ratioheigth", ext->ratioheigth);
    Put(map, "ratioencodewidth", ext->ratioencodewidth);
    Put(map, "ratioencodeheight", ext->ratioencodeheight);
  }
  // No key means no rotation; an angle of 0 is never written.
  if (frame.rotationangle != 0) Put(map, "rotationangle", frame.rotationangle);
  if (frame.programcount != 0) {
    Put(map, "programcount", frame.programcount);
    Put(map, "programnumber", frame.programnumber);
  }
}

}  // namespace

// A null prefix counts as empty, leaving only the digits. The prefix blockpos_top_ with 12 gives
// blockpos_top_12.
flex_string MakeNumberedKey(const char* prefix, uint32_t n) {
  flex_string key = prefix != nullptr ? prefix : "";
  key += std::to_string(n);
  return key;
}

// Writes all eight keys even when they are 0, so an empty file still reports its counts.
void FileInfoToKeyMap(const FileInfo* file, ZolmarKeyMap& map) {
  if (file == nullptr) return;
  Put(map, "filelength", file->filelength);
  Put(map, "fileduration", file->fileduration);
  Put(map, "createtime", file->createtime);
  Put(map, "framecount", file->framecount);
  Put(map, "videocount", file->videocount);
  Put(map, "audiocount", file->audiocount);
  Put(map, "keyframecount", file->keyframecount);
  Put(map, "maxframesize", file->maxframesize);
}

// Works through the records in turn, skipping null ones. The extension is looked at only together
// with a frame, so passing ext alone adds nothing.
CZolmarDataImpl FrameToKeyMap(const FrameInfo* frame, const FrameExtInfo* ext, const IndexInfo* index,
                              const FileInfo* file, ZolmarKeyMap& map) {
  CZolmarDataImpl data;
  if (frame != nullptr) {
    PutFrameKeys(*frame, map);
    PutExtensionKeys(*frame, ext, map);
    // The first buffer is the whole frame and the second its body; headerlen in the map is the
    // distance between them where it is measured.
    data.setBuffer(frame->framedata, frame->framedatalen);
    data.setStreamBuffer(frame->framebody, frame->framebodylen);
  }
  if (index != nullptr) {
    Put(map, "fileoffset", index->fileoffset);
    Put(map, "fileindex", index->fileindex);
  }
  FileInfoToKeyMap(file, map);
  return data;
}

// Converts the type codes and the status as the map does but copies the remaining fields as they
// stand, picture and sound fields alike, whatever the frame type. If either pointer is null
// nothing is written.
int FillComponentFrameInfo(const FrameInfo* frame, ComponentFrameInfo* info) {
  if (frame == nullptr || info == nullptr) return ZM_ERR_NULL_PARAMETER;
  info->framebodylen = frame->framebodylen;
  info->frametype = ComponentFrameType(frame->frametype);
  info->framesubtype = ComponentFrameSubType(frame->framesubtype);
  info->encodetype = ComponentEncodeType(frame->frametype, frame->encodetype);
  info->timestamp = frame->timestamp;
  info->year = frame->year;
  info->month = frame->month;
  info->day = frame->day;
  info->hour = frame->hour;
  info->minute = frame->minute;
  info->second = frame->second;
  info->millisecond = frame->millisecond;
  info->width = frame->width;
  info->height = frame->height;
  info->rate = frame->rate;
  info->deinterlace = frame->deinterlace;
  info->samplespersec = frame->samplespersec;
  info->bitspersample = frame->bitspersample;
  info->channels = frame->channels;
  info->bitspersec = frame->bitspersec;
  info->frameseq = frame->frameseq;
  info->valid = ComponentFrameStatus(frame->valid);
  // Reached only after every other field has been set, so it marks a complete record.
  info->filled = 1;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
