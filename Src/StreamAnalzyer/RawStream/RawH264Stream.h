// Raw H.264 in the Annex B byte-stream form, one frame per access unit. A
// picture's end shows only in the slice headers that follow it (a slice
// that begins a new picture, a field that finds no pair, a frame_num that
// moves on), so the parser scans NAL units on its own and keeps the state
// of the picture in progress across calls.
#pragma once

#include <cstdint>

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawH264Stream : public CRawOwnScanStream {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_H264; }
  // Ends the pending picture with an appended sequence parameter set; the
  // appended bytes are then dropped and the next input starts a new frame
  // at its first NAL unit.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

 private:
  // Examines the start codes from the resume position on; stops where a
  // start code lacks its header byte or the byte after it.
  void Scan(CLogicData* input);
  void OnStartCode(CLogicData* input, int64_t start, uint8_t type, uint8_t next);
  void FinishSlice(CLogicData* input, int64_t start, uint8_t type, uint8_t next);
  void FinishSPS(CLogicData* input, int64_t start);
  // The pending picture is complete up to start; the next begins there.
  void ReportPicture(CLogicData* input, int64_t start);
  void ResetScan();
  // The pending picture grew past the cap: it is dropped, and the parse
  // starts again as at the start of the stream, at an SPS or IDR slice
  // (what follows the damage cannot be decoded before either).
  void RestartAfterDrop();
  // The slice just finished belongs to the picture still pending.
  void AddSliceType(bool intra, bool bSlice);

  CH264ESParser m_EsParser;
  uint32_t m_nAccStructure = 0;   // picture structures seen in the pending frame
  uint32_t m_nLastStructure = 0;  // of the last slice
  uint32_t m_nHeight = 0;
  uint32_t m_nWidth = 0;
  uint32_t m_nRate = 0;
  // Positions relative to the kept input.
  int64_t m_nCurParseIndex = 0;
  int64_t m_nPendingStart = 0;
  int64_t m_nPrevStart = 0;
  uint8_t m_nPrevType = 0;
  uint32_t m_nLastFrameNum = 0;
  bool m_bStarted = false;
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
