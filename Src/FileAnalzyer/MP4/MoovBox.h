// The movie box: the movie header, at most one video and two audio tracks,
// the file summary, the codec configuration of each track, and the two
// orders in which the frames of the tracks are handed out (by decode time,
// by file offset). Every frame handed out is recorded, so that the n-th
// frame can be found again while the walk goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/MP4/TrackBox.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

// Which track a frame came from: its kind, its sample number (from 1), and
// the track itself, so that a file of two audio tracks serves each frame
// again from its own track.
struct TrackFrameRef {
  uint32_t frametype;
  uint32_t frameseq;
  uint32_t track;  // MOOV_TRACK_*
};

constexpr uint32_t MOOV_TRACK_VIDEO = 0;
constexpr uint32_t MOOV_TRACK_AUDIO1 = 1;
constexpr uint32_t MOOV_TRACK_AUDIO2 = 2;

class CMoovBox {
 public:
  // The bytes a file of unknown size may hold: chunk-stream offsets are
  // 32-bit.
  static constexpr uint64_t kUnknownMediaBytes = uint64_t{1} << 32;

  CMoovBox() = default;
  ~CMoovBox() = default;
  CMoovBox(const CMoovBox&) = delete;
  CMoovBox& operator=(const CMoovBox&) = delete;

  // The moov box at the start of moov. mediaBytes bounds what the samples
  // may take (the file size where known). 0, or 6 when the movie header or
  // the tracks cannot be read, or a track's tables claim more samples than
  // the file can hold.
  int32_t Init(const uint8_t* moov, uint32_t len, uint64_t mediaBytes = kUnknownMediaBytes);
  // 0, 6 when the file has no frames, -1 for a null record.
  int32_t GetFileInfo(FileInfo* out) const;
  // Kind 0 video, 1 audio (audioTrack 0 the first audio track, 1 the
  // second). 0, or 17 for another kind or a missing track.
  int32_t GetCodecInfo(int32_t kind, const uint8_t** data, uint32_t* len, uint32_t audioTrack = 0) const;
  // The next frame in decode-time order (ties: video, first audio, second
  // audio) or in file-offset order. 0; 6 when every track is done; 13 when
  // the frame list cannot be had; -1 for a null record. A caller uses one
  // order only.
  int32_t GetNextFrame(IndexEntry* rec);
  int32_t GetNextFrameByOffset(IndexEntry* rec);
  // The n-th frame handed out (from 0), from any thread while the walk goes
  // on: 0, 16 for a frame not handed out yet, 17 for a broken entry.
  int32_t GetFrameByIndex(int64_t n, IndexEntry* rec) const;

  uint32_t GetTotalFrameCount() const { return m_nTotalFrames; }
  uint32_t GetFramesServed() const { return m_nServed.load(std::memory_order_acquire); }
  uint32_t GetCreationTime() const { return m_nCreationTime; }

 private:
  static constexpr int kTracks = 3;

  uint32_t ParseMvhd(const uint8_t* box, uint32_t len);
  void ParseTracks(const uint8_t* moov, uint32_t from, uint32_t len, uint64_t mediaBytes);
  void Keep(std::unique_ptr<CTrackBox> track);
  bool MakeList();
  // Takes the next frame of track t into rec; false when it has none.
  bool TakeFrom(int t, IndexEntry* rec);
  // Audio track fields, the movie's date-time, and the frame's record.
  int32_t Serve(int t, IndexEntry* rec);
  void SetChannels(uint32_t t, FrameInfo* fi) const;
  TimeInfo DateOf(uint32_t timestamp) const;

  uint32_t m_nCreationTime = 0;
  uint32_t m_nModificationTime = 0;
  uint32_t m_nTimescale = 0;
  uint64_t m_nDuration = 0;
  uint32_t m_nRate = 0;
  uint16_t m_nVolume = 0;
  uint32_t m_nNextTrackId = 0;
  int64_t m_nTrackCount = 0;
  uint32_t m_nTotalFrames = 0;
  bool m_bRefused = false;
  std::unique_ptr<CTrackBox> m_pTracks[kTracks];  // MOOV_TRACK_* order
  bool m_bDone[kTracks] = {};
  std::unique_ptr<TrackFrameRef[]> m_pTrackIdList;
  std::atomic<uint32_t> m_nServed{0};
  // File-offset order: the next frame of each track, read ahead.
  IndexEntry m_pending[kTracks] = {};
  bool m_bPending[kTracks] = {};
  // The walk's last converted second: consecutive frames mostly share it.
  uint64_t m_nLastSecond = UINT64_MAX;
  TimeInfo m_lastDate{};
};

}  // namespace Quenor::Zolmar
