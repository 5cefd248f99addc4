#include "ParserMethod/FileAnalyzer.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "ParserMethod/ParserCreator.h"
#include "Platform/Platform.h"
#include "ZMLog.h"
#include "Zolmar/PublicFrame.h"

namespace Quenor::Zolmar {

static_assert(sizeof(::IndexInfo) == sizeof(IndexInfo));
static_assert(offsetof(::IndexInfo, fileindex) == offsetof(IndexInfo, fileindex));
static_assert(sizeof(::FileInfo) == sizeof(FileInfo));
static_assert(offsetof(::FileInfo, maxframesize) == offsetof(FileInfo, maxframesize));

namespace {

constexpr uint32_t kDetectHint = 16384;

bool IsSlotKeyType(uint32_t type) { return type >= KEY_TYPE_KEY_RING && type <= KEY_TYPE_SM4_OFB; }

}  // namespace

void CFileAnalyzer::FillRecord(const FrameInfo& frame, const FrameExtInfo* ext, ZM_FileFrameInfo* record) {
  static_assert(offsetof(ZM_FileFrameInfo, reserved412) == sizeof(ZM_FrameInfo));
  static constexpr FrameExtInfo kNoExtension{};
  ZM_FrameInfo head;
  std::memset(&head, 0, sizeof head);
  CopyToPublicFrame(frame, ext != nullptr ? *ext : kNoExtension, &head);
  std::memset(record, 0, sizeof *record);
  std::memcpy(record, &head, sizeof head);
  record->scheme2info1 = frame.scheme2info.info1;
  record->scheme2info2 = frame.scheme2info.info2;
  record->scheme2info3 = frame.scheme2info.info3;
  record->tagb8value = 0;
}

CFileAnalyzer::CFileAnalyzer() : m_pMakeParser(&CParserCreator::CreateFileAnalzyer) {}

CFileAnalyzer::~CFileAnalyzer() { Close(); }

void CFileAnalyzer::Destroy(CFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return;
  if (!analyzer->IsWorkerThread()) {
    delete analyzer;
    return;
  }
  analyzer->m_bDestroyOnReturn.store(true, std::memory_order_relaxed);
  if (analyzer->m_pParser != nullptr) analyzer->m_pParser->Stop();
  analyzer->FinishDestruction();
}

bool CFileAnalyzer::IsWorkerThread() const {
  uint32_t worker = m_nWorkerThread.load(std::memory_order_acquire);
  return worker != 0 && worker == Platform::CurrentThreadId();
}

namespace {

// The threads that end objects destroyed from inside their own callbacks.
// ZM_ReleaseLibrary waits for those still running (and so for the workers
// they wait for). The loader's teardown must never wait for a thread, so
// whatever the host left running then is let go.
class CDeferredDestructions {
 public:
  ~CDeferredDestructions() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& entry : m_entries) entry.thread.detach();
  }

  void JoinAll() {
    std::list<Entry> running;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      running.splice(running.end(), m_entries);
    }
    for (Entry& entry : running) entry.thread.join();
  }

  bool Add(CFileAnalyzer* analyzer) {
    std::lock_guard<std::mutex> hold(m_lock);
    JoinFinished();
    try {
      auto done = std::make_shared<std::atomic<bool>>(false);
      m_entries.emplace_back();
      Entry& entry = m_entries.back();
      entry.done = done;
      entry.thread = std::thread([analyzer, done] {
        delete analyzer;
        done->store(true, std::memory_order_release);
      });
    } catch (...) {
      if (!m_entries.empty() && !m_entries.back().thread.joinable()) m_entries.pop_back();
      return false;
    }
    return true;
  }

 private:
  // The flag is shared with the thread, so that a thread let go at teardown
  // never writes into a freed entry.
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void JoinFinished() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      if (!it->done->load(std::memory_order_acquire)) {
        ++it;
        continue;
      }
      it->thread.join();
      it = m_entries.erase(it);
    }
  }

  std::mutex m_lock;
  std::list<Entry> m_entries;
};

CDeferredDestructions& Deferred() {
  static CDeferredDestructions deferred;
  return deferred;
}

}  // namespace

void CFileAnalyzer::WaitForDeferredDestructions() { Deferred().JoinAll(); }

// The worker cannot join itself, so a thread of its own ends the object,
// which waits for the worker to return from Run.
void CFileAnalyzer::FinishDestruction() {
  if (!Deferred().Add(this)) {
    ZM_LOG(2, "Src\\ParserMethod", "Quenor::Zolmar::CFileAnalyzer::Run",
           "file object %p destroyed from its callback could not be released\n", static_cast<void*>(this));
  }
}

int CFileAnalyzer::Fail(int code) {
  m_nLastError.store(static_cast<uint32_t>(code), std::memory_order_release);
  return code;
}

int CFileAnalyzer::Open(uint32_t streamType, const char* path) {
  m_nStreamType.store(streamType, std::memory_order_relaxed);
  m_detectInput.Init(kDetectHint);
  if (path == nullptr) return Fail(ZM_ERR_FILE_OPEN);
  m_file = OpenFileManipulate(path, 0);
  if (!m_file || !m_file->IsOpen()) return Fail(ZM_ERR_FILE_OPEN);
  return ZM_OK;
}

int CFileAnalyzer::OpenAndStart(uint32_t streamType, const char* path, ZM_FileFrameCallback frameCallback,
                                ZM_FileInfoCallback infoCallback, void* user) {
  m_pUser = user;
  m_pFrameCallBack = frameCallback;
  m_pInfoCallBack = infoCallback;
  int rc = Open(streamType, path);
  if (rc != 0) return rc;
  if (!CreateParser()) return Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
  return StartWorker();
}

int CFileAnalyzer::StartParse(ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback, void* user) {
  if (m_bParseStarted) return ZM_ERR_CREATE_THREAD;
  m_pUser = user;
  m_pFrameCallBack = frameCallback;
  m_pInfoCallBack = infoCallback;
  if (!CreateParser()) return Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
  return StartWorker();
}

int CFileAnalyzer::StartWorker() {
  m_bParseStarted = true;
  if (!Start()) return Fail(ZM_ERR_CREATE_THREAD);
  return ZM_OK;
}

int CFileAnalyzer::SetSliceRange(int64_t start, int64_t length) {
  if (start < 0 || length < 0) return ZM_OK;
  m_nSliceStart = start;
  m_nSliceLength = length;
  return ZM_OK;
}

int CFileAnalyzer::SetParam(int32_t option) {
  m_nOption = option;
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
  delete m_pParser;
  m_pParser = nullptr;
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
  m_pParser = m_pMakeParser(m_nStreamType.load(std::memory_order_relaxed));
  if (m_pParser == nullptr) {
    Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
    return false;
  }
  HandOverKeys();
  m_pParser->SetParam(m_nOption, 0, 0);
  return true;
}

void CFileAnalyzer::HandOverKeys() {
  CZMAutoMutexLock lock(&m_keyLock);
  if (IsSlotKeyType(m_nKeyType)) {
    m_slots.HandOver([this](const KeyBlock* block) { m_pParser->SetDecryptKey(m_nKeyType, block, 64); });
    return;
  }
  m_pParser->SetDecryptKey(m_nKeyType, m_keyStore.GetData(), m_keyStore.GetSize());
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
  if (key == nullptr || len < 1) return ZM_ERR_NULL_PARAMETER;
  int rc = m_keyStore.Assign(key, len);
  if (rc != 0) return rc;
  m_nKeyType = keyType;
  return ZM_OK;
}

uint32_t CFileAnalyzer::GetStreamType() {
  if (m_nStreamType.load(std::memory_order_relaxed) == 0 && !m_bParseStarted) DetectType();
  return m_nStreamType.load(std::memory_order_relaxed);
}

int CFileAnalyzer::GetProgress(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (GetLastError() == ZM_ERR_FILE_TYPE_UNSUPPORTED || m_pParser == nullptr) {
    *percent = 100;
    return ZM_OK;
  }
  return m_pParser->GetProcess(percent);
}

int CFileAnalyzer::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (m_pParser == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return m_pParser->GetOneIndex(number, index, frame, ext);
}

int CFileAnalyzer::GetIndexCount(uint32_t mask, uint32_t* count) {
  if (m_pParser == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return m_pParser->GetIndexCount(mask, count);
}

int CFileAnalyzer::GetAllIndex(uint32_t mask, IndexInfo* list, FrameInfo* frames, int32_t max, uint32_t* got) {
  if (m_pParser == nullptr) return Fail(ZM_ERR_NULL_PARAMETER);
  return m_pParser->GetAllIndex(mask, list, frames, max, got);
}

int CFileAnalyzer::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (m_pParser == nullptr) return ZM_ERR_NULL_PARAMETER;
  return m_pParser->GetFrameByIndex(index, frame, ext);
}

void CFileAnalyzer::Run() {
  m_nWorkerThread.store(Platform::CurrentThreadId(), std::memory_order_release);
  int result = ZM_OK;
  if (m_pParser == nullptr) {
    result = ZM_ERR_FILE_TYPE_UNSUPPORTED;
  } else if (m_nSliceStart < 0) {
    result = m_pParser->ParseFile(&m_file, this);
  } else if (m_nSliceLength >= 1) {
    result = m_pParser->ParseSlice(&m_file, this, m_nSliceStart, m_nSliceLength);
  }
  if (m_pFrameCallBack != nullptr && !DestroyRequested()) m_pFrameCallBack(this, nullptr, nullptr, 100, m_pUser);
  if (m_file) m_file->Close();
  Fail(result);
  m_nWorkerThread.store(0, std::memory_order_release);
}

int CFileAnalyzer::OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  uint32_t percent = 0;
  GetProgress(&percent);
  // A host that has let go of the object hears nothing more of it.
  if (DestroyRequested()) return -1;
  if (m_pFrameCallBack == nullptr || frame == nullptr) return 0;
  ZM_FileFrameInfo record;
  FillRecord(*frame, ext, &record);
  return m_pFrameCallBack(this, &record, reinterpret_cast<::IndexInfo*>(index), percent, m_pUser);
}

int CFileAnalyzer::OnFileInfo(FileInfo* info) {
  if (m_pInfoCallBack == nullptr || DestroyRequested()) return 1;
  return m_pInfoCallBack(this, reinterpret_cast<::FileInfo*>(info), m_pUser);
}

int CFileAnalyzer::Close() {
  if (m_pParser != nullptr) m_pParser->Stop();
  CZMThread::Stop();
  if (m_file) m_file->Close();
  {
    CZMAutoMutexLock lock(&m_keyLock);
    m_slots.FreeAll();
  }
  m_pUser = nullptr;
  m_pFrameCallBack = nullptr;
  delete m_pParser;
  m_pParser = nullptr;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
