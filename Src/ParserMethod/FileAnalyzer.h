// The object behind a file handle: it opens a recorded file, finds its stream
// type when the host did not give it, creates the file parser, hands it the
// keys and the option the host set, and runs it on a worker thread of its
// own. Every indexed frame reaches the host's callback as a public record;
// meanwhile the host's threads ask for the progress, the index and frames by
// index, which go to the parser (the parsers make those calls safe).
// The analyzer reports frames in the library's own records; the exported
// layer, which owns the host's records, turns them into those.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"
#include "Tools/KeySlots.h"
#include "Tools/SecretBytes.h"
#include "Tools/ZMMutex.h"
#include "Tools/ZMThread.h"

namespace Quenor::Zolmar {

class CFileAnalyzer;

// Where the analyzer's frames and file summary go, on its worker thread.
class IFileReport {
 public:
  virtual ~IFileReport() = default;
  // Each indexed frame with where it lies and the progress; its result goes
  // back to the file parser. When the parse ends: once more with frame, ext
  // and index null and progress 100.
  virtual int OnFileFrame(CFileAnalyzer* analyzer, const FrameInfo* frame, const FrameExtInfo* ext, IndexInfo* index,
                          uint32_t percent) = 0;
  // The file summary; 1 when nobody takes it.
  virtual int OnFileSummary(CFileAnalyzer* analyzer, FileInfo* info) = 0;
};

class CFileAnalyzer : public IIndexCallBack, public CZMThread, public IGetError {
 public:
  CFileAnalyzer();
  ~CFileAnalyzer() override;
  CFileAnalyzer(const CFileAnalyzer&) = delete;
  CFileAnalyzer& operator=(const CFileAnalyzer&) = delete;

  // Ends the object once the handle table holds no reference to it. When
  // the host let go of it from inside one of its callbacks, or the last
  // reference goes on the worker thread, no thread waits for the worker:
  // the worker ends the object when it returns, or whoever comes later does
  // once it has.
  static void Destroy(CFileAnalyzer* analyzer);
  // The host let go of the object (its destroy, or ZM_ReleaseLibrary), while
  // calls may still use it. From inside a callback this ends the parse at
  // once: no further callback of the object arrives.
  void OnHostRelease();
  // Waits until every object that a worker other than the caller ends itself
  // is gone.
  static void WaitForDeferredDestructions();

  virtual int SetExtInfo(uint32_t keyType, const void* key, uint32_t len);

  // 0, or 11 when the file cannot be opened.
  int Open(uint32_t streamType, const char* path);
  // 0, 11, 2 (no parser), 4 (no thread) or 13 (no report).
  int OpenAndStart(uint32_t streamType, const char* path, std::unique_ptr<IFileReport> report);
  // For an opened analyzer; a second start is refused with 4, since the
  // parser parses a file once. The report is kept until the object ends.
  int StartParse(std::unique_ptr<IFileReport> report);
  // Only the byte range is parsed; a negative value fails the parse with 6.
  int SetSliceRange(int64_t start, int64_t length);
  int SetParam(int32_t option);
  // Detects the type first while it is not known; 0 when none is found.
  uint32_t GetStreamType();
  int GetProgress(uint32_t* percent);
  int GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  int GetIndexCount(uint32_t mask, uint32_t* count);
  int GetAllIndex(uint32_t mask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got);
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext);
  int Close();

  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  int OnFileInfo(FileInfo* info) override;
  uint32_t GetLastError() override { return m_nLastError.load(std::memory_order_acquire); }

  void Run() override;

  // Where parsers come from; the file factory unless a test supplies its own.
  using ParserMaker = IFileAnalzyer* (*)(uint32_t streamType);
  void SetParserMaker(ParserMaker maker) { m_pMakeParser = maker; }

  static constexpr uint32_t kDetectBlockSize = 1024 * 1024;

 private:
  int DetectType();
  bool CreateParser();
  void HandOverKeys(IFileAnalzyer* parser);
  int Fail(int code);
  bool ClaimStart();
  int StartWorker();
  bool IsWorkerThread() const;
  // The worker will end the object: no callback from now on.
  void EndOnReturn();
  // The worker's last step after EndOnReturn.
  void EndOwnObject();
  bool DestroyRequested() const { return m_bDestroyOnReturn.load(std::memory_order_acquire); }
  bool FramesOpen() const {
    return m_pReport != nullptr && !m_bFramesClosed.load(std::memory_order_acquire) && !DestroyRequested();
  }
  // A call's hold on the parser: a parser that Close takes away meanwhile
  // goes when the last call using it returns, on that call's thread.
  class CParserUse {
   public:
    explicit CParserUse(CFileAnalyzer& analyzer);
    ~CParserUse();
    CParserUse(const CParserUse&) = delete;
    CParserUse& operator=(const CParserUse&) = delete;
    IFileAnalzyer* Get() const { return m_pParser; }
    IFileAnalzyer* operator->() const { return m_pParser; }

   private:
    CFileAnalyzer& m_analyzer;
    IFileAnalzyer* m_pParser;
  };
  void StopParser();
  // Takes the parser away; it goes now, or with the last call using it.
  void RetireParser();
  int ParseWith(IFileAnalzyer* parser);

  // Key state, under m_keyLock.
  CZMMutex m_keyLock;
  CSecretBytes m_keyStore;
  CKeySlots m_slots;
  uint32_t m_nKeyType = 0xFFFFFFFFu;

  // Set by the start; Close stops the frames (not the summary) reaching it.
  std::unique_ptr<IFileReport> m_pReport;
  std::atomic<bool> m_bFramesClosed{false};
  CZMSmartPtr<IFileManipulate> m_file;
  bool m_bSlice = false;
  int64_t m_nSliceStart = -1;
  int64_t m_nSliceLength = -1;
  std::atomic<uint32_t> m_nLastError{0};
  // Set once, before the worker starts; the host's threads use it meanwhile.
  // All three under m_parserLock.
  CZMMutex m_parserLock;
  IFileAnalzyer* m_pParser = nullptr;
  IFileAnalzyer* m_pRetiredParser = nullptr;
  uint32_t m_nParserUsers = 0;
  ParserMaker m_pMakeParser;
  // Detection reads the file on the caller's thread: one caller at a time,
  // and never once the parse has started.
  CZMMutex m_detectLock;
  CLogicData m_detectInput;
  std::atomic<uint32_t> m_nStreamType{0};
  bool m_bDetectTried = false;
  // A host thread may set it while another starts the parse.
  std::atomic<int32_t> m_nOption{-1};

  // One start per object, whichever thread asks first.
  std::atomic<bool> m_bParseStarted{false};
  std::atomic<uint32_t> m_nWorkerThread{0};
  std::atomic<bool> m_bDestroyOnReturn{false};
  // Who ends the object after EndOnReturn: the worker when the table has
  // let go by the time Run returns, else the table's last release.
  static constexpr uint8_t kRunReturned = 1;
  static constexpr uint8_t kTableReleased = 2;
  std::atomic<uint8_t> m_nEnding{0};
  void* m_pEndNote = nullptr;
};

}  // namespace Quenor::Zolmar
