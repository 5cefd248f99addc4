// IFV recordings: GUID-tagged objects in the manner of ASF (header, video
// stream, audio stream, data), followed by index blocks that list every
// video frame with its offset, length, time and kind. The frames are read
// by the index, not by walking the data; audio is never reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ESParse/ESParser.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/FileReader.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CIfvFile : public IFileAnalzyer {
 public:
  CIfvFile() = default;
  ~CIfvFile() override;
  CIfvFile(const CIfvFile&) = delete;
  CIfvFile& operator=(const CIfvFile&) = delete;

  // 13 without a sink or memory, 11 when the file cannot be opened again, 9
  // for a missing or foreign object, 10 for an index block that cannot be
  // read; else 0.
  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  int ParseSlice(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/, int64_t /*offset*/,
                 int64_t /*length*/) override {
    return 0;
  }
  int GetProcess(uint32_t* percent) override;
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override { m_bStop.store(true, std::memory_order_relaxed); }
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override {
    return m_index.GetIndexCount(frameTypeMask, count);
  }
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) override {
    return m_index.GetAllIndex(frameTypeMask, list, frames, max, got);
  }

 private:
  int ReadObjects();
  // Reads size bytes of the object at the position into out; 9 when they
  // are not there or the GUID differs.
  int ReadObject(const uint8_t (&guid)[16], uint32_t size, uint8_t* out);
  int ReadIndexBlocks();
  int HandleEntry(const uint8_t* entry);
  // 0, -1 without the second handle, 13 when the frame cannot be read.
  int ReadFrame(IndexInfo* index, FrameInfo* frame, CLinkedBuffer* copies);
  void SetProgress();
  void UpdateSummary();

  IIndexCallBack* m_pSink = nullptr;
  std::unique_ptr<CFileReader> m_pReader;
  CZMSmartPtr<IFileManipulate> m_secondFile;
  CZMMutex m_readLock;
  std::vector<uint8_t> m_readBuffer;
  uint64_t m_nTotal = 0;
  uint64_t m_nIndexEnd = 0;
  uint64_t m_nPosition = 0;
  std::atomic<uint32_t> m_nProgress{0};
  std::atomic<bool> m_bStop{false};
  uint32_t m_nUnitsPerMs = 0;
  uint32_t m_nLastRate = 0;
  uint32_t m_nVideoEncode = 0;
  uint32_t m_nAudioEncode = 0;
  uint32_t m_nVideoSeq = 1;
  uint32_t m_nAudioSeq = 1;
  FileInfo m_Info{};
  std::unique_ptr<CESParser> m_pESParser;
  bool m_bReadFrameData = true;
  CLinkedBuffer m_parseCopies;
  CLinkedBuffer m_indexCopies;
  CIndexList m_index;
};

}  // namespace Quenor::Zolmar
