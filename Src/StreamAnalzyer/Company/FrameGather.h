// The pieces the packetised and length-prefixed vendor formats share: a
// frame gathered from packets, an access unit gathered from NAL units, the
// frame store whose copies live until the next parse call, and a word search
// over the input. Each format then only reads its own header.
#pragma once

#include <cstdint>

#include "BoundedReader.h"
#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "LogicData.h"

namespace Quenor::Zolmar {

class CESParser;
class CFrameHelper;

// No frame of these formats is longer; a length beyond it is damage.
constexpr uint64_t kMaxVendorFrameLength = 10 * 1024 * 1024;

// The frame under way of a format whose frames come in several packets: the
// payloads joined and, where the format reports them, the packets whole.
class CPacketGather {
 public:
  explicit CPacketGather(bool keepPackets) : m_bKeepPackets(keepPackets) {}

  // Adds one packet (the packet from position pos of length packetLen, its
  // payload at payloadPos for payloadLen bytes). false, and nothing added,
  // when the frame would grow beyond the longest frame or memory is short.
  bool Add(CLogicData* input, uint32_t pos, uint32_t packetLen, uint32_t payloadPos, uint32_t payloadLen);
  // Appends len bytes of the input from pos to buffer; false (buffer as it
  // was) when they are not all held or memory is short.
  static bool AppendInput(CDynBuffer* buffer, CLogicData* input, uint32_t pos, uint32_t len);
  bool Empty() const { return m_Payload.GetUsed() == 0 && m_Packets.GetUsed() == 0; }
  // Copies the frame into store as one block, the packets (if kept)
  // followed by the payloads, and points the record at it: framedata at the
  // block, framebody at the payloads. false when the copy cannot be had.
  bool Emit(CLinkedBuffer* store, FrameInfo* frame);
  void Clear();

 private:
  bool m_bKeepPackets;
  CDynBuffer m_Packets;
  CDynBuffer m_Payload;
};

// The access unit under way of a format that hands out single NAL units
// (each from its start code on).
class CAccessUnitGather {
 public:
  // True when the gathered bytes are a whole access unit now that unit
  // comes: they start a picture and the unit may begin a new one.
  bool EndsBefore(CESParser* es, uint8_t* unit, uint32_t length);
  // false, and the gathered unit dropped, when it would grow beyond the
  // longest frame or memory is short.
  bool Add(const uint8_t* unit, uint32_t length);
  // Copies the access unit into store and points a fresh record's frame and
  // body at the copy. false when the copy cannot be had.
  bool Emit(CLinkedBuffer* store, FrameInfo* frame) const;
  uint8_t* Data() const { return m_Units.GetData(); }
  uint32_t Size() const { return m_Units.GetUsed(); }
  void Clear() { m_Units.Reset(); }

 private:
  CDynBuffer m_Units;
};

// A copy of bytes in store, or null when memory is short or there are none;
// a failed copy is logged.
uint8_t* CopyToStore(CLinkedBuffer* store, const uint8_t* data, uint32_t length);

// The len bytes of the input from start in one piece: in place where the
// input holds them so, else a copy in store (bytes from packets). Null when
// they are not all held or memory is short.
uint8_t* FrameBytes(CLogicData* input, CLinkedBuffer* store, CDynBuffer* scratch, uint32_t start, uint32_t len);

// Fills the record of a rebuilt H.264 picture whose bytes (already in the
// frame store) are framedata and framebody: kind, codec, picture values,
// frame number and the defaults these formats give. With a helper the
// last-I-frame rule is applied too.
void FinishH264Picture(CESParser* es, uint32_t streamType, uint32_t seq, FrameInfo* frame,
                       CFrameHelper* helper = nullptr);

// Start of the first occurrence of the four bytes word (big-endian) at or
// after from that ends before limit; -1 when there is none.
int64_t FindWord(CLogicData* input, int64_t from, int64_t limit, uint32_t word);

}  // namespace Quenor::Zolmar
