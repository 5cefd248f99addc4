// Recorded MPEG-2 transport streams: the file is walked packet by packet,
// the PAT and PMTs are followed, every elementary packet goes with its file
// range to the stream of its PID, and each frame is located by the ranges
// of its packets, together with the table packets read since the frame
// before it.
#pragma once

#include <cstdint>

#include "FileAnalzyer/RangedFrameFile.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/TsTables.h"
#include "Tools/FrameRateEstimator.h"

namespace Quenor::Zolmar {

class CTSFile : public CRangedFrameFile, public IFrameCallBack {
 public:
  static constexpr uint32_t kPacketSize = CTsChnStream::kPacketSize;

  CTSFile() : m_Tables(this) {}

  // Frames of the elementary streams.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 protected:
  void Walk(int64_t start, int64_t end, bool slice) override;
  void ResetWalk() override;
  uint32_t ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) override;

 private:
  // Where the walk goes on after the packet at data (n bytes there, the
  // packet's own first): 0 when the packet is taken, else the bytes to skip.
  uint32_t CheckAlignment(const uint8_t* data, uint32_t n);
  int64_t EarliestWanted(int64_t p) const;
  uint32_t WalkSpan(const uint8_t* data, uint32_t n, int64_t p, int64_t start, int64_t end);
  uint32_t WalkStep(const uint8_t* data, uint32_t n, int64_t p, int64_t start, int64_t end);
  void HandlePacket(const uint8_t* packet, int64_t position);

  CTsTables m_Tables;
  CFrameRateEstimator m_RateEstimator;
  // Last continuity counter by PID; 0xFF none yet.
  uint8_t m_Continuity[0x2000] = {};
  uint32_t m_nCurrentPid = 0;
  // The table packets since the last frame, and the ranges of the frame
  // being reported (kept, so that no frame allocates its list).
  FileRangeList m_TableRanges;
  FileRangeList m_FrameRanges;
  uint32_t m_nVideoCount = 0;
  uint32_t m_nAudioCount = 0;
};

}  // namespace Quenor::Zolmar
