#include "ParserMethod/FileAnalyzer.h"

#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "ParserMethod/ParserCreator.h"
#include "Platform/Platform.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

static_assert(sizeof(::IndexInfo) == sizeof(IndexInfo));
static_assert(offsetof(::IndexInfo, fileindex) == offsetof(IndexInfo, fileindex));
static_assert(sizeof(::FileInfo) == sizeof(FileInfo));
static_assert(offsetof(::FileInfo, maxframesize) == offsetof(FileInfo, maxframesize));

namespace {

constexpr uint32_t kDetectHint = 16384;

bool IsSlotKeyType(uint32_t type) { return type >= KEY_TYPE_KEY_RING && type <= KEY_TYPE_SM4_OFB; }

void FillExtension(const FrameExtInfo& ext, ZM_FileFrameInfo* r) {
  r->fogpresent = ext.fogpresent;
  r->fogthmode = ext.fogthmode;
  r->fogthintension = ext.fogthintension;
  r->fogairlightmode = ext.fogairlightmode;
  r->fogairlightintension = ext.fogairlightintension;
  r->customchangetype = ext.customchangetype;
  r->custonchangelen = ext.custonchangelen;
  r->custonchangevalue = ext.custonchangevalue;
  r->n_slice = ext.n_slice;
  r->m_slice = ext.m_slice;
  r->slicewidth = ext.width;
  r->sliceheight = ext.height;
  r->blockdata_offset_ = ext.blockdata_offset_;
  r->blockdatalen = ext.blockdatalen;
  r->fisheyegain = ext.fisheyegain;
  r->fisheyedenoiselevel = ext.fisheyedenoiselevel;
  r->fishinstallstyle = ext.fishinstallstyle;
  r->fisheyecorrectmode = ext.fisheyecorrectmode;
  r->fisheyecircle_x = ext.fisheyecircle_x;
  r->fisheyecircle_y = ext.fisheyecircle_y;
  r->fisheyeradius = ext.fisheyeradius;
  r->ratiowidth = ext.ratiowidth;
  r->ratioheigth = ext.ratioheigth;
  r->ratioencodewidth = ext.ratioencodewidth;
  r->ratioencodeheight = ext.ratioencodeheight;
  r->digtalsignaturesamplelen = ext.digtalsignaturesamplelen;
  r->digtalsignatureencdeclen = ext.digtalsignatureencdeclen;
  r->digtalsignaturedigestalgorithm = ext.digtalsignaturedigestalgorithm;
  r->digtalsignatureencryptalogrithm = ext.digtalsignatureencryptalogrithm;
  r->digtalsignatureencdecptr = ext.digtalsignatureencdecptr;
  r->tagb0kind = ext.tagb0kind;
  r->tagb0len = ext.tagb0len;
  r->tagb0data = ext.tagb0data;
  r->tagb1len = ext.tagb1len;
  r->tagb1data = ext.tagb1data;
  r->seqdelta = ext.seqdelta;
  r->tagb3value = ext.tagb3value;
  r->tagb3byte1 = ext.tagb3byte1;
  r->tagb3byte2 = ext.tagb3byte2;
  r->tagb4count1 = ext.tagb4count1;
  r->tagb4count2 = ext.tagb4count2;
  r->tagb4offset = ext.tagb4offset;
  r->tagb4len = ext.tagb4len;
}

}  // namespace

void CFileAnalyzer::FillRecord(const FrameInfo& f, const FrameExtInfo* ext, ZM_FileFrameInfo* r) {
  std::memset(r, 0, sizeof *r);
  r->frametype = f.frametype;
  r->framesubtype = f.framesubtype;
  r->encodetype = f.encodetype;
  r->streamtype = f.streamtype;
  r->framebody = f.framebody;
  r->framebodylen = f.framebodylen;
  r->framedata = f.framedata;
  r->framedatalen = f.framedatalen;
  r->year = f.year;
  r->month = f.month;
  r->day = f.day;
  r->hour = f.hour;
  r->minute = f.minute;
  r->second = f.second;
  r->millisecond = f.millisecond;
  r->timestamp = f.timestamp;
  r->frameseq = f.frameseq;
  r->rate = f.rate;
  r->width = f.width;
  r->height = f.height;
  r->deinterlace = f.deinterlace;
  r->samplespersec = f.samplespersec;
  r->bitspersample = f.bitspersample;
  r->channels = f.channels;
  r->valid = f.valid;
  r->svcalllevels = f.svcalllevels;
  r->svclevelorder = f.svclevelorder;
  r->tpcompanytype = f.tpcompanytype;
  r->tpstreamheaderlen = f.tpstreamheaderlen;
  r->matotalchannels = f.matotalchannels;
  r->macurchannel = f.macurchannel;
  r->encrypttype = f.encrypttype;
  r->encryptlen = f.encryptlen;
  r->ratevalue = f.ratevalue;
  r->ratedenominator = f.ratedenominator;
  r->encryptoffset = f.encryptoffset;
  r->picturestructure = f.picturestructure;
  r->rotationangle = f.rotationangle;
  r->bitspersec = f.bitspersec;
  r->auxdata = f.auxdata;
  r->auxdatalen = f.auxdatalen;
  r->videoattr = f.videoattr;
  r->taga1flag = f.taga1flag;
  r->programcount = f.programcount;
  r->programnumber = f.programnumber;
  r->attachhead1 = f.attachhead1;
  r->attachhead2 = f.attachhead2;
  r->attachhead3 = f.attachhead3;
  r->attachhead4 = f.attachhead4;
  r->attachhead5 = f.attachhead5;
  r->attachhead7 = f.attachhead7;
  r->attachhead8 = f.attachhead8;
  r->keycheck = static_cast<uint16_t>(f.keycheck);
  std::memcpy(r->keyiv, f.keyiv, sizeof r->keyiv);
  std::memcpy(r->keyid, f.keyid, sizeof r->keyid);
  r->attachhead6 = f.attachhead6;
  r->scheme2info1 = f.scheme2info.info1;
  r->scheme2info2 = f.scheme2info.info2;
  r->scheme2info3 = f.scheme2info.info3;
  r->bitdepth = f.bitdepth;
  r->svacext = f.svacext;
  r->svacextcount = f.svacextcount;
  r->codedwidth = f.codedwidth;
  r->codedheight = f.codedheight;
  if (ext != nullptr) FillExtension(*ext, r);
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
}

bool CFileAnalyzer::IsWorkerThread() const {
  uint32_t worker = m_nWorkerThread.load(std::memory_order_acquire);
  return worker != 0 && worker == Platform::CurrentThreadId();
}

// The worker cannot join itself, so a thread of its own waits for it and
// then ends the object.
void CFileAnalyzer::FinishDestruction() {
  try {
    std::thread([this] { delete this; }).detach();
  } catch (...) {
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
  if (m_bStarted) return ZM_ERR_CREATE_THREAD;
  m_pUser = user;
  m_pFrameCallBack = frameCallback;
  m_pInfoCallBack = infoCallback;
  if (!CreateParser()) return Fail(ZM_ERR_FILE_TYPE_UNSUPPORTED);
  return StartWorker();
}

int CFileAnalyzer::StartWorker() {
  m_bStarted = true;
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
    for (KeySlot& slot : m_slots) {
      m_pParser->SetDecryptKey(m_nKeyType, &slot.block, 64);
      FreeSlot(slot);
    }
    m_nSlotIndex = 0;
    return;
  }
  m_pParser->SetDecryptKey(m_nKeyType, m_keyStore.GetData(), m_keyStore.GetSize());
}

void CFileAnalyzer::FreeSlot(KeySlot& slot) {
  slot.key.Wipe();
  slot.id.Wipe();
  slot.extra.Wipe();
  slot.block = KeyBlock{};
}

int CFileAnalyzer::StoreSlot(const KeyBlock* block) {
  KeySlot& slot = m_slots[m_nSlotIndex];
  FreeSlot(slot);
  m_nSlotIndex = (m_nSlotIndex + 1) % kKeySlots;
  if (block->keylen > 0) {
    if (slot.key.Assign(block->key, static_cast<uint32_t>(block->keylen)) != 0) return ZM_ERR_OUT_OF_MEMORY;
    slot.block.key = slot.key.GetData();
    slot.block.keylen = block->keylen;
  }
  if (block->blocklen > 0 && block->block != nullptr) {
    if (slot.id.Assign(block->block, static_cast<uint32_t>(block->blocklen)) != 0) return ZM_ERR_OUT_OF_MEMORY;
    slot.block.block = slot.id.GetData();
    slot.block.blocklen = block->blocklen;
  }
  if (block->extra != nullptr && block->hasextra != 0) {
    if (slot.extra.Assign(block->extra, 64) != 0) return ZM_ERR_NULL_PARAMETER;
    slot.block.extra = slot.extra.GetData();
    slot.block.hasextra = block->hasextra;
  }
  return ZM_OK;
}

int CFileAnalyzer::SetExtInfo(uint32_t keyType, const void* key, uint32_t len) {
  CZMAutoMutexLock lock(&m_keyLock);
  if (IsSlotKeyType(keyType)) {
    if (key == nullptr) return ZM_ERR_NULL_PARAMETER;
    int rc = StoreSlot(static_cast<const KeyBlock*>(key));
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
  if (m_nStreamType.load(std::memory_order_relaxed) == 0 && !m_bStarted) DetectType();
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
  if (DestroyRequested()) FinishDestruction();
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
    for (KeySlot& slot : m_slots) FreeSlot(slot);
  }
  m_pUser = nullptr;
  m_pFrameCallBack = nullptr;
  delete m_pParser;
  m_pParser = nullptr;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
