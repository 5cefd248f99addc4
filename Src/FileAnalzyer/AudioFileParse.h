// The common walk of the file parsers of bare audio frames (ADTS, MPEG
// audio): find where the frames begin, then take one frame after the other
// through a 1 MiB read window, index each and report it; frames are read
// again by index through a second handle on the file, so the host may read
// frames back while the parse runs. A format supplies how the first frame
// is found, how a frame header is read and how the next frame is found.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/FileReader.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CAudioFileParse : public IFileAnalzyer {
 public:
  ~CAudioFileParse() override;
  CAudioFileParse(const CAudioFileParse&) = delete;
  CAudioFileParse& operator=(const CAudioFileParse&) = delete;

  // 6 without a file, 11 when the second handle cannot be opened, 13 when
  // memory is short, 9 when no frame is found; else 0 or the index's
  // refusal of a frame (a frame cut short by the end of the file: 6).
  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  int ParseSlice(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/, int64_t /*offset*/,
                 int64_t /*length*/) override {
    return 0;
  }
  int GetProcess(uint32_t* percent) override;
  // A private copy of the frame as stored, valid until the next call. 6 for
  // null records, the index's 14 and 17, 13 when memory is short or the file
  // yields fewer bytes than the frame has.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override { m_bStop.store(true, std::memory_order_relaxed); }
  // The indexed records only; no frame data is read.
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  // Answered from the index, as by the other file parsers: a host must not
  // be left reading a count nothing wrote.
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override {
    return m_index.GetIndexCount(frameTypeMask, count);
  }
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) override {
    return m_index.GetAllIndex(frameTypeMask, list, frames, max, got);
  }

  static constexpr uint32_t kReadBlockSize = 1024 * 1024;

 protected:
  // Source path and class named in the parser's log lines.
  CAudioFileParse(const char* logSource, const char* logClass)
      : m_pLogSource(logSource), m_pLogClass(logClass) {}

  // Moves m_nPosition to the first frame; false (having logged why) when
  // there is none.
  virtual bool FindFirstFrame() = 0;
  // Fills the format's fields of the zeroed frame record (frameseq is set)
  // from the header at data, of which available bytes are in the file, and
  // returns the frame length; 0 ends the walk.
  virtual uint32_t ReadFrameHeader(const uint8_t* data, uint32_t available, FrameInfo* frame) = 0;
  // Moves m_nPosition from the end of the last frame to the next; false
  // ends the walk.
  virtual bool FindNextFrame() = 0;

  // The bytes of the file from pos on, as far as the window holds them (at
  // least want unless the file ends first); *got 0 at the end of the file.
  const uint8_t* Fetch(int64_t pos, uint32_t want, uint32_t* got);
  // The first position from m_nPosition on where a code of the last four
  // bytes matches (mask, value); m_nPosition is moved there. false at the
  // end of the file or on Stop.
  // accept (may be null) sees the bytes from the match on, of which
  // available are in the file.
  bool SearchCode(uint32_t mask, uint32_t value, bool (*accept)(const uint8_t* at, uint32_t available));
  bool Stopped() const { return m_bStop.load(std::memory_order_relaxed); }
  void SetProgress(int64_t position);

  int64_t m_nPosition = 0;
  const char* const m_pLogSource;
  const char* const m_pLogClass;

 private:
  // 0, or the index's refusal of a frame; counts the frames indexed and
  // keeps the time stamp of the last.
  int Walk(IIndexCallBack* sink, uint32_t* frames, uint32_t* duration);

  std::unique_ptr<CFileReader> m_pReader;
  int64_t m_nFileSize = 0;
  uint32_t m_nFrameSeq = 1;
  std::atomic<bool> m_bStop{false};
  std::atomic<uint32_t> m_nProgress{0};

  std::unique_ptr<uint8_t[]> m_pWindow;
  int64_t m_nWindowPos = 0;
  uint32_t m_nWindowLen = 0;
  bool m_bWindowAtEnd = false;
  std::vector<uint8_t> m_reReadBuffer;

  CZMMutex m_reReadLock;
  CZMSmartPtr<IFileManipulate> m_secondFile;
  CLinkedBuffer m_copies;
  CIndexList m_index;
};

}  // namespace Quenor::Zolmar
