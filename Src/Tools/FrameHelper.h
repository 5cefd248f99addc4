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

  // Which frames renew the remembered picture values.
  enum class KeyRule {
    // Video I frames only; an I frame without a rate is taken as 25 frames
    // per second.
    IFrameDefaultRate,
    // Every key-frame kind (a container's Motion JPEG pictures are key
    // frames too); the container has already given each frame its rate.
    AnyKeyFrame,
  };

  // Called once the frame's type and sub-type are set: a key frame (by rule)
  // is remembered, any other frame takes the remembered picture values.
  void FillVideoInfo(FrameInfo* frame, KeyRule rule = KeyRule::IFrameDefaultRate);
  // The remembered I frame's encode type, deinterlace flag, size and rate
  // into frame; for parsers that remember their I frames at another step.
  void TakeLastIFrameValues(FrameInfo* frame) const;

  // Public: some parsers derive from this helper, others hold one as a
  // member and still number their frames with its counters.
  uint32_t m_nVideoCount = 0;
  uint32_t m_nAudioCount = 0;
  uint32_t m_nPrivateCount = 0;
  // The last video I frame, zeroed until the first one.
  FrameInfo m_LastIFrame;
};

}  // namespace Quenor::Zolmar
