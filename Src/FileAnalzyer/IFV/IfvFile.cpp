/*
 * Reads an IFV recording in two stages: ReadObjects checks four leading objects in fixed order,
 * then ReadIndexBlocks turns index entries into frames that HandleEntry stores in m_index and
 * reports to the sink. m_nPosition is the cursor both stages share; it advances by the sizes the
 * file states, and progress is computed from it. m_pReader walks this structure, while ReadFrame
 * fetches frame bodies through m_secondFile under m_readLock, for the parse and for
 * GetFrameByIndex alike. ParseFile has to run first, since it opens that second handle and fills
 * the index.
 */
#include "FileAnalzyer/IFV/IfvFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "ESParse/ESParserTable.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint8_t kHeaderGuid[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kVideoGuid[16] = {0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                    0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr uint8_t kAudioGuid[16] = {0xE3, 0xCB, 0x1A, 0x4B, 0x0B, 0x10, 0xD0, 0x11,
                                    0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr uint8_t kDataGuid[16] = {0x20, 0xDB, 0xFE, 0x4C, 0xF6, 0x75, 0xCF, 0x11,
                                   0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr uint8_t kIndexGuid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                    0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

// These are the bytes read from the front of each structure, not its full length; the size field
// at offset 16 tells how far to move on.
constexpr uint32_t kHeaderSize = 68;
constexpr uint32_t kVideoSize = 56;
constexpr uint32_t kAudioSize = 48;
constexpr uint32_t kDataSize = 28;
constexpr uint32_t kBlockHeaderSize = 48;
constexpr uint32_t kEntrySize = 28;
constexpr uint32_t kKeyFrameKind = 3;

// Compares the bytes as they lie in memory, so on a little-endian host a value from LoadLE32
// matches the text in file order. Case counts, which is why "m4s2" and "M4S2" are both tested.
bool Tag(uint32_t fourcc, const char* text) { return std::memcmp(&fourcc, text, 4) == 0; }

}  // namespace

CIfvFile::~CIfvFile() {
  // Waits for a ReadFrame in progress before its handle and the copies go away.
  CZMAutoMutexLock lock(&m_readLock);
  if (m_secondFile) m_secondFile->Close();
  m_parseCopies.Clear();
  m_indexCopies.Clear();
}

int CIfvFile::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  *percent = m_nProgress.load(std::memory_order_relaxed);
  return ZM_OK;
}

void CIfvFile::SetProgress() {
  // A total of 0 must not reach the division. A position past the total leaves the last percentage
  // standing; 500 of 2000 gives 25.
  if (m_nTotal == 0) {
    m_nProgress.store(0, std::memory_order_relaxed);
  } else if (m_nPosition <= m_nTotal) {
    m_nProgress.store(static_cast<uint32_t>(m_nPosition * 100 / m_nTotal), std::memory_order_relaxed);
  }
}

int CIfvFile::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  if (sink == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  m_nPosition = 0;
  m_nProgress.store(0, std::memory_order_relaxed);
  m_pSink = sink;
  // With a handle of its own, a frame read can seek without moving the one the structure is walked
  // with.
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(*file);
  if (!second || !second->IsOpen()) return ZM_ERR_FILE_OPEN;
  {
    CZMAutoMutexLock lock(&m_readLock);
    m_secondFile = second;
  }
  const int64_t size = second->GetSize();
  // An unknown size becomes 0, which ReadObjects replaces with the index end from the header.
  m_nTotal = size > 0 ? static_cast<uint64_t>(size) : 0;
  m_Info.filelength = static_cast<uint32_t>(m_nTotal);
  if (m_pReader == nullptr) m_pReader.reset(new (std::nothrow) CFileReader(*file, 0));
  if (m_pReader == nullptr) return ZM_ERR_OUT_OF_MEMORY;

  int rc = ReadObjects();
  // The sink gets the file information even when the index walk fails or is stopped, covering the
  // blocks finished by then; a failure in the leading objects skips it.
  if (rc == 0) {
    rc = ReadIndexBlocks();
    m_pSink->OnFileInfo(&m_Info);
  }
  m_nProgress.store(100, std::memory_order_relaxed);
  return rc;
}

// The position moves only after the GUID matches, and by the stated size rather than the bytes
// read: an object at 0 stating 100 puts the next one at 100, though only 68 bytes were taken.
int CIfvFile::ReadObject(const uint8_t (&guid)[16], uint32_t size, uint8_t* out) {
  if (!m_pReader->SeekSet(static_cast<int64_t>(m_nPosition)) || m_pReader->Read(out, size) != size) {
    return ZM_ERR_BAD_FORMAT;
  }
  if (std::memcmp(out, guid, 16) != 0) return ZM_ERR_BAD_FORMAT;
  m_nPosition += LoadLE32(out + 16);
  SetProgress();
  return 0;
}

int CIfvFile::ReadObjects() {
  uint8_t header[kHeaderSize];
  int rc = ReadObject(kHeaderGuid, kHeaderSize, header);
  if (rc != 0) return rc;
  m_nIndexEnd = LoadLE32(header + 60);
  // Without a total the walk would end at once and ReadFrame would refuse every frame that has
  // bytes.
  if (m_nTotal == 0) m_nTotal = m_nIndexEnd;

  uint8_t video[kVideoSize];
  if ((rc = ReadObject(kVideoGuid, kVideoSize, video)) != 0) return rc;
  m_nUnitsPerMs = LoadLE32(video + 20);
  const uint32_t videoTag = LoadLE32(video + 36);
  // Any other tag creates no parser; the frames are still indexed, just not parsed.
  if (Tag(videoTag, "X264") || Tag(videoTag, "H264")) {
    m_nVideoEncode = ENCODE_TYPE_H264;
    if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264));
  } else if (Tag(videoTag, "MP4S") || Tag(videoTag, "m4s2") || Tag(videoTag, "M4S2")) {
    m_nVideoEncode = ENCODE_TYPE_MPEG4;
    if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_MPEG4));
  }

  uint8_t audio[kAudioSize];
  if ((rc = ReadObject(kAudioGuid, kAudioSize, audio)) != 0) return rc;
  const uint32_t audioTag = LoadLE32(audio + 32);
  m_nAudioEncode = Tag(audioTag, "PCMU") ? ENCODE_TYPE_G711U : Tag(audioTag, "PCMA") ? ENCODE_TYPE_G711A : 0;

  // Nothing in this object is used beyond its GUID and size, which carry the position to the first
  // index block.
  uint8_t data[kDataSize];
  return ReadObject(kDataGuid, kDataSize, data);
}

int CIfvFile::ReadIndexBlocks() {
  // The walk ends at the end of the index region and never runs past the
  // file's data, whatever the blocks claim.
  const uint64_t end = m_nIndexEnd < m_nTotal ? m_nIndexEnd : m_nTotal;
  std::vector<uint8_t> entries;
  // A stop ends the walk with 0, the same result as reaching the end.
  while (!m_bStop.load(std::memory_order_relaxed) && m_nPosition < end) {
    uint8_t block[kBlockHeaderSize];
    if (!m_pReader->SeekSet(static_cast<int64_t>(m_nPosition)) ||
        m_pReader->Read(block, kBlockHeaderSize) != kBlockHeaderSize) {
      return ZM_ERR_FILE_READ;
    }
    if (std::memcmp(block, kIndexGuid, 16) != 0) return ZM_ERR_BAD_FORMAT;
    const uint64_t blockSize = LoadLE32(block + 16);
    // A block smaller than its own header would hold the walk in place.
    if (blockSize < kBlockHeaderSize) return ZM_ERR_FILE_READ;
    // The entries lie inside the block and inside the file.
    const uint64_t afterHeader = m_nPosition + kBlockHeaderSize;
    // The comparison keeps the unsigned subtraction from wrapping when the header ends at or past
    // the total.
    const uint64_t inFile = afterHeader < m_nTotal ? m_nTotal - afterHeader : 0;
    const uint64_t room = std::min(blockSize - kBlockHeaderSize, inFile);
    // The stated count is only an upper limit: a block of 1000 bytes has room for (1000 - 48) / 28
    // = 34 entries, so a count of 50 becomes 34.
    const uint64_t count = std::min<uint64_t>(LoadLE32(block + 28), room / kEntrySize);
    try {
      entries.resize(static_cast<size_t>(count * kEntrySize));
    } catch (...) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
    // No seek is needed, as the entries follow directly on the block header just read.
    const int64_t got = count == 0 ? 0 : m_pReader->Read(entries.data(), static_cast<int64_t>(entries.size()));
    if (count != 0 && got <= 0) return ZM_ERR_FILE_READ;
    // Only entries read whole are used.
    const uint64_t whole = static_cast<uint64_t>(got) / kEntrySize;
    // A frame that HandleEntry rejects is left out and the walk goes on.
    for (uint64_t i = 0; i < whole && !m_bStop.load(std::memory_order_relaxed); ++i) {
      HandleEntry(entries.data() + i * kEntrySize);
    }
    m_nPosition += blockSize;
    SetProgress();
    // Refreshed after each block, so that a failure in a later one still leaves figures for
    // OnFileInfo.
    UpdateSummary();
  }
  return 0;
}

// Sequence numbers start at 1, hence the subtraction. With m_nVideoSeq at 101 and a last rate of
// 25, the count is 100 and the duration 4.
void CIfvFile::UpdateSummary() {
  m_Info.videocount = m_nVideoSeq - 1;
  m_Info.framecount = (m_nVideoSeq - 1) + (m_nAudioSeq - 1);
  m_Info.fileduration = m_nLastRate != 0 ? (m_nVideoSeq - 1) / m_nLastRate : 0;
}

int CIfvFile::HandleEntry(const uint8_t* entry) {
  if (m_pSink == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  const uint32_t length = LoadLE32(entry + 4);
  const bool key = LoadLE32(entry + 20) == kKeyFrameKind;
  IndexInfo index{};
  index.payloadoffset = LoadLE32(entry);
  index.fileoffset = index.payloadoffset;
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.framesubtype = key ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
  frame.encodetype = m_nVideoEncode;
  frame.streamtype = STREAM_TYPE_IFV;
  frame.framebodylen = length;
  frame.framedatalen = length;
  // ReadFrame needs the offset and length set above. It runs before a sequence number is taken, so
  // an unreadable frame uses none up.
  if (m_bReadFrameData && ReadFrame(&index, &frame, &m_parseCopies) != 0) return ZM_ERR_OUT_OF_MEMORY;
  // With 10000 units per millisecond, an entry time of 400000 becomes 40.
  frame.timestamp = m_nUnitsPerMs != 0 ? LoadLE32(entry + 8) / m_nUnitsPerMs : 0;
  frame.frameseq = m_nVideoSeq++;
  // Without its data (the host asked for none) a frame is not parsed.
  if (m_pESParser != nullptr && frame.framedata != nullptr) {
    m_pESParser->Parse(frame.framedata, frame.framedatalen, &frame);
    if (frame.rate == 0) frame.rate = 25;
  }
  frame.deinterlace = 2;
  m_nLastRate = frame.rate;
  if (length > m_Info.maxframesize) m_Info.maxframesize = length;
  if (key) ++m_Info.keyframecount;
  FrameExtInfo ext{};
  // AddIndex comes before the callback because it writes fileindex, the number the host later
  // passes to GetFrameByIndex. A frame it refuses is not reported.
  const int rc = m_index.AddIndex(&index, &frame, &ext);
  if (rc != 0) return rc;
  // A negative answer turns off body reads for the entries that follow; they are still indexed and
  // reported, with null data pointers.
  if (m_pSink->OnFrameIndex(&index, &frame, nullptr) < 0) m_bReadFrameData = false;
  return 0;
}

// The lock spans the whole read because the handle, its position and m_readBuffer are shared
// between callers.
int CIfvFile::ReadFrame(IndexInfo* index, FrameInfo* frame, CLinkedBuffer* copies) {
  CZMAutoMutexLock lock(&m_readLock);
  // Ends the life of the frame last returned through this list. Parsing and GetFrameByIndex pass
  // different lists, so neither invalidates the other's data.
  copies->Clear();
  if (!m_secondFile) return -1;
  const uint32_t length = frame->framedatalen;
  // A frame the file cannot hold is not read (nor room made for it).
  if (static_cast<uint64_t>(index->fileoffset) + length > m_nTotal) return ZM_ERR_OUT_OF_MEMORY;
  try {
    m_readBuffer.resize(length);
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  int64_t got = 0;
  // After a failed seek got stays 0, and the check below rejects any frame that has bytes.
  if (m_secondFile->Seek(index->fileoffset, 0)) got = length == 0 ? 0 : m_secondFile->Read(m_readBuffer.data(), length);
  if (got < static_cast<int64_t>(length)) return ZM_ERR_OUT_OF_MEMORY;
  // The caller is given this copy, since the next read overwrites m_readBuffer.
  uint8_t* copy = copies->InsertBuffer(m_readBuffer.data(), length);
  if (copy == nullptr && length != 0) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedata = copy;
  frame->framebody = copy;
  return 0;
}

int CIfvFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  // Works on local records, so a failed lookup leaves the caller's untouched and a failed read
  // clears only the two data pointers. ReadFrame replaces the stale pointers stored at parse time.
  IndexInfo foundIndex{};
  FrameInfo found{};
  const int rc = m_index.GetIndex(index->fileindex, &foundIndex, &found, nullptr);
  if (rc != 0) return rc;
  if (ReadFrame(&foundIndex, &found, &m_indexCopies) != 0) {
    frame->framebody = nullptr;
    frame->framedata = nullptr;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  *frame = found;
  *index = foundIndex;
  return ZM_OK;
}

int CIfvFile::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int rc = m_index.GetIndex(number, index, frame, nullptr);
  // The copies the entry pointed to are gone: no pointers are handed out.
  if (rc == 0 && frame != nullptr) {
    frame->framedata = nullptr;
    frame->framebody = nullptr;
  }
  return rc;
}

}  // namespace Quenor::Zolmar
