#include "StreamAnalzyer/MPEG-2/PSFrameBuilder.h"

#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"

namespace Quenor::Zolmar {
namespace {

// The 90 kHz clock of the time stamps counts 33 bits.
constexpr int64_t kPtsRange = int64_t{1} << 33;
constexpr uint32_t kDefaultRate = 25;

// The step from one 33-bit time stamp to the next. Pictures in decode order
// step back (a B picture comes after the later picture it refers to); only a
// step back by more than half the clock's range is the clock wrapping.
int64_t PtsStep(uint64_t last, uint64_t now) {
  int64_t step = static_cast<int64_t>(now % kPtsRange) - static_cast<int64_t>(last % kPtsRange);
  if (step < -kPtsRange / 2) step += kPtsRange;
  if (step > kPtsRange / 2) step -= kPtsRange;
  return step;
}

}  // namespace

bool CPSFrameBuilder::TakeVideoPayload(const uint8_t* pes, uint32_t len, const PESPayload& payload) {
  if (payload.truncated != 0) m_nDataLost = 1;
  if (payload.length == 0 || payload.data == nullptr) return false;
  m_nPrevPTS = m_nCurPTS;
  uint64_t pts = 0;
  if (CPESParser::GetPTS(pes, len, &pts) && pts != 0) m_nCurPTS = pts;
  if (payload.priority == 0) m_nSubTypeValue = 2;
  return true;
}

void CPSFrameBuilder::ResetPicture() {
  m_nSubTypeValue = 1;
  m_nDataLost = 0;
}

// The maker's codes above 36 have no elementary-stream parser and take their
// sub-type from the packets read; P and B pictures are of the encode type of
// the last I picture.
uint32_t CPSFrameBuilder::FinalSubType(const FrameInfo& f) const {
  const uint32_t encodeType = f.framesubtype != FRAME_SUBTYPE_I ? m_KeyPicture.m_LastIFrame.encodetype : f.encodetype;
  return encodeType > kMaxParsedEncodeType ? m_nSubTypeValue : f.framesubtype;
}

void CPSFrameBuilder::CompleteVideoFrame(FrameInfo* f, const CPSProgramInfo& info) {
  if (m_nVideoCount == 1 || f->encodetype == ENCODE_TYPE_H264_HIK) m_CurTime = info.DescriptorTime();
  SetFrameDateTime(f, m_CurTime);
  if (f->framesubtype == FRAME_SUBTYPE_I) m_LastITime = m_CurTime;
  // A picture cut by its packets' markers ends in the packet being read, so
  // its time stamp is that packet's; otherwise the packet read began the
  // next picture and the one reported began before it.
  const bool marked = f->encodetype > kMaxParsedEncodeType;
  const uint64_t pts = marked ? m_nCurPTS : m_nPrevPTS;
  f->timestamp = static_cast<uint32_t>(pts / 90);
  f->frameseq = m_nVideoCount++;
  const CPSProgramInfo::HikVideoInfo& hik = info.HikVideo();
  if (f->framesubtype != FRAME_SUBTYPE_I) {
    m_KeyPicture.TakeLastIFrameValues(f);
    if (hik.present) AdvanceHikTime(f, pts);
  }
  if (f->encodetype > kMaxParsedEncodeType) f->framesubtype = m_nSubTypeValue;
  int64_t rate = 0;
  if (hik.present) {
    if (f->encodetype == ENCODE_TYPE_H264_HIK) {
      f->deinterlace = hik.interlace != 0 ? 0 : 2;
      f->width = hik.width;
      f->height = hik.height;
    }
    rate = hik.interval != 0 && hik.interval != 90000 ? 90000 / hik.interval
                                                      : static_cast<int64_t>(m_RateEstimator.Update(f));
    f->videoattr = static_cast<uint8_t>(hik.attribute);
  } else {
    rate = static_cast<int64_t>(m_RateEstimator.Update(f));
  }
  f->rate = rate <= 0 ? kDefaultRate : static_cast<uint32_t>(rate);
  m_nLastVideoPts = pts;
  f->taga1flag = static_cast<uint8_t>(m_nDataLost);
}

void CPSFrameBuilder::VideoFrameDelivered(const FrameInfo& f, const CPSProgramInfo& info) {
  m_nDataLost = 0;
  if (f.framesubtype == FRAME_SUBTYPE_I) {
    m_KeyPicture.m_LastIFrame = f;
    m_nVideoAcc = 0;
    m_nAudioAcc = 0;
  }
  m_nSubTypeValue = 1;
  m_CurTime = info.DescriptorTime();
}

void CPSFrameBuilder::StartAudioFrame(FrameInfo* audio, uint64_t pts, const CPSProgramInfo& info) const {
  audio->frametype = FRAME_TYPE_AUDIO;
  audio->streamtype = info.GetStreamType();
  audio->timestamp = static_cast<uint32_t>(pts / 90);
  SetFrameDateTime(audio, info.DescriptorTime());
}

void CPSFrameBuilder::CarryAudioDate(FrameInfo* audio, uint64_t pts, const CPSProgramInfo& info) {
  if (info.HikVideo().present && m_nAudioCount > 1) AdvanceHikTime(audio, pts);
}

void CPSFrameBuilder::FinishAudioFrame(FrameInfo* audio, uint64_t pts, uint8_t truncated) {
  audio->frameseq = m_nAudioCount++;
  m_nLastAudioPts = pts;
  audio->taga1flag = truncated;
}

// A picture that steps back before the I picture (in decode order) keeps the
// I picture's date.
void CPSFrameBuilder::AdvanceHikTime(FrameInfo* f, uint64_t pts) {
  const bool video = f->frametype == FRAME_TYPE_VIDEO;
  int64_t& accumulator = video ? m_nVideoAcc : m_nAudioAcc;
  accumulator += PtsStep(video ? m_nLastVideoPts : m_nLastAudioPts, pts);
  SetFrameDateTime(f, AddMilliseconds(m_LastITime, accumulator > 0 ? static_cast<uint64_t>(accumulator) / 90 : 0));
}

}  // namespace Quenor::Zolmar
