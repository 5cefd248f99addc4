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

}  // namespace Quenor::Zolmar
