// The common base of the file parsers that get their frames from a byte-stream
// parser: it reads the file in 1 MiB blocks through the inner stream parser,
// takes every frame back as its frame sink, indexes it, keeps the file
// statistics and serves indexed frames again through a second handle on the
// file, so the host may read frames back while the parse runs.
//
// A new file parser of a format a stream parser already reads: derive from
// this base, create the stream parser in the constructor (new (std::nothrow),
// handed to the base, which owns it) and give the destructor; reading,
// indexing, statistics, progress and re-reading are the base's. A parser
// that knows more about its frames overrides OnFrame and enters each frame
// with IndexFrame (or IndexFrameAt when its own offsets count), then reports
// it to GetSink(); one whose stored frames differ from what the stream
// parser handed on overrides GetFrameByIndex with LookUpFrame and
// ReadStoredFrame under ReReadLock().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "LogicData.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

// The file summary handed to the host once a whole file has been parsed.
struct FileInfo {
  uint32_t filelength;  // low 32 bits of the file size
  uint32_t createtime;
  uint32_t fileduration;  // seconds (milliseconds while the parse runs)
  uint32_t framecount;
  uint32_t videocount;
  uint32_t audiocount;
  uint32_t keyframecount;
  uint32_t maxframesize;
  uint8_t reserved[96];
};

static_assert(sizeof(FileInfo) == 128);
static_assert(offsetof(FileInfo, filelength) == 0);
static_assert(offsetof(FileInfo, createtime) == 4);
static_assert(offsetof(FileInfo, fileduration) == 8);
static_assert(offsetof(FileInfo, framecount) == 12);
static_assert(offsetof(FileInfo, videocount) == 16);
static_assert(offsetof(FileInfo, audiocount) == 20);
static_assert(offsetof(FileInfo, keyframecount) == 24);
static_assert(offsetof(FileInfo, maxframesize) == 28);
static_assert(offsetof(FileInfo, reserved) == 32);

class CFileParseBase : public IFileAnalzyer, public IFrameCallBack {
 public:
  ~CFileParseBase() override;
  CFileParseBase(const CFileParseBase&) = delete;
  CFileParseBase& operator=(const CFileParseBase&) = delete;

  // 6 when the holder holds no file, 13 when the read block cannot be had or
  // the inner parser fails to initialise; else the first failing ParseData
  // result (every block is parsed all the same), 10 when the file ended
  // before its size said, and 0 when every block parsed.
  int ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) override;
  // The byte range [offset, offset + length); no summary is reported.
  int ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t offset,
                 int64_t length) override;
  int GetProcess(uint32_t* percent) override;
  // The frame as stored in the file, in a private copy that lives until the
  // next call. 6 for null records, an empty frame or a body outside it, 14
  // and 17 from the index, 13 when memory is short or the file yields fewer
  // bytes than the frame has.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  void Stop() override;
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int GetIndexCount(uint32_t frameTypeMask, uint32_t* count) override;
  int GetAllIndex(uint32_t frameTypeMask, IndexInfo* list, FrameInfo* frames, int32_t max,
                  uint32_t* got) override;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  static constexpr uint32_t kReadBlockSize = 1024 * 1024;

 protected:
  // Takes ownership of the inner parser, which may be null (its allocation
  // failed): the file is then read without finding a frame.
  explicit CFileParseBase(IStreamAnalzyer* inner);

  // The base intake of a frame short of its report: file offsets, statistics
  // and the index entry (without the statistics when count is false). The
  // index's refusal is returned.
  int IndexFrame(FrameInfo* frame, FrameExtInfo* ext, IndexInfo* index, bool count = true);
  // The same for a frame whose stream offsets the inner parser gives itself
  // (counted from the first byte read), with or without the statistics.
  int IndexFrameAt(FrameInfo* frame, FrameExtInfo* ext, int64_t payloadPos, int64_t framePos, bool count,
                   IndexInfo* index);
  IIndexCallBack* GetSink() const { return m_pSink; }

  // The base re-read: lookup, read through the second handle into a private
  // copy, frame pointers set into it. The caller holds ReReadLock().
  int ReadFrameAgain(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  // Its two steps. The lookup releases the copies of the last call and
  // leaves no pointer of the parse in the records.
  int LookUpFrame(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  // bodyPrefix: bytes the stream parser put in front of the stored body,
  // which the indexed body length counts but the file does not hold.
  int ReadStoredFrame(const IndexInfo& index, FrameInfo* frame, uint32_t bodyPrefix);
  // Up to length bytes of the file from offset, through the second handle;
  // the count read (0 when there is nothing to read from).
  int64_t ReadAgainAt(int64_t offset, uint8_t* buffer, int64_t length);
  // Serialises the re-reads against each other and against the parse
  // replacing the second handle.
  CZMMutex* ReReadLock() { return &m_reReadLock; }

  IStreamAnalzyer* m_pParser;

 private:
  int Parse(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, bool slice);
  void OpenSecondHandle(const CZMSmartPtr<IFileManipulate>& file);
  void UpdateStatistics(const FrameInfo& frame);
  void SetProgress(int64_t done, int64_t total);

  CLogicData m_readBuffer;
  IIndexCallBack* m_pSink = nullptr;
  int64_t m_nParseSize = 0;
  int64_t m_nBytesRead = 0;
  // Written by the parse thread, read by the host's threads.
  std::atomic<uint32_t> m_nProgress{0};
  int64_t m_nSliceStart = 0;
  int64_t m_nSliceLength = 0;
  uint32_t m_nRate = 0;
  std::atomic<bool> m_bStop{false};

  CZMMutex m_reReadLock;
  CZMSmartPtr<IFileManipulate> m_secondFile;
  std::vector<uint8_t> m_reReadBuffer;
  CLinkedBuffer m_copies;

  CIndexList m_index;
  FileInfo m_info{};
};

}  // namespace Quenor::Zolmar
