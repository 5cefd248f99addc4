/*
 * Reads a media file forward through a sliding window and records, for each frame a derived walk
 * reports, the byte ranges it came from. Parse opens a second handle, resets the state and runs
 * Walk, which calls ReportFrame frame by frame; that fills in the bytes, indexes them, stores the
 * ranges and calls the sink. GetFrameByIndex later rebuilds a frame from the stored ranges through
 * the second handle. That handle, the index and the range tables are shared between reporting and
 * reading back, so both hold m_lock; the window belongs to the walk alone.
 */
#include "FileAnalzyer/RangedFrameFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\FileAnalzyer";
// Large enough that after a slide, with at most kKeepBehind bytes before the position, a request
// of kMaxRequest still fits, with 1 MiB to spare.
constexpr uint32_t kWindowSize = CFileWindow::kKeepBehind + CFileWindow::kMaxRequest + (1u << 20);
constexpr uint32_t kFillStep = 256u << 10;
constexpr uint32_t kDefaultRate = 25;

// The two views of a range that gathering reads.
int64_t StartOf(const FileRange& range) { return range.start; }
int64_t EndOf(const FileRange& range) { return range.end; }
int64_t StartOf(const CKeptRange& range) { return range.Start(); }
int64_t EndOf(const CKeptRange& range) { return range.End(); }

}  // namespace

// Only the last range is tried, so packets must arrive in file order to merge. Ends are inclusive:
// {100,199} followed by {200,299} becomes {100,299}. A merge that would pass kMaxRangeLength bytes
// starts a new entry instead.
void AppendRange(FileRangeList* list, const FileRange& range) {
  if (!list->empty() && list->back().end + 1 == range.start && range.end - list->back().start < kMaxRangeLength) {
    list->back().end = range.end;
    return;
  }
  list->push_back(range);
}

// May throw when memory runs out, which Parse turns into an error code. The buffer outlives Close
// and serves the next Open again.
void CFileWindow::Open(const CZMSmartPtr<IFileManipulate>& file, int64_t start, int64_t end) {
  m_pReader = std::make_unique<CFileReader>(file, start);
  m_pReader->SeekSet(start);
  // Not zeroed: every byte is read into before it is handed out, and pages
  // the walk never reaches are never touched.
  if (m_buffer == nullptr) m_buffer.reset(new uint8_t[kWindowSize]);
  m_nStart = start;
  m_nFilled = 0;
  m_nEnd = end;
  m_nKeepFrom = -1;
  m_nSlideAt = kSlideStep;
}

void CFileWindow::Close() {
  m_pReader.reset();
  m_nFilled = 0;
}

// Returns how many bytes lie at data, fewer than asked for near the end and 0 at or past it. The
// pointer holds only until a later call slides or restarts the window.
uint32_t CFileWindow::Get(int64_t position, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (m_pReader == nullptr || position >= m_nEnd) return 0;
  length = std::min(length, kMaxRequest);
  // A position exactly at the end of the filled part just reads on; one before the window or
  // beyond that end drops the contents and seeks.
  if (position < m_nStart || position > m_nStart + m_nFilled) {
    m_nStart = position;
    m_nFilled = 0;
    m_nSlideAt = kSlideStep;
    if (!m_pReader->SeekSet(position)) return 0;
  }
  uint32_t offset = static_cast<uint32_t>(position - m_nStart);
  if (offset + length > m_nFilled && m_nStart + m_nFilled < m_nEnd) {
    // Without a keep mark the window slides only when the request would not fit; with one it also
    // slides once m_nSlideAt is passed, so that a small part of the buffer is used over and over.
    if (offset + length > kWindowSize || (m_nKeepFrom >= 0 && offset + length > m_nSlideAt)) {
      uint32_t keepFrom = offset > kKeepBehind ? offset - kKeepBehind : 0;
      // The keep mark can only drop more than the default, never past the requested position. With
      // m_nStart 1000, offset 500 (within kKeepBehind) and m_nKeepFrom 1300, 300 bytes go: the
      // window then starts at 1300 and offset is 200. A mark further back than kKeepBehind is not
      // honoured; Gather reads such bytes from the second file.
      if (m_nKeepFrom > m_nStart + keepFrom) {
        keepFrom = static_cast<uint32_t>(std::min<int64_t>(m_nKeepFrom - m_nStart, offset));
      }
      std::memmove(m_buffer.get(), m_buffer.get() + keepFrom, m_nFilled - keepFrom);
      m_nStart += keepFrom;
      m_nFilled -= keepFrom;
      offset -= keepFrom;
      // offset is now what was kept: the next slide waits until four times
      // that came in, so that keeping a long frame copies no more than a
      // quarter of the bytes again.
      m_nSlideAt = offset + std::max({kSlideStep, length, 4 * offset});
    }
    // A step at a time while there is room behind, so that the walk meets
    // the bytes while they are still in the cache the read left them in.
    const uint32_t needed = std::max(kFillStep, offset + length - m_nFilled);
    // Bounded by the room left in the buffer and by m_nEnd, so a slice never reads past its own
    // end.
    int64_t want = std::min<int64_t>(std::min<int64_t>(kWindowSize - m_nFilled, needed),
                                     m_nEnd - (m_nStart + m_nFilled));
    while (want > 0) {
      const int64_t got = m_pReader->Read(m_buffer.get() + m_nFilled, want);
      if (got <= 0) {
        // The file ended early (it was cut meanwhile): it ends here.
        m_nEnd = m_nStart + m_nFilled;
        break;
      }
      m_nFilled += static_cast<uint32_t>(got);
      want -= got;
    }
  }
  if (offset >= m_nFilled) return 0;
  *data = m_buffer.get() + offset;
  return std::min(length, m_nFilled - offset);
}

// Never reads or moves the window: the bytes are there in full or the answer is null.
const uint8_t* CFileWindow::Held(int64_t position, uint32_t length) const {
  if (m_pReader == nullptr || position < m_nStart || position + length > m_nStart + m_nFilled) return nullptr;
  return m_buffer.get() + (position - m_nStart);
}

// A failed allocation leaves a null pointer here; Parse and GetFrameByIndex check all three
// buffers before doing anything else.
CRangedFrameFile::CRangedFrameFile()
    : m_pContainer(new (std::nothrow) uint8_t[kMaxFrameBytes]),
      m_pReadBack(new (std::nothrow) uint8_t[kMaxFrameBytes]),
      m_pPayload(new (std::nothrow) uint8_t[kMaxFrameBytes]) {}

CRangedFrameFile::~CRangedFrameFile() {
  CZMAutoMutexLock lock(&m_lock);
  if (m_secondFile) m_secondFile->Close();
}

int CRangedFrameFile::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  return Parse(file, sink, 0, 0, false);
}

int CRangedFrameFile::ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                                 int64_t length) {
  return Parse(file, sink, offset, length, true);
}

int CRangedFrameFile::Parse(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                            int64_t length, bool slice) {
  if (m_pContainer == nullptr || m_pReadBack == nullptr || m_pPayload == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(*file);
  if (!second || !second->IsOpen()) return ZM_ERR_FILE_OPEN;
  const int64_t size = second->GetSize();
  // An offset equal to the size is accepted and gives an empty walk; a length reaching past the
  // end is cut to the file size below.
  if (slice && (offset < 0 || length < 0 || offset > size)) return ZM_ERR_NULL_PARAMETER;
  {
    CZMAutoMutexLock lock(&m_lock);
    m_secondFile = second;
  }
  m_pSink = sink;
  m_info = FileInfo{};
  m_info.filelength = static_cast<uint32_t>(size);
  m_nFileSize = size;
  m_nDurationMs = 0;
  m_fDurationRemainder = 0;
  m_nProgress.store(0, std::memory_order_relaxed);
  m_ProgressStep = ProgressStep{};
  ResetWalk();
  const int64_t start = slice ? offset : 0;
  const int64_t end = slice ? std::min(size, offset + length) : size;
  try {
    m_window.Open(*file, start, end);
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  Walk(start, end, slice);
  m_window.Close();
  // A slice leaves stopping to the walk, as CPSFile::Walk does when a pack runs past the slice's
  // end.
  if (!slice) Stop();
  m_nProgress.store(100, std::memory_order_relaxed);
  if (!slice && m_pSink != nullptr) ReportSummary();
  return ZM_OK;
}

void CRangedFrameFile::ReportSummary() {
  m_info.framecount = m_info.videocount + m_info.audiocount;
  // Whole seconds, rounded down: 2999 ms gives 2. Only video frames add to the duration.
  m_info.fileduration = static_cast<uint32_t>(m_nDurationMs / 1000);
  m_info.createtime = 0;
  m_pSink->OnFileInfo(&m_info);
}

// At most 99 while the walk runs: 100 means the parse is over.
void CRangedFrameFile::SetProgress(int64_t done, int64_t total) {
  if (total <= 0 || done < 1) return;
  const ProgressStep& step = m_ProgressStep;
  // With total 1000 and done 250 the percent is 25 and due is 26 * 1000 / 100 - 2 = 258, so calls
  // with done from 250 to 257 return here.
  if (total == step.total && done >= step.from && done < step.due) return;  // the same whole percent
  const double percent = std::min(static_cast<double>(done) * 100.0 / static_cast<double>(total), 99.0);
  const auto whole = static_cast<uint32_t>(percent);
  m_nProgress.store(whole, std::memory_order_relaxed);
  // Before the next whole percent by a margin that covers the rounding of
  // the division; 99 is the last value a walk reports.
  int64_t due = 0;  // worked out again at every call
  if (whole >= 99) {
    due = INT64_MAX;
  } else if (total <= INT64_MAX / 100) {
    due = (int64_t{whole} + 1) * total / 100 - 2;
  }
  m_ProgressStep = ProgressStep{total, done, due};
}

// Takes no lock, so polling does not wait for a frame being reported.
int CRangedFrameFile::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  *percent = m_nProgress.load(std::memory_order_relaxed);
  return ZM_OK;
}

// Joins ranges that touch into one copy or read: {0,99} and {100,149} are fetched as 150 bytes. A
// run that does not fit the remaining space or cannot be read is left out and later ones are still
// tried, so the result may be shorter than the ranges. The caller holds m_lock, since seek and
// read on the second file must stay together.
template <class Ranges>
uint32_t CRangedFrameFile::Gather(const Ranges& ranges, size_t first, size_t count, bool fromWindow, uint8_t* out) {
  uint32_t filled = 0;
  count += first;
  for (size_t i = first; i < count;) {
    const int64_t start = StartOf(ranges[i]);
    int64_t end = EndOf(ranges[i]);
    for (++i; i < count && StartOf(ranges[i]) == end + 1; ++i) end = EndOf(ranges[i]);
    if (end < start) continue;
    const uint32_t length = static_cast<uint32_t>(end - start + 1);
    if (length > kMaxFrameBytes - filled) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CRangedFrameFile::Gather", "FrameLen is more than 5M.\n");
      continue;
    }
    const uint8_t* held = fromWindow ? m_window.Held(start, length) : nullptr;
    if (held != nullptr) {
      std::memcpy(out + filled, held, length);
      filled += length;
      continue;
    }
    if (!m_secondFile || !m_secondFile->Seek(start, 0)) continue;
    const int64_t got = m_secondFile->Read(out + filled, length);
    if (got > 0) filled += static_cast<uint32_t>(got);
  }
  return filled;
}

// Null when the ranges have a gap, exceed kMaxFrameBytes or have partly left the window;
// ReportFrame then copies them together instead.
const uint8_t* CRangedFrameFile::HeldRun(const FileRangeList& ranges, uint32_t* length) const {
  if (ranges.empty()) return nullptr;
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start != ranges[i - 1].end + 1) return nullptr;
  }
  const int64_t bytes = ranges.back().end - ranges.front().start + 1;
  if (bytes <= 0 || bytes > kMaxFrameBytes) return nullptr;
  *length = static_cast<uint32_t>(bytes);
  return m_window.Held(ranges.front().start, *length);
}

// The fractions of the per-frame milliseconds are carried, so that 30
// frames at 30 fps make 1000 ms.
void CRangedFrameFile::AddDuration(uint32_t rate) {
  if (rate == 0) return;
  m_nDurationMs += 1000 / rate;
  m_fDurationRemainder += 1000.0 / rate - static_cast<double>(1000 / rate);
  // At 30 fps each frame adds 33 ms and a third; the third frame carries 1 ms, making 100 ms for
  // three. The tolerance catches sums that rounding leaves just below 1.
  if (m_fDurationRemainder >= 1.0 - 1e-9) {
    const double whole = static_cast<double>(static_cast<int64_t>(m_fDurationRemainder + 1e-9));
    m_nDurationMs += static_cast<int64_t>(whole);
    m_fDurationRemainder -= whole;
  }
}

int CRangedFrameFile::ReportFrame(FrameInfo* frame, FrameExtInfo* ext, const FileRangeList& ranges) {
  CZMAutoMutexLock lock(&m_lock);
  uint32_t length = 0;
  if (const uint8_t* run = HeldRun(ranges, &length); run != nullptr) {
    // One piece still in the window: handed on where it lies, which the walk
    // leaves in place until the frame's report is over.
    frame->framedata = const_cast<uint8_t*>(run);
    frame->framedatalen = length;
  } else {
    frame->framedata = m_pContainer.get();
    frame->framedatalen = Gather(ranges, 0, ranges.size(), true, m_pContainer.get());
  }
  IndexInfo index{};
  // Room first, so that an entry once indexed always finds its ranges.
  if (!m_allRanges.Reserve(ranges.size()) || !m_frameRanges.Reserve()) return ZM_ERR_OUT_OF_MEMORY;
  const int rc = m_index.AddIndex(&index, frame, ext);
  if (rc != 0) return rc;
  // Holds where the frame's ranges begin, so it must be taken before they are appended. Frames
  // with 2 and 1 ranges store 0 and 2, and the next frame's start marks where a frame's ranges
  // end.
  m_frameRanges.Append() = m_allRanges.Size();
  for (const FileRange& range : ranges) m_allRanges.Append() = CKeptRange(range);
  if (frame->framebodylen > m_info.maxframesize) m_info.maxframesize = frame->framebodylen;
  if (frame->frametype == FRAME_TYPE_VIDEO) {
    ++m_info.videocount;
    const uint32_t rate = frame->rate;  // a packed field: no reference to it
    AddDuration(rate >= 1 ? rate : kDefaultRate);
    if (frame->framesubtype == FRAME_SUBTYPE_I) ++m_info.keyframecount;
  } else if (frame->frametype == FRAME_TYPE_AUDIO) {
    ++m_info.audiocount;
  }
  if (m_pSink == nullptr) return 0;
  return m_pSink->OnFrameIndex(&index, frame, ext);
}

// The caller's fileindex selects the frame. The returned pointers lead into buffers shared by all
// calls, so the next call overwrites the bytes.
int CRangedFrameFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (m_pContainer == nullptr || m_pReadBack == nullptr || m_pPayload == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  const int rc = m_index.GetIndex(index->fileindex, index, frame, ext);
  if (rc != 0) return rc;
  // A reported frame pointed into the window or m_pContainer, which the walk has since reused.
  ClearBorrowedPointers(frame, false);
  const auto n = static_cast<size_t>(index->fileindex);
  if (n >= m_frameRanges.Size()) return ZM_OK;
  const size_t first = m_frameRanges[n];
  // The last frame has no successor, so its ranges run to the end of the list.
  const size_t last = n + 1 < m_frameRanges.Size() ? m_frameRanges[n + 1] : m_allRanges.Size();
  // Not from the window, which the walk may be moving meanwhile without holding m_lock.
  const uint32_t length = Gather(m_allRanges, first, last - first, false, m_pReadBack.get());
  frame->framedata = m_pReadBack.get();
  frame->framedatalen = length;
  frame->framebody = m_pPayload.get();
  frame->framebodylen = ExtractPayload(m_pReadBack.get(), length, m_pPayload.get());
  return ZM_OK;
}

int CRangedFrameFile::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr) return ZM_ERR_NULL_PARAMETER;
  index->fileindex = number;
  return GetFrameByIndex(index, frame, ext);
}

int CRangedFrameFile::GetIndexCount(uint32_t frameTypeMask, uint32_t* count) {
  return m_index.GetIndexCount(frameTypeMask, count);
}

int CRangedFrameFile::GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max,
                                  uint32_t* got) {
  return m_index.GetAllIndex(frameTypeMask, list, frames, max, got);
}

}  // namespace Quenor::Zolmar
