// The file parser of MP4 and QuickTime files. It reads the movie box whole,
// reports the file summary before the first frame, and walks every frame in
// decode-time order; the movie box's list of the frames served is its
// index, so the index number of a frame is its position in that order.
// Frames are read (again) through a second handle on the file under the
// parser's mutex, made decodable on their own: parameter sets in front of
// key frames, an ADTS header in front of AAC, start codes in place of NAL
// lengths.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ESParse/ESParser.h"
#include "FileAnalzyer/MP4/MoovBox.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/FileReader.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CMP4File : public IFileAnalzyer {
 public:
  CMP4File() = default;
  ~CMP4File() override;
  CMP4File(const CMP4File&) = delete;
  CMP4File& operator=(const CMP4File&) = delete;

  // 6 without a file, 11 when the second handle cannot be opened, 13 when
  // memory is short or a frame cannot be read, 9 when no movie box is found,
  // the movie box is malformed or its tables claim more than the file holds.
  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  int ParseSlice(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/, int64_t /*offset*/,
                 int64_t /*length*/) override {
    return 0;
  }
  int GetProcess(uint32_t* percent) override;
  // The frame of the index number in index, read from the file; its data
  // stays valid until the next call. 6 when it cannot be had.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override { m_bStop.store(true, std::memory_order_relaxed); }
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override;
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) override;
  // Option 10: index only (frames are reported without their data).
  int SetParam(int32_t option, int64_t arg1, int64_t arg2) override;

  static bool MatchTypeMask(uint32_t mask, const FrameInfo& frame);

 private:
  int Parse(CZMSmartPtr<IFileManipulate>* file);
  int FindMoov(int64_t* start);
  int ParseMoov(int64_t start);
  int WalkFrames();

  // The frame reader, all under m_lock. 0; 13 when no header can be built,
  // the size is out of range or the sample cannot be read or converted; 16
  // without the second handle.
  int GetFramePointer(IndexEntry* rec, bool load, CLinkedBuffer* copies);
  bool BuildCodecHeader(const FrameInfo& frame, const uint8_t** header, uint32_t* length);
  void KeepESParser(uint32_t encodeType);
  void FillPictureInfo(FrameInfo* frame, uint8_t* data, uint32_t length);
  bool ReadAt(int64_t offset, uint8_t* out, uint32_t length);
  // The read-ahead window of storage-adapter files and index-only parses.
  bool ReadSequential(const IndexEntry& rec, uint8_t* out);
  bool RefillAt(const IndexEntry& rec, uint8_t* out);
  bool ReadFromWindow(const IndexEntry& rec, uint8_t* out);
  bool GrowWindow(uint32_t needed);
  void DropWindowFront(uint32_t bytes);

  std::atomic<bool> m_bStop{false};
  bool m_bLoadFrameData = true;
  std::unique_ptr<CFileReader> m_pReader;
  IIndexCallBack* m_pSink = nullptr;
  CMoovBox m_moov;
  std::atomic<uint32_t> m_nProcess{0};
  uint32_t m_nFrameCount = 0;
  bool m_bIndexOnly = false;

  // Guarded by m_lock: the second handle and everything the frame reader
  // keeps.
  CZMMutex m_lock;
  CZMSmartPtr<IFileManipulate> m_frReadFrameData;
  int64_t m_nFileSize = 0;
  int64_t m_nFilePosition = -1;  // of m_frReadFrameData; -1 not known
  bool m_bStorageAdapterFile = false;
  uint8_t m_adtsHeader[7] = {};
  std::unique_ptr<uint8_t[]> m_pFrameBuffer;
  uint32_t m_nFrameCapacity = 0;
  CLinkedBuffer m_walkCopies;
  CLinkedBuffer m_indexCopies;
  std::unique_ptr<CESParser> m_pESParser;
  uint32_t m_nESParserType = 0;
  uint32_t m_nWidth = 0, m_nHeight = 0, m_nBitDepth = 8, m_nCodedWidth = 0, m_nCodedHeight = 0;
  bool m_bWindowBroken = false;
  int64_t m_nWindowLast = -1;
  std::unique_ptr<uint8_t[]> m_pWindow;
  uint32_t m_nWindowHead = 0;  // bytes dropped at the front, not yet moved over
  uint32_t m_nWindowHeld = 0;
  uint32_t m_nWindowCapacity = 0;
  int64_t m_nWindowStart = 0;
  int64_t m_nSmallestOffset = 0;  // of the frames walked; where the window begins
  uint32_t m_nWindowMark[2] = {};  // video, audio: relative end of the last frame taken
};

}  // namespace Quenor::Zolmar
