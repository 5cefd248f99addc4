#include "StreamAnalzyer/Maker/YTAVStream.h"

#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {

using namespace QNAV;

namespace {

void MarkBad(FrameInfo* info) {
  info->framedatalen = 4;
  info->valid = PARSE_STATUS_SEARCH_END;
}

}  // namespace

CYTAVStream::CYTAVStream() : CQNAVStream(Dialect::YTAV) {}

CYTAVStream::~CYTAVStream() = default;

uint32_t CYTAVStream::GetStreamType() { return STREAM_TYPE_YTAV; }

int CYTAVStream::SetDecryptKey(uint32_t type, const void* data, uint32_t len) {
  if (type != KEY_TYPE_AES) return ZM_ERR_NULL_PARAMETER;
  std::lock_guard<std::mutex> lock(m_CryptoLock);
  return m_Aes.SetKey(static_cast<const uint8_t*>(data), static_cast<int32_t>(len)) ? ZM_OK
                                                                                     : ZM_ERR_NULL_PARAMETER;
}

// The trailer is not looked at here: a wrong one is reported by CheckFrame.
bool CYTAVStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* info, FrameExtInfo* ext) {
  if (ReportLoneTrailer(info)) return true;
  int64_t avail = 0;
  const uint8_t* header = HeaderAt(input, start, &avail);
  if (header == nullptr) return false;
  const auto pos = static_cast<int32_t>(start);
  const Header h = ReadHeader(header);
  // A length too short for header, extension area and trailer would give a
  // negative body: such a header is as bad as a wrong checksum.
  if (!HeaderChecksumMatches(header) || !IsFrameLengthSound(h)) {
    MarkBad(info);
    return true;
  }
  if (avail < h.length) return false;
  const uint8_t* frame = input->GetData(pos, static_cast<int32_t>(h.length));
  if (frame == nullptr) {
    MarkBad(info);
    return true;
  }
  FillFrame(const_cast<uint8_t*>(frame), h, info, ext);
  UpdateKeyFrame(info);
  if (m_Tags.Has(0x89)) info->encryptlen = info->framebodylen;
  // A frame marked by tag 0x89 alone is left encrypted. A frame whose
  // trailer magic is wrong is reported as the bytes lie (CheckFrame gives it
  // status 2), so it is not decrypted: in place in the kept bytes that would
  // show, in the host's block it would not, and the result would depend on
  // how the stream was cut.
  const bool trailerSound = TrailerMagicMatches(frame + h.length - kTrailerSize, Dialect::YTAV);
  // A frame decrypted here says so, and goes to the host as plain; the
  // encryption fields stay for a frame read again from the file.
  if (m_Tags.Has(0x95) && trailerSound && DecryptBody(LiesInOwnStorage(input, start), info)) info->decrypted = 1;
  return true;
}

void CYTAVStream::FillFrame(uint8_t* frame, const Header& h, FrameInfo* info, FrameExtInfo* ext) {
  MapFrameType(h.type, h.subtype, &info->frametype, &info->framesubtype, Dialect::YTAV);
  info->frameseq = h.seq;
  info->timestamp = h.timestamp;
  SetDateTime(h.datetime, info);
  ParseExtTags(frame + kHeaderSize, h.extlen, info, ext, &m_Tags, &m_TagData, false, Dialect::YTAV);
  info->streamtype = m_Tags.Has(0x94) ? STREAM_TYPE_SVC : STREAM_TYPE_YTAV;
  info->framedatalen = h.length;
  info->framedata = frame;
  info->framebody = frame + kHeaderSize + h.extlen;
  info->framebodylen = h.length - h.extlen - kHeaderSize - kTrailerSize;
}

void CYTAVStream::UpdateKeyFrame(FrameInfo* info) {
  if (info->frametype != FRAME_TYPE_VIDEO) return;
  if (IsIFrameSubType(info->framesubtype)) {
    m_KeyFrame = *info;
    return;
  }
  if (!IsDependentFrameSubType(info->framesubtype)) return;
  const FrameInfo& key = m_KeyFrame;
  info->encodetype = key.encodetype;
  info->deinterlace = key.deinterlace;
  info->width = key.width;
  info->height = key.height;
  info->rate = key.rate;
  info->ratevalue = key.ratevalue;
  info->ratedenominator = key.ratedenominator;
  info->rotationangle = key.rotationangle;
}

bool CYTAVStream::DecryptFrame(FrameInfo* info) { return DecryptBody(true, info); }

// The span comes from the frame's tags: DecryptSpan bounds it by the body.
bool CYTAVStream::DecryptBody(bool ownStorage, FrameInfo* info) {
  if (info == nullptr || info->framebody == nullptr) return false;
  if (info->encrypttype != ENCRYPT_TYPE_AES_ECB || info->encryptlen == 0 || !m_Aes.HasKey()) return false;
  return DecryptSpan(ownStorage, info, info->encryptoffset, info->encryptlen, info->framebodylen);
}

}  // namespace Quenor::Zolmar
