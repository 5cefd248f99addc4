// The maker's simplified program stream (stream type 31, read in file
// mode): every pack carries exactly one frame in its video (0xE0) or audio
// (0xC0) PES packets, and the program stream map carries the maker's
// "QNES" descriptors with picture size, frame rate, audio parameters and
// the date-time. It needs no frame combiner, only the PES readers, so it
// sits with the maker's formats: the base scanner cuts the packs and each
// pack becomes one frame.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CQNPSStream : public CStreamParseBase, public CFrameHelper {
 public:
  CQNPSStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_QNPS; }
  // Appends a pack header, so that the last pack ends and is reported.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;

  bool IsSyncCode(uint32_t code) override;
  // A pack runs to the next pack header.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override;
  // Each pack goes out as its frame.
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  // Slot 18: the record of one whole pack. framedata stays the pack with
  // its length; framebody is a copy of the payloads (null when there are
  // none), valid until the next ParseData. 0, or 0xFFFFFFFF for a null
  // pack or length 0.
  virtual uint32_t ParseOneFrame(const uint8_t* pack, int32_t len, FrameInfo* frame);

  // The maker's video codec code of the descriptor to an encode type.
  static uint32_t VideoEncodeType(uint32_t codec);

 protected:
  void BeginParse() override { m_Reported.Clear(); }

 private:
  struct VideoValues {
    uint32_t codec;
    uint32_t width;
    uint32_t height;
    uint32_t rateNumerator;
    uint32_t rateDenominator;
  };
  struct AudioValues {
    uint32_t encodetype;
    uint32_t samplerate;
    uint32_t bitspersample;
    uint32_t channels;
  };
  // The clock of one kind of frame: the date-time it has reached, the PTS
  // (45 kHz) it was last advanced to, and the ticks short of a millisecond
  // carried to the next frame.
  struct Clock {
    TimeInfo date;
    uint32_t base;
    uint32_t pts;
    uint32_t remainder;
  };

  uint32_t ReadMap(const uint8_t* map, uint32_t rest);
  uint32_t TakePES(const uint8_t* pes, uint32_t rest, bool video);
  static void Advance(Clock* clock, FrameInfo* frame);

  bool m_bINext = false;
  // A payload of the pack under way could not be kept: the body would lack
  // it.
  bool m_bPayloadLost = false;
  VideoValues m_Video{};
  AudioValues m_Audio{};
  Clock m_VideoClock{};
  Clock m_AudioClock{};
  CDynBuffer m_Frame;
  CLinkedBuffer m_Reported;
};

}  // namespace Quenor::Zolmar
