#include "FileAnalzyer/IndexList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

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
  m_pEntries.reset();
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

bool CIndexList::MakeRoom(bool keyFrame) {
  if (!GrowIfFull(m_pEntries, m_nCount, m_nCapacity)) return false;
  return !keyFrame || GrowIfFull(m_pExtensions, m_nExtensionCount, m_nExtensionCapacity);
}

int CIndexList::AddIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  if (!IsIndexableStatus(frame->valid)) return ZM_ERR_NULL_PARAMETER;
  bool keyFrame = HasOwnExtension(*frame);
  if (!MakeRoom(keyFrame)) return ZM_ERR_OUT_OF_MEMORY;
  int kind = KindOf(*frame);
  try {
    if (kind >= 0) m_kindEntries[kind].push_back(m_nCount);
    if (keyFrame && ext != nullptr) m_extensionSlots.emplace(m_nCount, m_nExtensionCount);
  } catch (...) {
    // Nothing is kept of a frame the index could not take whole.
    if (kind >= 0 && !m_kindEntries[kind].empty() && m_kindEntries[kind].back() == m_nCount)
      m_kindEntries[kind].pop_back();
    return ZM_ERR_OUT_OF_MEMORY;
  }
  index->fileindex = m_nCount;
  Entry& entry = m_pEntries[static_cast<size_t>(m_nCount)];
  entry.index = *index;
  entry.frame = *frame;
  if (keyFrame) {
    // A key frame without a record still takes its slot.
    if (ext != nullptr) m_pExtensions[static_cast<size_t>(m_nExtensionCount)] = *ext;
    ++m_nExtensionCount;
  }
  ++m_nCount;
  return ZM_OK;
}

int CIndexList::GetIndex(int64_t n, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  if (m_pEntries == nullptr) return ZM_ERR_LIST_EMPTY;
  if (n < 0 || n >= m_nCount) return ZM_ERR_OUT_OF_RANGE;
  const Entry& entry = m_pEntries[static_cast<size_t>(n)];
  *frame = entry.frame;
  *index = entry.index;
  if (ext != nullptr) CopyExtension(n, entry, ext);
  return ZM_OK;
}

void CIndexList::CopyExtension(int64_t n, const Entry& entry, FrameExtInfo* ext) const {
  if (m_pExtensions == nullptr || !IsMakerVideo(entry.frame) || m_extensionSlots.empty()) return;
  const uint64_t number = static_cast<uint64_t>(n);
  if (HasOwnExtension(entry.frame)) {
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
    *count = static_cast<uint32_t>(m_nCount);
    return ZM_OK;
  }
  size_t matching = 0;
  for (int kind = 0; kind < kMaskedKinds; ++kind) {
    if ((mask >> kind) & 1u) matching += m_kindEntries[kind].size();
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
  const std::vector<int64_t>* lists[kMaskedKinds];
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
        if (cursor[i] < lists[i]->size() && (next < 0 || (*lists[i])[cursor[i]] < (*lists[next])[cursor[next]]))
          next = i;
      }
      if (next < 0) break;
      number = (*lists[next])[cursor[next]++];
    }
    const Entry& entry = m_pEntries[static_cast<size_t>(number)];
    if (indexes != nullptr) indexes[copied] = entry.index;
    if (frames != nullptr) {
      frames[copied] = entry.frame;
      ClearBorrowedPointers(&frames[copied], false);
    }
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
