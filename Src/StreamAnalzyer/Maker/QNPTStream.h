// The maker's oldest stream layout: MPEG-4 Part 2 pictures in frames that
// begin with "QNPT" and a 32-bit length, interleaved with the older
// layouts' audio frames (00 00 01 F0, 8-byte header). CQNOldStream creates
// it once it has recognised the layout.
#pragma once

#include <cstdint>

#include "ESParse/MPEG4ESParser.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CQNPTStream : public CStreamParseBase, public CFrameHelper {
 public:
  static constexpr uint32_t kMagic = 0x514E5054;  // "QNPT"

  CQNPTStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_QNPT; }
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  // The four bytes after the frame must be a frame code; otherwise the
  // frame is cut at the next one.
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;

 protected:
  void BeginParse() override { m_Copies.Clear(); }

 private:
  bool BuildVideoFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  bool BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  // Size, rate and GOV time of an I picture.
  void ReadKeyPicture(uint8_t* payload, uint32_t length, FrameInfo* frame);

  CMPEG4ESParser m_EsParser;
  CLinkedBuffer m_Copies;
};

}  // namespace Quenor::Zolmar
