/*
 * Keeps a copy of the last key frame and lends its picture values to the frames after it.
 */
#include "Tools/FrameHelper.h"

#include <cstring>

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kDefaultRate = 25;

}  // namespace

CFrameHelper::CFrameHelper() { std::memset(&m_LastIFrame, 0, sizeof m_LastIFrame); }

void CFrameHelper::FillVideoInfo(FrameInfo* frame, KeyRule rule) {
  if (frame == nullptr) return;
  const bool video = frame->frametype == FRAME_TYPE_VIDEO;
  if (rule == KeyRule::AnyKeyFrame && video && IsKeyFrameSubType(frame->framesubtype)) {
    m_LastIFrame = *frame;
    return;
  }
  if (rule == KeyRule::IFrameDefaultRate && video && frame->framesubtype == FRAME_SUBTYPE_I) {
    // Compared as signed, so 0 and 0x80000000 both become 25. This precedes the copy so that later
    // frames inherit the corrected rate.
    if (static_cast<int32_t>(frame->rate) < 1) frame->rate = kDefaultRate;
    m_LastIFrame = *frame;
    return;
  }
  // Audio frames come here too; before the first key frame they get zeros.
  TakeLastIFrameValues(frame);
}

void CFrameHelper::TakeLastIFrameValues(FrameInfo* frame) const {
  frame->encodetype = m_LastIFrame.encodetype;
  frame->deinterlace = m_LastIFrame.deinterlace;
  frame->width = m_LastIFrame.width;
  frame->height = m_LastIFrame.height;
  frame->rate = m_LastIFrame.rate;
}

}  // namespace Quenor::Zolmar
