#include "ParserMethod/FileAnalyzer.h"

#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "ParserMethod/ParserCreator.h"
#include "Platform/Platform.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kDetectHint = 16384;

bool IsSlotKeyType(uint32_t type) { return type >= KEY_TYPE_KEY_RING && type <= KEY_TYPE_SM4_OFB; }

}  // namespace

CFileAnalyzer::CFileAnalyzer() : m_pMakeParser(&CParserCreator::CreateFileAnalzyer) {}

CFileAnalyzer::~CFileAnalyzer() { Close(); }

namespace {

// The workers that end their own objects. Each says here when it is done
// with its object, so that ZM_ReleaseLibrary can wait for those of other
// threads, and the threads are joined once over. Never destroyed: a worker
// the host left running at unload may still report to it.
class CSelfEndingWorkers {
 public:
  struct Note {
    uint32_t threadId;
    void* handle;
    bool done;
  };

  Note* Add(uint32_t threadId) {
    std::lock_guard<std::mutex> hold(m_lock);
    JoinDone();
    try {
      m_notes.push_back(Note{threadId, nullptr, false});
    } catch (...) {
      return nullptr;
    }
    return &m_notes.back();
  }

  // The worker's last words, after its last touch of the object.
  void Done(Note* note, void* handle) {
    if (note == nullptr) {
      Platform::DetachThread(handle);
      return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    note->handle = handle;
    note->done = true;
    m_changed.notify_all();
  }

  void WaitForOthers(uint32_t caller) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] {
      for (const Note& note : m_notes) {
        if (note.threadId != caller && !note.done) return false;
      }
      return true;
    });
    JoinDone();
  }

 private:
  // A done worker has nothing left but to return: joining it is quick.
  void JoinDone() {
    for (auto it = m_notes.begin(); it != m_notes.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      if (it->handle != nullptr && Platform::WaitThread(it->handle) == 0) Platform::CloseThread(it->handle);
      it = m_notes.erase(it);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::list<Note> m_notes;
};

// Built in static storage and never destroyed (see above), so the library
// leaves nothing on the heap behind when it is unloaded.
CSelfEndingWorkers& SelfEndingWorkers() {
  alignas(CSelfEndingWorkers) static unsigned char storage[sizeof(CSelfEndingWorkers)];
  static CSelfEndingWorkers* workers = new (storage) CSelfEndingWorkers;
  return *workers;
}

}  // namespace

void CFileAnalyzer::Destroy(CFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return;
  // The worker cannot wait for itself.
  if (analyzer->IsWorkerThread()) analyzer->EndOnReturn();
  if (analyzer->DestroyRequested() &&
      (analyzer->m_nEnding.fetch_or(kTableReleased, std::memory_order_acq_rel) & kRunReturned) == 0) {
    return;
  }
  delete analyzer;
}

void CFileAnalyzer::OnHostRelease() {
  if (IsWorkerThread()) EndOnReturn();
}

void CFileAnalyzer::WaitForDeferredDestructions() {
  SelfEndingWorkers().WaitForOthers(Platform::CurrentThreadId());
}

bool CFileAnalyzer::IsWorkerThread() const {
  uint32_t worker = m_nWorkerThread.load(std::memory_order_acquire);
  return worker != 0 && worker == Platform::CurrentThreadId();
}

// Runs on the worker only, so once.
void CFileAnalyzer::EndOnReturn() {
  if (DestroyRequested()) return;
  m_pEndNote = SelfEndingWorkers().Add(Platform::CurrentThreadId());
  if (m_pEndNote == nullptr) {
    ZM_LOG(2, "Src\\ParserMethod", "Quenor::Zolmar::CFileAnalyzer::EndOnReturn",
           "file object %p: its end cannot be waited for\n", static_cast<void*>(this));
  }
  m_bDestroyOnReturn.store(true, std::memory_order_release);
  StopParser();
}

void CFileAnalyzer::EndOwnObject() {
  auto* note = static_cast<CSelfEndingWorkers::Note*>(m_pEndNote);
  m_nWorkerThread.store(0, std::memory_order_release);
  void* handle = ReleaseHandle();
  // From here on another thread may end the object.
  if ((m_nEnding.fetch_or(kRunReturned, std::memory_order_acq_rel) & kTableReleased) != 0) delete this;
  SelfEndingWorkers().Done(note, handle);
}

int CFileAnalyzer::Fail(int code) {
  m_nLastError.store(static_cast<uint32_t>(code), std::memory_order_release);
  return code;
}

// The worker reads the file it was started on to its end: a file opened
// under it would be freed while it reads, and its frames would be taken for
// those of the first. Detection reads the file too, so it waits for this.
int CFileAnalyzer::Open(uint32_t streamType, const char* path) {
  CZMAutoMutexLock detecting(&m_detectLock);
  // The parse's own outcome stays the last error.
  if (m_bParseStarted.load(std::memory_order_acquire)) return ZM_ERR_FILE_OPEN;
  m_nStreamType.store(streamType, std::memory_order_relaxed);
  m_detectInput.Init(kDetectHint);
  if (path == nullptr) return Fail(ZM_ERR_FILE_OPEN);
  m_file = OpenFileManipulate(path, 0);
  if (!m_file || !m_file->IsOpen()) return Fail(ZM_ERR_FILE_OPEN);
  return ZM_OK;
}

int CFileAnalyzer::OpenAndStart(uint32_t streamType, const char* path, std::unique_ptr<IFileReport> report) {
  int rc = Open(streamType, path);
  if (rc != 0) return rc;
  return StartParse(std::move(report));
}

// A parser parses its file once, and the worker uses the callbacks: a
// second start, from whichever thread, is refused before it touches them.
int CFileAnalyzer::StartParse(std::unique_ptr<IFileReport> report) {
  if (report == nullptr) return Fail(ZM_ERR_OUT_OF_MEMORY);
  if (!ClaimStart()) return ZM_ERR_CREATE_THREAD;
  m_pReport = std::move(report);
  if (!CreateParser()) return Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
  return StartWorker();
}

bool CFileAnalyzer::ClaimStart() {
  bool started = false;
  return m_bParseStarted.compare_exchange_strong(started, true, std::memory_order_acq_rel);
}

int CFileAnalyzer::StartWorker() {
  if (!Start()) return Fail(ZM_ERR_CREATE_THREAD);
  return ZM_OK;
}

// Kept as given: a range that cannot be parsed fails the parse with 6
// instead of becoming a whole-file parse.
int CFileAnalyzer::SetSliceRange(int64_t start, int64_t length) {
  m_bSlice = true;
  m_nSliceStart = start;
  m_nSliceLength = length;
  return ZM_OK;
}

int CFileAnalyzer::SetParam(int32_t option) {
  m_nOption.store(option, std::memory_order_relaxed);
  return ZM_OK;
}

int CFileAnalyzer::DetectType() {
  if (!m_file || !m_file->IsOpen()) return ZM_ERR_FILE_OPEN;
  CParserCreator judge;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kDetectBlockSize]());
  if (block == nullptr) return ZM_ERR_UNKNOWN_TYPE;
  m_bDetectTried = true;
  for (;;) {
    int64_t got = m_file->Read(block.get(), kDetectBlockSize);
    if (got <= 0) break;
    m_detectInput.InputData(block.get(), static_cast<uint32_t>(got));
    uint32_t type = judge.JudgeStreamType(&m_detectInput);
    if (type != 0) {
      m_nStreamType.store(type, std::memory_order_relaxed);
      m_file->Seek(0, 0);
      return ZM_OK;
    }
  }
  m_file->Seek(0, 0);
  return Fail(ZM_ERR_UNKNOWN_TYPE);
}

bool CFileAnalyzer::CreateParser() {
  CZMAutoMutexLock detecting(&m_detectLock);
  if (!m_file || !m_file->IsOpen()) {
    Fail(ZM_ERR_FILE_OPEN);
    return false;
  }
  if (m_nStreamType.load(std::memory_order_relaxed) == 0) {
    if (m_bDetectTried || DetectType() != 0 || m_nStreamType.load(std::memory_order_relaxed) == 0) {
      Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
      return false;
    }
  }
  IFileAnalzyer* parser = m_pMakeParser(m_nStreamType.load(std::memory_order_relaxed));
  if (parser == nullptr) {
    Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
    return false;
  }
  HandOverKeys(parser);
  parser->SetParam(m_nOption.load(std::memory_order_relaxed), 0, 0);
  CZMAutoMutexLock lock(&m_parserLock);
  m_pParser = parser;
  return true;
}

void CFileAnalyzer::HandOverKeys(IFileAnalzyer* parser) {
  CZMAutoMutexLock lock(&m_keyLock);
  if (IsSlotKeyType(m_nKeyType)) {
    m_slots.HandOver([&](const KeyBlock* block) { parser->SetDecryptKey(m_nKeyType, block, 64); });
    return;
  }
  parser->SetDecryptKey(m_nKeyType, m_keyStore.GetData(), m_keyStore.GetSize());
}

int CFileAnalyzer::SetExtInfo(uint32_t keyType, const void* key, uint32_t len) {
  CZMAutoMutexLock lock(&m_keyLock);
  if (IsSlotKeyType(keyType)) {
    if (key == nullptr) return ZM_ERR_NULL_PARAMETER;
    int rc = m_slots.Store(static_cast<const KeyBlock*>(key), ZM_ERR_NULL_PARAMETER);
    m_nKeyType = keyType;
    return rc;
  }
  if (keyType != KEY_TYPE_AES && keyType != KEY_TYPE_KEY_RECORDS) return ZM_ERR_NULL_PARAMETER;
  // The lengths its stream twin takes: one above is no key at all.
  if (key == nullptr || len < 1 || len > INT32_MAX) return ZM_ERR_NULL_PARAMETER;
  int rc = m_keyStore.Assign(key, len);
  if (rc != 0) return rc;
  m_nKeyType = keyType;
  return ZM_OK;
}

uint32_t CFileAnalyzer::GetStreamType() {
  if (m_nStreamType.load(std::memory_order_relaxed) == 0 && !m_bParseStarted.load(std::memory_order_acquire)) {
    CZMAutoMutexLock detecting(&m_detectLock);
    if (m_nStreamType.load(std::memory_order_relaxed) == 0 && !m_bParseStarted.load(std::memory_order_acquire)) {
      DetectType();
    }
  }
  return m_nStreamType.load(std::memory_order_relaxed);
}

int CFileAnalyzer::GetProgress(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  CParserUse parser(*this);
  if (GetLastError() == ZM_ERR_FILE_TYPE_UNSUPPORTED || parser.Get() == nullptr) {
    *percent = 100;
    return ZM_OK;
  }
  return parser->GetProcess(percent);
}

int CFileAnalyzer::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  CParserUse parser(*this);
  if (parser.Get() == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return parser->GetOneIndex(number, index, frame, ext);
}

int CFileAnalyzer::GetIndexCount(uint32_t mask, uint32_t* count) {
  CParserUse parser(*this);
  if (parser.Get() == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return parser->GetIndexCount(mask, count);
}

int CFileAnalyzer::GetAllIndex(uint32_t mask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) {
  CParserUse parser(*this);
  if (parser.Get() == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return parser->GetAllIndex(mask, list, frames, max, got);
}

int CFileAnalyzer::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  CParserUse parser(*this);
  if (parser.Get() == nullptr) return ZM_ERR_NULL_PARAMETER;
  return parser->GetFrameByIndex(index, frame, ext);
}

int CFileAnalyzer::ParseWith(IFileAnalzyer* parser) {
  if (parser == nullptr) return ZM_ERR_FILE_TYPE_UNSUPPORTED;
  if (!m_bSlice) return parser->ParseFile(&m_file, this);
  if (m_nSliceStart < 0 || m_nSliceLength < 0) return ZM_ERR_NULL_PARAMETER;
  if (m_nSliceLength >= 1) return parser->ParseSlice(&m_file, this, m_nSliceStart, m_nSliceLength);
  return ZM_OK;
}

void CFileAnalyzer::Run() {
  m_nWorkerThread.store(Platform::CurrentThreadId(), std::memory_order_release);
  int result = ZM_OK;
  {
    // A close from inside a callback takes the parser away under the parse.
    CParserUse parser(*this);
    result = ParseWith(parser.Get());
  }
  // Stored first, so that a host asking at the last callback hears how the
  // parse ended.
  Fail(result);
  if (FramesOpen()) m_pReport->OnFileFrame(this, nullptr, nullptr, nullptr, 100);
  if (m_file) m_file->Close();
  // Only this thread asks for its own end, so the answer cannot change now.
  if (DestroyRequested()) {
    EndOwnObject();
    return;
  }
  m_nWorkerThread.store(0, std::memory_order_release);
}

int CFileAnalyzer::OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  uint32_t percent = 0;
  GetProgress(&percent);
  // A host that has let go of the object hears nothing more of it.
  if (DestroyRequested()) return -1;
  if (!FramesOpen() || frame == nullptr) return 0;
  return m_pReport->OnFileFrame(this, frame, ext, index, percent);
}

int CFileAnalyzer::OnFileInfo(FileInfo* info) {
  if (m_pReport == nullptr || DestroyRequested()) return 1;
  return m_pReport->OnFileSummary(this, info);
}

CFileAnalyzer::CParserUse::CParserUse(CFileAnalyzer& analyzer) : m_analyzer(analyzer) {
  CZMAutoMutexLock lock(&analyzer.m_parserLock);
  ++analyzer.m_nParserUsers;
  m_pParser = analyzer.m_pParser;
}

CFileAnalyzer::CParserUse::~CParserUse() {
  IFileAnalzyer* retired = nullptr;
  {
    CZMAutoMutexLock lock(&m_analyzer.m_parserLock);
    if (--m_analyzer.m_nParserUsers == 0) std::swap(retired, m_analyzer.m_pRetiredParser);
  }
  delete retired;
}

void CFileAnalyzer::StopParser() {
  CParserUse parser(*this);
  if (parser.Get() != nullptr) parser->Stop();
}

void CFileAnalyzer::RetireParser() {
  IFileAnalzyer* retired = nullptr;
  {
    CZMAutoMutexLock lock(&m_parserLock);
    std::swap(retired, m_pParser);
    if (retired == nullptr) return;
    if (m_nParserUsers != 0) {
      m_pRetiredParser = retired;
      return;
    }
  }
  delete retired;
}

int CFileAnalyzer::Close() {
  StopParser();
  if (IsWorkerThread()) {
    // From inside a callback the worker cannot wait for itself: it hears
    // nothing more, and its parse ends with the file it reads.
    m_bFramesClosed.store(true, std::memory_order_release);
  } else {
    CZMThread::Stop();
    if (m_file) m_file->Close();
    {
      CZMAutoMutexLock lock(&m_keyLock);
      m_slots.FreeAll();
    }
    m_bFramesClosed.store(true, std::memory_order_release);
  }
  RetireParser();
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
