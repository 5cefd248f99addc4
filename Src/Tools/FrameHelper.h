// Many formats state picture size, rate and codec only in their key frames.
// A stream parser adds this beside its stream base to carry the attributes
// of the last video I frame over to every later frame.
#pragma once

#include <cstdint>

#include "FrameInfo.h"

namespace Quenor::Zolmar {

class CFrameHelper {
 public:
  CFrameHelper();
  virtual ~CFrameHelper() = default;

  // Called once the frame's type and sub-type are set.
  void FillVideoInfo(FrameInfo* frame);

  // Public: some parsers derive from this helper, others hold one as a
  // member and still number their frames with its counters.
  uint32_t m_nVideoCount = 0;
  uint32_t m_nAudioCount = 0;
  uint32_t m_nPrivateCount = 0;
  // The last video I frame, zeroed until the first one.
  FrameInfo m_LastIFrame;
};

}  // namespace Quenor::Zolmar
