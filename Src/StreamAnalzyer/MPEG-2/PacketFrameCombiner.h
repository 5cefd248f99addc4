// The packet-input counterpart of CESFrameCombiner: video PES payloads are
// gathered as views of the input's packets, never copied, and a picture is
// reported as a list of packets (packetlist, packetcount) that the receiver
// owns. Where a picture begins is decided from short copies of the first
// bytes of each payload and of the picture gathered so far.
#pragma once

#include <cstdint>

#include "BufferBase.h"
#include "FrameInfo.h"
#include "ParserInterface.h"

namespace Quenor::Zolmar {

class CESParser;
class CLogicData;

class CPacketFrameCombiner {
 public:
  static constexpr uint32_t kMaxProbe = 1000;

  CPacketFrameCombiner() = default;
  ~CPacketFrameCombiner();
  CPacketFrameCombiner(const CPacketFrameCombiner&) = delete;
  CPacketFrameCombiner& operator=(const CPacketFrameCombiner&) = delete;

  void SetCallback(IFrameCallBack* sink) { m_pSink = sink; }
  // The next payload: length bytes at position of input, with the PES
  // header's private marker.
  void SetSource(CLogicData* input, uint32_t position, uint32_t length, uint8_t marker, bool skipProbe);
  // As CESFrameCombiner::SetEncodeType.
  uint32_t SetEncodeType(uint32_t type);
  void StoreEncodeType(uint32_t type) { m_nEncodeType = type; }
  uint32_t GetEncodeType() const { return m_nEncodeType; }
  // Takes the payload given to SetSource. 0, or 13 when no parser can be
  // made for the encode type (the payload is then dropped).
  int32_t InputData();
  // Reports what is gathered. Always 0.
  int32_t Flush();
  // Drops what is gathered.
  void Clear() { ClearGathered(); }
  // The input dropped its first count bytes.
  bool OnDataConsumed(uint32_t count);
  // Puts a copy of every packet of the queue (sharing its memory) into a new
  // packetlist of frame, with packetcount and framebodylen. -1 when the
  // list cannot be allocated: the record then has none, no length, and
  // status 13.
  static int32_t GatherFrame(FrameInfo* frame, const PacketQueue& packets);

  // Gathered bytes beyond this cannot be one picture; they are dropped
  // rather than held without bound.
  static constexpr uint32_t kMaxPictureBytes = 32u << 20;

 private:
  // Copies up to length input bytes from position into out, fewer at the
  // end of the input; the bytes copied.
  uint32_t CopyInput(uint32_t position, uint32_t length, uint8_t* out) const;
  void DecideNewPicture(uint32_t parserType, bool* newPicture, bool* newKey);
  bool HoldFirstField(bool newKey, FrameInfo* frame);
  uint32_t SliceStructure(uint8_t* data, uint32_t length, const FrameInfo& parsed);
  void AppendViews();
  void InputMarked(FrameInfo* frame);
  void Deliver(FrameInfo* frame);
  void ClearGathered();
  void ApplyPendingType();

  CESParser* m_pParser = nullptr;
  uint32_t m_nEncodeType = 0;
  IFrameCallBack* m_pSink = nullptr;
  uint8_t m_nMarker = 0;
  bool m_bSkipProbe = false;
  bool m_bFrameStartRecorded = false;
  uint32_t m_nFieldBits = 0;
  bool m_bFrameStart = false;
  bool m_bChange = false;
  uint32_t m_nPendingType = 0;
  uint32_t m_nProbeLen = kMaxProbe;
  uint32_t m_nWindowLen = kMaxProbe;
  uint32_t m_nPayloadPos = 0;
  uint32_t m_nPayloadLen = 0;
  uint32_t m_nFrameStartPos = 0;
  CLogicData* m_pInput = nullptr;
  PacketQueue m_Gathered;
  PacketQueue m_Views;  // the current payload's views
  uint64_t m_nGatheredBytes = 0;
  uint8_t m_Probe[kMaxProbe] = {};   // the payload's first bytes
  uint8_t m_Window[kMaxProbe] = {};  // the gathered picture's first bytes
};

}  // namespace Quenor::Zolmar
