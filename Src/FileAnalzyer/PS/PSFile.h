// Recorded MPEG-2 program streams (and Hik's, behind their "IMKH" header):
// the file is walked pack by pack, the program stream maps and their
// descriptors are read, every audio PES packet becomes a frame and the video
// payloads go to a frame combiner that cuts them into pictures; each frame
// is located by the byte ranges of its packets, the first of a pack taking
// the pack header with it.
#pragma once

#include <cstdint>

#include "FileAnalzyer/RangedFrameFile.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"
#include "StreamAnalzyer/MPEG-2/PSFrameBuilder.h"
#include "StreamAnalzyer/MPEG-2/PSProgramInfo.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CPSFile : public CRangedFrameFile, public IFrameCallBack {
 public:
  CPSFile() { m_Combiner.SetCallback(this); }

  // Pictures of the frame combiner.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 protected:
  void Walk(int64_t start, int64_t end, bool slice) override;
  void ResetWalk() override;
  uint32_t ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) override;

 private:
  // The first pack start code at from or later, -1 when there is none
  // before end.
  int64_t FindPackCode(int64_t from, int64_t end);
  // The bytes of the pack at start, all of them unless it is longer than the
  // window serves in one piece, and where the next pack begins: -1 when the
  // data ends first, kLongPack when the pack was cut.
  uint32_t ReadPack(int64_t start, const uint8_t** bytes, int64_t* next);
  void ParsePack(const uint8_t* pack, uint32_t length, int64_t position);
  // What one start code in the pack leads to: the bytes to advance from its
  // start, 0 when it starts nothing.
  uint32_t WalkStep(uint32_t code, const uint8_t* packet, uint32_t rest, int64_t position);
  // The first audio or video packet of a pack takes the pack header with it.
  int64_t TakeRangeStart(int64_t position);
  // The packet at position, its range beginning at rangeStart.
  uint32_t ReadVideoPacket(const uint8_t* pes, uint32_t rest, int64_t rangeStart, int64_t position);
  uint32_t ReadAudioPacket(const uint8_t* pes, uint32_t rest, int64_t rangeStart, int64_t position);

  static constexpr int64_t kLongPack = -2;

  // The host reads frames back with the stream map on its own thread: the
  // walk changes the map only under this lock.
  CZMMutex m_ProgramLock;
  CPSProgramInfo m_Program;
  CPSFrameBuilder m_Builder;
  CESFrameCombiner m_Combiner;
  // The ranges of the picture being gathered and of the audio frame being
  // reported (kept, so that no frame allocates its list).
  FileRangeList m_VideoRanges;
  FileRangeList m_AudioRanges;
  // The pack's start while none of its audio or video packets was met.
  int64_t m_nPendingPackStart = -1;
};

}  // namespace Quenor::Zolmar
