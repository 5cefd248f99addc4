// Files of the maker's frames under the magics "YTAV"/"ytav": the stream
// parser cuts them, and AES-encrypted frames read again by index are
// decrypted with the key the stream parser was given.
#pragma once

#include <cstdint>

#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Maker/YTAVStream.h"

namespace Quenor::Zolmar {

class CYTAVFile : public CStreamDrivenFile<CYTAVStream> {
 public:
  CYTAVFile() = default;
  ~CYTAVFile() override = default;

  // Hands the key to the stream parser; always 0, whatever it made of it.
  int SetDecryptKey(uint32_t keyType, const void* key, uint32_t len) override;
  // The base re-read without the extension record, then the body of the
  // private copy decrypted; the encryption fields stay as indexed.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
};

}  // namespace Quenor::Zolmar
