// Crearo's "####" packets: a 13-byte header, a body and the trailer "@@@@".
// The bodies joined form an H.264 elementary stream, cut into access units
// by a raw H.264 parser whose frames are passed on as Crearo frames.
#pragma once

#include <cstdint>
#include <memory>

#include "LinkedBuffer.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CCrearoStream : public CStreamParseBase, public IFrameCallBack {
 public:
  CCrearoStream();
  ~CCrearoStream() override;

  uint32_t GetStreamType() override { return STREAM_TYPE_CREARO; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kSync || code == kTrailer; }
  void SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame) override;
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_Copies.Clear(); }
  // The last packet waits for the next one's header, and the raw parser for
  // the next access unit: both are ended here.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  static constexpr uint32_t kSync = 0x23232323u;     // "####"
  static constexpr uint32_t kTrailer = 0x40404040u;  // "@@@@"
  static constexpr uint32_t kHeaderSize = 13;
  static constexpr uint32_t kTrailerSize = 4;
  static constexpr int64_t kMaxPacketLength = 0xA00000;

  CLogicData m_Inner;
  std::unique_ptr<CRawH264Stream> m_pRawParser;
  CLinkedBuffer m_Copies;
  // The packet under way is damage and reported to no one.
  bool m_bDamage = false;
  bool m_bFlushing = false;
};

}  // namespace Quenor::Zolmar
