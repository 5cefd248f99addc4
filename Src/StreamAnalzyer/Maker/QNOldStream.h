// The maker's older stream formats (stream type 194): finds out which of the
// three older layouts the data has (QNPT frames, the "new" layouts of codes
// 00 00 01 FA to FD in three variants, or the HB packets of code
// 00 00 01 F2), creates the matching parser and from then on hands all data
// to it. Until the layout is known it reports the audio frames it meets
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"

namespace Quenor::Zolmar {

// What the frame sink receives for an audio frame met before the layout is
// known: the record, followed by the absolute stream offsets of the frame
// and of its payload (the input positions no longer describe the frame once
// the call that found it is over). The sink gets a pointer to the record.
struct OldPendingFrame {
  FrameInfo frame;
  alignas(8) int64_t framePos;
  int64_t payloadPos;
};

class CQNOldStream : public IStreamAnalzyer {
 public:
  CQNOldStream() = default;
  ~CQNOldStream() override;
  CQNOldStream(const CQNOldStream&) = delete;
  CQNOldStream& operator=(const CQNOldStream&) = delete;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // The child's stream type (3, 4 or 5), 0 before the layout is known.
  uint32_t GetStreamType() override;
  void ResetParse() override;

  // Detection results beside the stream types of the children.
  static constexpr int kVariant192 = 192;
  static constexpr int kVariant193 = 193;

 private:
  // The position after the audio frame at start, or -1 when more data is
  // needed.
  int64_t TakeAudioFrame(CLogicData* input, uint32_t start);
  // Remembers the F2 code at p, whose packets the data is kept for.
  void KeepF2(int64_t p);
  // Hands out the held and pending audio frames before keepFrom; returns
  // where the data is kept from (earlier when a held frame cannot be taken
  // again yet).
  int64_t HandOutFrames(CLogicData* input, IFrameCallBack* sink, int64_t keepFrom);
  void HandOut(CLogicData* input, IFrameCallBack* sink, OldPendingFrame* entry, int64_t start);
  // The layout the code at p names: 0 none, -1 the probe needs bytes that
  // are not there yet.
  int Detect(CLogicData* input, uint32_t code, int64_t p);
  int ProbeNewLayout(CLogicData* input, uint32_t code, int64_t p);
  int ProbeQnpt(CLogicData* input, int64_t p);
  bool CreateChild(int result);

  IStreamAnalzyer* m_pChild = nullptr;
  uint32_t m_nF2Count = 0;
  // The kept data before this position was scanned by earlier calls.
  int64_t m_nScanFrom = 0;
  // The F2 codes of the kept data within reach of its end, in order.
  std::vector<int64_t> m_F2Starts;
  // Audio frames of earlier calls not handed out yet, by their start in the
  // kept data.
  std::vector<int64_t> m_HeldStarts;
  uint32_t m_nAudioCount = 1;
  // -1 not decided yet, 0 the 8-byte header, 1 the 16-byte header.
  int32_t m_nAudioForm = -1;
  std::vector<OldPendingFrame> m_Pending;
  // The position of each pending frame in this call's data.
  std::vector<int64_t> m_PendingStarts;
  CLinkedBuffer m_Copies;
};

static_assert(offsetof(OldPendingFrame, frame) == 0);

}  // namespace Quenor::Zolmar
