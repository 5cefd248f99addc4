/*
 * Keeps two parallel queues, the packets and the stream offset at which each begins. Offsets stay
 * fixed while m_nFront advances, so Consume need not renumber the packets left behind it; a
 * logical position becomes an offset by adding m_nFront. AppendPacket extends the back, Consume
 * trims the front, and the readers locate their first packet through Find.
 */
#include "PacketBuffer.h"

#include <algorithm>
#include <cstring>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

using Quenor::Memory::CPacket;

int CPacketBuffer::AppendPacket(const CPacket& packet) {
  if (!packet.valid()) return 0;
  if (uint64_t{m_nTotal} + packet.size() > 0x7FFFFFFF) return ZM_ERR_OUT_OF_MEMORY;  // positions are signed 32-bit
  // Empty packets are not queued, so the starts strictly increase and every queued packet holds at
  // least one byte.
  if (packet.size() == 0) return 0;
  try {
    m_lsStarts.push_back(m_nFront + m_nTotal);
    try {
      m_lsPackets.push_back(packet);
    } catch (...) {
      // Takes back the start already pushed, so both queues keep the same length when the packet
      // cannot be stored.
      m_lsStarts.pop_back();
      throw;
    }
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  m_nTotal += packet.size();
  return 0;
}

bool CPacketBuffer::IsValidRange(int32_t pos, int32_t len) {
  // A negative length turns into a value above 0x7FFFFFFF, which the total never exceeds, so
  // IsValidLength rejects it. An empty range at the very end passes.
  return IsValidPos(pos) && IsValidLength(len) && uint64_t(pos) + uint32_t(len) <= m_nTotal;
}

size_t CPacketBuffer::Find(uint32_t pos) const {
  uint64_t at = m_nFront + pos;
  // Finds the first start beyond the offset; the packet before it holds the byte. With front 100
  // and starts 100, 150 and 180, position 60 is offset 160, giving index 1. The first start equals
  // m_nFront, so the subtraction cannot go below zero.
  auto after = std::upper_bound(m_lsStarts.begin(), m_lsStarts.end(), at);
  return static_cast<size_t>(after - m_lsStarts.begin()) - 1;
}

template <typename Piece>
void CPacketBuffer::Walk(uint32_t pos, uint32_t len, Piece piece) const {
  if (len == 0 || pos >= m_nTotal) return;
  size_t index = Find(pos);
  uint32_t offset = static_cast<uint32_t>(m_nFront + pos - m_lsStarts[index]);
  while (len > 0 && index < m_lsPackets.size()) {
    uint32_t count = std::min(len, m_lsPackets[index].size() - offset);
    piece(index, offset, count);
    len -= count;
    // Only the first packet is entered part way; later ones are read from their beginning.
    offset = 0;
    ++index;
  }
}

uint8_t CPacketBuffer::GetByte(int32_t pos) {
  if (pos < 0 || static_cast<uint32_t>(pos) >= m_nTotal) return 0;
  uint32_t at = static_cast<uint32_t>(pos);
  // The lower bound is tested before the unsigned subtraction, which would otherwise wrap.
  // Appending moves no logical position, so the cache survives it.
  if (m_nCacheSize == 0 || at < m_nCacheStart || at - m_nCacheStart >= m_nCacheSize) {
    size_t index = Find(at);
    m_pCached = m_lsPackets[index].getBuffer();
    m_nCacheStart = static_cast<uint32_t>(m_lsStarts[index] - m_nFront);
    m_nCacheSize = m_lsPackets[index].size();
  }
  return m_pCached[at - m_nCacheStart];
}

const uint8_t* CPacketBuffer::GetSpan(int32_t pos, uint32_t* len) {
  if (len == nullptr) return nullptr;
  *len = 0;
  if (pos < 0 || static_cast<uint32_t>(pos) >= m_nTotal) return nullptr;
  size_t index = Find(static_cast<uint32_t>(pos));
  uint32_t offset = static_cast<uint32_t>(m_nFront + static_cast<uint32_t>(pos) - m_lsStarts[index]);
  *len = m_lsPackets[index].size() - offset;
  return m_lsPackets[index].getBuffer() + offset;
}

int CPacketBuffer::GetPacket(int32_t pos, int32_t len, CPacket& out) {
  if (!IsValidRange(pos, len)) return -1;
  CPacket copy(static_cast<uint32_t>(len));
  if (!copy.valid()) return ZM_ERR_OUT_OF_MEMORY;
  bool complete = true;
  Walk(static_cast<uint32_t>(pos), static_cast<uint32_t>(len), [&](size_t index, uint32_t offset, uint32_t count) {
    complete = copy.putBuffer(m_lsPackets[index].getBuffer() + offset, count) && complete;
  });
  if (!complete) return ZM_ERR_OUT_OF_MEMORY;
  // Assigned only once every piece has been copied, so out is unchanged on failure.
  out = copy;
  return 0;
}

int CPacketBuffer::GetPackets(int32_t pos, int32_t len, PacketQueue& out) {
  if (!IsValidRange(pos, len)) return -1;
  size_t before = out.size();
  try {
    Walk(static_cast<uint32_t>(pos), static_cast<uint32_t>(len), [&](size_t index, uint32_t offset, uint32_t count) {
      out.emplace_back(m_lsPackets[index], offset, count);
    });
  } catch (...) {
    // Drops the pieces added by this call and keeps what the caller's queue held before.
    out.resize(before);
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return 0;
}

// Consuming everything is legal: the queue empties and the front moves past
// the whole input.
int CPacketBuffer::Consume(int32_t pos) {
  if (!IsValidPos(pos)) return ZM_ERR_NULL_PARAMETER;
  uint32_t at = static_cast<uint32_t>(pos);
  if (at == 0) return 0;
  ForgetCache();
  uint64_t target = m_nFront + at;
  // A packet ending exactly at the target goes too, so no empty one remains. With front 100 and
  // packets of 50 and 30 bytes, Consume(60) drops the first and cuts 10 bytes off the second.
  while (!m_lsPackets.empty() && m_lsStarts.front() + m_lsPackets.front().size() <= target) {
    m_lsPackets.pop_front();
    m_lsStarts.pop_front();
  }
  if (!m_lsPackets.empty() && m_lsStarts.front() < target) {
    uint32_t cut = static_cast<uint32_t>(target - m_lsStarts.front());
    CPacket& front = m_lsPackets.front();
    front = CPacket(front, cut, front.size() - cut);
    // Keeps the first start equal to the new front, which Find relies on.
    m_lsStarts.front() = target;
  }
  m_nFront = target;
  m_nTotal -= at;
  return 0;
}

int CPacketBuffer::Clear() {
  m_lsPackets.clear();
  m_lsStarts.clear();
  m_nTotal = 0;
  m_nFront = 0;
  ForgetCache();
  return 0;
}

}  // namespace Quenor::Zolmar
