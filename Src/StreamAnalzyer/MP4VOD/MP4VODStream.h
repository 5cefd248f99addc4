// The stream parser of MP4 files delivered piece by piece for playback on
// demand. Every ParseData call carries one whole chunk: a 20-byte chunk
// header, then its payload. The first chunks carry the moov box; once it is
// whole, the movie box lists every frame of the file in file-offset order
// and the key frames among them. Every later chunk carries a stretch of the
// file's media bytes, from which the frames are cut by their file offsets
// (a frame may span chunks), with the codec header in front where a decoder
// needs it and start codes in place of NAL lengths.
//
// The host's chunk is only read: every frame is copied once into the
// parser's own store and made decodable there. Frames are handed to the
// sink at the end of the call, once the store no longer moves, and stay
// valid until the next call.
#pragma once

#include <cstdint>
#include <vector>

#include "DynBuffer.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/MP4/MoovBox.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

// One frame of the file, in file-offset order.
struct VODSampleEntry {
  int64_t offset;
  uint32_t size;       // the sample's bytes in the file
  uint32_t timestamp;  // milliseconds
  uint32_t sequence;   // sample number in its track
  uint8_t kind;        // FRAME_TYPE_VIDEO or FRAME_TYPE_AUDIO
  uint8_t subtype;
  uint8_t audioTrack;  // 0 the first audio track
  uint8_t rate;
};

struct VODKeyFrameRef {
  int64_t offset;
  uint32_t entry;
};

class CMP4VODStream : public CStreamParseBase {
 public:
  // Chunk header layout (little-endian).
  static constexpr uint32_t kChunkHeaderSize = 20;
  static constexpr uint32_t kKindOffset = 8;
  static constexpr uint32_t kFileOffsetOffset = 9;
  static constexpr uint8_t kMoovChunk = 1;
  // No frame this large is buffered: the frame store of the file reader has
  // the same bound.
  static constexpr uint32_t kLargestFrame = 0x600000;

  CMP4VODStream() = default;
  ~CMP4VODStream() override = default;
  CMP4VODStream(const CMP4VODStream&) = delete;
  CMP4VODStream& operator=(const CMP4VODStream&) = delete;

  // The whole input is one chunk; none of it is kept. 0; 6 for a chunk
  // shorter than its header, a moov that is not one, media before the moov
  // or outside the file's media, a missing key frame, an exhausted sample
  // table or a frame beyond kLargestFrame; 13 when memory is short.
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_MP4CHUNK; }
  // Every frame that is whole has been handed out already.
  int FlushBuffer(CLogicData* /*input*/, IFrameCallBack* /*sink*/) override { return 0; }
  // The next media chunk starts afresh at a key frame; the moov stays.
  void ResetParse() override;

  bool IsSyncCode(uint32_t /*code*/) override { return true; }
  // Fills the record of the frame being handed out.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }

 private:
  // A frame made whole in this call, handed out at its end.
  struct Ready {
    uint32_t entry;
    uint32_t at;  // in the store
    uint32_t length;
  };

  int ParseMoovChunk(CLogicData* input, uint32_t payload, uint32_t length);
  int BuildTables();
  int FrameParser(CLogicData* input, int64_t offset, uint32_t payload, uint32_t length);
  // The entry of the first key frame at or after offset; -1 when none.
  int64_t FindKeyFrame(int64_t offset) const;
  int CutFrames(CLogicData* input, int64_t offset, uint32_t payload, uint32_t length);
  bool BeginSample(const VODSampleEntry& entry);
  void FinishSample();
  // Copies length input bytes from pos to the end of the store.
  bool TakeBytes(CLogicData* input, uint32_t pos, uint32_t length);
  void DropHandedOut();
  void DropSample();
  void HandOut();
  void FillRecord(const VODSampleEntry& entry, FrameInfo* frame);

  // The moov while it is gathered, then the movie it describes.
  CDynBuffer m_moovBytes;
  uint32_t m_nMoovSize = 0;
  bool m_bMoovParsed = false;
  CMoovBox m_moov;
  FileInfo m_fileInfo{};
  uint32_t m_nVideoEncodeType = 0, m_nVideoWidth = 0, m_nVideoHeight = 0;
  uint32_t m_nAudioEncodeType = 0, m_nAudioSampleRate = 0, m_nAudioBitsPerSample = 0;
  const uint8_t* m_pVideoConfig = nullptr;
  uint32_t m_nVideoConfigLength = 0;
  std::vector<VODSampleEntry> m_samples;
  std::vector<VODKeyFrameRef> m_keyFrames;
  // Where the file's samples lie.
  int64_t m_nMediaEnd = 0;

  // The media walk: the entry to cut next, the file end of the last media
  // chunk (-1 before the first), and the sample in progress.
  uint32_t m_nCurrent = 0;
  int64_t m_nLastEnd = -1;
  bool m_bInSample = false;
  uint32_t m_nReceived = 0;
  uint32_t m_nSampleAt = 0;  // its header's place in the store
  uint32_t m_nHeaderLength = 0;

  // Frames handed out in the last call lie in front of m_nSampleAt; the
  // sample in progress, if any, from there to the end.
  CDynBuffer m_store;
  bool m_bHandedOut = false;
  std::vector<Ready> m_ready;
  uint8_t m_adtsHeader[7] = {};
  // The date-time of the last second converted: consecutive frames mostly
  // share it.
  uint64_t m_nDateSecond = UINT64_MAX;
  TimeInfo m_date{};
  const Ready* m_pBuilding = nullptr;
};

}  // namespace Quenor::Zolmar
