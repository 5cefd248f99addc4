// MPEG-2 transport streams given as a byte stream: walks the input in
// 188-byte packets (resynchronising after damage), reads the PAT and the
// PMTs, runs one CTsChnStream per elementary stream the PMTs announce and
// completes the frames those report. Every byte since the last delivered
// frame stays in the input, so a frame's record also spans the transport
// packets that carried it.
#pragma once

#include <cstdint>
#include <map>

#include "BoundedReader.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/MPEG-2/TsChnStream.h"
#include "StreamAnalzyer/MPEG-2/TsTables.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameRateEstimator.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CTSStream : public CStreamParseBase, public IFrameCallBack {
 public:
  static constexpr uint32_t kPacketSize = CTsChnStream::kPacketSize;
  // Bytes kept since the last delivered frame before they are dropped.
  static constexpr int64_t kMaxKept = 0x500000;

  CTSStream();
  ~CTSStream() override;
  CTSStream(const CTSStream&) = delete;
  CTSStream& operator=(const CTSStream&) = delete;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_TS; }
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  // The input was emptied: where the walk stood, the sections begun and
  // the frames being gathered are forgotten (tables and streams stay).
  void ResetParse() override;
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData*, uint32_t, FrameInfo*, FrameExtInfo*) override { return true; }
  void CheckFrame(CLogicData*, uint32_t, FrameInfo*, FrameExtInfo*) override {}
  bool IsFrameEndCode(uint32_t code) override { return (code >> 24) == 0x47; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_FrameCopies.Clear(); }

  // Frames from the elementary streams.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  // Where the packet at p stands: accept it, skip k bytes to a sync found
  // further on, or wait for more input.
  enum class Step { Accept, Skip, Wait };
  Step CheckAlignment(int64_t p, int64_t n, int64_t* skip);
  int64_t FindSync(int64_t p, int64_t n);
  void AcceptPacket(int64_t p, const uint8_t* packet);
  int64_t Walk(int64_t n);
  int EndCall(int64_t p, int64_t n);
  void ResetPositions();
  void ProcessPacket(const uint8_t* data);

  CTsTables m_Tables;
  CFrameRateEstimator m_RateEstimator;
  CLinkedBuffer m_FrameCopies;
  // Last continuity counter by PID; 0xFF none yet.
  uint8_t m_Continuity[0x2000];
  uint32_t m_nCurrentPid = 0;
  CLogicData* m_pInput = nullptr;
  CSeamReader m_Seam;
  int64_t m_nFirstPacket = -1;
  int64_t m_nCurrentPacket = -1;
  int64_t m_nPrevPacketEnd = -1;
  int64_t m_nResume = 0;
  uint32_t m_nAudioCount = 0;
  uint32_t m_nVideoCount = 0;
  // FlushBuffer's last call: examine what is there instead of waiting.
  bool m_bFlushing = false;
};

}  // namespace Quenor::Zolmar
