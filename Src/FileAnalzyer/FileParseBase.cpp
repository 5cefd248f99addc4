/*
 * Reads a file or a slice of it block by block into m_readBuffer and lets the inner stream parser
 * cut frames out of it. Each frame comes back through OnFrame on the parsing thread, where it gets
 * its file offsets, enters the statistics and the index, and then goes to the host's sink. Parse
 * flushes the inner parser before it reports the summary, so late frames are still counted.
 * Re-reading goes from the index to the second handle and shares m_reReadBuffer and m_copies,
 * which m_reReadLock guards. Indexed offsets are absolute in the file, also for a slice, because
 * that handle seeks by them.
 */
#include "FileAnalzyer/FileParseBase.h"

#include <algorithm>
#include <memory>
#include <new>

#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kReadBufferHint = 2 * 1024 * 1024;

// Both conditions must hold before OnFrame clears the encryption fields in the record it reports;
// the decrypted flag alone is not enough.
bool IsDecryptedEncryption(const FrameInfo& frame) {
  return frame.decrypted != 0 && IsDecryptedByLibrary(frame.encrypttype);
}

}  // namespace

CFileParseBase::CFileParseBase(IStreamAnalzyer* inner) : m_pParser(inner) {}

CFileParseBase::~CFileParseBase() {
  delete m_pParser;
  m_pParser = nullptr;
  // Waits for a re-read in progress before its handle and copies are taken away.
  CZMAutoMutexLock lock(&m_reReadLock);
  if (m_secondFile) m_secondFile->Close();
  m_copies.Clear();
}

int CFileParseBase::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  return Parse(file, sink, false);
}

int CFileParseBase::ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                               int64_t length) {
  // Kept even when the call fails below.
  m_nSliceStart = offset;
  m_nSliceLength = length;
  return Parse(file, sink, true);
}

int CFileParseBase::Parse(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, bool slice) {
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kReadBlockSize]);
  if (block == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  m_readBuffer.Init(kReadBufferHint);
  if (m_pParser != nullptr && m_pParser->Init() != 0) return ZM_ERR_OUT_OF_MEMORY;

  m_pSink = sink;
  IFileManipulate* source = file->Get();
  int64_t size = source->GetSize();
  // A range outside the file, or one it cannot be sought to, is no slice
  // of it; nothing is read.
  if (slice && (m_nSliceStart < 0 || m_nSliceLength < 0 || m_nSliceStart > size)) return ZM_ERR_NULL_PARAMETER;
  m_nParseSize = slice && size > m_nSliceLength ? m_nSliceLength : size;
  m_info.filelength = static_cast<uint32_t>(size);
  m_nProgress.store(0, std::memory_order_relaxed);
  // Done before the first block, so that the host can read a frame again as soon as the sink has
  // been told of it.
  OpenSecondHandle(*file);
  if (slice && !source->Seek(m_nSliceStart, 0)) return ZM_ERR_NULL_PARAMETER;

  const int64_t progressBase = slice ? m_nSliceLength : m_nParseSize;
  // What the file held when the parse began: a read that ends before it
  // means the file was cut meanwhile.
  const int64_t expected = slice ? std::min(m_nSliceLength, size - m_nSliceStart) : size;
  int64_t remaining = m_nSliceLength;
  int result = 0;
  bool reachedEnd = false;
  while (!m_bStop.load(std::memory_order_relaxed)) {
    // A slice of 2500000 bytes is read as two full blocks of 1048576 and one of 402848; then want
    // is 0 and the loop ends without touching the bytes behind the slice. A whole file is read
    // until a read yields nothing.
    int64_t want = kReadBlockSize;
    if (slice && remaining < want) want = remaining;
    if (want <= 0) break;
    int64_t got = source->Read(block.get(), want);
    if (got <= 0) {
      reachedEnd = true;
      break;
    }
    m_readBuffer.InputData(block.get(), static_cast<uint32_t>(got));
    // A failed block fails the parse: the blocks after it are still parsed,
    // but their results must not hide the failure.
    if (m_pParser != nullptr) {
      const int parsed = m_pParser->ParseData(&m_readBuffer, this);
      if (result == ZM_OK) result = parsed;
    }
    m_nBytesRead += got;
    remaining -= got;
    SetProgress(m_nBytesRead, progressBase);
  }
  // Also runs after Stop or a failed block. It can still bring frames through OnFrame, so it has
  // to precede the summary and the conversion of the duration to seconds.
  if (m_pParser != nullptr) m_pParser->FlushBuffer(&m_readBuffer, this);
  // A slice of 300 bytes from offset 900 of a 1000-byte file expects 100 bytes: ending after 100
  // is normal, ending after 60 is a cut. Stop leaves reachedEnd false and so never counts as one.
  // An earlier parse error keeps precedence over the read error.
  const bool cut = reachedEnd && m_nBytesRead < expected;
  if (cut) {
    ZM_LOG(3, "Src\\FileAnalzyer", "Quenor::Zolmar::CFileParseBase::ParseFile",
           "file ended after %lld of %lld bytes\n", static_cast<long long>(m_nBytesRead),
           static_cast<long long>(expected));
    if (result == ZM_OK) result = ZM_ERR_FILE_READ;
  }
  if (!slice && m_pSink != nullptr) {
    // The summary tells what was parsed, also of a file cut or grown
    // meanwhile.
    if (reachedEnd) m_info.filelength = static_cast<uint32_t>(m_nBytesRead);
    m_info.fileduration /= 1000;
    m_pSink->OnFileInfo(&m_info);
  }
  m_nBytesRead = m_nParseSize;
  m_nProgress.store(100, std::memory_order_relaxed);
  return result;
}

// The outcome does not stop the parse: a second handle that cannot be had is
// the null file, which reads nothing, and the re-read reports the short read.
void CFileParseBase::OpenSecondHandle(const CZMSmartPtr<IFileManipulate>& file) {
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(file);
  // The file is reopened before the lock is taken, so a re-read waits only for the swap.
  CZMAutoMutexLock lock(&m_reReadLock);
  m_secondFile = second;
}

// At most 99 while reading, also for a file that grows meanwhile: 100 means
// the parse is over.
void CFileParseBase::SetProgress(int64_t done, int64_t total) {
  if (total <= 0 || done < 1) return;
  // Taking one byte off keeps a finished read below 100: 1048576 of 4194304 bytes gives 24, and
  // all of them give 99.
  double percent = std::min(static_cast<double>(done - 1) * 100.0 / static_cast<double>(total), 99.0);
  m_nProgress.store(static_cast<uint32_t>(percent), std::memory_order_relaxed);
}

int CFileParseBase::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  *percent = m_nProgress.load(std::memory_order_relaxed);
  return ZM_OK;
}

// The flag is looked at between blocks: the block in hand is parsed to its end, and the flush and
// the summary still follow.
void CFileParseBase::Stop() { m_bStop.store(true, std::memory_order_relaxed); }

// The largest frame size takes in invalid frames too, while the counts and the duration take only
// valid ones. Frames that are neither audio nor video raise framecount alone.
void CFileParseBase::UpdateStatistics(const FrameInfo& frame) {
  if (frame.framedatalen > m_info.maxframesize) m_info.maxframesize = frame.framedatalen;
  if (frame.valid != PARSE_STATUS_OK) return;
  ++m_info.framecount;
  if (frame.frametype == FRAME_TYPE_AUDIO) {
    ++m_info.audiocount;
    return;
  }
  if (frame.frametype != FRAME_TYPE_VIDEO) return;
  ++m_info.videocount;
  if (frame.framesubtype == FRAME_SUBTYPE_I) {
    ++m_info.keyframecount;
    m_nRate = frame.rate;
  }
  // Whole milliseconds per frame: a rate of 25 adds 40, a rate of 30 adds 33, so 300 frames at 30
  // come to 9900 and are reported as 9 seconds.
  if (m_nRate != 0) m_info.fileduration += static_cast<uint32_t>(1000 / static_cast<int32_t>(m_nRate));
}

int CFileParseBase::IndexFrame(FrameInfo* frame, FrameExtInfo* ext, IndexInfo* index, bool count) {
  int64_t payloadPos = 0;
  int64_t framePos = 0;
  // The positions are those the buffer gives at this moment, so a frame has to be indexed while it
  // is being handed over, not later.
  m_readBuffer.GetFramePos(&payloadPos, &framePos);
  return IndexFrameAt(frame, ext, payloadPos, framePos, count, index);
}

int CFileParseBase::IndexFrameAt(FrameInfo* frame, FrameExtInfo* ext, int64_t payloadPos, int64_t framePos,
                                 bool count, IndexInfo* index) {
  *index = IndexInfo{};
  // Positions count from the first byte read: position 100 in a slice that starts at 4096 is
  // stored as 4196.
  index->payloadoffset = m_nSliceStart + payloadPos;
  index->fileoffset = m_nSliceStart + framePos;
  // Counted before the index decides, so a frame it refuses is still in the statistics.
  if (count) UpdateStatistics(*frame);
  return m_index.AddIndex(index, frame, ext);
}

int CFileParseBase::OnFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  IndexInfo index;
  // A refused frame is not reported to the sink; the refusal goes back to the inner parser as the
  // result of the callback.
  int rc = IndexFrame(frame, ext, &index);
  if (rc != 0) return rc;
  if (m_pSink == nullptr) return 0;
  if (!IsDecryptedEncryption(*frame)) return m_pSink->OnFrameIndex(&index, frame, ext);
  // The index keeps the encryption fields: a frame read again comes from the
  // file, still encrypted.
  FrameInfo reported = *frame;
  reported.encrypttype = ENCRYPT_TYPE_NONE;
  reported.encryptlen = 0;
  return m_pSink->OnFrameIndex(&index, &reported, ext);
}

int CFileParseBase::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  // Held across lookup, read and copy, since all of them work on the shared buffer and the list of
  // copies.
  CZMAutoMutexLock lock(&m_reReadLock);
  return ReadFrameAgain(index, frame, ext);
}

int CFileParseBase::ReadFrameAgain(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  int rc = LookUpFrame(index, frame, ext);
  if (rc != 0) return rc;
  return ReadStoredFrame(*index, frame, 0);
}

int CFileParseBase::LookUpFrame(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  // Comes before the checks, so the copy of the last call ends even when this one is refused.
  m_copies.Clear();
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  // index is both key and result: its fileindex selects the entry, then the whole record is filled
  // from it.
  int rc = m_index.GetIndex(index->fileindex, index, frame, ext);
  if (rc != 0) return rc;
  ClearBorrowedPointers(frame, true);
  if (ext != nullptr) ClearExtDataPointers(ext);
  return ZM_OK;
}

// A missing handle, a failed seek and a failed read all come back as 0, so callers need only
// compare the count with the length they want.
int64_t CFileParseBase::ReadAgainAt(int64_t offset, uint8_t* buffer, int64_t length) {
  if (!m_secondFile || !m_secondFile->Seek(offset, 0)) return 0;
  int64_t got = m_secondFile->Read(buffer, length);
  return got > 0 ? got : 0;
}

int CFileParseBase::ReadStoredFrame(const IndexInfo& index, FrameInfo* frame, uint32_t bodyPrefix) {
  // A stored length above the signed 32-bit range turns negative here and is refused together with
  // the empty frame.
  int32_t length = static_cast<int32_t>(frame->framedatalen);
  if (length < 1) return ZM_ERR_NULL_PARAMETER;
  int64_t bodyOffset = index.payloadoffset - index.fileoffset;
  // With fileoffset 1000 and payloadoffset 1040 the body starts at 40, so a 500-byte frame has
  // room for a body of 460. With a bodyPrefix of 16 an indexed body length of 476 passes as well;
  // framebodylen keeps that value, prefix included.
  if (bodyOffset < 0 || bodyOffset + static_cast<int64_t>(frame->framebodylen) > int64_t{length} + bodyPrefix) {
    return ZM_ERR_NULL_PARAMETER;
  }
  try {
    m_reReadBuffer.resize(static_cast<size_t>(length));
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  int64_t got = ReadAgainAt(index.fileoffset, m_reReadBuffer.data(), length);
  if (got < length) {
    ZM_LOG(3, "Src\\FileAnalzyer", "Quenor::Zolmar::CFileParseBase::GetFrameByIndex",
           "read size % is small than frame len %d", static_cast<int>(got), length);
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint8_t* copy = m_copies.InsertBuffer(m_reReadBuffer.data(), static_cast<uint32_t>(length));
  if (copy == nullptr) {
    // The lengths go to 0 so that the record does not announce bytes it has no copy of.
    frame->framedatalen = 0;
    frame->framebodylen = 0;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  frame->framedata = copy;
  frame->framebody = copy + bodyOffset;
  return ZM_OK;
}

int CFileParseBase::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  int rc = m_index.GetIndex(number, index, frame, ext);
  if (rc != 0) return rc;
  // A virtual call, so a derived class's own way of re-reading applies here too. It looks the
  // entry up again by its fileindex and releases the copy handed out before.
  return GetFrameByIndex(index, frame, ext);
}

int CFileParseBase::GetIndexCount(uint32_t frameTypeMask, uint32_t* count) {
  // Answered from the index alone, without the re-read lock; a frame copy handed out earlier stays
  // valid.
  return m_index.GetIndexCount(frameTypeMask, count);
}

int CFileParseBase::GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max,
                                uint32_t* got) {
  return m_index.GetAllIndex(frameTypeMask, list, frames, max, got);
}

}  // namespace Quenor::Zolmar
