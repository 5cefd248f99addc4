// Cuts a byte stream of the maker's frames written under the magics
// "YTAV"/"ytav". The layout, the checks and the trailer handling are those
// of CQNAVStream; the tag set is smaller, key-frame memory is one record for
// all layers, and only AES (type 1) is decrypted.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

namespace Quenor::Zolmar {

class CYTAVStream : public CQNAVStream {
 public:
  CYTAVStream();
  ~CYTAVStream() override;

  uint32_t GetStreamType() override;
  // Type 1 only: an AES key of 16, 24 or 32 bytes. 0 when accepted, else 6.
  int SetDecryptKey(uint32_t type, const void* data, uint32_t len) override;

  // Decrypts the span of an AES-encrypted frame (type 1) in place, when a
  // key is set; the record's fields stay as they are. true when decrypted.
  bool DecryptFrame(FrameInfo* info);

 protected:
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* info, FrameExtInfo* ext) override;

 private:
  void FillFrame(uint8_t* frame, const QNAV::Header& h, FrameInfo* info, FrameExtInfo* ext);
  void UpdateKeyFrame(FrameInfo* info);
  bool DecryptBody(bool ownStorage, FrameInfo* info);

  FrameInfo m_KeyFrame{};
};

}  // namespace Quenor::Zolmar
