// Guessing the codec of a bare video elementary stream from its start codes.
//
// The guess runs over every byte the stream-type judge has seen, so that its
// answer does not depend on how the host split its data. Instead of keeping
// the start-code bytes and scanning them again at every call, each guess keeps
// the running counts it needs; feeding a byte costs a few compares and the
// memory is constant however long the stream stays unrecognised.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

class CRawESGuess {
 public:
  // Every 32-bit window of the data, in order (MPEG-4 counts whole windows).
  void OnWindow(uint32_t window);
  // The byte after each 00 00 01 seen, in order.
  void OnStartCodeByte(uint8_t code);
  // The stream type of the raw stream, or 0. Sets the MPEG-2 slice flag as a
  // side effect, which then rules out H.264, H.265 and SVAC for good.
  uint32_t Guess();

  bool Mpeg2SliceFlag() const { return m_bMpeg2Slices; }

 private:
  bool GuessMpeg4() const;
  bool GuessMpeg2() const;

  struct Mpeg4Counts {
    uint32_t vop = 0;
    uint32_t visualObject = 0;
    uint32_t videoObject = 0;
    uint32_t layer = 0;
    uint32_t late = 0;
    uint32_t foreign = 0;
  } m_mpeg4;

  struct Mpeg2Counts {
    uint8_t previous = 0;
    bool pairSeen = false;
    uint32_t pairs = 0;
    uint32_t pictures = 0;
    uint32_t groupStarts = 0;  // 0xB6: rules MPEG-2 out
    uint32_t rises = 0;
    uint32_t falls = 0;
    uint32_t run = 0;
  } m_mpeg2;

  // H.264, H.265 and SVAC share one shape: parameter sets must have been seen
  // and more than five units counted; a decision, once reached, stands.
  struct NalCounts {
    bool excluded = false;  // a code that no such stream carries came first
    bool decided = false;
    uint8_t previousType = 0xFF;
    uint32_t count = 0;
    uint8_t parameterSets = 0;  // bit mask of the sets seen
  } m_h264, m_h265, m_svac;

  bool m_bMpeg2Slices = false;
};

}  // namespace Quenor::Zolmar
