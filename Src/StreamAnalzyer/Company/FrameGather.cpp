/*
 * Gathers frames whose bytes arrive in pieces and hands them out as single contiguous blocks.
 * Packets or units are appended to growing buffers, and an Emit copies the result into a
 * CLinkedBuffer and points the FrameInfo at that copy. Emit leaves the gathered bytes in place, so
 * a caller clears them before the next frame. The free functions serve the same work on input that
 * may be split in two at a seam: copying, fetching, searching and finishing an H.264 picture.
 */
#include "StreamAnalzyer/Company/FrameGather.h"

#include <algorithm>
#include <cstring>

#include "ESParse/ESParser.h"
#include "Tools/FrameHelper.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

// Run by run, so that bytes on both sides of the seam need no gathering.
bool CPacketGather::AppendInput(CDynBuffer* buffer, CLogicData* input, uint32_t pos, uint32_t len) {
  const uint32_t before = buffer->GetUsed();
  while (len != 0) {
    uint32_t runLen = 0;
    const uint8_t* run = input->GetSpan(static_cast<int32_t>(pos), &runLen);
    if (run == nullptr || runLen == 0) break;
    const uint32_t take = runLen < len ? runLen : len;
    if (buffer->Append(run, take, false) != 0) break;
    pos += take;
    len -= take;
  }
  // All or nothing: a short append is cut back to the old length, so the buffer never keeps part
  // of a range.
  if (len == 0) return true;
  buffer->Truncate(before);
  return false;
}

bool CPacketGather::Add(CLogicData* input, uint32_t pos, uint32_t packetLen, uint32_t payloadPos,
                        uint32_t payloadLen) {
  // Kept packets count towards the limit along with the payloads, because Emit joins both in one
  // block. The sum is 64-bit, so a huge length cannot wrap below the limit.
  const uint64_t packets = m_bKeepPackets ? uint64_t{m_Packets.GetUsed()} + packetLen : 0;
  if (packets + m_Payload.GetUsed() + payloadLen > kMaxVendorFrameLength) return false;
  const uint32_t packetsBefore = m_Packets.GetUsed();
  const uint32_t payloadBefore = m_Payload.GetUsed();
  if ((m_bKeepPackets && !AppendInput(&m_Packets, input, pos, packetLen)) ||
      !AppendInput(&m_Payload, input, payloadPos, payloadLen)) {
    // The packets may have been appended before the payload failed; both go back, so earlier
    // packets stay usable.
    m_Packets.Truncate(packetsBefore);
    m_Payload.Truncate(payloadBefore);
    return false;
  }
  return true;
}

bool CPacketGather::Emit(CLinkedBuffer* store, FrameInfo* frame) {
  const uint32_t packets = m_Packets.GetUsed();
  const uint32_t payload = m_Payload.GetUsed();
  uint8_t* block = nullptr;
  if (packets == 0) {
    block = CopyToStore(store, m_Payload.GetData(), payload);
  } else {
    // One block: the packets, then the payloads behind them.
    if (m_Packets.Append(m_Payload.GetData(), payload, false) != 0) return false;
    block = CopyToStore(store, m_Packets.GetData(), packets + payload);
    // Takes the payloads off again, so a later Add continues the packets alone.
    m_Packets.Truncate(packets);
  }
  if (block == nullptr) return false;
  frame->framedata = block;
  frame->framedatalen = packets != 0 ? packets : payload;
  // With 300 bytes of packets and 260 of payload the block holds 560, and the body starts at 300.
  // Without packets, data and body are the same bytes.
  frame->framebody = block + packets;
  frame->framebodylen = payload;
  return true;
}

void CPacketGather::Clear() {
  m_Packets.Reset();
  m_Payload.Reset();
}

// To be asked before Add takes the unit: the gathered bytes must already pass IsFrameStart, or the
// unit still belongs to them.
bool CAccessUnitGather::EndsBefore(CESParser* es, uint8_t* unit, uint32_t length) {
  return es != nullptr && Size() != 0 && es->IsFrameStart(Data(), Size()) && es->IsFrameBoundary(unit, length);
}

bool CAccessUnitGather::Add(const uint8_t* unit, uint32_t length) {
  if (uint64_t{Size()} + length > kMaxVendorFrameLength || m_Units.Append(unit, length, false) != 0) {
    // Unlike CPacketGather::Add, a failure drops everything gathered, not just the new unit.
    Clear();
    return false;
  }
  return true;
}

bool CAccessUnitGather::Emit(CLinkedBuffer* store, FrameInfo* frame) const {
  uint8_t* copy = CopyToStore(store, Data(), Size());
  if (copy == nullptr) return false;
  // Wipes every field, so values set before the call are lost; a failed copy returns earlier and
  // leaves the frame as it was.
  std::memset(frame, 0, sizeof *frame);
  frame->framedata = frame->framebody = copy;
  frame->framedatalen = frame->framebodylen = Size();
  return true;
}

uint8_t* CopyToStore(CLinkedBuffer* store, const uint8_t* data, uint32_t length) {
  // Length 0 gives null without a log entry, so emitting an empty gather fails quietly.
  uint8_t* copy = length != 0 ? store->InsertBuffer(data, length) : nullptr;
  if (copy == nullptr && length != 0) {
    ZM_LOG(3, "Src\\StreamAnalzyer\\Company", "Quenor::Zolmar::CopyToStore", "CLinkedBuffer.InsertBuffer failed!\n");
  }
  return copy;
}

uint8_t* FrameBytes(CLogicData* input, CLinkedBuffer* store, CDynBuffer* scratch, uint32_t start, uint32_t len) {
  if (!input->IsPacketMode()) {
    return const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(len)));
  }
  scratch->Reset();
  if (!CPacketGather::AppendInput(scratch, input, start, len)) return nullptr;
  return CopyToStore(store, scratch->GetData(), len);
}

void FinishH264Picture(CESParser* es, uint32_t streamType, uint32_t seq, FrameInfo* frame, CFrameHelper* helper) {
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->encodetype = ENCODE_TYPE_H264;
  frame->streamtype = streamType;
  if (es != nullptr) es->Parse(frame->framebody, frame->framebodylen, frame);
  // Set after Parse, which may supply a rate, and before FillVideoInfo, which thus never sees 0.
  if (frame->rate == 0) frame->rate = 25;
  frame->deinterlace = 2;
  frame->frameseq = seq;
  if (helper != nullptr) helper->FillVideoInfo(frame);
}

int64_t FindWord(CLogicData* input, int64_t from, int64_t limit, uint32_t word) {
  const uint8_t first = static_cast<uint8_t>(word >> 24);
  int64_t at = from < 0 ? 0 : from;
  CSeamReader seam(input);
  while (at + 4 <= limit) {
    uint32_t spanLen = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(at), &spanLen);
    if (span == nullptr || spanLen == 0) return -1;
    // The last possible start is limit - 4: with limit 10, starts run to 6 and spanEnd is at most
    // 7.
    const int64_t spanEnd = std::min<int64_t>(at + spanLen, limit - 3);
    const uint8_t* p = span;
    const uint8_t* end = span + (spanEnd - at);
    while (p < end) {
      p = static_cast<const uint8_t*>(std::memchr(p, first, static_cast<size_t>(end - p)));
      if (p == nullptr) break;
      const int64_t pos = at + (p - span);
      // Read through the seam reader, since the word's last three bytes may lie in the next span.
      if (seam.BE32(static_cast<uint32_t>(pos)) == word) return pos;
      ++p;
    }
    at = spanEnd;
  }
  return -1;
}

}  // namespace Quenor::Zolmar
