/*
 * Parses an MP4 file in three steps: FindMoov searches the top level for the movie box, ParseMoov
 * loads it and reports the file summary, and WalkFrames hands each frame to the sink. The steps
 * must run in this order, because the walk uses the frame count and buffer set up by ParseMoov.
 * GetFrameByIndex and the index queries ask m_moov again for frames it has already served. The
 * second file handle and the state of the frame reader are changed under m_lock.
 */
#include "FileAnalzyer/MP4/MP4File.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ErrorCode.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\MP4File";
constexpr uint32_t kSearchWindow = 1024;

// Only these types let the search jump ahead by a box's size. A box of another type is passed byte
// by byte until one of these turns up.
constexpr uint32_t kTopLevelTypes[] = {
    MakeFourCC("ftyp"), MakeFourCC("pdin"), MakeFourCC("moof"), MakeFourCC("mfra"), MakeFourCC("mdat"),
    MakeFourCC("free"), MakeFourCC("skip"), MakeFourCC("meta"), MakeFourCC("moov"),
};

bool IsTopLevelType(uint32_t type) {
  return std::find(std::begin(kTopLevelTypes), std::end(kTopLevelTypes), type) != std::end(kTopLevelTypes);
}

}  // namespace

// The lock is a local object, so it is released at the end of the body, before m_lock itself is
// destroyed with the members.
CMP4File::~CMP4File() {
  CZMAutoMutexLock lock(&m_lock);
  if (m_frReadFrameData) m_frReadFrameData->Close();
  m_walkCopies.Clear();
  m_indexCopies.Clear();
}

// An exception, such as a failed allocation of the movie box buffer in ParseMoov, becomes an error
// code here and does not reach the caller. Progress ends at 100 on failure too, so 100 means
// finished, not successful.
int CMP4File::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  m_nProcess.store(0, std::memory_order_relaxed);
  m_pSink = sink;
  int rc = ZM_OK;
  try {
    rc = Parse(file);
  } catch (...) {
    rc = ZM_ERR_OUT_OF_MEMORY;
  }
  m_nProcess.store(100, std::memory_order_relaxed);
  return rc;
}

int CMP4File::Parse(CZMSmartPtr<IFileManipulate>* file) {
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(*file);
  if (!second->IsOpen()) return ZM_ERR_FILE_OPEN;
  {
    CZMAutoMutexLock lock(&m_lock);
    m_frReadFrameData = second;
    m_nFileSize = second->GetSize();
    m_nFilePosition = -1;
    const char* name = second->GetFileName();
    // WalkFrames does not fetch frame data for files with this name prefix.
    m_bStorageAdapterFile = name != nullptr && std::strncmp(name, "ulx://", 6) == 0;
  }
  if (!m_pReader) m_pReader.reset(new (std::nothrow) CFileReader(*file, 0));
  if (!m_pReader) return ZM_ERR_OUT_OF_MEMORY;
  int64_t moov = 0;
  int rc = FindMoov(&moov);
  if (rc != ZM_OK) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4File::ParseFile", "No Moov Found \n");
    return rc;
  }
  rc = ParseMoov(moov);
  if (rc != ZM_OK) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4File::ParseFile", "ParseMoov Failed \n");
    return rc;
  }
  return WalkFrames();
}

int CMP4File::FindMoov(int64_t* start) {
  uint8_t window[kSearchWindow];
  int64_t position = 0;
  // A stop request leaves through the ZM_ERR_BAD_FORMAT at the end, the same answer as for a file
  // without a movie box, whereas WalkFrames answers a stop with ZM_OK.
  while (!m_bStop.load(std::memory_order_relaxed)) {
    if (!m_pReader->SeekSet(position)) return ZM_ERR_BAD_FORMAT;
    const int64_t got = m_pReader->Read(window, sizeof window);
    if (got < static_cast<int64_t>(kBoxHeaderSize)) return ZM_ERR_BAD_FORMAT;
    const auto length = static_cast<uint32_t>(got);
    // The type follows the 4-byte size, so the first one can start at 4. Every byte offset is
    // tried, which carries the search over bytes that belong to no known box.
    uint32_t at = 4;
    while (at + 4 <= length && !IsTopLevelType(LoadBE32(window + at))) ++at;
    // With a full window of 1024 the scan stops at 1021. The next window starts 1017 further on,
    // and its first candidate, at 4, is that same byte 1021. At the end of the file 7 bytes
    // remain, too few for a box header, and the search ends.
    if (at + 4 > length) {
      // The last 7 bytes (a type cut by the window's end, and the size in
      // front of it) are searched again with what follows them.
      position += length - 7;
      continue;
    }
    const int64_t box = position + at - 4;
    const uint32_t type = LoadBE32(window + at);
    if (type == MakeFourCC("moov")) {
      *start = box;
      return ZM_OK;
    }
    uint64_t size = LoadBE32(window + at - 4);
    uint64_t header = kBoxHeaderSize;
    // A size of 1 means that the real size is the 64-bit value behind the type. It is read from
    // the file because it may lie beyond the window.
    if (size == 1) {
      uint8_t wide[8];
      if (!m_pReader->SeekSet(box + 8) || m_pReader->Read(wide, sizeof wide) != sizeof wide) return ZM_ERR_BAD_FORMAT;
      size = LoadBE64(wide);
      header = 16;
    } else if (size == 0) {
      // The box runs to the end of the file: nothing follows it.
      return ZM_ERR_BAD_FORMAT;
    }
    // Going on by at - 3 puts the next candidate one byte behind the start of this type, so the
    // search moves forward even when the size is 0 or otherwise too small.
    if (size < header) {
      // No box of this size: on with the search behind the type.
      position += at - 3;
      continue;
    }
    // Keeps the sum below within int64_t. A position past the end of the file is caught by the
    // next seek or read.
    if (size > static_cast<uint64_t>(INT64_MAX - box)) return ZM_ERR_BAD_FORMAT;
    position = box + static_cast<int64_t>(size);
  }
  return ZM_ERR_BAD_FORMAT;
}

int CMP4File::ParseMoov(int64_t start) {
  uint8_t head[16];
  if (!m_pReader->SeekSet(start) || m_pReader->Read(head, 8) != 8) return ZM_ERR_BAD_FORMAT;
  uint64_t size = LoadBE32(head);
  if (size == 1) {
    if (m_pReader->Read(head + 8, 8) != 8) return ZM_ERR_BAD_FORMAT;
    size = LoadBE64(head + 8);
  }
  // The size is the file's word: it must lie inside the file before any
  // memory is taken for it.
  if (size < kBoxHeaderSize || size > UINT32_MAX || size > static_cast<uint64_t>(m_nFileSize - start)) {
    return ZM_ERR_BAD_FORMAT;
  }
  std::vector<uint8_t> moov(size);
  if (!m_pReader->SeekSet(start) || m_pReader->Read(moov.data(), static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
    return ZM_ERR_BAD_FORMAT;
  }
  // A 64-bit moov header is read as its 32-bit form: the box fits 32 bits.
  if (LoadBE32(moov.data()) == 1) {
    // The size is written big-endian: 0x00012345 becomes 00 01 23 45. The 8 bytes of the wide size
    // stay in place behind the type.
    moov[0] = static_cast<uint8_t>(size >> 24);
    moov[1] = static_cast<uint8_t>(size >> 16);
    moov[2] = static_cast<uint8_t>(size >> 8);
    moov[3] = static_cast<uint8_t>(size);
  }
  if (m_moov.Init(moov.data(), static_cast<uint32_t>(size), static_cast<uint64_t>(m_nFileSize)) != 0) {
    return ZM_ERR_BAD_FORMAT;
  }
  FileInfo info{};
  // Without a file summary the parse still succeeds, but the sink gets no OnFileInfo and
  // m_nFrameCount is not set.
  if (m_moov.GetFileInfo(&info) != 0) return ZM_OK;
  if (info.maxframesize == 0) return ZM_ERR_BAD_FORMAT;
  info.filelength = static_cast<uint32_t>(m_nFileSize);
  // The largest frame size comes from the file's tables and decides the allocation below, so it
  // has to be smaller than the file itself.
  if (info.maxframesize >= static_cast<uint64_t>(m_nFileSize)) return ZM_ERR_BAD_FORMAT;
  m_nFrameCount = info.framecount;
  {
    CZMAutoMutexLock lock(&m_lock);
    m_pFrameBuffer.reset(new (std::nothrow) uint8_t[info.maxframesize]);
    if (!m_pFrameBuffer) return ZM_ERR_BAD_FORMAT;
    // Set only once the buffer exists, so the capacity does not promise room that was not
    // allocated.
    m_nFrameCapacity = info.maxframesize;
  }
  if (m_pSink != nullptr) m_pSink->OnFileInfo(&info);
  return ZM_OK;
}

int CMP4File::WalkFrames() {
  for (uint32_t i = 0; i < m_nFrameCount; ++i) {
    if (m_bStop.load(std::memory_order_relaxed)) return ZM_OK;
    IndexEntry entry{};
    if (m_moov.GetNextFrame(&entry) != 0) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4File::ParseFile", "FrameCount not correctly! expect %d, actually %d\n",
             static_cast<int>(m_nFrameCount), static_cast<int>(i + 1));
      return ZM_ERR_BAD_FORMAT;
    }
    const int64_t offset = entry.index.fileoffset;
    {
      CZMAutoMutexLock lock(&m_lock);
      // The length is subtracted from the file size instead of added to the offset, so a huge
      // offset cannot overflow. In a file of 1000 bytes a frame of 200 may start at 800 at the
      // latest. A frame beyond that is marked and still reported.
      if (offset < 0 || offset > m_nFileSize - int64_t{entry.frame.framedatalen}) entry.frame.valid = PARSE_STATUS_BEYOND_EOF;
      // 0 serves as the mark for no offset yet, so an offset of 0 is left out of the minimum.
      if (offset > 0 && (m_nSmallestOffset == 0 || offset < m_nSmallestOffset)) m_nSmallestOffset = offset;
    }
    entry.index.fileindex = i;
    if (!m_bStorageAdapterFile && !m_bIndexOnly && GetFramePointer(&entry, m_bLoadFrameData, &m_walkCopies) != 0) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
    // A negative answer does not end the walk; it only stops the loading of data for the frames
    // that follow.
    if (m_pSink != nullptr && m_pSink->OnFrameIndex(&entry.index, &entry.frame, nullptr) < 0) m_bLoadFrameData = false;
    // The product is taken in 64 bits because 100 * i passes 32 bits from about 43 million frames
    // on. The last of 250 frames gives 24900 / 250 = 99; ParseFile sets the 100.
    const uint32_t percent = static_cast<uint32_t>(uint64_t{100} * i / m_nFrameCount);
    m_nProcess.store(percent, std::memory_order_relaxed);
    ZM_LOG(6, kSource, "Quenor::Zolmar::CMP4File::ParseFile", "m_nProcess:%d\n", static_cast<int>(percent));
  }
  return ZM_OK;
}

int CMP4File::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  *percent = m_nProcess.load(std::memory_order_relaxed);
  return ZM_OK;
}

int CMP4File::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  IndexEntry entry{};
  // The caller's payloadoffset is passed in with the request, so index is input as well as output
  // and must be filled before the call.
  entry.index.payloadoffset = index->payloadoffset;
  if (m_moov.GetFrameByIndex(index->fileindex, &entry) != 0) {
    ZM_LOG(4, kSource, "Quenor::Zolmar::CMP4File::GetFrameByIndex", "GetFrameByindex Failed\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  entry.index.fileindex = index->fileindex;
  // Data is loaded here even after the sink has turned loading off for the walk. The separate copy
  // list keeps these calls from touching the copies made for the walk.
  if (GetFramePointer(&entry, true, &m_indexCopies) != 0) {
    ZM_LOG(4, kSource, "Quenor::Zolmar::CMP4File::GetFrameByIndex", "GetFramePointer Failed\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  *index = entry.index;
  *frame = entry.frame;
  return ZM_OK;
}

// Works on local records, so index and frame stay unchanged on failure. Whatever went wrong, the
// caller sees ZM_ERR_LIST_EMPTY.
int CMP4File::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_LIST_EMPTY;
  IndexInfo entry{};
  entry.fileindex = number;
  FrameInfo record{};
  if (GetFrameByIndex(&entry, &record, ext) != 0) return ZM_ERR_LIST_EMPTY;
  *index = entry;
  *frame = record;
  return ZM_OK;
}

bool CMP4File::MatchTypeMask(uint32_t mask, const FrameInfo& frame) {
  // Tested first so that frames matching no single bit, such as video of another subtype, are
  // still included when everything is asked for.
  if (mask == INDEX_MASK_ALL) return true;
  switch (frame.frametype) {
    case FRAME_TYPE_VIDEO:
      if (frame.framesubtype == FRAME_SUBTYPE_I) return (mask & INDEX_MASK_I) != 0;
      if (frame.framesubtype == FRAME_SUBTYPE_P) return (mask & INDEX_MASK_P) != 0;
      if (frame.framesubtype == FRAME_SUBTYPE_B) return (mask & INDEX_MASK_B) != 0;
      return false;
    case FRAME_TYPE_AUDIO:
      return (mask & INDEX_MASK_AUDIO) != 0;
    case FRAME_TYPE_DATA:
      return (mask & INDEX_MASK_DATA) != 0;
    default:
      return false;
  }
}

int CMP4File::GetIndexCount(uint32_t frameTypeMask, uint32_t* count) {
  if (count == nullptr) return ZM_ERR_NULL_PARAMETER;
  uint32_t matching = 0;
  // Counts the frames served up to this moment. During a walk the result is a snapshot, and a
  // later call can return more.
  const uint32_t served = m_moov.GetFramesServed();
  for (uint32_t n = 0; n < served; ++n) {
    IndexEntry entry{};
    if (m_moov.GetFrameByIndex(n, &entry) == 0 && MatchTypeMask(frameTypeMask, entry.frame)) ++matching;
  }
  *count = matching;
  return ZM_OK;
}

int CMP4File::GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) {
  if (got == nullptr) return ZM_ERR_NULL_PARAMETER;
  uint32_t copied = 0;
  const uint32_t served = m_moov.GetFramesServed();
  // Both sides are compared as signed 64-bit values, so a negative max copies nothing. Compared as
  // unsigned 32-bit values, -1 would act as 4294967295 and let the copy run past the caller's
  // arrays.
  for (uint32_t n = 0; n < served && static_cast<int64_t>(copied) < max; ++n) {
    IndexEntry entry{};
    if (m_moov.GetFrameByIndex(n, &entry) != 0 || !MatchTypeMask(frameTypeMask, entry.frame)) continue;
    // The number is the frame's place among all frames, not in the filtered list: if frames 2 and
    // 5 match, slots 0 and 1 carry 2 and 5, which GetFrameByIndex accepts.
    entry.index.fileindex = n;
    if (list != nullptr) list[copied] = entry.index;
    if (frames != nullptr) frames[copied] = entry.frame;
    ++copied;
  }
  *got = copied;
  return ZM_OK;
}

int CMP4File::SetParam(int32_t option, int64_t /*arg1*/, int64_t /*arg2*/) {
  if (option != 10) return ZM_ERR_NULL_PARAMETER;
  // WalkFrames tests this for each frame, so it has to be set before ParseFile to cover the whole
  // walk.
  m_bIndexOnly = true;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
