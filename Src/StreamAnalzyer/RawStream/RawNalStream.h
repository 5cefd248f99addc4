// The raw parsers whose pictures end only where the units that follow them
// say so (H.264, H.265, SVAC): one scan over the start codes of the input,
// which hands each unit to the codec, keeps the pending frame and what the
// next call must search again, drops a frame that grows past the cap and,
// at a flush, meets one more start code so that the pending frame ends.
// A codec supplies only what a unit means to its frames.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawNalStream : public CRawVideoStream {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // Appends the codec's flush bytes and scans them; the input is then
  // dropped, and the next one starts a new frame at its first start code.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  void ResetParse() override;

 protected:
  // unitBytes: the bytes after the 00 00 01 prefix that the codec reads at
  // each start code (at most kMaxUnitBytes); the scan waits for them.
  CRawNalStream(const uint8_t* flushBytes, uint32_t flushLength, uint32_t unitBytes)
      : m_pFlushBytes(flushBytes), m_nFlushLength(flushLength), m_nUnitBytes(unitBytes < kMaxUnitBytes ? unitBytes : kMaxUnitBytes) {}

  static constexpr uint32_t kMaxUnitBytes = 3;

  // Once per start code: prefix is where its 00 00 01 lies, start its first
  // byte (a zero before the prefix included), unit the unitBytes after the
  // prefix. Returns where the search for the next start code begins.
  virtual int64_t OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) = 0;
  // At a flush, after the scan: the appended bytes begin at end.
  virtual void EndAtFlush(CLogicData* /*input*/, int64_t /*end*/) {}
  // The codec's state of the pending frame, forgotten with it.
  virtual void ForgetPending() = 0;

  // Forgets the pending frame; the next unit the codec takes begins one.
  void DropPending();
  // A pending frame still open at a start code beginning at start that has
  // grown past the cap is dropped.
  void DropPendingPastCap(int64_t start) {
    if (PastFrameCap(m_nPendingStart, start)) DropPending();
  }
  // Forgets the scan and the pending frame.
  void ResetScan();
  int64_t ResumePosition() const { return m_nResume; }

  // Has BuildFrame fill the record of the frame [start, end) and hands it
  // on with the given status; a frame whose bytes cannot be had is not
  // reported.
  void ReportFrame(CLogicData* input, int64_t start, int64_t end, uint32_t status);
  // The unit [m_nPrevStart, end) as far as the codec's header readers look,
  // its length in *got; null when its bytes cannot be had.
  uint8_t* PreviousUnitBytes(CLogicData* input, int64_t end, uint32_t* got);

  // Positions relative to the kept input: the first byte of the pending
  // frame (-1: none) and of the unit before the current start code.
  int64_t m_nPendingStart = -1;
  int64_t m_nPrevStart = 0;
  // The length of the frame ReportFrame has BuildFrame fill.
  int64_t m_nFrameLength = 0;

 private:
  // Examines the start codes from the resume position on; stops where a
  // start code lacks the unit bytes the codec reads.
  void Scan(CLogicData* input);
  static bool PastFrameCap(int64_t pendingStart, int64_t start) {
    return pendingStart >= 0 && start - pendingStart > kMaxFrameBytes;
  }

  const uint8_t* m_pFlushBytes;
  uint32_t m_nFlushLength;
  uint32_t m_nUnitBytes;
  // Where the next search begins, relative to the kept input.
  int64_t m_nResume = 0;
};

}  // namespace Quenor::Zolmar
