/*
 * Passes the key to the stream parser and, under the re-read lock, has that same parser decrypt
 * AES-ECB frames read again by index.
 */
#include "FileAnalzyer/SimulateByStream/YTAVFile.h"

#include "ErrorCode.h"
#include "FrameInfo.h"

namespace Quenor::Zolmar {

int CYTAVFile::SetDecryptKey(uint32_t keyType, const void* key, uint32_t len) {
  if (CYTAVStream* stream = GetStream()) stream->SetDecryptKey(keyType, key, len);
  return ZM_OK;
}

int CYTAVFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo*) {
  CZMAutoMutexLock lock(ReReadLock());
  const int rc = ReadFrameAgain(index, frame, nullptr);
  if (rc != 0 || GetStream() == nullptr) return rc;
  if (frame->encrypttype == ENCRYPT_TYPE_AES_ECB && frame->encryptlen != 0 && GetStream()->DecryptFrame(frame)) {
    // Cleared only after a successful decryption; otherwise the frame still says it is encrypted.
    frame->encrypttype = ENCRYPT_TYPE_NONE;
    frame->encryptlen = 0;
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
