/*
 * Reads a movie box held in memory into header fields and three track slots, then merges the
 * tracks' frames into one numbered sequence. Init has to come first, as it fills the slots and the
 * frame total that sizes the list. Both walks pick a track, take its next frame and end in Serve,
 * which completes the frame, notes its origin in m_pTrackIdList and publishes the new count.
 * GetFrameByIndex goes the other way, from number to track, and trusts only entries below that
 * count.
 */
#include "FileAnalzyer/MP4/MoovBox.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\MoovBox";

// Used for the log: turns a tag loaded big-endian into its little-endian value, so 0x6D6F6F76
// becomes 0x766F6F6D.
uint32_t Swapped(uint32_t type) {
  return (type >> 24) | ((type >> 8) & 0xFF00) | ((type << 8) & 0xFF0000) | (type << 24);
}

}  // namespace

int32_t CMoovBox::Init(const uint8_t* moov, uint32_t len, uint64_t mediaBytes) {
  if (moov == nullptr || len < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::Init", "Moov has no enough data! \n");
    return ZM_ERR_NULL_PARAMETER;
  }
  if (LoadBE32(moov + 4) != MakeFourCC("moov")) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::Init", "moov box has a error tag! %x\n", Swapped(LoadBE32(moov + 4)));
    return ZM_ERR_NULL_PARAMETER;
  }
  // The box's own size can shorten the range but not extend it: 5000 bytes with a claimed size of
  // 4000 leave 4000. The lower bound keeps the subtractions of the header size below from
  // wrapping.
  len = std::min(len, std::max(LoadBE32(moov), kBoxHeaderSize));
  const int32_t found = FindBox(MakeFourCC("mvhd"), moov + kBoxHeaderSize, static_cast<int32_t>(std::min<uint32_t>(len - kBoxHeaderSize, INT32_MAX)));
  if (found < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::Init", "No mvhd Box! \n");
    return ZM_ERR_NULL_PARAMETER;
  }
  const uint32_t mvhd = kBoxHeaderSize + static_cast<uint32_t>(found);
  // The search for tracks starts behind the movie header, so a trak in front of it is not seen.
  // The sum is 64-bit and can't wrap.
  const uint64_t behind = uint64_t{mvhd} + ParseMvhd(moov + mvhd, len - mvhd);
  if (behind >= len) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::Init", "moov box has a error tag! mvhd out memory.\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  const auto from = static_cast<uint32_t>(behind);
  if (FindBox(MakeFourCC("trak"), moov + from, static_cast<int32_t>(std::min<uint32_t>(len - from, INT32_MAX))) < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::Init", "No track Box! \n");
    return ZM_ERR_NULL_PARAMETER;
  }
  ParseTracks(moov, from, len, mediaBytes);
  return m_bRefused ? ZM_ERR_NULL_PARAMETER : ZM_OK;
}

// Returns how far the caller may step: the size the box claims, held between a box header and len.
// The version 1 layout is 12 bytes longer, which moves the next track ID from 104 to 116.
uint32_t CMoovBox::ParseMvhd(const uint8_t* box, uint32_t len) {
  // Version 1 carries its times and duration in 64 bits.
  const bool wide = len > 8 && box[8] == 1;
  if (len < (wide ? 120u : 108u)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::ParseMvhd", "Mvhd has no enough data! \n");
    return 0;
  }
  if (wide) {
    // Only the low 32 bits of the 64-bit times are kept.
    m_nCreationTime = static_cast<uint32_t>(LoadBE64(box + 12));
    m_nModificationTime = static_cast<uint32_t>(LoadBE64(box + 20));
    m_nTimescale = LoadBE32(box + 28);
    m_nDuration = LoadBE64(box + 32);
    m_nRate = LoadBE32(box + 40);
    m_nVolume = LoadBE16(box + 44);
    m_nNextTrackId = LoadBE32(box + 116);
  } else {
    m_nCreationTime = LoadBE32(box + 12);
    m_nModificationTime = LoadBE32(box + 16);
    m_nTimescale = LoadBE32(box + 20);
    m_nDuration = LoadBE32(box + 24);
    m_nRate = LoadBE32(box + 28);
    m_nVolume = LoadBE16(box + 32);
    m_nNextTrackId = LoadBE32(box + 104);
  }
  // The next free track ID less one serves as a limit on the search: an ID of 3 allows two tracks.
  // Signed 64-bit makes an ID of 0 give -1, hence no pass, instead of a huge count.
  m_nTrackCount = int64_t{m_nNextTrackId} - 1;
  return std::clamp(LoadBE32(box), kBoxHeaderSize, len);
}

// m_nTrackCount comes in as the limit from the movie header and leaves as the number of tracks
// really kept.
void CMoovBox::ParseTracks(const uint8_t* moov, uint32_t from, uint32_t len, uint64_t mediaBytes) {
  const int64_t passes = m_nTrackCount;
  m_nTrackCount = 0;
  uint32_t position = from;
  for (int64_t pass = 0; pass < passes && position < len; ++pass) {
    const int32_t found = FindBox(MakeFourCC("trak"), moov + position, static_cast<int32_t>(std::min<uint32_t>(len - position, INT32_MAX)));
    if (found < 0) break;
    const uint32_t at = position + static_cast<uint32_t>(found);
    std::unique_ptr<CTrackBox> track(new (std::nothrow) CTrackBox);
    // Tracks kept so far stay usable when memory runs out.
    if (!track) break;
    track->Parse(moov + at, len - at, mediaBytes);
    // On to the end of this trak, whatever its parse made of it, and by
    // at least a box header.
    const uint32_t size = LoadBE32(moov + at);
    position = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + std::max(size, kBoxHeaderSize), len));
    Keep(std::move(track));
  }
  uint64_t total = 0;
  for (const auto& track : m_pTracks) {
    if (!track) continue;
    ++m_nTrackCount;
    total += track->GetFrameCount();
    // Only kept tracks are asked, so a refused track that found no slot does not fail the movie.
    if (track->IsRefused()) m_bRefused = true;
  }
  // Frame numbers and the list size are 32-bit, so a larger total is refused and not cut.
  if (total > UINT32_MAX) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::ParseTracks", "frame count beyond 32 bits\n");
    m_bRefused = true;
    total = 0;
  }
  m_nTotalFrames = static_cast<uint32_t>(total);
}

// The first video track wins and later ones are destroyed here, as are tracks of other kinds.
// Audio fills the first slot, then the second, where a further audio track replaces the one
// before.
void CMoovBox::Keep(std::unique_ptr<CTrackBox> track) {
  const int32_t kind = track->GetTrackType();
  if (kind == MP4_TRACK_VIDEO && !m_pTracks[MOOV_TRACK_VIDEO]) {
    m_pTracks[MOOV_TRACK_VIDEO] = std::move(track);
  } else if (kind == MP4_TRACK_AUDIO) {
    m_pTracks[m_pTracks[MOOV_TRACK_AUDIO1] ? MOOV_TRACK_AUDIO2 : MOOV_TRACK_AUDIO1] = std::move(track);
  } else {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::ParseTracks", "trackType %d repeated!\n", static_cast<int>(kind));
  }
}

int32_t CMoovBox::GetFileInfo(FileInfo* out) const {
  if (out == nullptr) return -1;
  std::memset(out, 0, sizeof *out);
  out->createtime = m_nCreationTime;
  const uint64_t seconds = m_nTimescale == 0 ? 0 : m_nDuration / m_nTimescale;
  out->fileduration = static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX));
  // A duration of 400 at timescale 1000 divides to 0 and is reported as 1 second; 45000 at
  // timescale 90000 stays 0.
  if (out->fileduration == 0 && m_nDuration != 0 && m_nDuration < 1000) out->fileduration = 1;
  uint32_t videoLargest = 0;
  if (const CTrackBox* video = m_pTracks[MOOV_TRACK_VIDEO].get()) {
    out->videocount = video->GetFrameCount();
    out->keyframecount = video->GetKeyFrameCount();
    videoLargest = video->GetMaxFrameSize();
  }
  uint32_t audioLargest = 0;
  for (uint32_t t : {MOOV_TRACK_AUDIO1, MOOV_TRACK_AUDIO2}) {
    if (!m_pTracks[t]) continue;
    out->audiocount += m_pTracks[t]->GetFrameCount();
    // The audio tracks' largest frames are added up, then compared with video: 700 and 800 against
    // 50000 give 50000.
    audioLargest += m_pTracks[t]->GetMaxFrameSize();
  }
  out->maxframesize = std::max(videoLargest, audioLargest);
  out->framecount = out->videocount + out->audiocount;
  // The summary is already filled in when this error is returned.
  if (out->framecount == 0) {
    ZM_LOG(4, kSource, "Quenor::Zolmar::CMoovBox::GetFileInfo", "CMoovBox::GetFileInfo get 0 frame\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  return 0;
}

// Passes on the track's own pointer without a copy. On failure the outputs are untouched, which is
// why BuildCodecHeader clears them beforehand. An audioTrack other than 1 means the first audio
// track.
int32_t CMoovBox::GetCodecInfo(int32_t kind, const uint8_t** data, uint32_t* len, uint32_t audioTrack) const {
  const CTrackBox* track = nullptr;
  if (kind == 0) track = m_pTracks[MOOV_TRACK_VIDEO].get();
  if (kind == 1) track = m_pTracks[audioTrack == 1 ? MOOV_TRACK_AUDIO2 : MOOV_TRACK_AUDIO1].get();
  if (track == nullptr || data == nullptr || len == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::GetCodecInfo", "CMoovBox::GetCodecInfo type invailed %d\n",
           static_cast<int>(kind));
    return ZM_ERR_OUT_OF_RANGE;
  }
  *data = track->GetCodecData();
  *len = track->GetCodecLen();
  return 0;
}

// The list gets its full size once and is never moved, so GetFrameByIndex can read it during the
// walk. With no frames it still has one entry, so that null means only a failed allocation.
bool CMoovBox::MakeList() {
  if (m_pTrackIdList) return true;
  m_pTrackIdList.reset(new (std::nothrow) TrackFrameRef[m_nTotalFrames == 0 ? 1 : m_nTotalFrames]());
  return m_pTrackIdList != nullptr;
}

bool CMoovBox::TakeFrom(int t, IndexEntry* rec) {
  if (!m_pTracks[t] || m_bDone[t]) return false;
  // Clears what an earlier frame left in the record, so fields that the track does not set read as
  // 0.
  std::memset(rec, 0, sizeof *rec);
  if (m_pTracks[t]->GetCurFrame(&rec->frame, &rec->index) == 0) return true;
  // Finished, or unable to give a frame: the other tracks go on.
  m_bDone[t] = true;
  return false;
}

// The channel set here later selects the audio track whose configuration BuildCodecHeader uses.
void CMoovBox::SetChannels(uint32_t t, FrameInfo* fi) const {
  if (fi->frametype != FRAME_TYPE_AUDIO) return;
  fi->macurchannel = t == MOOV_TRACK_AUDIO2 ? 1 : 0;
  fi->matotalchannels = m_pTracks[MOOV_TRACK_AUDIO2] ? 2 : 1;
}

// Adds whole seconds of a millisecond timestamp to the creation time: 61500 on top of 1000 gives
// 1061.
TimeInfo CMoovBox::DateOf(uint32_t timestamp) const {
  return Mp4TimeToTimeInfo(static_cast<uint32_t>(timestamp / 1000 + uint64_t{m_nCreationTime}));
}

int32_t CMoovBox::Serve(int t, IndexEntry* rec) {
  // Relaxed is enough here, since the walk alone changes the count and reads back its own value.
  const uint32_t served = m_nServed.load(std::memory_order_relaxed);
  // Keeps the write below inside the list should the tracks yield more frames than they counted.
  if (served >= m_nTotalFrames) return ZM_ERR_NULL_PARAMETER;
  FrameInfo* fi = &rec->frame;
  SetChannels(static_cast<uint32_t>(t), fi);
  const uint64_t second = fi->timestamp / 1000;
  if (second != m_nLastSecond) {
    m_lastDate = DateOf(fi->timestamp);
    m_nLastSecond = second;
  }
  SetFrameDateTime(fi, m_lastDate);
  m_pTrackIdList[served] = TrackFrameRef{fi->frametype, fi->frameseq, static_cast<uint32_t>(t)};
  // The host's thread reads the entry, and the track's frame table entry
  // written before it, once it sees the count.
  m_nServed.store(served + 1, std::memory_order_release);
  return 0;
}

int32_t CMoovBox::GetNextFrame(IndexEntry* rec) {
  if (rec == nullptr) return -1;
  if (!MakeList()) return ZM_ERR_OUT_OF_MEMORY;
  for (;;) {
    int best = -1;
    for (int t = 0; t < kTracks; ++t) {
      if (!m_pTracks[t] || m_bDone[t]) continue;
      // The strict comparison leaves a tie with the lower slot, so video goes before audio at
      // equal times.
      if (best < 0 || m_pTracks[t]->GetCurTime() < m_pTracks[best]->GetCurTime()) best = t;
    }
    if (best < 0) {
      rec->frame.valid = 6;
      return ZM_ERR_NULL_PARAMETER;
    }
    // A failed take marks that track done, so each further round has one track fewer and the loop
    // ends.
    if (TakeFrom(best, rec)) return Serve(best, rec);
  }
}

int32_t CMoovBox::GetNextFrameByOffset(IndexEntry* rec) {
  if (rec == nullptr) return -1;
  if (!MakeList()) return ZM_ERR_OUT_OF_MEMORY;
  int best = -1;
  for (int t = 0; t < kTracks; ++t) {
    // Only the slot emptied by the last call is refilled. With video waiting at 9000 and audio at
    // 4000, audio is served and the video frame stays. GetNextFrame does not look at these waiting
    // frames, so changing over to it would lose them.
    if (!m_bPending[t]) m_bPending[t] = TakeFrom(t, &m_pending[t]);
    if (!m_bPending[t]) continue;
    if (best < 0 || m_pending[t].index.fileoffset < m_pending[best].index.fileoffset) best = t;
  }
  if (best < 0) {
    rec->frame.valid = 6;
    return ZM_ERR_NULL_PARAMETER;
  }
  *rec = m_pending[best];
  m_bPending[best] = false;
  return Serve(best, rec);
}

int32_t CMoovBox::GetFrameByIndex(int64_t n, IndexEntry* rec) const {
  // The acquire load pairs with the release store in Serve: every entry below this count is
  // completely written.
  const uint32_t served = GetFramesServed();
  if (rec == nullptr || n < 0 || n >= served) {
    ZM_LOG(4, kSource, "Quenor::Zolmar::CMoovBox::GetFrameByIndex", "Index Invailed %d framecount:%d trackIdList:%p\n",
           static_cast<int>(n), static_cast<int>(m_nTotalFrames), static_cast<const void*>(m_pTrackIdList.get()));
    return ZM_ERR_NO_DATA;
  }
  const TrackFrameRef ref = m_pTrackIdList[n];
  const CTrackBox* track = ref.track < kTracks ? m_pTracks[ref.track].get() : nullptr;
  if (track == nullptr || (ref.frametype != FRAME_TYPE_VIDEO && ref.frametype != FRAME_TYPE_AUDIO)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMoovBox::GetFrameByIndex", "FrameType Invailed %d \n",
           static_cast<int>(ref.frametype));
    return ZM_ERR_OUT_OF_RANGE;
  }
  const int32_t rc = track->GetFrameByIndex(ref.frameseq, rec);
  if (rc != 0) return rc;
  SetChannels(ref.track, &rec->frame);
  // Converts the date afresh, because m_lastDate belongs to the walk and may be changing on
  // another thread.
  SetFrameDateTime(&rec->frame, DateOf(rec->frame.timestamp));
  return 0;
}

}  // namespace Quenor::Zolmar
