// Raw MPEG-4 Part 2 video with the maker's audio frames mixed in: a video
// frame begins at a video object, VOL, visual object sequence or VOP start
// code and ends at the next of these (or of the audio start code) after
// its VOP; an audio frame (00 00 01 F0) states its length in an 8-byte
// header.
#pragma once

#include <cstdint>

#include "ESParse/MPEG4ESParser.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawMPEG4Stream : public CRawVideoStream {
 public:
  CRawMPEG4Stream();

  uint32_t GetStreamType() override { return STREAM_TYPE_MPEG4; }
  // Appends an audio start code, which ends the pending video frame.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  // An audio frame whose length does not lead to the next start code is
  // cut at the next start code instead.
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override { return IsFrameCode(code); }
  void ResetParse() override;

  // Slot 18: the audio frame at start; false when it is not complete yet.
  virtual bool BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  // Slot 19: whether a start code follows the audio frame where its length
  // says.
  virtual bool IsNextHeaderValid(CLogicData* input, uint32_t start, FrameInfo* frame);

 protected:
  void BeginParse() override;
  // The audio frame behind a header of headerLength bytes (the first eight
  // of which are read).
  bool BuildAudioFrameWithHeader(CLogicData* input, uint32_t start, FrameInfo* frame, uint32_t headerLength);

 private:
  static bool IsFrameCode(uint32_t code);
  bool BuildVideoFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  // Reads rate, time and sub-type from the headers in the frame's first
  // bytes; the position the end search starts from, or -1 when a header
  // is not complete in the input yet.
  int64_t ReadVideoHeaders(CLogicData* input, int64_t start, FrameInfo* frame);

  CMPEG4ESParser m_EsParser;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  CCodePatternSet m_FrameCodes;
  // Audio frames whose header the parser corrects are handed out as copies.
  CLinkedBuffer m_Copies;
  // Where the end search of a video frame still open at the end of an
  // input stands, relative to the frame start: for the frame at position 0
  // of the next input, and of this one (-1: none); and what its headers
  // said, so that they are read once.
  int64_t m_nNextEndFrom = -1;
  int64_t m_nThisEndFrom = -1;
  FrameInfo m_OpenFrame = {};
};

}  // namespace Quenor::Zolmar
