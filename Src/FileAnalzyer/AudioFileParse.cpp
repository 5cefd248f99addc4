/*
 * Turns a file of bare audio frames into index entries and serves those frames again on request.
 * ParseFile prepares the window and both file handles, has the format class find the first frame,
 * then lets Walk alternate between ReadFrameHeader, the index and FindNextFrame. All three hooks
 * share m_nPosition, the file offset of the current frame, and read through Fetch, which may
 * refill the one window. Re-reading uses the second handle and its own buffers under m_reReadLock,
 * apart from the window.
 */
#include "FileAnalzyer/AudioFileParse.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

// Enough for the longest ADTS (8191 bytes) or MPEG audio frame, so that a
// frame is cut short only by the end of the file.
constexpr uint32_t kFrameAhead = 16 * 1024;
// The least a search step asks of the window; the step then scans everything the window holds,
// which can be far more.
constexpr uint32_t kSearchAhead = 64 * 1024;

}  // namespace

CAudioFileParse::~CAudioFileParse() {
  // A re-read in progress holds this lock, so the handle is closed and the copies are released
  // only after it has finished.
  CZMAutoMutexLock lock(&m_reReadLock);
  if (m_secondFile) m_secondFile->Close();
  m_copies.Clear();
}

int CAudioFileParse::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  m_nFileSize = (*file)->GetSize();
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(*file);
  if (!second->IsOpen()) return ZM_ERR_FILE_OPEN;
  {
    // Held only for the swap of the handle, so that re-reads are not blocked during the parse
    // itself.
    CZMAutoMutexLock lock(&m_reReadLock);
    m_secondFile = second;
  }
  m_pReader.reset(new (std::nothrow) CFileReader(*file, 0));
  if (m_pReader == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  m_nPosition = 0;
  // An empty window not marked as the end makes the first Fetch read from this file instead of
  // serving bytes of an earlier one.
  m_nWindowLen = 0;
  m_bWindowAtEnd = false;
  if (m_pWindow == nullptr) m_pWindow.reset(new (std::nothrow) uint8_t[kReadBlockSize]);
  if (m_pWindow == nullptr) return ZM_ERR_OUT_OF_MEMORY;

  if (!FindFirstFrame()) {
    m_nProgress.store(100, std::memory_order_relaxed);
    return ZM_ERR_BAD_FORMAT;
  }
  uint32_t frames = 0;
  uint32_t duration = 0;
  // Stop also ends the walk with 0, so the summary below is still reported, covering the frames
  // indexed until then.
  const int rc = Walk(sink, &frames, &duration);
  m_nProgress.store(100, std::memory_order_relaxed);
  if (rc != 0) {
    ZM_LOG(3, m_pLogSource, m_pLogClass, "ParseFrame Failed \n");
    return rc;
  }
  if (sink != nullptr) {
    FileInfo info{};
    info.filelength = static_cast<uint32_t>(m_nFileSize);
    info.fileduration = duration;
    info.framecount = frames;
    info.audiocount = frames;
    sink->OnFileInfo(&info);
  }
  return ZM_OK;
}

int CAudioFileParse::Walk(IIndexCallBack* sink, uint32_t* frames, uint32_t* duration) {
  while (!Stopped()) {
    uint32_t available = 0;
    // data leads into the window and holds only until a later Fetch refills it; the sink has to
    // copy what it wants to keep.
    const uint8_t* data = Fetch(m_nPosition, kFrameAhead, &available);
    if (available == 0) break;
    FrameInfo frame{};
    frame.frameseq = m_nFrameSeq;
    const uint32_t length = ReadFrameHeader(data, available, &frame);
    if (length == 0) break;
    frame.frametype = FRAME_TYPE_AUDIO;
    frame.framedata = const_cast<uint8_t*>(data);
    frame.framebody = frame.framedata;
    frame.framedatalen = std::min(length, available);
    frame.framebodylen = frame.framedatalen;
    // Cut short by the end of the file: the index refuses it.
    if (length > available) frame.valid = PARSE_STATUS_SEARCH_END;
    IndexInfo index{};
    index.payloadoffset = m_nPosition;
    index.fileoffset = m_nPosition;
    FrameExtInfo ext{};
    // Indexing comes before counting and reporting: a refused frame ends the walk, never reaches
    // the sink, and its code becomes the result of ParseFile.
    const int rc = m_index.AddIndex(&index, &frame, &ext);
    if (rc != 0) return rc;
    ++m_nFrameSeq;
    ++*frames;
    *duration = frame.timestamp;
    if (sink != nullptr) sink->OnFrameIndex(&index, &frame, nullptr);
    m_nPosition += length;
    SetProgress(m_nPosition);
    if (!FindNextFrame()) break;
  }
  return ZM_OK;
}

const uint8_t* CAudioFileParse::Fetch(int64_t pos, uint32_t want, uint32_t* got) {
  *got = 0;
  if (pos < 0) return nullptr;
  int64_t end = m_nWindowPos + m_nWindowLen;
  const bool inside = pos >= m_nWindowPos && pos <= end;
  // With 1048576 bytes read from offset 0, a request for 16384 at 1040000 finds only 8576 left and
  // refills from 1040000. Once the window is known to reach the end of the file, the shorter rest
  // is returned as it is.
  if (!inside || (end - pos < want && !m_bWindowAtEnd)) {
    m_nWindowPos = pos;
    m_nWindowLen = 0;
    // Set before the read, so that a failed seek or read leaves an empty window that counts as the
    // end; asking again at the same position then yields no bytes without another read.
    m_bWindowAtEnd = true;
    if (!m_pReader->SeekSet(pos)) return nullptr;
    const int64_t read = m_pReader->Read(m_pWindow.get(), kReadBlockSize);
    if (read <= 0) return nullptr;
    m_nWindowLen = static_cast<uint32_t>(std::min<int64_t>(read, kReadBlockSize));
    m_bWindowAtEnd = m_nWindowLen < kReadBlockSize;
    end = m_nWindowPos + m_nWindowLen;
  }
  *got = static_cast<uint32_t>(end - pos);
  return m_pWindow.get() + (pos - m_nWindowPos);
}

bool CAudioFileParse::SearchCode(uint32_t mask, uint32_t value,
                                 bool (*accept)(const uint8_t* at, uint32_t available)) {
  // memchr looks for this exact byte, so the mask has to cover the top eight bits of the code in
  // full; otherwise matches with another first byte would be passed over.
  const auto first = static_cast<uint8_t>(value >> 24);
  while (!Stopped()) {
    uint32_t got = 0;
    const uint8_t* data = Fetch(m_nPosition, kSearchAhead, &got);
    if (got < 4) return false;
    // Offsets whose four bytes are all there; the last three bytes are
    // searched again with what follows them.
    const uint32_t limit = got - 3;
    // With 10 bytes at hand the limit is 7: offsets 0 to 6 are tested and the next round starts at
    // 7, so a code lying across two windows is still found.
    for (uint32_t i = 0; i < limit;) {
      const void* hit = std::memchr(data + i, first, limit - i);
      if (hit == nullptr) break;
      i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data);
      // Near the end of the window accept can get as few as four bytes and must check available
      // before looking further.
      if ((LoadBE32(data + i) & mask) == value && (accept == nullptr || accept(data + i, got - i))) {
        m_nPosition += i;
        return true;
      }
      ++i;
    }
    m_nPosition += limit;
  }
  return false;
}

void CAudioFileParse::SetProgress(int64_t position) {
  if (m_nFileSize <= 0) return;
  // Multiplying before dividing keeps the fraction until the end: 1500 of 4000 bytes gives 37. A
  // position behind the end of the file counts as 100.
  const int64_t percent = std::clamp<int64_t>(position, 0, m_nFileSize) * 100 / m_nFileSize;
  m_nProgress.store(static_cast<uint32_t>(percent), std::memory_order_relaxed);
}

int CAudioFileParse::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  *percent = m_nProgress.load(std::memory_order_relaxed);
  return ZM_OK;
}

// Takes no lock and leaves m_copies alone, so a frame obtained from GetFrameByIndex stays valid
// across this call.
int CAudioFileParse::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  const int rc = m_index.GetIndex(number, index, frame, ext);
  // The index kept the pointers of the parse, which lead into the read
  // window long since refilled.
  if (rc == 0) {
    frame->framedata = nullptr;
    frame->framebody = nullptr;
  }
  return rc;
}

int CAudioFileParse::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_reReadLock);
  // Released before the lookup, so the previous frame's copy is gone even when this call fails.
  m_copies.Clear();
  const int rc = m_index.GetIndex(index->fileindex, index, frame, ext);
  if (rc != 0) return rc;
  const uint32_t length = frame->framedatalen;
  try {
    m_reReadBuffer.resize(length);
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  int64_t got = 0;
  // Without a handle, or when the seek fails, got stays 0 and the length check below reports the
  // failure.
  if (length > 0 && m_secondFile && m_secondFile->Seek(index->fileoffset, 0)) {
    got = m_secondFile->Read(m_reReadBuffer.data(), length);
  }
  if (got < length) {
    ZM_LOG(3, m_pLogSource, m_pLogClass, "read size %d is small than frame len %u\n", static_cast<int>(got),
           length);
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint8_t* copy = m_copies.InsertBuffer(m_reReadBuffer.data(), length);
  if (copy == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedata = copy;
  frame->framebody = copy;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
