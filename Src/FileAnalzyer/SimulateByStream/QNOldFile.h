// Files of the maker's older stream formats: the stream parser finds the
// layout. Audio frames it met before it knew the layout come with their own
// file offsets; a file of HB packets is not read on (the parse stops at its
// first frame).
#pragma once

#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Maker/QNOldStream.h"

namespace Quenor::Zolmar {

class CQNOldFile : public CStreamDrivenFile<CQNOldStream> {
 public:
  CQNOldFile() = default;
  ~CQNOldFile() override = default;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;
};

}  // namespace Quenor::Zolmar
