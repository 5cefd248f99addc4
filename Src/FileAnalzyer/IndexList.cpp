#include "FileAnalzyer/IndexList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

namespace {

// The maker's frame format, plain or scalable: only its video frames carry
// extension records through the index.
bool IsMakerVideo(const FrameInfo& frame) {
  return frame.frametype == FRAME_TYPE_VIDEO &&
         (frame.streamtype == STREAM_TYPE_QNAV || frame.streamtype == STREAM_TYPE_SVC);
}

bool HasOwnExtension(const FrameInfo& frame) {
  return IsMakerVideo(frame) &&
         HasOwnExtensionSubType(frame.framesubtype);
}

// Where the bytes of a FrameInfo lie in an index entry: the kind, the frame's
// place in the parse buffers and its time and sequence numbers change from
// frame to frame; the rest is shared by runs of frames.
struct Piece {
  size_t from;  // in FrameInfo
  size_t length;
  size_t to;  // in the entry's or the shared part's bytes
};
constexpr size_t kKindEnd = offsetof(FrameInfo, encodetype);
constexpr size_t kBytesStart = offsetof(FrameInfo, framebody);
constexpr size_t kBytesEnd = offsetof(FrameInfo, year);
constexpr size_t kTimeStart = offsetof(FrameInfo, millisecond);
constexpr size_t kTimeEnd = offsetof(FrameInfo, matotalchannels);
constexpr Piece kVaryingPieces[] = {
    {0, kKindEnd, 0},
    {kBytesStart, kBytesEnd - kBytesStart, kKindEnd},
    {kTimeStart, kTimeEnd - kTimeStart, kKindEnd + kBytesEnd - kBytesStart},
};
constexpr Piece kSharedPieces[] = {
    {kKindEnd, kBytesStart - kKindEnd, 0},
    {kBytesEnd, kTimeStart - kBytesEnd, kBytesStart - kKindEnd},
    {kTimeEnd, sizeof(FrameInfo) - kTimeEnd, kBytesStart - kKindEnd + kTimeStart - kBytesEnd},
};
static_assert(offsetof(FrameInfo, framesubtype) < kKindEnd && offsetof(FrameInfo, framedatalen) < kBytesEnd &&
              offsetof(FrameInfo, valid) < kTimeEnd);

// The pieces are copied and compared with sizes known at compile time, so
// that each is a few moves rather than a call.
template <const auto& kPieces, class Copy, size_t... I>
void EachPiece(Copy copy, std::index_sequence<I...>) {
  (copy(kPieces[I].from, kPieces[I].length, kPieces[I].to), ...);
}

template <const auto& kPieces>
void Scatter(const uint8_t* from, uint8_t* frame) {
  EachPiece<kPieces>([=](size_t at, size_t length, size_t to) { std::memcpy(frame + at, from + to, length); },
                     std::make_index_sequence<std::size(kPieces)>());
}

template <const auto& kPieces>
void Gather(const uint8_t* frame, uint8_t* to) {
  EachPiece<kPieces>([=](size_t at, size_t length, size_t into) { std::memcpy(to + into, frame + at, length); },
                     std::make_index_sequence<std::size(kPieces)>());
}

template <const auto& kPieces>
bool SamePieces(const uint8_t* frame, const uint8_t* kept) {
  bool same = true;
  EachPiece<kPieces>(
      [&](size_t at, size_t length, size_t to) { same = same && std::memcmp(kept + to, frame + at, length) == 0; },
      std::make_index_sequence<std::size(kPieces)>());
  return same;
}

// Doubles an array when it is full; false (nothing changed) without memory.
// realloc keeps the contents, and for large arrays moves the pages rather
// than copying the entries.
template <class T, class Deleter>
bool GrowIfFull(std::unique_ptr<T[], Deleter>& array, int64_t used, int64_t& capacity) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (array == nullptr) {
    array.reset(static_cast<T*>(std::malloc(static_cast<size_t>(capacity) * sizeof(T))));
    return array != nullptr;
  }
  if (used < capacity) return true;
  void* bigger = std::realloc(array.get(), static_cast<size_t>(capacity) * 2 * sizeof(T));
  if (bigger == nullptr) return false;
  static_cast<void>(array.release());
  array.reset(static_cast<T*>(bigger));
  capacity *= 2;
  return true;
}

}  // namespace

void CIndexList::FreeArray::operator()(void* array) const { std::free(array); }

CIndexList::CIndexList() = default;

CIndexList::~CIndexList() {
  CZMAutoMutexLock lock(&m_lock);
  m_pExtensions.reset();
}

int CIndexList::KindOf(const FrameInfo& frame) {
  switch (frame.frametype) {
    case FRAME_TYPE_VIDEO:
      return frame.framesubtype <= FRAME_SUBTYPE_B ? static_cast<int>(frame.framesubtype) : -1;
    case FRAME_TYPE_AUDIO:
      return 3;
    case FRAME_TYPE_DATA:
      return 4;
    default:
      return -1;
  }
}

void CIndexList::Split(const IndexInfo& index, const FrameInfo& frame, Entry* entry) {
  static_assert(kKindEnd + (kBytesEnd - kBytesStart) + (kTimeEnd - kTimeStart) == kVaryingBytes);
  entry->payloadoffset = index.payloadoffset;
  entry->fileoffset = index.fileoffset;
  Gather<kVaryingPieces>(reinterpret_cast<const uint8_t*>(&frame), entry->varying);
}

void CIndexList::JoinIndex(const Entry& entry, int64_t n, IndexInfo* index) const {
  index->payloadoffset = entry.payloadoffset;
  index->fileoffset = entry.fileoffset;
  index->fileindex = n;
  // Only when some entry has them: the listing then never waits on the
  // shared part.
  if (m_bReservedBytes) {
    std::memcpy(index->reserved, m_shared[entry.shared].reserved, sizeof index->reserved);
  } else {
    std::memset(index->reserved, 0, sizeof index->reserved);
  }
}

void CIndexList::JoinFrame(const Entry& entry, FrameInfo* frame) const {
  auto* bytes = reinterpret_cast<uint8_t*>(frame);
  Scatter<kVaryingPieces>(entry.varying, bytes);
  Scatter<kSharedPieces>(m_shared[entry.shared].frame, bytes);
}

bool CIndexList::FindShared(const IndexInfo& index, const FrameInfo& frame, uint32_t* number) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
  for (int i = 0; i < m_nRecentShared; ++i) {
    const SharedPart& kept = m_shared[m_recentShared[i]];
    if (!SamePieces<kSharedPieces>(bytes, kept.frame) ||
        std::memcmp(kept.reserved, index.reserved, sizeof kept.reserved) != 0) {
      continue;
    }
    *number = m_recentShared[i];
    PutFirst(i, *number);
    return true;
  }
  if (m_shared.Size() > UINT32_MAX || !m_shared.Reserve()) return false;
  *number = static_cast<uint32_t>(m_shared.Size());
  SharedPart& part = m_shared.Append();
  Gather<kSharedPieces>(bytes, part.frame);
  std::memcpy(part.reserved, index.reserved, sizeof part.reserved);
  static constexpr uint8_t kNoReserved[sizeof part.reserved] = {};
  if (std::memcmp(part.reserved, kNoReserved, sizeof part.reserved) != 0) m_bReservedBytes = true;
  if (m_nRecentShared < kRecentShared) ++m_nRecentShared;
  PutFirst(m_nRecentShared - 1, *number);
  return true;
}

void CIndexList::PutFirst(int slot, uint32_t number) {
  for (; slot > 0; --slot) m_recentShared[slot] = m_recentShared[slot - 1];
  m_recentShared[0] = number;
}

bool CIndexList::MakeRoom(bool keyFrame, int kind) {
  if (!m_entries.Reserve() || (kind >= 0 && !m_kindEntries[kind].Reserve())) return false;
  return !keyFrame || GrowIfFull(m_pExtensions, m_nExtensionCount, m_nExtensionCapacity);
}

int CIndexList::AddIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  if (!IsIndexableStatus(frame->valid)) return ZM_ERR_NULL_PARAMETER;
  const bool keyFrame = HasOwnExtension(*frame);
  const int kind = KindOf(*frame);
  if (!MakeRoom(keyFrame, kind)) return ZM_ERR_OUT_OF_MEMORY;
  const int64_t number = static_cast<int64_t>(m_entries.Size());
  // Written in place, counted only once the frame is taken whole.
  Entry& entry = m_entries.Next();
  Split(*index, *frame, &entry);
  if (!FindShared(*index, *frame, &entry.shared)) return ZM_ERR_OUT_OF_MEMORY;
  if (keyFrame && ext != nullptr) {
    try {
      m_extensionSlots.emplace(number, m_nExtensionCount);
    } catch (...) {
      // Nothing is kept of a frame the index could not take whole.
      return ZM_ERR_OUT_OF_MEMORY;
    }
  }
  index->fileindex = number;
  m_entries.Append();
  if (kind >= 0) m_kindEntries[kind].Append() = number;
  if (keyFrame) {
    // A key frame without a record still takes its slot.
    if (ext != nullptr) m_pExtensions[static_cast<size_t>(m_nExtensionCount)] = *ext;
    ++m_nExtensionCount;
  }
  return ZM_OK;
}

int CIndexList::GetIndex(int64_t n, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  if (!m_entries.Allocated()) return ZM_ERR_LIST_EMPTY;
  if (n < 0 || n >= static_cast<int64_t>(m_entries.Size())) return ZM_ERR_OUT_OF_RANGE;
  const Entry& entry = m_entries[static_cast<size_t>(n)];
  JoinFrame(entry, frame);
  JoinIndex(entry, n, index);
  if (ext != nullptr) CopyExtension(n, *frame, ext);
  return ZM_OK;
}

void CIndexList::CopyExtension(int64_t n, const FrameInfo& frame, FrameExtInfo* ext) const {
  if (m_pExtensions == nullptr || !IsMakerVideo(frame) || m_extensionSlots.empty()) return;
  const uint64_t number = static_cast<uint64_t>(n);
  if (HasOwnExtension(frame)) {
    auto own = m_extensionSlots.find(number);
    if (own != m_extensionSlots.end()) *ext = m_pExtensions[own->second];
    return;
  }
  auto after = m_extensionSlots.lower_bound(number);
  if (after == m_extensionSlots.begin()) return;
  const FrameExtInfo& keyRecord = m_pExtensions[std::prev(after)->second];
  *ext = keyRecord;
  // The delta of a sub-type-19 frame belongs to that frame alone.
  if (keyRecord.extsubtype == FRAME_SUBTYPE_EXT_P_19) ext->seqdelta = 0;
}

int CIndexList::GetIndexCount(uint32_t mask, uint32_t* count) {
  if (count == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  if (mask == INDEX_MASK_ALL) {
    *count = static_cast<uint32_t>(m_entries.Size());
    return ZM_OK;
  }
  size_t matching = 0;
  for (int kind = 0; kind < kMaskedKinds; ++kind) {
    if ((mask >> kind) & 1u) matching += m_kindEntries[kind].Size();
  }
  *count = static_cast<uint32_t>(matching);
  return ZM_OK;
}

int CIndexList::GetAllIndex(uint32_t mask, IndexInfo* indexes, FrameInfo* frames, int32_t max, uint32_t* got) {
  if (got == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (max < 0) {
    *got = 0;
    return ZM_ERR_NULL_PARAMETER;
  }
  CZMAutoMutexLock lock(&m_lock);
  uint32_t matching = 0;
  GetIndexCount(mask, &matching);
  const int64_t n = std::min<int64_t>(max, matching);
  *got = static_cast<uint32_t>(n);
  // Walks the kinds' own lists, merged by entry number, so that the work
  // follows what is copied and not the size of the index.
  const KindList* lists[kMaskedKinds];
  size_t cursor[kMaskedKinds] = {};
  int listCount = 0;
  if (mask != INDEX_MASK_ALL) {
    for (int kind = 0; kind < kMaskedKinds; ++kind) {
      if ((mask >> kind) & 1u) lists[listCount++] = &m_kindEntries[kind];
    }
  }
  for (int64_t copied = 0; copied < n; ++copied) {
    int64_t number = copied;
    if (mask != INDEX_MASK_ALL) {
      int next = -1;
      for (int i = 0; i < listCount; ++i) {
        if (cursor[i] < lists[i]->Size() && (next < 0 || (*lists[i])[cursor[i]] < (*lists[next])[cursor[next]]))
          next = i;
      }
      if (next < 0) break;
      number = (*lists[next])[cursor[next]++];
    }
    const Entry& entry = m_entries[static_cast<size_t>(number)];
    if (indexes != nullptr) JoinIndex(entry, number, &indexes[copied]);
    if (frames != nullptr) {
      JoinFrame(entry, &frames[copied]);
      ClearBorrowedPointers(&frames[copied], false);
    }
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
