// "SSAV" packets: a 25-byte header and a payload. The first packet carries
// the 40-byte "IMKH" media header that names the stream the later payloads
// form when joined, Hik's private format or its program stream; that stream
// is parsed by the matching parser and its frames are passed on.
#pragma once

#include <cstdint>
#include <memory>

#include "LinkedBuffer.h"
#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CSsavStream : public CStreamParseBase, public IFrameCallBack {
 public:
  CSsavStream();
  ~CSsavStream() override;

  uint32_t GetStreamType() override { return STREAM_TYPE_SSAV; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kSync; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_Copies.Clear(); }
  // The inner program-stream parser holds its last frame until the end.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  static constexpr uint32_t kSync = 0x53534156u;  // "SSAV"
  static constexpr uint32_t kHeaderSize = 25;
  static constexpr uint32_t kMaxPayload = 0xA00000;

  // The inner parser of the inner stream type; null when it has none.
  IStreamAnalzyer* InnerParser();

  CLogicData m_Inner;
  std::unique_ptr<IStreamAnalzyer> m_pInnerParser;
  uint32_t m_nInnerType = 0;
  bool m_bDataStarted = false;
  // The packet under way: its kind (u8 at 4 of its header).
  uint8_t m_nKind = 0;
  CLinkedBuffer m_Copies;
};

}  // namespace Quenor::Zolmar
