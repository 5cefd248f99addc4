// What the raw video elementary-stream parsers share: the fields every
// video record of theirs carries, the frame counter, reporting a frame
// without an extension record, and the flush that appends a start code so
// that the frame still pending is ended by it.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CRawVideoStream : public CStreamParseBase {
 public:
  // The frame sink of the raw streams gets no extension record.
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  // The base scanner's slots, for the parsers that scan on their own.
  bool IsSyncCode(uint32_t /*code*/) override { return false; }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }

  // A picture longer than this is damage (a lost start code, or no video at
  // all): it is dropped rather than held until a start code turns up.
  static constexpr int64_t kMaxFrameBytes = int64_t{32} << 20;

 protected:
  // Frame type, deinterlace, the given types and the next video sequence;
  // called once the frame is sure to be reported.
  void SetVideoFields(FrameInfo* frame, uint32_t encodeType, uint32_t streamType);
  // Points the frame at the length bytes from start; false when they
  // cannot be had as one run, but for packet input, whose frames go out
  // without bytes.
  static bool TakeFrameBytes(CLogicData* input, int64_t start, int64_t length, FrameInfo* frame);
  // Appends bytes (static storage: the input references them) and parses
  // again. 0, or the input's code when it refuses them.
  int AppendAndParse(CLogicData* input, IFrameCallBack* sink, const uint8_t* bytes, uint32_t length);

  // For the members that cut frames in BuildFrame: where the end search
  // of the frame at start stops, so that the end of a frame of at most
  // kMaxFrameBytes is found and nothing beyond it is needed.
  static int64_t EndSearchLimit(CLogicData* input, int64_t start);
  // The frame at start found no end within the cap: true when the input
  // holds all of the cap, and the frame is then marked to be stepped over
  // unreported; false when more input is needed to tell.
  bool DropOverlongFrame(CLogicData* input, int64_t start, FrameInfo* frame);

  CFrameHelper m_Helper;

 private:
  bool m_bDropFrame = false;
};

}  // namespace Quenor::Zolmar
