// How the frames of an MPEG-2 program stream get their time stamps,
// date-times, sequence numbers, sub-types, frame rates and picture values,
// once a combiner has cut a picture or an audio PES has been read. Shared by
// the program-stream parser and the program-stream file parser, which find
// the packets each in their own way.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "StreamAnalzyer/MPEG-2/PSProgramInfo.h"
#include "Tools/FrameHelper.h"
#include "Tools/FrameRateEstimator.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

struct PESPayload;

class CPSFrameBuilder {
 public:
  // A video PES packet and its payload: false when the payload is empty
  // (nothing is given to the combiner). Notes the time stamp, a payload cut
  // short and a packet without PES_priority.
  bool TakeVideoPayload(const uint8_t* pes, uint32_t len, const PESPayload& payload);
  // A program stream map was read.
  void OnMap() { m_nSubTypeValue = 0; }
  // The last picture is about to be flushed: it began in the last packet.
  void OnFlush() { m_nPrevPTS = m_nCurPTS; }
  // The picture being gathered was dropped.
  void OnPictureDropped() { m_nSubTypeValue = 1; }
  // Forgets what the packets of the picture being gathered said.
  void ResetPicture();

  // The sub-type a reported picture will be given.
  uint32_t FinalSubType(const FrameInfo& frame) const;
  // Completes a picture a combiner reported, before it is handed on
  // (streamtype and the frame's bytes are the caller's).
  void CompleteVideoFrame(FrameInfo* frame, const CPSProgramInfo& info);
  // After the picture was handed on.
  void VideoFrameDelivered(const FrameInfo& frame, const CPSProgramInfo& info);

  // Kind, stream type, time stamp and date-time of an audio frame.
  void StartAudioFrame(FrameInfo* audio, uint64_t pts, const CPSProgramInfo& info) const;
  // The date of an audio frame moved on from the last I picture's (Hik).
  void CarryAudioDate(FrameInfo* audio, uint64_t pts, const CPSProgramInfo& info);
  // Sequence number and cut-short flag, as the frame is handed on.
  void FinishAudioFrame(FrameInfo* audio, uint64_t pts, uint8_t truncated);

 private:
  // The date of a P or B picture (or an audio frame) of a Hik stream: the
  // date of the last I picture moved on by the time stamps since.
  void AdvanceHikTime(FrameInfo* frame, uint64_t pts);

  uint64_t m_nPrevPTS = 0;
  uint64_t m_nCurPTS = 0;
  // The Hik date carry: the time stamps (90 kHz) of the last video and audio
  // frames, and the clock elapsed since the last I picture by each.
  uint64_t m_nLastVideoPts = 0;
  uint64_t m_nLastAudioPts = 0;
  int64_t m_nVideoAcc = 0;
  int64_t m_nAudioAcc = 0;
  TimeInfo m_CurTime{};
  TimeInfo m_LastITime{};
  // The last I frame as delivered: the picture values of P and B pictures.
  CFrameHelper m_KeyPicture;
  uint32_t m_nVideoCount = 1;
  uint32_t m_nAudioCount = 1;
  uint32_t m_nSubTypeValue = 1;
  uint32_t m_nDataLost = 0;
  CFrameRateEstimator m_RateEstimator;
};

}  // namespace Quenor::Zolmar
