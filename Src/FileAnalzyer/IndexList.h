// The frame index of a file parser: every frame found, in the order found,
// filled on the parse thread and read from the host's threads meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "FrameInfo.h"
#include "Tools/BlockArray.h"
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
  // A frame's records are split in two: what changes from frame to frame is
  // kept in its entry, and the rest (most of FrameInfo, and the reserved
  // bytes of IndexInfo), which long runs of frames share, once per run in a
  // shared part the entry names. An entry is a sixth of the whole records,
  // which keeps a large file's index small enough not to cost the walk its
  // page setup; the records are put back together byte for byte on read.
  static constexpr size_t kVaryingBytes = 48;
  static constexpr size_t kSharedFrameBytes = sizeof(FrameInfo) - kVaryingBytes;
  struct Entry {
    int64_t payloadoffset;
    int64_t fileoffset;  // the index number is the entry's own
    uint8_t varying[kVaryingBytes];
    uint32_t shared;
  };
  struct SharedPart {
    uint8_t frame[kSharedFrameBytes];
    uint8_t reserved[sizeof(IndexInfo::reserved)];
  };
  // The shared parts last taken, most recent first: frames of a few kinds
  // interleave (video and audio, key and other pictures).
  static constexpr int kRecentShared = 4;

  // The kinds a mask bit selects, in the order of the bits; every other
  // entry is of no masked kind (-1).
  static constexpr int kMaskedKinds = 5;
  static int KindOf(const FrameInfo& frame);
  // The entry's own bytes of the records.
  static void Split(const IndexInfo& index, const FrameInfo& frame, Entry* entry);
  void JoinIndex(const Entry& entry, int64_t n, IndexInfo* index) const;
  void JoinFrame(const Entry& entry, FrameInfo* frame) const;
  // The number of the shared part that holds the rest of the records, taken
  // anew when none of the recent ones does; false without memory.
  bool FindShared(const IndexInfo& index, const FrameInfo& frame, uint32_t* number);
  // Moves the recent shared part in slot to the front, the ones before it
  // back by one.
  void PutFirst(int slot, uint32_t number);
  // Room for one more entry of the kind; false without memory.
  bool MakeRoom(bool keyFrame, int kind);
  void CopyExtension(int64_t n, const FrameInfo& frame, FrameExtInfo* ext) const;

  // Plain records in a malloc'd array, so that a doubling can move the pages
  // instead of copying every record.
  struct FreeArray {
    void operator()(void* array) const;
  };
  CBlockArray<Entry, 13> m_entries;
  CBlockArray<SharedPart, 8> m_shared;
  uint32_t m_recentShared[kRecentShared] = {};
  int m_nRecentShared = 0;
  // Whether any entry was given reserved bytes that are not zero.
  bool m_bReservedBytes = false;
  std::unique_ptr<FrameExtInfo[], FreeArray> m_pExtensions;
  std::map<uint64_t, uint64_t> m_extensionSlots;  // index number -> slot
  int64_t m_nExtensionCount = 0;
  int64_t m_nExtensionCapacity = 1024;
  // The numbers of the entries of each masked kind, ascending, so that
  // counting is constant time and listing touches only what it copies.
  using KindList = CBlockArray<int64_t, 12>;
  KindList m_kindEntries[kMaskedKinds];
  CZMMutex m_lock;
};

}  // namespace Quenor::Zolmar
