// MPEG-2 program streams, as bytes or as a queue of packets: packs are cut by
// the scanner of the stream base, each pack's PES packets are walked, the
// program stream map and its descriptors (the maker's "QNES", Hik's tags
// 0x40 to 0x44) are read, every audio PES becomes a frame, and video
// payloads go to a frame combiner that reports whole pictures back here.
// Reports stream type 7, 31 once a "QNES" descriptor was read, 145 once a Hik
// descriptor was.
#pragma once

#include <cstdint>
#include <vector>

#include "BoundedReader.h"
#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"
#include "StreamAnalzyer/MPEG-2/PSFrameBuilder.h"
#include "StreamAnalzyer/MPEG-2/PSProgramInfo.h"
#include "StreamAnalzyer/MPEG-2/PacketFrameCombiner.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CLogicData;

class CPSStream : public CStreamParseBase, public IFrameCallBack {
 public:
  static constexpr uint32_t kQNDescriptorOffset = CPSProgramInfo::kQNDescriptorOffset;
  CPSStream();
  ~CPSStream() override = default;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return m_Program.GetStreamType(); }
  bool GetParam(const char* key, int64_t* value) override;
  bool SetParam(const char* key, int64_t value) override;
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  // The input was emptied: where the scan stood and the picture being
  // gathered are forgotten (the stream map, descriptors and counters stay).
  void ResetParse() override;

  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override;
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_Bodies.Clear(); }

  // Packs from the scanner (stream type 7) and pictures from the combiners
  // (stream type 11).
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  // Appends the payloads of the PES packets of a program stream to out.
  // -1 for null buf or len < 7, 13 when memory ran short (out then lacks
  // payloads), else 0.
  static int32_t ExtractPESPayloads(const uint8_t* buf, int32_t len, CDynBuffer* out);
  // Audio values of the 40-byte "IMKH" media header of Hik's streams.
  void SetHikMediaInfo(const uint8_t* header) { m_Program.SetHikMediaInfo(header); }
  // Reads the descriptors of one map entry (streamId 0x100 | stream id) or of
  // the program (0).
  void ParseDescriptors(const uint8_t* d, int32_t len, uint32_t streamId) {
    m_Program.ParseDescriptors(d, len, streamId);
  }

  // Packs longer than this are not waited for: a stream that never shows the
  // next pack header must not be held without bound.
  static constexpr uint32_t kMaxPackBytes = 8u << 20;
  // Packs kept for the whole-frame data of the next picture; beyond this the
  // older ones are let go.
  static constexpr uint32_t kMaxKeptBytes = 8u << 20;

 private:
  // The packs read since the last reported frame, as one span with the sum
  // of the pack lengths.
  struct PackRanges {
    bool empty = true;
    uint32_t firstStart = 0;
    uint32_t lastStart = 0;
    uint32_t lastEnd = 0;  // inclusive
    uint64_t total = 0;
  };

  int FinishParse(int64_t scanStop);
  void LetGoOfOldPacks(int64_t scanStop);
  uint32_t TrySkipPSHeader(uint32_t start);
  // 0 while the packet (and, unless tolerant, the four bytes after it) is
  // not all in the input; need is then the input size it takes.
  uint32_t TrySkipPESOrSystemHeader(uint32_t start, bool tolerant, uint64_t* need);
  bool IsValidCodeAt(uint32_t pos);
  void ParsePack();
  // The packet at pack offset s with rest bytes to the pack end: in place in
  // byte mode, a copy of its first bytes in packet mode.
  const uint8_t* PacketView(uint32_t s, uint32_t rest, uint32_t* avail);
  uint32_t ReadMap(uint32_t s, uint32_t rest);
  uint32_t WalkStep(uint32_t code, uint32_t s, uint32_t rest, FrameInfo* pack);
  uint32_t BuildAndCallBackVideoFrame(const uint8_t* pes, uint32_t len);
  uint32_t BuildAndCallBackAudioFrame(const uint8_t* pes, uint32_t len, uint32_t avail);
  void TakeFrameData(FrameInfo* frame);
  void OnCombinedPicture(FrameInfo* frame);
  void DeliverVideoFrame(FrameInfo* frame);
  void CopyBody(FrameInfo* frame);
  void DropFrame(FrameInfo* frame);

  bool m_bAutoDetect = false;
  bool m_bDropBeforeI = false;
  bool m_bISeen = false;
  CPSProgramInfo m_Program;
  CPSFrameBuilder m_Builder;
  uint32_t m_nPackScanOffset = 0;
  // Bytes from the pack start the input must hold before the scan of the
  // pack can go on (0: no packet waited for).
  uint64_t m_nPackWaitFor = 0;
  CESFrameCombiner m_ESCombiner;
  CPacketFrameCombiner m_PacketCombiner;
  CLinkedBuffer m_Bodies;
  PackRanges m_Ranges;
  CLogicData* m_pInput = nullptr;
  CSeamReader m_Cursor;
  const uint8_t* m_pPackBytes = nullptr;  // byte mode: the current pack
  uint32_t m_nPackStart = 0;
  uint32_t m_nPackEnd = 0;  // inclusive
  uint32_t m_nKeepFrom = 0;
  uint32_t m_nResume = 0;
  int32_t m_nPESStart = -1;
  bool m_bPacketMode = false;
  bool m_bPackAbandoned = false;
  // Packet mode: the first bytes of the packet being read. Long enough for
  // the largest PES header, whose last byte carries the private marker.
  static constexpr uint32_t kHeaderCopy = 9 + 255;
  uint8_t m_HeaderCopy[kHeaderCopy] = {};
  // Packet mode: a whole program stream map, which may pass the header copy.
  std::vector<uint8_t> m_MapCopy;
  // Packet mode: the views of an audio payload, kept to reuse their storage.
  PacketQueue m_AudioViews;
};

}  // namespace Quenor::Zolmar
