// The frame index of a file parser: every frame found, in the order found,
// filled on the parse thread and read from the host's threads meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FrameInfo.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

#pragma pack(push, 1)
// How the host addresses a frame of a file.
struct IndexInfo {
  int64_t payloadoffset;  // file offset of the frame body
  int64_t fileoffset;     // file offset of the whole frame
  int64_t fileindex;      // 0 for the first frame indexed, then 1, 2, ...
  uint8_t reserved[56];
};
#pragma pack(pop)

static_assert(sizeof(IndexInfo) == 80);
static_assert(offsetof(IndexInfo, payloadoffset) == 0);
static_assert(offsetof(IndexInfo, fileoffset) == 8);
static_assert(offsetof(IndexInfo, fileindex) == 16);
static_assert(offsetof(IndexInfo, reserved) == 24);

// Frame-type mask of the counting and listing operations: an entry matches
// when any set bit matches it. INDEX_MASK_ALL matches every entry, the
// maker's special video sub-types included, which no single bit matches.
constexpr uint32_t INDEX_MASK_I = 1;
constexpr uint32_t INDEX_MASK_P = 2;
constexpr uint32_t INDEX_MASK_B = 4;
constexpr uint32_t INDEX_MASK_AUDIO = 8;
constexpr uint32_t INDEX_MASK_DATA = 16;
constexpr uint32_t INDEX_MASK_ALL = 0xFFFFFFFFu;

class CIndexList {
 public:
  CIndexList();
  virtual ~CIndexList();
  CIndexList(const CIndexList&) = delete;
  CIndexList& operator=(const CIndexList&) = delete;

  // 0, 6 for a frame whose parse status the index does not keep, 13 out of
  // memory (the index is then unchanged). Writes the new index number into
  // index.
  int AddIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  // Copies entry n out. For the maker's frame format ext (may be null)
  // receives the extension record of the frame's key frame. 0, 6 for null
  // records, 14 when nothing was ever indexed, 17 for n out of range.
  int GetIndex(int64_t n, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  // Constant time. 0, or 6 when count is null.
  int GetIndexCount(uint32_t mask, uint32_t* count);
  // Copies up to max matching entries in index order into either array
  // (each may be null) and their number into got. The copies carry no frame
  // data: their pointers would lead into parse buffers long reused.
  int GetAllIndex(uint32_t mask, IndexInfo* indexes, FrameInfo* frames, int32_t max, uint32_t* got);

 private:
  struct Entry {
    IndexInfo index;
    FrameInfo frame;
  };
  // The kinds a mask bit selects, in the order of the bits; every other
  // entry is of no masked kind (-1).
  static constexpr int kMaskedKinds = 5;
  static int KindOf(const FrameInfo& frame);
  bool MakeRoom(bool keyFrame);
  void CopyExtension(int64_t n, const Entry& entry, FrameExtInfo* ext) const;

  // Plain records in malloc'd arrays, so that a doubling can move the pages
  // instead of copying every entry.
  struct FreeArray {
    void operator()(void* array) const;
  };
  std::unique_ptr<Entry[], FreeArray> m_pEntries;
  std::unique_ptr<FrameExtInfo[], FreeArray> m_pExtensions;
  std::map<uint64_t, uint64_t> m_extensionSlots;  // index number -> slot
  int64_t m_nCount = 0;
  int64_t m_nExtensionCount = 0;
  int64_t m_nCapacity = 1024;
  int64_t m_nExtensionCapacity = 1024;
  // The numbers of the entries of each masked kind, ascending, so that
  // counting is constant time and listing touches only what it copies.
  std::vector<int64_t> m_kindEntries[kMaskedKinds];
  CZMMutex m_lock;
};

}  // namespace Quenor::Zolmar
