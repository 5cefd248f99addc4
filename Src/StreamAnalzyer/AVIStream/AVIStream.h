// AVI (RIFF) streams: the stream headers come from the header list, then
// every video chunk (NNdb, NNdc) and audio chunk (NNwb) of the movie data is
// a frame. AAC chunks get an ADTS header in front. The legacy index ends the
// stream: what follows it is not movie data.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CESParser;

class CAVIStream : public CStreamParseBase {
 public:
  CAVIStream();
  ~CAVIStream() override;
  CAVIStream(const CAVIStream&) = delete;
  CAVIStream& operator=(const CAVIStream&) = delete;

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_AVI; }
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;
  void ResetParse() override;

  // Encode type of a BITMAPINFOHEADER compression code (its four bytes in
  // file order, as a big-endian number); 0 for one we do not know.
  static uint32_t GetVideoEncodeType(uint32_t fourcc);

 private:
  // The parse call once the input may hold the chunk awaited.
  int ParseChunks(CLogicData* input);
  // Consumes the input before from.
  int KeepFrom(CLogicData* input, int64_t from);
  // Whether a chunk [start, end) of the input begins inside the movie list
  // and ends beyond it.
  bool RunsPastMovieList(int64_t start, int64_t end) const;
  // Where the movie data begins once the headers are read; -1 while they
  // are not all in the input, *keep then saying what must stay.
  int64_t FindHeader(CLogicData* input, int64_t* keep);
  // With an OpenDML index the data after the header list must be there too.
  int64_t FindOpenDmlData(CLogicData* input, int64_t* keep);
  int ParseHeaderList(const uint8_t* list, uint32_t length);
  void ParseInfoLists(const uint8_t* data, uint32_t length);
  void ParseVideoHeader(const uint8_t* data, uint32_t length, uint32_t after, uint32_t listEnd);
  bool ParseAudioHeader(const uint8_t* data, uint32_t length, uint32_t after, uint32_t listEnd);
  void ScanForOpenDmlIndex(const uint8_t* data, uint32_t from, uint32_t length);
  void BuildVideoFrame(FrameInfo* frame);
  void BuildAudioFrame(FrameInfo* frame);
  void EnsureParser();
  uint32_t StreamFrameRate() const;

  // The block of each stream kind: its stream header and its format.
  uint8_t m_VideoHeader[56] = {};
  uint8_t m_VideoFormat[40] = {};
  uint8_t m_AudioHeader[56] = {};
  uint8_t m_AudioFormat[18] = {};
  uint8_t m_MainHeader[56] = {};
  uint32_t m_nVideoEncodeType = 0;
  uint32_t m_nAudioEncodeType = 0;
  uint32_t m_nChunkKind = 0;
  uint32_t m_nChunkSubType = 0;
  uint32_t m_nFrameRate = 0;
  uint8_t m_bHeaderList = 0;
  uint8_t m_bHeaderFound = 0;
  uint8_t m_bIndexReached = 0;
  uint32_t m_nVideoCount = 1;
  uint32_t m_nAudioCount = 1;
  uint32_t m_nOpenDml = 0;
  double m_fVideoTime = 0;
  double m_fAudioTime = 0;
  CFrameHelper m_KeyPicture;  // the last key frame's picture values
  CESParser* m_pESParser = nullptr;
  CLinkedBuffer m_FrameStore;
  CDynBuffer m_Assembly;  // the ADTS header and the AAC chunk, before the copy
  CDynBuffer m_AacConfig;
  uint32_t m_nRateValue = 0;
  uint32_t m_nRateDenominator = 0;
  // Bytes of a chunk we pass over that are still to come in later inputs.
  uint64_t m_nSkipRemain = 0;
  // The header list was read; only the data after it is still awaited.
  int64_t m_nHeaderListEnd = -1;
  // Stream offset of the input's first byte, and of the end of the movie
  // list being read (-1: not seen).
  int64_t m_nStreamBase = 0;
  int64_t m_nMovieEnd = -1;
  // Bytes from its first the chunk BuildFrame looked at last needs.
  int64_t m_nNeeded = 0;
};

}  // namespace Quenor::Zolmar
