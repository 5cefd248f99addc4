// Raw H.264 in the Annex B byte-stream form, one frame per access unit. A
// picture's end shows only in the slice headers that follow it (a slice
// that begins a new picture, a field that finds no pair, a frame_num that
// moves on), so the parser scans NAL units on its own and keeps the state
// of the picture in progress across calls.
#pragma once

#include <cstdint>

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/RawStream/RawNalStream.h"

namespace Quenor::Zolmar {

// The pending frame begins (the parse starts) at the first SPS or IDR
// slice; a picture that grows past the cap is dropped and the parse starts
// again the same way, since what follows the damage cannot be decoded
// before either.
class CRawH264Stream : public CRawNalStream {
 public:
  CRawH264Stream();
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_H264; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

 private:
  int64_t OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) override;
  // The appended sequence parameter set has ended the pending picture; the
  // next input starts a new frame at its first NAL unit.
  void EndAtFlush(CLogicData* input, int64_t end) override;
  void ForgetPending() override;
  void OnUnit(CLogicData* input, int64_t start, uint8_t type, uint8_t next);
  void FinishSlice(CLogicData* input, int64_t start, uint8_t type, uint8_t next);
  void FinishSPS(CLogicData* input, int64_t start);
  // The pending picture is complete up to start; the next begins there.
  void ReportPicture(CLogicData* input, int64_t start);
  // The slice just finished belongs to the picture still pending.
  void AddSliceType(bool intra, bool bSlice);

  CH264ESParser m_EsParser;
  uint32_t m_nAccStructure = 0;   // picture structures seen in the pending frame
  uint32_t m_nLastStructure = 0;  // of the last slice
  uint32_t m_nHeight = 0;
  uint32_t m_nWidth = 0;
  uint32_t m_nRate = 0;
  uint8_t m_nPrevType = 0;
  uint32_t m_nLastFrameNum = 0;
  // After a flush the next NAL unit of any kind starts the parse again.
  bool m_bStartAtAnyNal = false;
  bool m_bNewPicture = false;
  bool m_bFrameNumChanged = false;
  // What the slice types of the pending frame make its sub-type: an I or SI
  // slice makes it I, else a B slice makes it B.
  bool m_bIntraSlice = false;
  bool m_bBSlice = false;
};

}  // namespace Quenor::Zolmar
