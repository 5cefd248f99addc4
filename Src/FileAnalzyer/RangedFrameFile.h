// The common part of the file parsers that walk a multiplex themselves
// (program and transport streams): each frame is located by the list of
// byte ranges its packets occupy, reported with the container bytes
// gathered from those ranges, and read back by index from the same ranges
// through a second handle on the file, also while the walk runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/BlockArray.h"
#include "Tools/FileReader.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

// Inclusive file bytes of one packet of a frame, or of packets that follow
// each other in the file (the first packet of a pack with the pack header
// that goes with it), at any size of file.
struct FileRange {
  int64_t start;
  int64_t end;
};
using FileRangeList = std::vector<FileRange>;

// The longest range a list holds: the index keeps a range's length in 32
// bits.
constexpr int64_t kMaxRangeLength = UINT32_MAX;

// Appends a range, merged into the last one when it follows it directly and
// the two together stay within kMaxRangeLength (gathering joins ranges that
// follow each other again).
void AppendRange(FileRangeList* list, const FileRange& range);

// A range as the index keeps it: a long recording has millions of them, so
// it takes 12 bytes, its 64-bit start in two halves (nothing to align it to
// eight) and its length.
class CKeptRange {
 public:
  // Left unset, so that the index's blocks are not written twice.
  CKeptRange() = default;
  // A range of no more than kMaxRangeLength bytes.
  explicit CKeptRange(const FileRange& range)
      : m_nStartLow(static_cast<uint32_t>(static_cast<uint64_t>(range.start))),
        m_nStartHigh(static_cast<uint32_t>(static_cast<uint64_t>(range.start) >> 32)),
        m_nLength(static_cast<uint32_t>(std::clamp<int64_t>(range.end - range.start + 1, 0, kMaxRangeLength))) {}

  int64_t Start() const { return static_cast<int64_t>((uint64_t{m_nStartHigh} << 32) | m_nStartLow); }
  int64_t End() const { return Start() + m_nLength - 1; }

 private:
  uint32_t m_nStartLow;
  uint32_t m_nStartHigh;
  uint32_t m_nLength;
};
static_assert(sizeof(CKeptRange) == 12 && std::is_trivially_default_constructible_v<CKeptRange>);

// The file read once, front to back, into a buffer the walk slides over: a
// request for bytes not yet in reads the next step behind what is there,
// and moves what is still wanted to the front when the buffer is full (or
// earlier, as KeepFrom says). Up to kKeepBehind bytes before the request
// stay, so that a frame's container bytes are mostly gathered from here
// rather than read again.
class CFileWindow {
 public:
  static constexpr uint32_t kKeepBehind = 1u << 20;
  static constexpr uint32_t kMaxRequest = 6u << 20;

  void Open(const CZMSmartPtr<IFileManipulate>& file, int64_t start, int64_t end);
  void Close();
  // Up to length bytes (at most kMaxRequest) from position; fewer at the
  // end. position never goes back before what an earlier call asked for.
  uint32_t Get(int64_t position, uint32_t length, const uint8_t** data);
  // The bytes when they are all in the buffer, else null.
  const uint8_t* Held(int64_t position, uint32_t length) const;
  // The first byte the walk may still gather from here (its earliest frame
  // being assembled). With it the window keeps no more than that behind a
  // request and slides once kSlideStep bytes (or four times what it kept)
  // came in after what it kept: the bytes stay in the cache the read left
  // them in. Without it (-1) kKeepBehind bytes stay and the window slides
  // only when full.
  void KeepFrom(int64_t position) { m_nKeepFrom = position; }
  static constexpr uint32_t kSlideStep = 1u << 20;
  int64_t End() const { return m_nEnd; }

 private:
  std::unique_ptr<CFileReader> m_pReader;
  std::unique_ptr<uint8_t[]> m_buffer;
  int64_t m_nStart = 0;  // file offset of m_buffer[0]
  uint32_t m_nFilled = 0;
  int64_t m_nEnd = 0;
  int64_t m_nKeepFrom = -1;
  uint32_t m_nSlideAt = 0;  // with a KeepFrom, the request end that slides
};

class CRangedFrameFile : public IFileAnalzyer {
 public:
  static constexpr uint32_t kMaxFrameBytes = 5u * 1024 * 1024;

  ~CRangedFrameFile() override;
  CRangedFrameFile(const CRangedFrameFile&) = delete;
  CRangedFrameFile& operator=(const CRangedFrameFile&) = delete;

  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  int ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                 int64_t length) override;
  int GetProcess(uint32_t* percent) override;
  // The frame with the container bytes of its ranges and the payload taken
  // from them; both stay valid until the next call, also while the parse
  // goes on. 6 for null records, 14 and 17 from the index.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override { m_bStop.store(true, std::memory_order_relaxed); }
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override;
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max,
                  uint32_t* got) override;

 protected:
  CRangedFrameFile();

  // The walk over [start, end) of the window; on return the caller's
  // streams are flushed.
  virtual void Walk(int64_t start, int64_t end, bool slice) = 0;
  // Called before each parse: forget the tables of the last one.
  virtual void ResetWalk() = 0;
  // Writes the elementary payload of the gathered container bytes of a
  // frame into out (room for kMaxFrameBytes); its length.
  virtual uint32_t ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) = 0;

  // Indexes and reports a frame whose container bytes are in ranges. The
  // frame's framedata becomes those bytes for the call. The index's
  // refusal, or the sink's result.
  int ReportFrame(FrameInfo* frame, FrameExtInfo* ext, const FileRangeList& ranges);
  bool Stopping() const { return m_bStop.load(std::memory_order_relaxed); }
  void SetProgress(int64_t done, int64_t total);
  CFileWindow& Window() { return m_window; }
  IIndexCallBack* GetSink() const { return m_pSink; }
  // The size of the file being parsed (a slice may end before it).
  int64_t FileSize() const { return m_nFileSize; }

 private:
  int Parse(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset, int64_t length,
            bool slice);
  // Gathers the ranges into out (room for kMaxFrameBytes); their length.
  // Each run of adjacent ranges is taken in one piece, from the window when
  // it is still there (the parse's own thread only) or through the second
  // handle.
  // ranges[first] to ranges[first + count - 1] are gathered.
  template <class Ranges>
  uint32_t Gather(const Ranges& ranges, size_t first, size_t count, bool fromWindow, uint8_t* out);
  // The ranges' bytes where they lie in the window when they follow each
  // other, else null.
  const uint8_t* HeldRun(const FileRangeList& ranges, uint32_t* length) const;
  void AddDuration(uint32_t rate);
  void ReportSummary();

  std::atomic<bool> m_bStop{false};
  std::atomic<uint32_t> m_nProgress{0};
  // Where the stored percent was last worked out and where it may grow
  // next: the walks report their place per packet.
  struct ProgressStep {
    int64_t total = 0;
    int64_t from = 0;
    int64_t due = 0;
  };
  ProgressStep m_ProgressStep;
  IIndexCallBack* m_pSink = nullptr;
  CFileWindow m_window;
  CIndexList m_index;
  FileInfo m_info{};
  int64_t m_nFileSize = 0;
  int64_t m_nDurationMs = 0;
  double m_fDurationRemainder = 0;

  // Guards the second handle, the buffers and the ranges, which the parse
  // and the host's reads by index share.
  CZMMutex m_lock;
  CZMSmartPtr<IFileManipulate> m_secondFile;
  // The ranges of frame n are m_allRanges[m_frameRanges[n]] up to those of
  // frame n + 1: one growing array, not a list per frame.
  CBlockArray<CKeptRange, 14> m_allRanges;
  CBlockArray<uint64_t, 14> m_frameRanges;
  // The container bytes of the frame being reported. A frame read back gets
  // buffers of its own: the host may still read them while the walk
  // reports the next frame.
  std::unique_ptr<uint8_t[]> m_pContainer;
  std::unique_ptr<uint8_t[]> m_pReadBack;
  std::unique_ptr<uint8_t[]> m_pPayload;
};

}  // namespace Quenor::Zolmar
