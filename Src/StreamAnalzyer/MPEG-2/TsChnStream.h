// One elementary stream (one PID) of a transport stream: rebuilds its PES
// packets, gathers their payloads and reports video cut into pictures by an
// elementary-stream parser and audio one frame per PES packet. Used by the
// transport-stream stream and file parsers, which complete the records.
#pragma once

#include <cstdint>
#include <vector>

#include "DynBuffer.h"
#include "ESParse/AudioFrameReader.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/GatheredPictureProbe.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "Tools/FrameHelper.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CESParser;

// Inclusive file bytes of transport packets that carried a frame, as the
// file parser places them (64-bit: recordings pass 4 GiB).
struct TsPacketRange {
  int64_t first;
  int64_t last;
};

class CTsChnStream : public CFrameHelper {
 public:
  static constexpr uint32_t kPacketSize = 188;
  // A frame this large is taken for a PES that never ends and is dropped,
  // so that a broken stream cannot make the buffer grow without bound.
  static constexpr uint32_t kMaxFrameBytes = 8u << 20;

  CTsChnStream(uint32_t program, uint32_t pid, uint32_t index);
  ~CTsChnStream() override;
  CTsChnStream(const CTsChnStream&) = delete;
  CTsChnStream& operator=(const CTsChnStream&) = delete;

  void SetStreamInfo(uint32_t kind, uint32_t encodeType, IFrameCallBack* sink);
  void Update(uint32_t kind, int32_t encodeType);
  // 0; 6 for a null packet, a length other than 188 or a foreign PID; 13
  // when the buffer cannot grow.
  int InputPacket(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time);
  // The same for the file parser, which places its packets.
  int InputPacketWithIndex(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time, int64_t first,
                           int64_t last);
  // count packets of the PID that lie one after the other in the file from
  // byte first (packets at 188-byte steps), none but the first beginning a
  // PES: a run as the file walk finds it, taken in one call. The result of
  // the last packet that failed, else 0.
  int InputRunWithIndex(uint16_t pid, const uint8_t* packets, uint32_t count, const TimeInfo* time, int64_t first);
  // Valid during the sink's OnFrame of a frame.
  const std::vector<TsPacketRange>& GetPacketRanges() const { return m_Ranges; }
  // Reports what is buffered (end of data).
  int Flush();
  // The input was emptied: what is gathered is dropped, and payload before
  // the next PES start is not taken.
  void Clear();

  uint32_t GetProgram() const { return m_nProgram; }
  // PTS (low 32 bits) of the PES that began the frame being gathered.
  uint32_t GetLastPts() const { return m_PrevHeader.pts; }

 private:
  int Input(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time, const TsPacketRange* range);
  void OnPesStart(const uint8_t* es, uint32_t esLength);
  void ProbeVideoBuffer();
  int Append(const uint8_t* data, uint32_t len, const TsPacketRange* range);
  int MakeRoom(uint32_t len);
  int AddRange(const TsPacketRange& range);
  void FillCommon(FrameInfo* frame, uint32_t timestamp);
  void FillAudio(FrameInfo* frame);
  void EmitFrame(uint32_t rate, uint32_t timestamp, FrameInfo* frame);
  void Deliver(FrameInfo* frame);
  void ClearFrame();
  void CreateParser();
  uint8_t* Buffered() const { return m_EsBuffer.GetData(); }
  uint32_t BufferedLength() const { return m_EsBuffer.GetUsed(); }

  bool m_bPesStarted = false;
  uint32_t m_nPid;
  uint32_t m_nIndex;
  uint32_t m_nProgram;
  uint32_t m_nPtsRate = 0;
  uint32_t m_nKind = 0;
  uint32_t m_nEncodeType = 0;
  PESHeaderInfo m_PrevHeader{};
  PESHeaderInfo m_CurHeader{};
  CDynBuffer m_EsBuffer;
  CESParser* m_pParser = nullptr;
  IFrameCallBack* m_pSink = nullptr;
  bool m_bBoundary = false;
  bool m_bISeen = false;
  MpegAudioFrameInfo m_MpegAudio{};
  bool m_bFrameStart = false;
  bool m_bParsed = false;
  CGatheredPictureProbe m_Probe;
  FrameInfo m_AudioFrame{};
  FrameInfo m_PendingFrame{};
  std::vector<TsPacketRange> m_Ranges;
  // The date-time of the last packet, for the frames it completes.
  TimeInfo m_Time{};
};

}  // namespace Quenor::Zolmar
