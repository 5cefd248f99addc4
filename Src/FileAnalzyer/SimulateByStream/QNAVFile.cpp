#include "FileAnalzyer/SimulateByStream/QNAVFile.h"

#include "ErrorCode.h"
#include "StreamAnalzyer/Maker/QNAVFrameFormat.h"

namespace Quenor::Zolmar {

namespace {

// Header byte 22 is the length of the extension area after the header.
constexpr uint32_t kExtLengthByte = 22;

uint8_t* FrameEnd(const FrameInfo& frame) { return frame.framedata + frame.framedatalen; }

bool InsideFrame(const FrameInfo& frame, uint64_t offset) { return offset < frame.framedatalen; }

}  // namespace

int CQNAVFile::SetDecryptKey(uint32_t keyType, const void* key, uint32_t len) {
  CQNAVStream* stream = GetStream();
  return stream != nullptr ? stream->SetDecryptKey(keyType, key, len) : 0;
}

int CQNAVFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  CZMAutoMutexLock lock(ReReadLock());
  int rc = ReadFrameAgain(index, frame, ext);
  if (rc != 0 || GetStream() == nullptr) return rc;
  if (frame->encrypttype == ENCRYPT_TYPE_AES_ECB && frame->encryptlen != 0) DecryptAes(frame);
  if (IsKeyRingEncryption(frame->encrypttype) && frame->encryptlen != 0) {
    DecryptKeyRing(frame);
  }
  return ZM_OK;
}

void CQNAVFile::DecryptAes(FrameInfo* frame) {
  if (!GetStream()->DecryptFrame(frame)) return;
  // The mark the stream parser leaves on a frame it has decrypted.
  if (InsideFrame(*frame, uint64_t{frame->enctagoffset} + 1)) frame->framedata[frame->enctagoffset + 1] = 0xFF;
  frame->encrypttype = ENCRYPT_TYPE_NONE;
  frame->encryptlen = 0;
}

void CQNAVFile::DecryptKeyRing(FrameInfo* frame) {
  const bool privateData = frame->frametype == FRAME_TYPE_DATA;
  // The record the decryption works from: for a private-data frame the
  // encrypted span starts right after the header and its extension area and
  // runs to the trailer, whatever sub-header the indexed body had skipped.
  FrameInfo span = *frame;
  if (privateData) {
    if (frame->framedatalen <= kExtLengthByte) return;
    const uint64_t start = uint64_t{QNAV::kHeaderSize} + frame->framedata[kExtLengthByte];
    if (start + QNAV::kTrailerSize > frame->framedatalen) return;
    span.framebody = frame->framedata + start;
    span.framebodylen = static_cast<uint32_t>(frame->framedatalen - QNAV::kTrailerSize - start);
  }
  if (!GetStream()->DecryptFrame(&span)) return;
  if (InsideFrame(*frame, uint64_t{frame->keytagoffset} + 2)) frame->framedata[frame->keytagoffset + 2] = 0;
  frame->encrypttype = ENCRYPT_TYPE_NONE;
  frame->encryptlen = 0;
  if (!privateData) return;
  frame->framebody = span.framebody;
  SkipPrivateSubHeader(frame);
}

// The clear data of a private-data frame begins with a sub-header whose
// length comes from the decrypted bytes themselves: a length reaching past
// the frame leaves the body where it is.
void CQNAVFile::SkipPrivateSubHeader(FrameInfo* frame) {
  const uint64_t room = static_cast<uint64_t>(FrameEnd(*frame) - frame->framebody);
  uint64_t skip = 0;
  switch (frame->framesubtype) {
    case 21:
      if (room < 1) return;
      skip = frame->framebody[0];
      break;
    case 22:
      if (room < 2) return;
      skip = frame->framebody[0] | (uint64_t{frame->framebody[1]} << 8);
      break;
    case 4:
    case 5:
    case 6:
      skip = 12;
      break;
    default:
      return;
  }
  if (skip > room) return;
  frame->framebody += skip;
}

}  // namespace Quenor::Zolmar
