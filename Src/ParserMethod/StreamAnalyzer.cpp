/*
 * Feeds incoming blocks to a format parser and queues the frames it reports until the host fetches
 * them. While the type is unknown each block goes into two inputs, one for the judge and one for
 * the parser, so the parser created later still finds the data held so far. The parser calls back
 * into OnFrame, which queues the record and keeps the extension data that GetOneFrame attaches
 * later. Keys may be set before a parser exists: they are stored under a lock, marked pending and
 * handed over just before the next parse. Each new block drops the frames not yet fetched, so the
 * host must drain the queue between blocks.
 */
#include "ParserMethod/StreamAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "Osmelt/Packet.h"
#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {

namespace {

bool UsesExtMap(uint32_t streamType) {
  return streamType == STREAM_TYPE_QNAV || streamType == STREAM_TYPE_SVC || streamType == STREAM_TYPE_HB30;
}

// The extension fields that point into the key frame's own data, with their
// lengths; a copy kept past that frame must not carry them.
void ClearDataPointers(FrameExtInfo* ext) {
  ClearExtDataPointers(ext);
  // What the signature and the 0xB0 tag said, which goes with their data.
  ext->digtalsignaturesamplelen = 0;
  ext->tagb0kind = 0;
}

}  // namespace

CStreamAnalyzer::CStreamAnalyzer(uint32_t bufferSize) : m_nBufferSize(bufferSize) {}

// Reset frees the parser, the unfetched packet lists and the key material.
CStreamAnalyzer::~CStreamAnalyzer() { Reset(); }

int CStreamAnalyzer::Init() {
  m_parseInput.Init(m_nBufferSize);
  m_judgeInput.Init(m_nBufferSize);
  return ZM_OK;
}

// A type other than 0 switches the judge off, so the parser is made for this type without looking
// at the data.
int CStreamAnalyzer::SetStreamType(uint32_t type) {
  m_nStreamType = type;
  return Init();
}

int CStreamAnalyzer::Fail(int code) {
  m_error.SetErrorCode(static_cast<uint32_t>(code));
  return code;
}

// A frame's packet list belongs to whoever holds the record: the frames
// nobody fetched take theirs with them.
void CStreamAnalyzer::ClearFrames() {
  // Most small blocks complete no frame: then there is nothing to clear.
  if (m_frames.empty()) return;
  // Starts at the first unfetched frame: the lists before it went out with their records, and
  // freeing them here would be a double free.
  for (size_t i = m_nNextFrame; i < m_frames.size(); ++i) delete[] m_frames[i].packetlist;
  m_frames.clear();
  m_nNextFrame = 0;
  m_extMap.clear();
}

// The judge reads its own input only while the type is not known; once it
// is, the judge never runs again and its input takes no more blocks.
bool CStreamAnalyzer::Judging() const { return m_nStreamType == 0; }

int CStreamAnalyzer::ParseData(const uint8_t* data, uint32_t len) {
  ClearFrames();
  int rc = m_parseInput.InputData(data, len);
  if (rc == 0 && Judging()) rc = m_judgeInput.InputData(data, len);
  if (rc != 0) return Fail(rc);
  rc = Analyze();
  return rc != 0 ? Fail(rc) : rc;
}

int CStreamAnalyzer::ParsePacket(const Memory::CPacket& packet) {
  ClearFrames();
  int rc = m_parseInput.InputPacket(packet);
  // An invalid packet is still passed to the parse input, but the judge has no bytes to read from
  // it.
  if (rc == 0 && packet.valid() && Judging()) rc = m_judgeInput.InputData(packet.getBuffer(), packet.size());
  if (rc != 0) return Fail(rc);
  rc = Analyze();
  return rc != 0 ? Fail(rc) : rc;
}

int CStreamAnalyzer::Analyze() {
  if (m_pParser == nullptr) {
    int rc = CreateParser();
    if (rc != 0) {
      // Reached for an unknown type and also when no parser could be made. Up to the limit
      // everything stays held, so that a parser created later starts at the beginning of the
      // stream.
      uint32_t held = m_parseInput.GetSize();
      if (held <= kJudgeHoldLimit) {
        m_parseInput.Consume(0);
      } else {
        // A stream that is never recognised costs no more than this.
        m_parseInput.Consume(static_cast<int32_t>(held - 4));
        m_judgeInput.Clear();
        m_judge.InputCleared();
      }
      return rc;
    }
    m_bParserCreated = true;
  }
  // A check without the lock, so blocks with no new key cost one atomic read. Keys go in before
  // the parse so that they are there for the frames of this very block.
  if (m_bKeyPending.load(std::memory_order_acquire)) HandOverKeys();
  return m_pParser->ParseData(&m_parseInput, this);
}

int CStreamAnalyzer::CreateParser() {
  // The judged type is stored even if the steps below fail, so the next attempt goes straight to
  // making the parser.
  if (m_nStreamType == 0) m_nStreamType = m_judge.JudgeStreamType(&m_judgeInput);
  if (m_nStreamType == 0) return Fail(ZM_ERR_UNKNOWN_TYPE);
  IStreamAnalzyer* parser = m_pMakeParser(m_nStreamType);
  if (parser == nullptr) return Fail(ZM_ERR_STREAM_TYPE_UNSUPPORTED);
  if (parser->Init() != 0) {
    delete parser;
    return Fail(ZM_ERR_OUT_OF_MEMORY);
  }
  // Published only after Init succeeded; until then the pointer stays null and the next block
  // tries again.
  m_pParser = parser;
  return ZM_OK;
}

// Only the key type set last is handed over; material of an earlier type
// stays stored.
void CStreamAnalyzer::HandOverKeys() {
  CZMAutoMutexLock lock(&m_keyLock);
  // Asked again under the lock, since the first look was made without it.
  if (!m_bKeyPending.load(std::memory_order_relaxed)) return;
  switch (m_nPendingKeyType) {
    case KEY_TYPE_AES:
      m_pParser->SetDecryptKey(KEY_TYPE_AES, m_keyBytes.GetData(), m_keyBytes.GetSize());
      break;
    case KEY_TYPE_KEY_RECORDS:
      m_keyRecords.HandOver([this](const uint8_t* records, uint32_t len) {
        m_pParser->SetDecryptKey(KEY_TYPE_KEY_RECORDS, records, len);
      });
      break;
    default:
      if (m_nPendingKeyType >= KEY_TYPE_KEY_RING && m_nPendingKeyType <= KEY_TYPE_SM4_OFB) {
        m_slots.HandOver([this](const KeyBlock* block) {
          m_pParser->SetDecryptKey(m_nPendingKeyType, block, sizeof(KeyBlock));
        });
      }
      break;
  }
  // Cleared while the lock is still held. The setters raise the flag under the same lock, so a key
  // set meanwhile waits and is not lost.
  m_bKeyPending.store(false, std::memory_order_release);
}

void CStreamAnalyzer::StoreExt(int32_t seq, const FrameExtInfo& ext) {
  // The vector is kept sorted by sequence for the binary searches; a sequence stored twice keeps
  // the later extension.
  auto at = std::lower_bound(m_extMap.begin(), m_extMap.end(), seq,
                             [](const auto& entry, int32_t key) { return entry.first < key; });
  if (at != m_extMap.end() && at->first == seq) {
    at->second = ext;
  } else {
    m_extMap.insert(at, {seq, ext});
  }
}

// The entry of exactly seq, or (exact false) the one with the largest
// sequence below seq.
const FrameExtInfo* CStreamAnalyzer::FindExt(int32_t seq, bool exact) const {
  auto at = std::lower_bound(m_extMap.begin(), m_extMap.end(), seq,
                             [](const auto& entry, int32_t key) { return entry.first < key; });
  if (exact) return at != m_extMap.end() && at->first == seq ? &at->second : nullptr;
  // The search stops at the first entry not below seq, so the one before it is the answer. With
  // entries 10 and 20, seq 25 gives 20, seq 20 gives 10, and seq 5 gives null.
  return at == m_extMap.begin() ? nullptr : &(at - 1)->second;
}

int CStreamAnalyzer::OnFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  try {
    m_frames.push_back(*frame);
  } catch (...) {
    // The packet list came with the record: a frame that cannot be queued
    // takes it with it.
    delete[] frame->packetlist;
    // The caller still holds the record, and a stale pointer there could be freed a second time.
    frame->packetlist = nullptr;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  try {
    if (frame->frametype != FRAME_TYPE_VIDEO || !UsesExtMap(frame->streamtype)) return ZM_OK;
    FrameExtInfo none{};
    const FrameExtInfo& extension = ext != nullptr ? *ext : none;
    int32_t seq = static_cast<int32_t>(frame->frameseq);
    if (IsKeyFrameSubType(frame->framesubtype)) {
      m_bKeyFrameSeen = true;
      // Kept outside the map, which is emptied with the frames, so that it outlives the block.
      m_lastKeyExt = extension;
      StoreExt(seq, extension);
      return ZM_OK;
    }
    // A block may begin with frames that depend on a key frame from an earlier one. Its extension
    // is then put back under its own sequence, without the pointers into data that may be gone.
    if (m_extMap.empty() && m_bKeyFrameSeen) {
      ClearDataPointers(&m_lastKeyExt);
      StoreExt(static_cast<int32_t>(m_lastKeyExt.extseq), m_lastKeyExt);
    }
    if (frame->framesubtype == FRAME_SUBTYPE_EXT_P_19) StoreExt(seq, extension);
  } catch (...) {
    // The frame itself is already queued and can still be fetched; only its extension is lost.
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return ZM_OK;
}

int CStreamAnalyzer::GetOneFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame == nullptr || ext == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (m_nNextFrame >= m_frames.size()) return ZM_ERR_LIST_EMPTY;
  *frame = m_frames[m_nNextFrame++];
  const bool makerFormat = UsesExtMap(frame->streamtype) || frame->streamtype == STREAM_TYPE_YTAV;
  // A frame the library has already decrypted is reported as plain, so the host does not decrypt
  // it again.
  if (makerFormat && frame->decrypted != 0 && IsDecryptedByLibrary(frame->encrypttype)) {
    frame->encrypttype = ENCRYPT_TYPE_NONE;
    frame->encryptlen = 0;
  }
  if (frame->frametype != FRAME_TYPE_VIDEO || m_extMap.empty()) return ZM_OK;
  int32_t seq = static_cast<int32_t>(frame->frameseq);
  uint32_t subtype = frame->framesubtype;
  // Such a subtype takes only the entry of its own sequence; other video frames borrow the nearest
  // earlier one. When nothing is found, ext keeps what the caller had in it.
  if (HasOwnExtensionSubType(subtype)) {
    if (const FrameExtInfo* found = FindExt(seq, true)) *ext = *found;
  } else if (const FrameExtInfo* found = FindExt(seq, false)) {
    *ext = *found;
    // Changes the caller's copy only; the stored entry keeps its value for later lookups.
    if (found->extsubtype == FRAME_SUBTYPE_EXT_P_19) ext->seqdelta = 0;
  }
  return ZM_OK;
}

int CStreamAnalyzer::FlushBuffer() {
  if (m_pParser == nullptr) return ZM_ERR_UNKNOWN_TYPE;
  return m_pParser->FlushBuffer(&m_parseInput, this);
}

int CStreamAnalyzer::GetRemainData(uint8_t** data, uint32_t* len) {
  const uint8_t* tail = nullptr;
  int rc = m_parseInput.GetRemainData(&tail, len);
  if (data != nullptr) *data = const_cast<uint8_t*>(tail);
  return rc != 0 ? Fail(rc) : rc;
}

// Drops frames and held input and resets the parser's state, but keeps the parser and the keys.
int CStreamAnalyzer::ClearBuffer() {
  ClearFrames();
  m_parseInput.Clear();
  if (m_pParser != nullptr) m_pParser->ResetParse();
  return ZM_OK;
}

int CStreamAnalyzer::Reset() {
  ClearBuffer();
  delete m_pParser;
  m_pParser = nullptr;
  CZMAutoMutexLock lock(&m_keyLock);
  m_keyRecords.Clear();
  m_keyBytes.Wipe();
  m_slots.FreeAll();
  return ZM_OK;
}

int CStreamAnalyzer::SetDecryptKey(uint32_t keyType, const void* key, int32_t len) {
  if (key == nullptr || len < 1) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_keyLock);
  int rc;
  if (keyType == KEY_TYPE_AES) {
    rc = m_keyBytes.Assign(key, static_cast<uint32_t>(len));
  } else if (keyType == KEY_TYPE_KEY_RECORDS) {
    rc = m_keyRecords.Add(static_cast<const uint8_t*>(key), static_cast<uint32_t>(len));
  } else {
    return ZM_ERR_NULL_PARAMETER;
  }
  // A failed store returns before the pending type and flag change, so an earlier pending key is
  // still handed over.
  if (rc != 0) return rc;
  m_nPendingKeyType = keyType;
  m_bKeyPending.store(true, std::memory_order_release);
  return ZM_OK;
}

int CStreamAnalyzer::SetExtInfo(uint32_t blockType, const KeyBlock* block, int32_t size) {
  if (block == nullptr || size < 1) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_keyLock);
  switch (blockType) {
    case 2: {
      if (block->key == nullptr || block->keylen < 1) return ZM_ERR_NULL_PARAMETER;
      int rc = m_keyBytes.Assign(block->key, static_cast<uint32_t>(block->keylen));
      if (rc != 0) return rc;
      m_nPendingKeyType = KEY_TYPE_AES;
      break;
    }
    case 3: {
      if (block->key == nullptr || block->block == nullptr || block->keylen < 1 || block->blocklen < 1) {
        return ZM_ERR_NULL_PARAMETER;
      }
      // Zeroed first, so a short id or key is padded with zeros; a long one is cut to the field by
      // the min below.
      KeyRecord record{};
      record.version = KEY_RECORD_VERSION;
      std::memcpy(record.keyid, block->block, std::min<size_t>(block->blocklen, sizeof record.keyid));
      std::memcpy(record.key, block->key, std::min<size_t>(block->keylen, sizeof record.key));
      int rc = m_keyRecords.Add(reinterpret_cast<const uint8_t*>(&record), sizeof record);
      // Wiped before the result is tested, so the key does not stay on the stack when adding
      // fails.
      Crypto::SecureWipe(&record, sizeof record);
      if (rc != 0) return rc;
      m_nPendingKeyType = KEY_TYPE_KEY_RECORDS;
      break;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
      // Type 4 needs only a key of 0 to 64 bytes. The others need a key of 1 to 16 bytes and a
      // second block of 1 to 20.
      bool valid = blockType == 4
                       ? block->key != nullptr && block->keylen >= 0 && block->keylen <= 64
                       : block->key != nullptr && block->block != nullptr && block->blocklen >= 1 &&
                             block->blocklen <= 20 && block->keylen >= 1 && block->keylen <= 16;
      if (!valid) return ZM_ERR_NULL_PARAMETER;
      // Types 5 to 8 map to consecutive key types: 5 gives KEY_TYPE_SM1_ECB and 7 gives that plus
      // 2.
      m_nPendingKeyType = blockType == 4 ? KEY_TYPE_KEY_RING : KEY_TYPE_SM1_ECB + (blockType - 5);
      // An existing parser gets the block at once; otherwise it is stored until one has been
      // created.
      if (m_pParser != nullptr) {
        m_pParser->SetDecryptKey(m_nPendingKeyType, block, sizeof(KeyBlock));
      } else {
        int rc = m_slots.Store(block, -1);
        if (rc != 0) return rc;
      }
      break;
    }
    default:
      return ZM_ERR_NULL_PARAMETER;
  }
  m_bKeyPending.store(true, std::memory_order_release);
  return ZM_OK;
}

// May run the judge on the data held so far and create the parser early. False means either that
// there is no parser yet or that the parser refused the parameter.
bool CStreamAnalyzer::SetParam(const char* key, int64_t value) {
  if (m_pParser == nullptr) {
    if (CreateParser() != 0) return false;
    m_bParserCreated = true;
  }
  return m_pParser->SetParam(key, value);
}

bool CStreamAnalyzer::GetParam(const char* key, int64_t* value) {
  if (m_pParser == nullptr) {
    if (CreateParser() != 0) return false;
    m_bParserCreated = true;
  }
  return m_pParser->GetParam(key, value);
}

}  // namespace Quenor::Zolmar
