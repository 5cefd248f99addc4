// Hik's program stream one recorded frame at a time: a file parser hands in
// the bytes of one frame (pack headers, perhaps a stream map with Hik's
// descriptors, PES packets), the payloads are joined into one frame and its
// record is filled from the map, the descriptors and the media header. Kept
// apart from the byte-stream parser because a whole frame needs no scan for
// the next pack to know where it ends, and its sub-type comes from where the
// frame stands among the packs (a map before it marks an I frame), not from
// the elementary stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FrameInfo.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CESParser;
class CHikPsStream;

class CMPEG2PSDemux {
 public:
  CMPEG2PSDemux();
  virtual ~CMPEG2PSDemux();
  CMPEG2PSDemux(const CMPEG2PSDemux&) = delete;
  CMPEG2PSDemux& operator=(const CMPEG2PSDemux&) = delete;

  // The buffers grow with the frames up to their limits, so there is
  // nothing to set up.
  int Init() { return 0; }
  int SetOwner(CHikPsStream* owner);
  // The 40-byte "IMKH" media header; 0x80000003 for null.
  int SetMediaInfo(const uint8_t* header);
  // One whole frame (mode 1, the only one the library uses): joined and
  // handed to the owner's OnDemuxFrame. A unit cut at the end of the data
  // waits for the next call, unless that begins with a pack header.
  void InputData(uint32_t mode, const uint8_t* data, int32_t len);

  static constexpr uint32_t kInputLimit = 0xA00000;
  static constexpr uint32_t kFrameLimit = 0x200000;
  // A program stream map longer than this is damage.
  static constexpr uint32_t kMaxMapLength = 1030;

 private:
  enum UnitKind : uint32_t { kBFrame = 0, kPack = 1, kMap = 3, kAudio = 4 };
  enum class Unit { Done, Incomplete, Bad };

  struct HikVideo {
    uint32_t width;
    uint32_t height;
    uint32_t interlace;
    uint32_t attribute;
    uint32_t interval;  // 90 kHz units
  };
  struct HikAudio {
    uint32_t samplerate;
    uint32_t bitrate;
  };

  void Parse();
  // The unit at the read position; consumed says how many bytes it took.
  Unit ReadUnit(const uint8_t* p, uint32_t avail, uint32_t* consumed);
  Unit ReadPackHeader(const uint8_t* p, uint32_t avail, uint32_t* consumed);
  Unit ReadMap(const uint8_t* p, uint32_t length);
  bool ReadDescriptors(const uint8_t* d, uint32_t length);
  void ReadDescriptor(const uint8_t* d, uint32_t length);
  Unit ReadPes(const uint8_t* p, uint32_t length);
  void AdvanceDate();
  // The read position moved to the next pack header after pos, or to the
  // last three bytes when there is none.
  uint32_t NextPackHeader(uint32_t pos) const;
  void ReportFrame();
  bool FillByUnitKind(FrameInfo* frame);
  uint32_t FrameRate(FrameInfo* frame);

  CHikPsStream* m_pOwner = nullptr;
  std::unique_ptr<CESParser> m_pESParser;
  FrameInfo m_Output{};
  std::vector<uint8_t> m_Input;  // [m_nRead, size) unread
  uint32_t m_nRead = 0;
  std::vector<uint8_t> m_Frame;

  uint32_t m_nUnitKind = kPack;
  uint32_t m_nHalfPts = 0;  // 45 kHz
  bool m_bMapSeen = false;
  uint32_t m_nVideoStreamType = 0;
  uint32_t m_nAudioStreamType = 0;
  uint32_t m_nVideoEncodeType = 0;
  HikVideo m_Video{};
  HikAudio m_Audio{};
  uint32_t m_nPackExtension = 0;
  TimeInfo m_Date{};
  uint32_t m_nBCounter = 0;
  uint32_t m_nLastHalfPts = 0;
  // Ticks of the 45 kHz clock not yet a whole millisecond of the date.
  uint32_t m_nDateTicks = 0;
  uint8_t m_MediaHeader[40] = {};
  bool m_bMediaHeader = false;
};

}  // namespace Quenor::Zolmar
