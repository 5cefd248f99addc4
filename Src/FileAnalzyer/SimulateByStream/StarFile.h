// Star recordings: the container stream as recorded. Its frames are other
// formats' frames (the maker's, Hik's private and program-stream frames and
// the vendor's own H.264 layout); a frame read again by index is converted
// the way the stream parser converted it.
#pragma once

#include <memory>

#include "DynBuffer.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/Company/StarStream.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

namespace Quenor::Zolmar {

class CStarFile : public CStreamDrivenFile<CStarStream> {
 public:
  // Indexed with an empty extension record and reported; the statistics
  // stay untouched, so the summary carries only the file length.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  // The stored frame, then by its stream type: program-stream frames with
  // their PES payloads behind them, Hik private and maker frames with the
  // body their parser finds, the vendor's H.264 layout with its units
  // behind it. Converted frames live until the next call; 13 when memory is
  // short for them, else the base's codes.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  int AppendConverted(FrameInfo* frame, bool pesPayloads);

  FrameInfo m_Served{};
  std::unique_ptr<CQNAVStream> m_pQNAV;
  std::unique_ptr<CHikPrivateStream> m_pHikPrivate;
  CDynBuffer m_Converted;
};

}  // namespace Quenor::Zolmar
