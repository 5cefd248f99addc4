// The object behind a stream handle: it takes the host's blocks, judges the
// format while it is not known, creates the parser once, hands it the keys
// the host set, runs it and queues the frames it reports until the host
// fetches them. Everything runs on the caller's thread; only the key state is
// locked, so keys may be set from another thread while a parse runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserInterface.h"
#include "ParserMethod/ParserCreator.h"
#include "Tools/KeySlots.h"
#include "Tools/PendingKeyRecords.h"
#include "Tools/SecretBytes.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Memory {
class CPacket;
}

namespace Quenor::Zolmar {

class CStreamAnalyzer : public IFrameCallBack, public IGetError {
 public:
  explicit CStreamAnalyzer(uint32_t bufferSize);
  ~CStreamAnalyzer() override;
  CStreamAnalyzer(const CStreamAnalyzer&) = delete;
  CStreamAnalyzer& operator=(const CStreamAnalyzer&) = delete;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  virtual int SetDecryptKey(uint32_t keyType, const void* key, int32_t len);

  int Init();
  int SetStreamType(uint32_t type);
  int ParseData(const uint8_t* data, uint32_t len);
  int ParsePacket(const Memory::CPacket& packet);
  // The caller passes ext zeroed; frame is overwritten whole. 14 when no
  // frame is queued, both records then untouched.
  int GetOneFrame(FrameInfo* frame, FrameExtInfo* ext);
  bool HasQueuedFrame() const { return m_nNextFrame < m_frames.size(); }
  int FlushBuffer();
  int GetRemainData(uint8_t** data, uint32_t* len);
  int ClearBuffer();
  int Reset();
  int SetExtInfo(uint32_t blockType, const KeyBlock* block, int32_t size);
  bool SetParam(const char* key, int64_t value);
  bool GetParam(const char* key, int64_t* value);
  uint32_t GetStreamType() const { return m_nStreamType; }
  bool HasParser() const { return m_pParser != nullptr; }
  uint32_t GetLastError() override { return m_error.GetErrorCode(); }

  // Where parsers come from; the stream factory unless a test supplies its
  // own parser.
  using ParserMaker = IStreamAnalzyer* (*)(uint32_t streamType);
  void SetParserMaker(ParserMaker maker) { m_pMakeParser = maker; }

  static constexpr uint32_t kJudgeHoldLimit = 4 * 1024 * 1024;

 private:
  int Analyze();
  int CreateParser();
  void HandOverKeys();
  void ClearFrames();
  int Fail(int code);
  bool Judging() const;
  void StoreExt(int32_t seq, const FrameExtInfo& ext);
  const FrameExtInfo* FindExt(int32_t seq, bool exact) const;

  uint32_t m_nBufferSize;
  bool m_bParserCreated = false;
  CError m_error;
  CLogicData m_parseInput;
  CLogicData m_judgeInput;
  IStreamAnalzyer* m_pParser = nullptr;
  ParserMaker m_pMakeParser = &CParserCreator::CreateStreamAnalzyer;

  // The frames of the current call, oldest first; storage is reused.
  std::vector<FrameInfo> m_frames;
  size_t m_nNextFrame = 0;
  // Frame sequence -> extension record, ordered (frames arrive in rising
  // order, so appending is the common case).
  std::vector<std::pair<int32_t, FrameExtInfo>> m_extMap;
  FrameExtInfo m_lastKeyExt{};
  bool m_bKeyFrameSeen = false;

  uint32_t m_nStreamType = 0;
  CParserCreator m_judge;

  // Key state, under m_keyLock.
  CZMMutex m_keyLock;
  uint32_t m_nPendingKeyType = 0;
  CSecretBytes m_keyBytes;
  CPendingKeyRecords m_keyRecords;
  CKeySlots m_slots;
  std::atomic<bool> m_bKeyPending{false};
};

}  // namespace Quenor::Zolmar
