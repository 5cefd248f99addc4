// One track of an MP4 file: the values of its headers, its six sample-table
// readers, and the walk that yields its samples one after another as
// frames. Every frame produced is also kept in a per-track frame table, so
// that it can be fetched again by its sample number without walking the
// tables.
#pragma once

#include <cstdint>
#include <memory>

#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/MP4/StcoBox.h"
#include "FileAnalzyer/MP4/StscBox.h"
#include "FileAnalzyer/MP4/StsdBox.h"
#include "FileAnalzyer/MP4/StssBox.h"
#include "FileAnalzyer/MP4/StszBox.h"
#include "FileAnalzyer/MP4/SttsBox.h"
#include "FrameInfo.h"

namespace Quenor::Zolmar {

// A frame as the index keeps it: where it lies, and its record.
struct IndexEntry {
  IndexInfo index;
  FrameInfo frame;
};

constexpr int32_t MP4_TRACK_VIDEO = 0;
constexpr int32_t MP4_TRACK_AUDIO = 1;
constexpr int32_t MP4_TRACK_HINT = 2;

// One walked sample. The date-time is not kept: the movie gives every
// frame the date-time of its time stamp.
struct TrackFrameEntry {
  uint32_t subtype;
  uint32_t rate;
  uint64_t offset;
  uint32_t size;  // bit 31 set for a sync sample
  uint32_t timestamp;  // milliseconds
  uint32_t chunksamples;
  uint32_t chunkposition;
};

class CTrackBox {
 public:
  CTrackBox() = default;
  ~CTrackBox() = default;
  CTrackBox(const CTrackBox&) = delete;
  CTrackBox& operator=(const CTrackBox&) = delete;

  // The trak box at the start of trak, of which len bytes are there.
  // mediaBytes bounds the bytes the track's samples may take (the file's
  // size where it is known). Returns the bytes the box covers (0 when it
  // is malformed).
  uint32_t Parse(const uint8_t* trak, uint32_t len, uint64_t mediaBytes);

  // The next sample as a frame: 0; 17 when the track has no more samples
  // (once, then 6); 6 when a reader is missing or the track is neither
  // video nor audio.
  int32_t GetCurFrame(FrameInfo* fi, IndexInfo* idx);
  // The frame of sampleNumber (from 1) as the walk produced it: 0, 6, 16,
  // 17. Reads only entries the walk has written.
  int32_t GetFrameByIndex(uint32_t sampleNumber, IndexEntry* rec) const;

  int32_t GetTrackType() const { return m_nTrackType; }
  uint32_t GetFrameCount() const { return m_nFrameCount; }
  bool IsFinished() const { return m_bFinished; }
  // Refused while parsing: its tables claim more samples than can be held.
  bool IsRefused() const { return m_bRefused; }
  // Decode time of the next sample in milliseconds.
  uint64_t GetCurTime() const;
  const uint8_t* GetCodecData() const { return m_pStsd ? m_pStsd->GetCodecData() : nullptr; }
  uint32_t GetCodecLen() const { return m_pStsd ? m_pStsd->GetCodecLen() : 0; }
  uint32_t GetMaxFrameSize() const;
  // Every frame is a key frame when the track has no sync-sample table.
  uint32_t GetKeyFrameCount() const;
  uint32_t GetEncodeType() const { return m_nEncodeType; }
  uint32_t GetCreationTime() const { return m_nCreationTime; }
  uint32_t GetTimescale() const { return m_nTimescale; }

 private:
  uint32_t ParseTkhd(const uint8_t* box, uint32_t len);
  uint32_t ParseMdia(const uint8_t* box, uint32_t len);
  uint32_t ParseMdhd(const uint8_t* box, uint32_t len);
  uint32_t ParseHdlr(const uint8_t* box, uint32_t len);
  uint32_t ParseMinf(const uint8_t* box, uint32_t len);
  uint32_t ParseStbl(const uint8_t* box, uint32_t len);
  void ParseStblChildren(const uint8_t* children, uint32_t len);
  void PrepareFrames(uint64_t mediaBytes);
  void FillKind(FrameInfo* fi) const;
  uint32_t RateOfOneSample(uint32_t n) const;
  void KeyFrame(uint32_t n, FrameInfo* fi);
  void ReleaseReaders();

  uint32_t m_nNextSample = 0;
  uint64_t m_nDecodeTime = 0;
  uint32_t m_nTimescale = 0;
  uint32_t m_nCreationTime = 0;
  uint64_t m_nDuration = 0;
  int32_t m_nTrackType = -1;
  int64_t m_nNextOffset = 0;
  uint32_t m_nSamplesTaken = 0;
  uint32_t m_nSamplesInChunk = 0;
  uint32_t m_nFrameCount = 0;
  uint32_t m_nNextSync = 0;
  std::unique_ptr<TrackFrameEntry[]> m_pFrames;
  std::unique_ptr<CStsdBox> m_pStsd;
  std::unique_ptr<CStcoBox> m_pStco;
  std::unique_ptr<CSttsBox> m_pStts;
  std::unique_ptr<CStssBox> m_pStss;
  std::unique_ptr<CStszBox> m_pStsz;
  std::unique_ptr<CStscBox> m_pStsc;
  bool m_bHasStss = false;
  uint32_t m_nEncodeType = 0;
  uint32_t m_nFrameRate = 0;
  double m_fRotation = 0;
  bool m_bFinished = false;
  bool m_bRefused = false;
};

// The rotation angle code of a track's rotation in degrees: 1 for 90, 2
// for 180, 3 for 270, else 0.
uint8_t RotationAngleCode(double degrees);

}  // namespace Quenor::Zolmar
