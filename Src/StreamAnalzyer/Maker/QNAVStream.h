// Cuts a byte stream of the maker's "QNAV" frames into frame records. The
// frame length comes from the header, so the generic scanner of the base
// finds the magic and this class builds, decrypts and checks each frame.
// Frames that depend on a key frame inherit what only the key frame carries,
// separately for every scalable-video layer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/Maker/QNAVFrameFormat.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/ZMAes.h"
#include "Tools/ZMDecrypt.h"

namespace Quenor::Zolmar {

class CQNAVStream : public CStreamParseBase {
 public:
  CQNAVStream();
  ~CQNAVStream() override;
  CQNAVStream(const CQNAVStream&) = delete;
  CQNAVStream& operator=(const CQNAVStream&) = delete;

  uint32_t GetStreamType() override;
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // Type 1: an AES key; 8: key records; 9: a MasterKeyRecord. 0 when
  // accepted, 6 otherwise.
  int SetDecryptKey(uint32_t type, const void* data, uint32_t len) override;
  // Parses what is left: the last frame is reported even when it is shorter
  // than the look-ahead a header otherwise waits for.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;

  // Slot 18: fills info from the one whole frame at info->framedata /
  // info->framedatalen, for file parsers; record is only checked for null.
  // No checks, sequence, decryption or layer handling. 0, or 6.
  virtual int ParseOneFrame(const void* record, FrameInfo* info);

  // The type judge's quick test of 24 header bytes.
  static bool IsValidHeader(const uint8_t* header);

  // Decrypts the encrypted span of a frame in place, from the record's
  // encryption fields, body pointer and tag positions. May run on a host
  // thread while the parse runs on the worker thread.
  bool DecryptFrame(FrameInfo* info);

 protected:
  // For the same layout under another dialect's magics.
  explicit CQNAVStream(QNAV::Dialect dialect);

  static bool LiesInOwnStorage(CLogicData* input, uint32_t start);
  // A trailer magic met where a frame should start: true, with info made
  // its 4 bytes of unknown sync, when the sync code found is one. Inline,
  // as the next one: both run once a frame.
  bool ReportLoneTrailer(FrameInfo* info) const {
    if (m_nSyncCode != QNAV::TrailerCode(m_Dialect)) return false;
    info->valid = PARSE_STATUS_UNKNOWN_SYNC;
    info->framedatalen = 4;
    return true;
  }
  // The header of the frame at start, or null while the bytes a header
  // needs from its magic on are not all there; avail gets the bytes from
  // start on.
  const uint8_t* HeaderAt(CLogicData* input, uint32_t start, int64_t* avail) const {
    *avail = int64_t{input->GetSize()} - start;
    if (*avail < HeaderLookahead()) return nullptr;
    return input->GetData(static_cast<int32_t>(start), QNAV::kHeaderSize);
  }
  static void SetDateTime(uint32_t packed, FrameInfo* info);

  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* info, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* info, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;
  void BeginParse() override;
  bool FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* info) override;

  bool DecryptSpan(bool ownStorage, FrameInfo* info, uint32_t offset, uint32_t length, uint64_t body);

  const QNAV::Dialect m_Dialect;
  // Private copies of the data of tags 0x9C, 0xB0 and 0xB1, and of frames
  // decrypted out of the host's block; both live until the next ParseData.
  CLinkedBuffer m_TagData;
  CLinkedBuffer m_FrameCopies;
  QNAV::TagScan m_Tags{};
  CZMAes m_Aes;
  // A file parser decrypts frames read by index on a host thread while its
  // worker parses: the ciphers, the key ring and the scratch buffer are
  // used under this lock.
  std::mutex m_CryptoLock;

 private:
  // The bytes a header needs from its magic on before it is looked at, so
  // that a frame and the next magic are seen together; at a flush no next
  // magic will come, and the header alone is enough.
  int64_t HeaderLookahead() const;
  bool BuildBadFrame(const uint8_t* header, FrameInfo* info);
  void FillFrame(uint8_t* frame, const QNAV::Header& h, FrameInfo* info, FrameExtInfo* ext);
  void DecryptTaggedSpans(bool ownStorage, FrameInfo* info);
  bool RunDecryptor(const FrameInfo* info, const uint8_t* in, uint32_t len, uint8_t* out);
  bool MoveToOwnCopy(FrameInfo* info);
  void ProbeVideoSize(FrameInfo* info, const FrameExtInfo* ext);
  void UpdateLayerInfo(FrameInfo* info, FrameExtInfo* ext);
  void ReadSubHeader(FrameInfo* info);
  void TakeKeyData(const FrameInfo* info);
  void TakeWrappedKey(const uint8_t* payload, uint32_t len);
  void CheckSequence(const FrameInfo* info);
  void CheckAttachment(FrameInfo* info);

  uint32_t m_nLastVideoSeq = 0xFFFFFFFF;
  std::map<int, FrameInfo> m_LayerKeyFrames;
  std::map<int, FrameExtInfo> m_LayerKeyExts;
  FrameInfo m_LastKeyFrame{};
  FrameExtInfo m_LastKeyExt{};
  CZMDecrypt m_KeyRing;
  CDynBuffer m_Scratch;
  bool m_bWrappedKeys = false;
  bool m_bFlushing = false;
};

}  // namespace Quenor::Zolmar
