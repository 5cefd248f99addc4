#include "StreamAnalzyer/Maker/QNAVStream.h"

#include <cstring>

#include "BoundedReader.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "Tools/Checksum.h"
#include "Tools/TimeInfo.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

using namespace QNAV;

namespace {

constexpr const char* kSrcPath = "Src\\StreamAnalzyer\\Maker";
// A header needs this many bytes behind it before it is looked at, so that
// a frame and the next magic are seen together.
constexpr uint32_t kMinLookahead = 48;
constexpr uint32_t kMaxPictureSide = 15000;

bool IsPlausibleSize(uint32_t width, uint32_t height) {
  return width > 0 && width < kMaxPictureSide && height > 0 && height < kMaxPictureSide;
}

// Encrypted spans lie inside the body; taken from input, so checked wide.
bool SpanInside(uint64_t offset, uint64_t length, uint64_t body) { return offset + length <= body; }


// Signature, 0xB0 and 0xB1 data live in the parser's tag store only until the
// next ParseData: a record kept for later frames must not lead there.
void ClearTagDataPointers(FrameExtInfo* ext) {
  ClearExtDataPointers(ext);
  // What the signature and the 0xB0 tag said, which goes with their data.
  ext->digtalsignaturesamplelen = 0;
  ext->digtalsignaturedigestalgorithm = 0;
  ext->digtalsignatureencryptalogrithm = 0;
  ext->tagb0kind = 0;
}

}  // namespace

CQNAVStream::CQNAVStream() : CQNAVStream(Dialect::QNAV) {}

CQNAVStream::CQNAVStream(Dialect dialect) : m_Dialect(dialect) {
  SetSyncPatterns({{0xFFFFFFFF, HeaderCode(dialect)}, {0xFFFFFFFF, TrailerCode(dialect)}});
}

// Frames whose start lies in the kept bytes (a seam follows it) are in the
// library's own storage; the rest are in the host's block. Runs of held
// bytes end only at that seam.
bool CQNAVStream::LiesInOwnStorage(CLogicData* input, uint32_t start) {
  uint32_t run = 0;
  return input->GetSpan(static_cast<int32_t>(start), &run) != nullptr && run < input->GetSize() - start;
}

void CQNAVStream::SetDateTime(uint32_t packed, FrameInfo* info) {
  const TimeInfo t = PackedTimeToTimeInfo(&packed);
  info->year = t.year;
  info->month = t.month;
  info->day = t.day;
  info->hour = t.hour;
  info->minute = t.minute;
  info->second = t.second;
  info->millisecond = 0;
}

CQNAVStream::~CQNAVStream() = default;

uint32_t CQNAVStream::GetStreamType() { return STREAM_TYPE_QNAV; }

int CQNAVStream::SetDecryptKey(uint32_t type, const void* data, uint32_t len) {
  std::lock_guard<std::mutex> lock(m_CryptoLock);
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = false;
  switch (type) {
    case KEY_TYPE_AES:
      ok = m_Aes.SetKey(bytes, static_cast<int32_t>(len));
      break;
    case KEY_TYPE_KEY_RECORDS:
      ok = m_KeyRing.SetKey(KEY_TYPE_KEY_RECORDS, bytes, len);
      break;
    case KEY_TYPE_KEY_RING:
      if (data != nullptr) {
        const auto* master = static_cast<const MasterKeyRecord*>(data);
        ok = m_KeyRing.SetMasterKey(master->key, master->keyLen, master->blob, master->blobLen);
      }
      break;
    default:
      break;
  }
  return ok ? ZM_OK : ZM_ERR_NULL_PARAMETER;
}

bool CQNAVStream::IsSyncCode(uint32_t code) {
  if (!IsFrameEndCode(code)) return false;
  m_nSyncCode = code;
  return true;
}

bool CQNAVStream::IsFrameEndCode(uint32_t code) {
  return code == HeaderCode(m_Dialect) || code == TrailerCode(m_Dialect);
}

void CQNAVStream::BeginParse() {
  m_TagData.Clear();
  m_FrameCopies.Clear();
}

bool CQNAVStream::FindFrameEnd(CLogicData*, uint32_t, FrameInfo*) { return true; }

bool CQNAVStream::IsValidHeader(const uint8_t* header) {
  if (header == nullptr) return false;
  switch (header[4]) {
    case 0x80: case kTypeAudio: case kTypeData: case kTypeVideoKeyLike:
    case kTypeVideoP: case kTypeVideoI: case kTypeVideoB:
      break;
    default:
      return false;
  }
  const auto length = static_cast<int32_t>(LoadLE32(header + 12));
  return length >= 0 && length <= 0xA00000 && HeaderChecksumMatches(header);
}

bool CQNAVStream::BuildBadFrame(const uint8_t* header, FrameInfo* info) {
  const Header h = ReadHeader(header);
  info->timestamp = h.timestamp;
  SetDateTime(h.datetime, info);
  info->framedatalen = 4;
  info->valid = PARSE_STATUS_SEARCH_END;
  return true;
}

// A frame that spans many blocks (a key frame in network-sized blocks) is
// looked at again only once the input can hold it, not on every block. The
// scan stopped at it kept the input from its first byte.
int CQNAVStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  return ParseOrKeepWaiting(input, sink, [&] { return CStreamParseBase::ParseData(input, sink); });
}

int CQNAVStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // An empty block ends the last parse cycle, so that the bytes it kept are
  // parsed again and nothing else.
  static const uint8_t kNoBytes = 0;
  const int appended = input->InputData(&kNoBytes, 0);
  if (appended != 0) return appended;
  m_bFlushing = true;
  const int rc = ParseData(input, sink);
  m_bFlushing = false;
  return rc;
}

int64_t CQNAVStream::HeaderLookahead() const { return m_bFlushing ? kHeaderSize : kMinLookahead; }

bool CQNAVStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* info, FrameExtInfo* ext) {
  if (ReportLoneTrailer(info)) return true;
  int64_t avail = 0;
  const uint8_t* header = HeaderAt(input, start, &avail);
  if (header == nullptr) return false;
  const auto pos = static_cast<int32_t>(start);
  const Header h = ReadHeader(header);
  if (!HeaderChecksumMatches(header) || !IsFrameLengthSound(h)) return BuildBadFrame(header, info);
  if (avail < h.length) {
    AwaitInputSize(h.length);
    return false;
  }
  const uint8_t* trailer = input->GetData(pos + static_cast<int32_t>(h.length - kTrailerSize), kTrailerSize);
  if (trailer == nullptr) return false;
  if (!TrailerMatches(trailer, h.length)) return BuildBadFrame(header, info);
  // The whole frame contiguous: copies its head out of the kept tail only
  // when the frame straddles two inputs.
  const uint8_t* frame = input->GetData(pos, static_cast<int32_t>(h.length));
  if (frame == nullptr) return false;
  FillFrame(const_cast<uint8_t*>(frame), h, info, ext);
  DecryptTaggedSpans(LiesInOwnStorage(input, start), info);
  if (m_Tags.Has(0xB6)) info->scheme2tagoffset = kHeaderSize + m_Tags.lastB6;
  ProbeVideoSize(info, ext);
  UpdateLayerInfo(info, ext);
  if (info->frametype == FRAME_TYPE_DATA) {
    ReadSubHeader(info);
    if (info->framesubtype == kSubKeyData) TakeKeyData(info);
  }
  // A frame whose decryption failed is not checked further, but its
  // sequence still counts: the next frame must not report a gap.
  if (info->valid == PARSE_STATUS_DECRYPT_FAILED) CheckSequence(info);
  return true;
}

void CQNAVStream::FillFrame(uint8_t* frame, const Header& h, FrameInfo* info, FrameExtInfo* ext) {
  MapFrameType(h.type, h.subtype, &info->frametype, &info->framesubtype);
  if (info->frametype == FRAME_TYPE_VIDEO) ext->extsubtype = info->framesubtype;
  info->frameseq = h.seq;
  ext->extseq = h.seq;
  info->timestamp = h.timestamp;
  SetDateTime(h.datetime, info);
  ParseExtTags(frame + kHeaderSize, h.extlen, info, ext, &m_Tags, &m_TagData, m_bWrappedKeys);
  info->streamtype = m_Tags.Has(0x94) ? STREAM_TYPE_SVC : STREAM_TYPE_QNAV;
  info->framedatalen = h.length;
  info->framedata = frame;
  info->framebody = frame + kHeaderSize + h.extlen;
  info->framebodylen = h.length - h.extlen - kHeaderSize - kTrailerSize;
}

void CQNAVStream::DecryptTaggedSpans(bool ownStorage, FrameInfo* info) {
  // Tags 0x89 and 0x95 both name the AES span; the later one decides the
  // encryption type, so it alone decides the span, and the frame is
  // decrypted once.
  if (m_Tags.lastAesTagCode != 0) {
    info->enctagoffset = kHeaderSize + m_Tags.lastAesTag;
    uint32_t offset = m_Tags.spanOffset95;
    if (m_Tags.lastAesTagCode == 0x89) {
      offset = 0;
      info->encryptoffset = 0;
      info->encryptlen = info->framebodylen;
    }
    if (info->encrypttype == ENCRYPT_TYPE_AES_ECB && info->encryptlen != 0 && m_Aes.HasKey()) {
      if (DecryptSpan(ownStorage, info, offset, info->encryptlen, info->framebodylen)) {
        info->decrypted = 1;
        info->framedata[info->enctagoffset + 1] = 0xFF;
      } else {
        info->valid = PARSE_STATUS_DECRYPT_FAILED;
      }
    }
  }
  if (m_Tags.Has(0xB5)) {
    info->keytagoffset = kHeaderSize + m_Tags.lastB5;
    if (IsKeyRingEncryption(info->encrypttype) && info->encryptlen != 0 && m_KeyRing.HasKey()) {
      if (DecryptSpan(ownStorage, info, m_Tags.spanOffsetB5, info->encryptlen, info->framebodylen)) {
        info->decrypted = 1;
        info->framedata[info->keytagoffset + 2] = 0;
      } else {
        info->valid = PARSE_STATUS_DECRYPT_FAILED;
      }
    }
  }
}

// Called with m_CryptoLock held.
bool CQNAVStream::RunDecryptor(const FrameInfo* info, const uint8_t* in, uint32_t len, uint8_t* out) {
  if (info->encrypttype == ENCRYPT_TYPE_AES_ECB) {
    if (!m_Aes.HasKey()) return false;
    uint32_t produced = len;
    // Only whole blocks are produced; a shorter tail is plain and stays.
    return m_Aes.Decrypt(in, len, out, &produced);
  }
  if (IsKeyRingEncryption(info->encrypttype)) {
    return m_KeyRing.HasKey() && m_KeyRing.Decrypt(info, in, static_cast<int32_t>(len), out);
  }
  return false;
}

bool CQNAVStream::MoveToOwnCopy(FrameInfo* info) {
  uint8_t* copy = m_FrameCopies.InsertBuffer(info->framedata, info->framedatalen);
  if (copy == nullptr) {
    ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CQNAVStream::MoveToOwnCopy", "CLinkedBuffer.InsertBuffer failed!\n");
    return false;
  }
  info->framebody = copy + (info->framebody - info->framedata);
  info->framedata = copy;
  return true;
}

bool CQNAVStream::DecryptSpan(bool ownStorage, FrameInfo* info, uint32_t offset, uint32_t length, uint64_t body) {
  if (!SpanInside(offset, length, body)) return false;
  std::lock_guard<std::mutex> lock(m_CryptoLock);
  if (!ownStorage) {
    // The host's block is const: decrypt out of it into a copy of the frame,
    // which the record then describes. On failure the record stays on the
    // host's bytes.
    const FrameInfo original = *info;
    if (!MoveToOwnCopy(info)) return false;
    if (RunDecryptor(info, original.framebody + offset, length, info->framebody + offset)) return true;
    info->framedata = original.framedata;
    info->framebody = original.framebody;
    return false;
  }
  // In place, through a scratch copy, so that a refused span stays as it was.
  uint8_t* span = info->framebody + offset;
  if (m_Scratch.Reserve(length) != 0) return false;
  uint8_t* scratch = m_Scratch.GetData();
  std::memcpy(scratch, span, length);
  if (!RunDecryptor(info, span, length, scratch)) return false;
  std::memcpy(span, scratch, length);
  return true;
}

// A frame read again by index may have its body pointer on the payload
// while the body length is that of the attachment inside it: with the frame
// at hand, the span is bounded by the payload's end.
bool CQNAVStream::DecryptFrame(FrameInfo* info) {
  if (info == nullptr || info->framebody == nullptr) return false;
  uint64_t offset = info->encryptoffset;
  uint64_t body = info->framebodylen;
  if (info->framedata != nullptr && info->framedatalen >= kHeaderSize + kTrailerSize &&
      info->framebody >= info->framedata + kHeaderSize &&
      info->framebody <= info->framedata + info->framedatalen - kTrailerSize) {
    const uint8_t* frame = info->framedata;
    body = static_cast<uint64_t>(frame + info->framedatalen - kTrailerSize - info->framebody);
    // The record keeps 16 bits of the 24-bit key-ring offset; the tag has all.
    const uint64_t tag = info->keytagoffset;
    if (IsKeyRingEncryption(info->encrypttype) && tag != 0 && tag + 6 <= info->framedatalen && frame[tag] == 0xB5) offset = LoadLE24(frame + tag + 3);
    const uint64_t aesTag = info->enctagoffset;
    if (info->encrypttype == ENCRYPT_TYPE_AES_ECB && aesTag != 0 && aesTag < info->framedatalen && frame[aesTag] == 0x89) {
      offset = 0;
    }
  }
  if (info->encryptlen == 0 || offset > body) return false;
  return DecryptSpan(true, info, static_cast<uint32_t>(offset), info->encryptlen, body);
}

void CQNAVStream::ProbeVideoSize(FrameInfo* info, const FrameExtInfo* ext) {
  if (info->frametype != FRAME_TYPE_VIDEO || info->encrypttype != ENCRYPT_TYPE_NONE) return;
  if (!IsKeyFrameSubType(info->framesubtype)) return;
  if (uint32_t{ext->width} * ext->height != 0) return;
  uint8_t* body = info->framebody;
  const uint32_t len = info->framebodylen;
  switch (info->encodetype) {
    case ENCODE_TYPE_H264:
    case ENCODE_TYPE_H264_2:
    case ENCODE_TYPE_H264_8: {
      CH264ESParser parser;
      PicSizeInfo size{};
      if (parser.GetPicSize(body, len, &size) && IsPlausibleSize(size.width, size.height)) {
        info->width = size.width;
        info->height = size.height;
        info->codedwidth = size.codedwidth;
        info->codedheight = size.codedheight;
      }
      const uint32_t structure = parser.GetPictureStructure(body, len);
      if (structure == PICTURE_STRUCTURE_TOP_FIELD || structure == PICTURE_STRUCTURE_BOTTOM_FIELD) {
        info->deinterlace = 0;
      }
      break;
    }
    case ENCODE_TYPE_H265: {
      CH265ESParser parser;
      SPSInfo sps{};
      if (parser.GetSPSInfo(body, len, &sps)) {
        if (IsPlausibleSize(sps.width, sps.height)) {
          info->width = sps.width;
          info->height = sps.height;
          info->codedwidth = sps.codedwidth;
          info->codedheight = sps.codedheight;
        }
        info->bitdepth = sps.bitdepth;
      }
      break;
    }
    case ENCODE_TYPE_MPEG4:
    case ENCODE_TYPE_MJPEG: {
      PicSize size{};
      const bool found = info->encodetype == ENCODE_TYPE_MPEG4 ? CMPEG4ESParser().GetPicSize(body, len, &size)
                                                               : CJPEGESParser().GetPicSize(body, len, &size);
      if (found && IsPlausibleSize(size.width, size.height)) {
        info->width = info->codedwidth = size.width;
        info->height = info->codedheight = size.height;
      }
      break;
    }
    default:
      break;
  }
}

void CQNAVStream::UpdateLayerInfo(FrameInfo* info, FrameExtInfo* ext) {
  if (info->frametype != FRAME_TYPE_VIDEO) return;
  const int layer = m_Tags.Has(0x94) ? info->svclevelorder : 0;
  if (IsIFrameSubType(info->framesubtype)) {
    FrameExtInfo kept = *ext;
    ClearTagDataPointers(&kept);
    try {
      m_LayerKeyFrames[layer] = *info;
      m_LayerKeyExts[layer] = kept;
    } catch (const std::bad_alloc&) {
      return;
    }
    m_LastKeyFrame = *info;
    m_LastKeyExt = kept;
    return;
  }
  if (!IsDependentFrameSubType(info->framesubtype)) return;
  const auto frame = m_LayerKeyFrames.find(layer);
  const auto frameExt = m_LayerKeyExts.find(layer);
  if (frame != m_LayerKeyFrames.end() && frameExt != m_LayerKeyExts.end()) {
    m_LastKeyFrame = frame->second;
    m_LastKeyExt = frameExt->second;
  }
  const FrameInfo& key = m_LastKeyFrame;
  info->encodetype = key.encodetype;
  info->deinterlace = key.deinterlace;
  info->width = key.width;
  info->height = key.height;
  info->codedwidth = key.codedwidth;
  info->codedheight = key.codedheight;
  info->rate = key.rate;
  info->ratevalue = key.ratevalue;
  info->ratedenominator = key.ratedenominator;
  info->rotationangle = key.rotationangle;
  info->bitdepth = key.bitdepth;
  if (info->framesubtype == kSubP19) {
    const uint32_t seq = ext->extseq;
    const uint32_t seqdelta = ext->seqdelta;
    *ext = m_LastKeyExt;
    ext->extseq = seq;
    ext->seqdelta = seqdelta;
    ext->extsubtype = kSubP19;
  }
  if (m_Tags.ownRate != 0) info->rate = m_Tags.ownRate;
}

void CQNAVStream::ReadSubHeader(FrameInfo* info) {
  CBoundedReader c(info->framebody, info->framebodylen);
  uint32_t skip = 0;
  if (info->framesubtype == kSubHeader21) {
    const uint32_t n = c.U8();
    if (n >= 2) info->attachhead1 = c.U8();
    if (n >= 3) info->attachhead2 = c.U8();
    if (n >= 4) info->attachhead3 = c.U8();
    skip = n;
  } else if (info->framesubtype == kSubHeader22) {
    const uint32_t m = c.LE16();
    // The fields are read only inside the m - 2 bytes of the sub-header.
    const uint32_t headLen = std::min<uint32_t>(info->framebodylen, m);
    CBoundedReader h = headLen >= 2 ? CBoundedReader(info->framebody + 2, headLen - 2) : CBoundedReader();
    info->attachhead4 = h.LE16();
    info->attachhead5 = h.LE16();
    if (h.Has(2)) info->attachhead7 = static_cast<uint8_t>(h.LE16());
    h.Skip(2);
    if (h.Has(1)) info->attachhead8 = h.U8();
    if (m == 20) {
      h.Skip(1);
      if (h.Has(4)) info->attachhead6 = h.PeekLE32();
    }
    skip = m;
  } else {
    return;
  }
  // A sub-header longer than the payload would move the body past it.
  if (skip > info->framebodylen) return;
  info->framebody += skip;
  info->framebodylen -= skip;
}

void CQNAVStream::TakeKeyData(const FrameInfo* info) {
  const uint8_t* p = info->framebody;
  const uint32_t len = info->framebodylen;
  if (len < 1) return;
  if (p[0] == 3) {
    if (len < 3) return;
    const uint32_t k = LoadLE16(p + 1);
    if (k >= 18 && k <= len - 3) {
      std::lock_guard<std::mutex> lock(m_CryptoLock);
      m_KeyRing.SetKey(KEY_TYPE_KEY_RECORDS, p + 4, k - 1);
    }
  } else if (p[0] == 4) {
    TakeWrappedKey(p, len);
  }
}

// A one- or two-byte read that does not fit yields 0, and the walk goes on
// with what does fit.
void CQNAVStream::TakeWrappedKey(const uint8_t* payload, uint32_t len) {
  CBoundedReader c(payload, len);
  c.Skip(1);
  const uint32_t blobLen = c.U8();
  const uint32_t areaLen = c.LE16();
  const uint32_t kekMode = c.U8();
  c.Skip(3);
  const uint8_t* blob = c.Has(blobLen) ? c.Current() : nullptr;
  c.SeekClamped(uint64_t{c.Position()} + blobLen);
  if (areaLen <= 2) return;
  m_bWrappedKeys = true;
  uint32_t total = 0;
  while (total < areaLen && c.Has(2)) {
    const uint32_t type = c.U8();
    const uint32_t v = c.U8();
    if (type == 1) {
      // X, key id and IV must lie in the payload; the wrapped key may not.
      if (v < 33 || !c.Has(33)) return;
      WrappedKeyRecord record{};
      const uint8_t* e = c.Current();
      record.wrappedKeyLen = static_cast<int32_t>(v - 33);
      record.wrappedKey = c.Has(v) ? e + 33 : nullptr;
      std::memcpy(record.keyId, e + 1, 16);
      record.wrapMode = e[0];
      record.blob = blob;
      record.blobLen = blob ? static_cast<int32_t>(blobLen) : 0;
      std::memcpy(record.iv, e + 17, 16);
      std::lock_guard<std::mutex> lock(m_CryptoLock);
      m_KeyRing.SetKekMode(kekMode);
      m_KeyRing.AddWrappedKey(&record);
      return;
    }
    if (!c.Skip(v)) return;
    total += v == 0 ? 2 : v;
  }
}

void CQNAVStream::CheckSequence(const FrameInfo* info) {
  if (info->frametype != FRAME_TYPE_VIDEO || info->matotalchannels != 0) return;
  const uint32_t seq = info->frameseq;
  const uint32_t last = m_nLastVideoSeq;
  m_nLastVideoSeq = seq;
  if (last == 0xFFFFFFFF || seq == last || seq == last + 1) return;
  FrameInfo notice{};
  notice.frametype = info->frametype;
  notice.frameseq = seq - 1;
  notice.valid = PARSE_STATUS_FRAMES_LOST;
  if (m_Dialect == Dialect::YTAV) {
    CallBackFrame(&notice, nullptr);
    return;
  }
  notice.timestamp = info->timestamp;
  notice.year = info->year;
  notice.month = info->month;
  notice.day = info->day;
  notice.hour = info->hour;
  notice.minute = info->minute;
  notice.second = info->second;
  notice.millisecond = info->millisecond;
  CallBackFrame(&notice, nullptr);
}

void CQNAVStream::CheckFrame(CLogicData*, uint32_t, FrameInfo* info, FrameExtInfo*) {
  CheckSequence(info);
  const uint8_t* frame = info->framedata;
  const uint32_t len = info->framedatalen;
  const uint8_t* trailer = frame + len - kTrailerSize;
  if (!TrailerMagicMatches(trailer, m_Dialect)) {
    info->valid = PARSE_STATUS_SEARCH_END;
    return;
  }
  if (!HeaderChecksumMatches(frame)) {
    info->valid = PARSE_STATUS_HEADER_CHECKSUM;
    return;
  }
  if (!TrailerMatches(trailer, len, m_Dialect)) {
    info->valid = PARSE_STATUS_TRAILER_MISMATCH;
    return;
  }
  if (m_Tags.Has(0x88)) {
    const uint32_t type = info->encrypttype;
    // YTAV checks only frames that were never encrypted.
    const bool checkable = type == ENCRYPT_TYPE_NONE ||
                           (m_Dialect == Dialect::QNAV && ((type == ENCRYPT_TYPE_AES_ECB && info->decrypted != 1) ||
                                                           (type == ENCRYPT_TYPE_KEY_RING && info->decrypted == 1)));
    const uint8_t* payload = frame + kHeaderSize + frame[22];
    const uint32_t payloadLen = len - frame[22] - kHeaderSize - kTrailerSize;
    if (checkable && !DataCheckPasses(payload, payloadLen, LoadLE32(m_Tags.check88 + 1), m_Tags.check88[7])) {
      info->valid = PARSE_STATUS_DATA_CHECK;
      return;
    }
  }
  if (frame[5] == kAttachmentSubCode) CheckAttachment(info);
}

void CQNAVStream::CheckAttachment(FrameInfo* info) {
  // YTAV reads the attachment as stored, encrypted or not.
  if (m_Dialect == Dialect::QNAV && info->encrypttype != ENCRYPT_TYPE_NONE && info->decrypted != 1) return;
  const uint8_t* body = info->framebody;
  const uint32_t bodyLen = info->framebodylen;
  if (bodyLen < kAttachmentHeaderSize) {
    info->valid = PARSE_STATUS_ATTACH_CHECK;
    return;
  }
  info->framesubtype = AttachmentSubtype(body, info->framesubtype);
  const uint32_t crc = LoadLE32(body + 4);
  const uint32_t dataLen = LoadLE32(body + 8);
  // The length comes from the frame: it must fit the body before it is used.
  if (dataLen > bodyLen - kAttachmentHeaderSize) {
    info->valid = PARSE_STATUS_ATTACH_CHECK;
    return;
  }
  info->framebody += kAttachmentHeaderSize;
  info->framebodylen = dataLen;
  const bool exact = dataLen == bodyLen - kAttachmentHeaderSize;
  if (!exact || CalcCRC32(info->framebody, static_cast<int32_t>(dataLen)) != crc) {
    info->valid = PARSE_STATUS_ATTACH_CHECK;
  }
}

int CQNAVStream::ParseOneFrame(const void* record, FrameInfo* info) {
  if (record == nullptr || info == nullptr) return ZM_ERR_NULL_PARAMETER;
  uint8_t* frame = info->framedata;
  const uint32_t len = info->framedatalen;
  if (frame == nullptr || len < kHeaderSize || LoadBE32(frame) != HeaderCode(m_Dialect)) return ZM_ERR_NULL_PARAMETER;
  const Header h = ReadHeader(frame);
  if (h.extlen > len - kHeaderSize) return ZM_ERR_NULL_PARAMETER;
  const int64_t after = int64_t{len} - kHeaderSize - h.extlen;
  const int64_t bodyLen = h.length == len ? after - kTrailerSize
                                          : std::min<int64_t>(after, int64_t{h.length} - h.extlen - 32);
  if (bodyLen < 0) return ZM_ERR_NULL_PARAMETER;
  MapFrameType(h.type, h.subtype, &info->frametype, &info->framesubtype, m_Dialect);
  FrameExtInfo scratch{};
  TagScan tags;
  ParseExtTags(frame + kHeaderSize, h.extlen, info, &scratch, &tags, nullptr, m_bWrappedKeys, m_Dialect);
  info->framebody = frame + kHeaderSize + h.extlen;
  info->framebodylen = static_cast<uint32_t>(bodyLen);
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
