// Files of the maker's "QNAV" frames: the stream parser cuts them, and frames
// read again by index are decrypted with the keys the stream parser holds
// (those the host gave and those key frames of the file carried so far).
#pragma once

#include <cstdint>

#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

namespace Quenor::Zolmar {

class CQNAVFile : public CStreamDrivenFile<CQNAVStream> {
 public:
  CQNAVFile() = default;
  ~CQNAVFile() override = default;

  // Hands the key to the stream parser; 0 without one.
  int SetDecryptKey(uint32_t keyType, const void* key, uint32_t len) override;
  // The base re-read, then the frame decrypted in its private copy. A frame
  // that cannot be decrypted comes back encrypted with result 0.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  void DecryptAes(FrameInfo* frame);
  void DecryptKeyRing(FrameInfo* frame);
  void SkipPrivateSubHeader(FrameInfo* frame);
};

}  // namespace Quenor::Zolmar
