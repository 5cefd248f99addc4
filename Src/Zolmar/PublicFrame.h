// The public frame record filled from a frame and its extension record.
#pragma once

#include "FrameInfo.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {

// Writes every named field of out and no reserved byte, which stay as the
// host had them.
void CopyToPublicFrame(const FrameInfo& frame, const FrameExtInfo& ext, ZM_FrameInfo* out);
// What CopyToPublicFrame writes from zeroed records.
void ClearPublicFrame(ZM_FrameInfo* out);
// The record the host's file frame callback gets: zeroed, then laid out as
// the stream-mode record (extension fields only with an ext), the
// second-scheme key information after it, no 0xB8 tag value.
void CopyToPublicFileFrame(const FrameInfo& frame, const FrameExtInfo* ext, ZM_FileFrameInfo* record);

}  // namespace Quenor::Zolmar
