// The maker's older "new" layouts: every frame begins with a 00 00 01 xx
// code (FB and FD key pictures, FA and FC other pictures, F0 audio, F1
// private data). Three variants differ only in which video header form
// each picture code uses; CQNOldStream names the variant it recognised.
#pragma once

#include <cstdint>

#include "LinkedBuffer.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

// The picture codes of the new layouts, read also by the detector.
constexpr uint32_t kNewOtherMpeg4 = 0x000001FA;
constexpr uint32_t kNewKeyMpeg4 = 0x000001FB;
constexpr uint32_t kNewOtherH264 = 0x000001FC;
constexpr uint32_t kNewKeyH264 = 0x000001FD;

constexpr bool IsNewPictureCode(uint32_t code) {
  return code == kNewOtherMpeg4 || code == kNewKeyMpeg4 || code == kNewOtherH264 || code == kNewKeyH264;
}

class CNewStream : public CStreamParseBase, public CFrameHelper {
 public:
  // 4, 192 or 193.
  explicit CNewStream(uint32_t variant);

  uint32_t GetStreamType() override { return STREAM_TYPE_NEW; }
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  // The four bytes after the frame must be a frame code; otherwise the
  // frame is cut at the next one.
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;
  // Numbers the frame by its kind; a picture with a width but no height is
  // dropped.
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  // The video header forms, by their length.
  enum class Form : uint8_t { Short, Twelve, Long, Twenty };

 protected:
  void BeginParse() override { m_Copies.Clear(); }

 private:
  Form FormOf(uint32_t code) const;
  bool BuildKeyPicture(CLogicData* input, uint32_t start, Form form, FrameInfo* frame);
  bool BuildOtherPicture(CLogicData* input, uint32_t start, Form form, FrameInfo* frame);
  // A video frame of the given sub-type: its bytes are the header, then
  // the payload.
  static void SetPicture(uint32_t subtype, uint8_t* bytes, uint32_t header, uint32_t payload, FrameInfo* frame);
  bool BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  bool BuildPrivateFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  void TakeLastIDate(FrameInfo* frame) const;

  const uint32_t m_nVariant;
  CLinkedBuffer m_Copies;
};

}  // namespace Quenor::Zolmar
