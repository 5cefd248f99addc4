#include "LogicBuffer.h"

#include "ErrorCode.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kMaxHeld = 0x7FFFFFFF;  // positions are signed 32-bit
// When the kept bytes move to the front between cycles they get storage of
// at least this many times their size, so the next move comes only after
// about twice their size has been consumed.
constexpr uint64_t kRoomFactor = 4;
// Blocks up to this size (network packets) are asked into the cache as they
// arrive: the parser reads or keeps them at once, and the fetch of a block
// that is not in the cache then overlaps the work of the call before that.
// A larger block is read in runs long enough for the hardware to fetch
// ahead by itself.
constexpr uint32_t kPrefetchedBlock = 4096;
constexpr uint32_t kCacheLine = 64;

void PrefetchBlock(const uint8_t* data, uint32_t len) {
#if defined(__GNUC__) || defined(__clang__)
  if (len > kPrefetchedBlock) return;
  for (uint32_t at = 0; at < len; at += kCacheLine) __builtin_prefetch(data + at);
#else
  (void)data;
  (void)len;
#endif
}

}  // namespace

int CLogicBuffer::Init() { return m_retained.Reserve(CDynBuffer::FIRST_CAPACITY) == 0 ? ZM_OK : ZM_ERR_OUT_OF_MEMORY; }

int CLogicBuffer::AppendPacket(const Quenor::Memory::CPacket&) { return -1; }

int CLogicBuffer::GetPacket(int32_t, int32_t, Quenor::Memory::CPacket&) { return 0; }

int CLogicBuffer::GetPackets(int32_t, int32_t, PacketQueue&) { return -1; }

int CLogicBuffer::AppendData(const uint8_t* data, uint32_t len) {
  if (data == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  uint64_t kept = m_bConsumed ? m_nTailLen : 0;
  if (kept + len > kMaxHeld) return ZM_ERR_OUT_OF_MEMORY;
  CommitConsume();
  if (len > m_nLargestBlock) m_nLargestBlock = len;
  m_pBlock = data;
  m_nBlockLen = len;
  m_bHasInput = true;
  PrefetchBlock(data, len);
  return 0;
}

// Nothing handed out before this point is in use any more, so this is where
// the storage may move: once the room behind the kept bytes may not hold the
// next blocks and most of the storage is dead bytes in front of them, the
// kept bytes go to the front (into larger storage when they would crowd it),
// so that moving them stays rare.
int CLogicBuffer::CommitConsume() {
  uint32_t start = m_bConsumed ? m_nTailStart : 0;
  uint32_t kept = m_bConsumed ? m_nTailLen : 0;
  if (m_bConsumed) m_nBase += m_nConsumed;
  m_retained.Truncate(start + kept);
  // A tail kept now may grow as large as the largest kept so far (a frame
  // split over many inputs), so room for that decides when to move; moving
  // while the tail is still short is cheaper than growing around it later.
  if (kept > m_nLargestKept) m_nLargestKept = kept;
  uint32_t capacity = m_retained.GetCapacity();
  if (kept == 0) {
    m_retained.Truncate(0);
    start = 0;
  } else if (start >= kept && uint64_t{start} + m_nLargestKept + 2ull * m_nLargestBlock > capacity) {
    uint64_t room = kept * kRoomFactor;
    if (room <= capacity || m_retained.Grow(false, room, start) != 0) m_retained.DropFront(start);
    m_nCopied += kept;
    start = 0;
  }
  m_retained.ReleaseRetired();
  m_nStart = start;
  m_nUsed = kept;
  m_pBlock = nullptr;
  m_nBlockLen = 0;
  m_bConsumed = false;
  m_nConsumed = 0;
  m_nTailStart = 0;
  m_nTailLen = 0;
  return 0;
}

// Appends behind the view. Growth leaves the bytes in front of the view
// behind and keeps the old storage alive for pointers already handed out.
bool CLogicBuffer::AppendKept(const uint8_t* data, uint32_t len) {
  if (len == 0) return true;
  uint64_t end = uint64_t{m_retained.GetUsed()} + len;
  if (end > m_retained.GetCapacity()) {
    uint32_t drop = m_nStart;
    // At least double what is needed: a storage grown only to fit would be
    // full again a few inputs later.
    uint64_t needed = end - drop;
    if (m_retained.Grow(true, needed * 2, drop) != 0 && m_retained.Grow(true, needed, drop) != 0) return false;
    m_nCopied += m_retained.GetUsed();
    m_nStart -= drop;
  }
  // The room is there now, so this is a plain copy.
  if (m_retained.Append(data, len, false) != 0) return false;
  m_nCopied += len;
  return true;
}

bool CLogicBuffer::IsValidRange(int32_t pos, int32_t len) {
  return IsValidPos(pos) && IsValidLength(len) && int64_t{pos} + len <= int64_t{GetSize()};
}

bool CLogicBuffer::TailFollowsView() const { return m_bConsumed && m_nConsumed <= m_nUsed; }

const uint8_t* CLogicBuffer::GetData(int32_t pos, int32_t len) {
  if (!m_bHasInput || !IsValidRange(pos, len)) return nullptr;
  uint32_t at = static_cast<uint32_t>(pos);
  uint32_t end = at + static_cast<uint32_t>(len);
  if (at >= m_nUsed) return m_pBlock + (at - m_nUsed);
  if (end <= m_nUsed) return Retained() + at;
  // The range straddles the seam. After a Consume that kept the whole block
  // the block's bytes already follow the view in the retained buffer.
  if (TailFollowsView()) return Retained() + at;
  if (m_bConsumed) return nullptr;
  uint32_t need = end - m_nUsed;
  if (!AppendKept(m_pBlock, need)) return nullptr;
  m_pBlock += need;
  m_nBlockLen -= need;
  m_nUsed += need;
  return Retained() + at;
}

const uint8_t* CLogicBuffer::GetSpan(int32_t pos, uint32_t* len) {
  if (len == nullptr) return nullptr;
  *len = 0;
  if (!m_bHasInput || !IsValidPos(pos)) return nullptr;
  uint32_t at = static_cast<uint32_t>(pos);
  if (at >= m_nUsed) {
    *len = m_nBlockLen - (at - m_nUsed);
    return m_pBlock + (at - m_nUsed);
  }
  *len = TailFollowsView() ? m_nUsed + m_nBlockLen - at : m_nUsed - at;
  return Retained() + at;
}

uint8_t CLogicBuffer::GetByte(int32_t pos) {
  if (!m_bHasInput || !IsValidPos(pos)) return 0;
  uint32_t at = static_cast<uint32_t>(pos);
  return at >= m_nUsed ? m_pBlock[at - m_nUsed] : Retained()[at];
}

uint32_t CLogicBuffer::GetCapacity() { return m_retained.GetCapacity() + m_nBlockLen; }

// Consuming everything is legal: nothing is kept and the base moves past the
// whole input. A second Consume in the same cycle replaces the first.
int CLogicBuffer::Consume(int32_t pos) {
  if (!m_bHasInput) return ZM_ERR_OUT_OF_MEMORY;
  if (pos < 0 || static_cast<uint32_t>(pos) > GetSize()) return ZM_ERR_NULL_PARAMETER;
  m_retained.Truncate(m_nStart + m_nUsed);
  m_bConsumed = false;
  uint32_t at = static_cast<uint32_t>(pos);
  uint32_t fromBlock = at < m_nUsed ? 0 : at - m_nUsed;
  uint32_t keptBefore = at < m_nUsed ? m_nUsed - at : 0;
  if (!AppendKept(m_pBlock + fromBlock, m_nBlockLen - fromBlock)) {
    m_retained.Truncate(m_nStart + m_nUsed);
    return ZM_ERR_OUT_OF_MEMORY;
  }
  m_nTailStart = m_nStart + m_nUsed - keptBefore;
  m_nTailLen = GetSize() - at;
  m_nConsumed = at;
  m_bConsumed = true;
  return 0;
}

int CLogicBuffer::Clear() {
  m_retained.Reset();
  m_nStart = 0;
  m_nUsed = 0;
  m_pBlock = nullptr;
  m_nBlockLen = 0;
  m_bHasInput = false;
  m_bConsumed = false;
  m_nConsumed = 0;
  m_nTailStart = 0;
  m_nTailLen = 0;
  m_nFramePos = 0;
  m_nPayloadPos = 0;
  m_nBase = 0;
  return 0;
}

int CLogicBuffer::GetRemainData(const uint8_t** data, uint32_t* len) {
  if (data == nullptr || len == nullptr) return ZM_ERR_NULL_PARAMETER;
  *data = m_retained.GetData() + (m_bConsumed ? m_nTailStart : 0);
  *len = m_bConsumed ? m_nTailLen : 0;
  return 0;
}

int CLogicBuffer::SetFramePos(int32_t payloadPos, int32_t framePos) {
  m_nPayloadPos = payloadPos;
  m_nFramePos = framePos;
  return 0;
}

int CLogicBuffer::GetFramePos(int64_t* payloadPos, int64_t* framePos) {
  if (payloadPos != nullptr) *payloadPos = m_nPayloadPos + static_cast<int64_t>(m_nBase);
  if (framePos != nullptr) *framePos = m_nFramePos + static_cast<int64_t>(m_nBase);
  return 0;
}

}  // namespace Quenor::Zolmar
