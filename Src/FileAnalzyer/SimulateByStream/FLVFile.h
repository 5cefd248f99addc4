// FLV files: the stream parser cuts the tags. A frame read again by index is
// rebuilt from its tag into the form the stream parser hands out: H.264
// pictures in start-code form with the parameter sets in front of a key
// frame that lacks them, AAC frames behind an ADTS header.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/FLVStream/FlvStream.h"

namespace Quenor::Zolmar {

class CFLVFile : public CStreamDrivenFile<CFlvStream> {
 public:
  CFLVFile() = default;
  ~CFLVFile() override = default;

  // 0 with the rebuilt frame (valid until the next call), or 0 without frame
  // data for a tag that carries none; 6 for null records and for a tag whose
  // lengths run past its data, 13 without the stream parser or memory.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  // The tag of the frame into the read buffer; the count of bytes read.
  int ReadTag(const IndexInfo& index, const FrameInfo& frame, uint64_t* got);
  int RebuildPicture(const uint8_t* tag, uint64_t got, bool key);
  int RebuildAac(const uint8_t* tag, uint64_t got);
  // A frame whose bytes stand in the tag as they are, from offset at.
  int PublishFromTag(FrameInfo* frame, uint8_t* tag, uint64_t got, uint32_t at, uint32_t bodyOffset);
  int AppendUnits(const uint8_t* units, uint32_t length, bool key);
  void Publish(FrameInfo* frame, uint8_t* data, uint32_t length, uint32_t bodyOffset);

  CDynBuffer m_Output;
  CDynBuffer m_ReadBuffer;
  // Once a picture is found in start-code form, every later one is taken so.
  uint32_t m_nStartCodeForm = 0;
  FlvAacConfig m_AacConfig = {};
  uint8_t m_bAacConfigPending = 1;
};

}  // namespace Quenor::Zolmar
