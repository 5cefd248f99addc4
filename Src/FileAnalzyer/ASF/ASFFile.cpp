/*
 * Turns the payloads of an ASF walk into indexed frames and gathers any of them again on request.
 * ParseFile drives the walk on the caller's file. Payloads come back through OnPayload, collect in
 * m_video or m_audio, and leave through the two Emit methods, which shape the bytes, add the index
 * entry and call the sink. GetFrameByIndex may run beside the walk, so it has its own file handle,
 * buffers and vendor readers, and shares the index, the piece lists and the stored sequence header
 * under m_lock. It can find only what IndexAndReport has already added.
 */
#include "FileAnalzyer/ASF/ASFFile.h"

#include <algorithm>
#include <new>

#include "BoundedReader.h"
#include "ESParse/AudioFrameReader.h"
#include "ESParse/ESParserTable.h"
#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FrameInfo.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"

namespace Quenor::Zolmar {

namespace {

// The length of an ADTS header without a CRC; ShapeFrame sizes its local buffer by it.
constexpr uint32_t kAdtsHeaderSize = 7;
// An H.264 key frame this short holds parameter sets only.
constexpr uint32_t kSequenceHeaderLimit = 100;
constexpr uint32_t kDefaultRate = 25;
// What one frame may hold, its headers in front included.
constexpr uint64_t kMaxFrameBytes = UINT32_MAX - 4096;

// Room for more elements, growing by doubling; false without memory.
template <class T>
bool MakeRoom(std::vector<T>* list, size_t more) {
  // The vector's capacity at least doubles, so that adding one frame at a time does not copy the
  // whole list each time. With size and capacity 8, one more element reserves 16, while 20 more
  // reserve 28.
  if (list->size() + more <= list->capacity()) return true;
  try {
    list->reserve(std::max(list->capacity() * 2, list->size() + more));
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// Works on the joined bytes before any shaping, so a stored sequence header is exactly what the
// file holds. Only H.264 sets m_bStored, so frames of other codecs, the vendor ones included, keep
// AsStored, apart from MPEG-4 key frames.
int CASFSeqHeaderInserter::Decide(const uint8_t* frame, uint32_t length, const FrameInfo& info,
                                  ASFFrameShape* shape) {
  *shape = ASFFrameShape::AsStored;
  const bool key = info.framesubtype == FRAME_SUBTYPE_I;
  if (info.encodetype == ENCODE_TYPE_MPEG4) {
    // A key frame that begins with its own sequence headers needs none.
    const uint32_t code = length >= 4 ? LoadBE32(frame) : 0;
    // A frame under 4 bytes counts as code 0 and so gets the codec data in front.
    if (key && !m_pHeader->videoCodecData.empty() && code != 0x000001B0 && code != 0x00000100) {
      *shape = ASFFrameShape::CodecDataFirst;
    }
    return ZM_OK;
  }
  // The short key frame itself goes out as stored. Only the first one is kept: a later one of 40
  // bytes also passes unchanged but does not replace it. A key frame of exactly 100 bytes is no
  // longer short.
  if (info.encodetype == ENCODE_TYPE_H264 && key && length < kSequenceHeaderLimit) {
    if (!m_bStored) {
      try {
        m_sequenceHeader.assign(frame, frame + length);
      } catch (...) {
        return ZM_ERR_OUT_OF_MEMORY;
      }
      m_bStored = true;
    }
    return ZM_OK;
  }
  // Until a parameter-set frame has been seen there is nothing to put in front, so key and other
  // frames alike stay as stored.
  if (!m_bStored) return ZM_OK;
  if (key) {
    *shape = ASFFrameShape::SequenceHeaderFirst;
  } else if (length >= 4) {
    *shape = ASFFrameShape::FourthByteSet;
  }
  return ZM_OK;
}

CASFFile::CASFFile() = default;

CASFFile::~CASFFile() {
  // Taking the lock lets a read by index that is under way finish before its handle is closed.
  CZMAutoMutexLock lock(&m_lock);
  if (m_readFile) m_readFile->Close();
}

// Runs the whole parse in the calling thread and returns when the walk ends. The header must be
// read first, because it yields the packet size for the data object and the stream numbers that
// OnPayload compares.
int CASFFile::ParseFile(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink) {
  if (file == nullptr || !*file) return ZM_ERR_NULL_PARAMETER;
  m_pSink = sink;
  const int64_t fileSize = (*file)->GetSize();
  m_nFileSize.store(fileSize, std::memory_order_relaxed);
  // Reads by index seek freely, so they get a handle of their own; on the walk's handle they would
  // move the position under the block reads.
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(*file);
  if (!second->IsOpen()) return ZM_ERR_FILE_OPEN;
  {
    CZMAutoMutexLock lock(&m_lock);
    m_readFile = second;
  }
  m_pWalkReader.reset(new (std::nothrow) CFileReader(*file, 0));
  if (m_pWalkReader == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  m_pWalkReader->SeekSet(0);
  m_bWalking.store(true, std::memory_order_relaxed);

  int rc = ZM_OK;
  if (m_header.ReadHeaderObject(m_pWalkReader.get(), fileSize) != 0) {
    rc = ZM_ERR_OUT_OF_MEMORY;
  } else {
    // A payload's own failure is kept in m_nError as well, so it is still returned when the walk
    // itself ends with ZM_OK.
    const uint32_t walked = m_dataReader.ReadDataObject(m_pWalkReader.get(), m_header.PacketSize(), fileSize);
    if (walked == ZM_ERR_OUT_OF_MEMORY) {
      rc = ZM_ERR_OUT_OF_MEMORY;
    } else if (walked != ZM_OK) {
      rc = ZM_ERR_BAD_FORMAT;
    } else {
      // The objects still being joined when the data ends.
      if (m_nError == ZM_OK) m_nError = EmitAudioObject();
      if (m_nError == ZM_OK) {
        const int emitted = EmitMediaObject();
        // ZM_ERR_NULL_PARAMETER here means only that no video object was pending, as in a file
        // with audio alone, and is not passed on.
        if (emitted != ZM_ERR_NULL_PARAMETER) m_nError = emitted;
      }
      rc = m_nError;
      FileInfo info{};
      FillFileInfo(&info);
      if (m_pSink != nullptr) m_pSink->OnFileInfo(&info);
    }
  }
  m_bDone.store(true, std::memory_order_relaxed);
  return rc;
}

// May be polled from another thread while ParseFile runs, hence the atomics. Position 300 of 1200
// bytes gives 25.
int CASFFile::GetProcess(uint32_t* percent) {
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (m_bDone.load(std::memory_order_relaxed)) {
    *percent = 100;
    return ZM_OK;
  }
  const int64_t size = m_nFileSize.load(std::memory_order_relaxed);
  // Keeps the division below from dividing by zero.
  if (size == 0) return ZM_OK;
  if (!m_bWalking.load(std::memory_order_relaxed)) {
    *percent = 0;
    return ZM_OK;
  }
  const auto progress =
      static_cast<uint32_t>(static_cast<double>(m_dataReader.Position()) * 100.0 / static_cast<double>(size));
  // 100 only once the parse has ended.
  *percent = std::min<uint32_t>(progress, 99);
  return ZM_OK;
}

int CASFFile::OnPayload(ASFPayloadInfo* payload) {
  // Pieces that would run past their own media object are damage.
  if (uint64_t{payload->offsetIntoObject} + payload->payloadLength > payload->mediaObjectSize) return ZM_OK;
  int rc = ZM_OK;
  if (payload->streamNumber == m_header.audioStreamNumber) {
    rc = OnAudioPayload(*payload);
  } else if (payload->streamNumber == m_header.videoStreamNumber) {
    rc = OnVideoPayload(*payload);
  }
  // Other streams are not read.
  if (rc != ZM_OK) m_nError = rc;
  return rc;
}

// The end of a video object is known only from the number of the next payload, so the pending
// object is emitted first and the new payload then opens the next one. Numbers are compared by
// their low 8 bits: 255 followed by 256, stored as 0, is a change.
int CASFFile::OnVideoPayload(const ASFPayloadInfo& payload) {
  const auto number = static_cast<uint8_t>(payload.mediaObjectNumber);
  if (!m_bFirstPayloadSeen) {
    m_bFirstPayloadSeen = true;
    m_video.presentationTime = payload.presentationTime;
  } else if (number != m_nLastObjectNumber) {
    // Measuring comes before emitting: m_video still has the old object's time, and the frame
    // about to go out already gets the rate. This way even the first frame has a measured rate
    // when a second object follows with a later time.
    MeasureFrameRate(payload.presentationTime);
    const int rc = EmitMediaObject();
    if (rc != ZM_OK && rc != ZM_ERR_NULL_PARAMETER) return rc;
    m_video.presentationTime = payload.presentationTime;
  }
  m_nLastObjectNumber = number;
  return AddPayload(&m_video, payload);
}

// Audio objects end by size, not by the next number. An object of 3000 bytes arriving as 1400,
// 1400 and 200 is emitted with the third piece, and one arriving whole is emitted at once. After a
// gap or a new number, the part joined so far goes out as a shorter frame and the payload starts a
// new object.
int CASFFile::OnAudioPayload(const ASFPayloadInfo& payload) {
  // A piece continues the object being joined when it is of the same
  // object and begins where the bytes so far end.
  const bool continues = !m_audio.pieces.empty() && payload.mediaObjectNumber == m_audio.number &&
                         payload.offsetIntoObject == m_audio.bytes;
  if (!continues && !m_audio.pieces.empty()) {
    const int rc = EmitAudioObject();
    if (rc != ZM_OK) return rc;
  }
  if (m_audio.pieces.empty()) {
    m_audio.number = payload.mediaObjectNumber;
    m_audio.presentationTime = payload.presentationTime;
    m_audio.objectSize = payload.mediaObjectSize;
  }
  const int rc = AddPayload(&m_audio, payload);
  if (rc != ZM_OK) return rc;
  if (m_audio.bytes < m_audio.objectSize) return ZM_OK;
  return EmitAudioObject();
}

int CASFFile::AddPayload(MediaObject* object, const ASFPayloadInfo& payload) {
  // A payload that would pass the limit is left out while the object stays usable. This keeps the
  // later casts of the byte count to 32 bits exact, with 4096 bytes to spare for headers in front.
  if (object->bytes + payload.payloadLength > kMaxFrameBytes) return ZM_OK;
  // The first piece alone decides whether the whole object is a key frame.
  if (object->pieces.empty()) object->keyFrame = payload.keyFrame != 0;
  try {
    object->pieces.push_back({payload.dataOffset, payload.payloadLength});
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  if (m_bLoadFrameData && object->data.Append(payload.data, payload.payloadLength, false) != 0) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  object->bytes += payload.payloadLength;
  return ZM_OK;
}

void CASFFile::MeasureFrameRate(uint32_t presentationTime) {
  // Only a step forward measures: time stamps out of order say nothing of
  // the rate.
  if (presentationTime <= m_video.presentationTime) return;
  const uint64_t delta = presentationTime - m_video.presentationTime;
  // This is 1000 / delta rounded to the nearest whole number, for times in milliseconds. A delta
  // of 40 gives 2040 / 80 = 25, and 33 gives 2033 / 66 = 30. A delta above 2000 gives 0, which
  // counts as measured because only -1 means no measurement yet.
  m_nMeasuredRate = static_cast<int32_t>((2000 + delta) / (2 * delta));
}

void CASFFile::Clear(MediaObject* object) {
  object->pieces.clear();
  object->bytes = 0;
  object->data.Reset();
}

// Needs at least one piece; both Emit methods return early on an empty object before calling it.
IndexInfo CASFFile::IndexOf(const MediaObject& object) {
  IndexInfo index{};
  index.payloadoffset = object.pieces.front().offset;
  index.fileoffset = index.payloadoffset;
  return index;
}

// Builds the frame record from the header, shapes the joined bytes, sets rate and bit depth, then
// indexes and reports. The shape comes before the rate because the elementary stream parser reads
// the finished bytes. Without frame data the record carries only sizes and times.
int CASFFile::EmitMediaObject() {
  if (m_video.pieces.empty()) return ZM_ERR_NULL_PARAMETER;
  IndexInfo index = IndexOf(m_video);
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.framesubtype = m_video.keyFrame ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
  if (m_video.keyFrame) ++m_nKeyFrameCount;
  m_header.FillVideoFrameInfo(&frame);
  // The parser is picked once, from the first video frame's encode type. It may be null, which
  // SetRateAndBitDepth allows for.
  if (!m_bESParserChosen) {
    m_bESParserChosen = true;
    m_pESParser.reset(CreateESParser(frame.encodetype));
  }
  const auto size = static_cast<uint32_t>(m_video.bytes);
  frame.framebodylen = size;
  frame.framedatalen = size;
  // The largest size counts the bytes as joined, without any header put in front later.
  m_nMaxFrameSize = std::max(m_nMaxFrameSize, size);
  frame.streamtype = STREAM_TYPE_ASF;
  frame.frameseq = m_nVideoFrameSeq++;
  frame.deinterlace = 2;
  frame.timestamp = m_video.presentationTime;

  ASFFrameShape shape = ASFFrameShape::AsStored;
  if (m_bLoadFrameData) {
    uint8_t* bytes = m_video.data.GetData();
    uint32_t length = size;
    int rc = ZM_OK;
    {
      // Decide may fill the sequence header, which a read by index takes under the same lock.
      CZMAutoMutexLock lock(&m_lock);
      rc = m_inserter.Decide(bytes, length, frame, &shape);
    }
    if (rc != ZM_OK) return rc;
    bytes = ShapeFrame(shape, bytes, &length, &m_walkOut);
    if (bytes == nullptr) return ZM_ERR_OUT_OF_MEMORY;
    frame.framedata = bytes;
    frame.framebody = bytes;
    frame.framedatalen = length;
    frame.framebodylen = length;
    if (!m_header.videoCodecData.empty()) {
      // Points into the header's own vector; the frame does not own it.
      frame.auxdata = const_cast<uint8_t*>(m_header.videoCodecData.data());
      frame.auxdatalen = static_cast<uint32_t>(m_header.videoCodecData.size());
    }
  }
  SetRateAndBitDepth(&frame);
  // Settled by the first video frame and then fixed for the file, so walk and reads by index take
  // the same road.
  if (m_nVendorKind == kUndecided) m_nVendorKind = SettleVendorKind(frame);
  const int rc = m_nVendorKind == kPlain ? IndexAndReport(&index, &frame, m_video, shape, true)
                                         : EmitVendorFrame(&index, &frame, shape);
  // The frame's data may point into m_video.data, so the object is cleared only after the sink has
  // returned.
  Clear(&m_video);
  return rc;
}

// The two marks are read in different byte orders: 00 00 01 BA matches the first test, 01 00 00 00
// the second.
uint32_t CASFFile::DetectHikFrame(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4) return 0;
  if (LoadBE32(data) == 0x000001BAu) return STREAM_TYPE_HIKPS;
  if (LoadLE32(data) == 1) return STREAM_TYPE_HIKPRIV;
  return 0;
}

uint32_t CASFFile::SettleVendorKind(const FrameInfo& frame) const {
  if (frame.encodetype == ENCODE_TYPE_H264_N264) return kN264;
  if (frame.encodetype != ENCODE_TYPE_H264_HKH4) return kPlain;
  const uint32_t hik = DetectHikFrame(frame.framedata, frame.framedatalen);
  return hik != 0 ? hik : kPlain;
}

CHikPsStream* CASFFile::PsReader(VendorReaders* readers) {
  if (readers->ps == nullptr) readers->ps.reset(new (std::nothrow) CHikPsStream());
  return readers->ps.get();
}

CHikPrivateStream* CASFFile::PrivateReader(VendorReaders* readers) {
  if (readers->priv == nullptr) readers->priv.reset(new (std::nothrow) CHikPrivateStream());
  return readers->priv.get();
}

// Leaves the original bytes in front and the converted units behind them in one buffer. From 1000
// bytes that yield 1010 bytes of units, framebody starts at offset 1000 with length 1010, while
// framedatalen remains 1000. A frame without data passes unchanged.
int CASFFile::ConvertN264(FrameInfo* frame, CDynBuffer* out) {
  if (frame->framedata == nullptr) return ZM_OK;
  out->Reset();
  const uint32_t length = frame->framedatalen;
  if (out->Append(frame->framedata, length, false) != 0 ||
      CLiyuanStream::ExtractNalUnits(frame->framedata, length, out) != 0) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  // The pointers are taken only after both appends, since the buffer may move while it grows.
  frame->framedata = out->GetData();
  frame->framebody = out->GetData() + length;
  frame->framebodylen = out->GetUsed() - length;
  frame->streamtype = STREAM_TYPE_ASF;
  frame->encodetype = ENCODE_TYPE_H264;
  return ZM_OK;
}

int CASFFile::EmitVendorFrame(IndexInfo* index, FrameInfo* frame, ASFFrameShape shape) {
  switch (m_nVendorKind) {
    case kHikPs: {
      // The object's own record is indexed first, so that the frames the
      // reader reports carry its index number.
      const int rc = IndexAndReport(index, frame, m_video, shape, true, false);
      if (rc != ZM_OK) return rc;
      CHikPsStream* reader = PsReader(&m_walkVendor);
      if (reader == nullptr) return ZM_ERR_OUT_OF_MEMORY;
      if (m_pSink != nullptr && frame->framedata != nullptr) reader->InputFrameWithIndex(index, frame, m_pSink);
      return ZM_OK;
    }
    case kHikPrivate: {
      CHikPrivateStream* reader = PrivateReader(&m_walkVendor);
      if (reader == nullptr) return ZM_ERR_OUT_OF_MEMORY;
      // A frame that is not the vendor's stays as the container gave it.
      reader->ParseOneFrame(index, frame);
      break;
    }
    default: {
      const int rc = ConvertN264(frame, &m_walkVendor.converted);
      if (rc != ZM_OK) return rc;
      break;
    }
  }
  return IndexAndReport(index, frame, m_video, shape, true);
}

// Repeats on a gathered frame what EmitVendorFrame did in the walk, but with m_readVendor.
// GetFrameByIndex calls it with m_lock held.
int CASFFile::ReadVendorFrame(IndexInfo* index, FrameInfo* frame) {
  const uint32_t sequence = frame->frameseq;
  switch (m_nVendorKind) {
    case kHikPs: {
      CHikPsStream* reader = PsReader(&m_readVendor);
      m_bGotFrame = false;
      // The reader is given this object as its sink, so its result arrives in OnFrameIndex during
      // the call. If it reports nothing, the frame stays as gathered.
      if (reader != nullptr) reader->InputFrameWithIndex(index, frame, this);
      if (m_bGotFrame) *frame = m_lastFrame;
      break;
    }
    case kHikPrivate: {
      CHikPrivateStream* reader = PrivateReader(&m_readVendor);
      if (reader != nullptr) reader->ParseOneFrame(index, frame);
      break;
    }
    case kN264: {
      const int rc = ConvertN264(frame, &m_readVendor.converted);
      if (rc != ZM_OK) return rc;
      break;
    }
    default:
      break;
  }
  // The reader numbers what it reads by index as it would a stream.
  frame->frameseq = sequence;
  return ZM_OK;
}

// Called from within ReadVendorFrame, and so under the lock. When one input yields several frames,
// the last one replaces the earlier ones.
int CASFFile::OnFrameIndex(IndexInfo* /*index*/, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return 0;
  m_lastFrame = *frame;
  m_bGotFrame = true;
  return 0;
}

// Only key frames are parsed for a bit depth; the frames after them reuse it. A measured rate wins
// over the stream's own, which wins over 25. The parser writes into a scratch record so that it
// cannot change other fields of the frame.
void CASFFile::SetRateAndBitDepth(FrameInfo* frame) {
  const uint32_t measured = m_nMeasuredRate >= 0 ? static_cast<uint32_t>(m_nMeasuredRate) : 0;
  if (frame->framesubtype != FRAME_SUBTYPE_I) {
    frame->rate = m_nMeasuredRate >= 0 ? measured : kDefaultRate;
    frame->bitdepth = m_nBitDepth;
    return;
  }
  FrameInfo scratch{};
  if (m_pESParser != nullptr && frame->framedata != nullptr) {
    m_pESParser->Parse(frame->framedata, frame->framedatalen, &scratch);
  }
  if (scratch.bitdepth != 0) m_nBitDepth = scratch.bitdepth;
  frame->bitdepth = m_nBitDepth;
  if (m_nMeasuredRate >= 0) {
    frame->rate = measured;
  } else {
    frame->rate = scratch.rate != 0 ? static_cast<uint32_t>(scratch.rate) : kDefaultRate;
  }
}

int CASFFile::EmitAudioObject() {
  if (m_audio.pieces.empty()) return ZM_OK;
  IndexInfo index = IndexOf(m_audio);
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_AUDIO;
  const auto size = static_cast<uint32_t>(m_audio.bytes);
  frame.framebodylen = size;
  frame.framedatalen = size;
  frame.frameseq = m_nAudioFrameSeq++;
  frame.timestamp = m_audio.presentationTime;
  // Sets the encode type that the ADTS test below depends on.
  m_header.FillAudioFrameInfo(&frame);

  ASFFrameShape shape = ASFFrameShape::AsStored;
  if (m_bLoadFrameData) {
    // The ADTS header is built from the codec configuration, so without 2 bytes of it the frame
    // stays bare.
    if (frame.encodetype == ENCODE_TYPE_AAC && m_header.audioConfig.size() >= 2) {
      shape = ASFFrameShape::AdtsHeaderFirst;
    }
    uint32_t length = size;
    uint8_t* bytes = ShapeFrame(shape, m_audio.data.GetData(), &length, &m_walkOut);
    if (bytes == nullptr) return ZM_ERR_OUT_OF_MEMORY;
    frame.framedata = bytes;
    frame.framebody = bytes;
    frame.framedatalen = length;
    frame.framebodylen = length;
  }
  const int rc = IndexAndReport(&index, &frame, m_audio, shape, false);
  Clear(&m_audio);
  return rc;
}

// The result points either into bytes or into out, so both must outlive its use. Walk and reads
// pass different out buffers and do not overwrite each other. An AAC frame of 300 bytes comes back
// as 307, with length updated.
uint8_t* CASFFile::ShapeFrame(ASFFrameShape shape, uint8_t* bytes, uint32_t* length, CDynBuffer* out) const {
  const uint8_t* front = nullptr;
  uint32_t frontLength = 0;
  uint8_t adts[kAdtsHeaderSize];
  switch (shape) {
    case ASFFrameShape::AsStored:
      return bytes;
    case ASFFrameShape::FourthByteSet:
      if (*length >= 4) bytes[3] = 0x61;
      return bytes;
    case ASFFrameShape::CodecDataFirst:
      front = m_header.videoCodecData.data();
      frontLength = static_cast<uint32_t>(m_header.videoCodecData.size());
      break;
    case ASFFrameShape::SequenceHeaderFirst:
      front = m_inserter.SequenceHeader().data();
      frontLength = static_cast<uint32_t>(m_inserter.SequenceHeader().size());
      break;
    case ASFFrameShape::AdtsHeaderFirst:
      // The header states the frame's size, so it is built from the payload length before that
      // grows by 7.
      BuildADTSHeader(m_header.audioConfig.data(), static_cast<int32_t>(m_header.audioConfig.size()), *length, adts);
      front = adts;
      frontLength = kAdtsHeaderSize;
      break;
  }
  out->Reset();
  if (out->Append(front, frontLength, false) != 0 || out->Append(bytes, *length, false) != 0) return nullptr;
  *length = out->GetUsed();
  return out->GetData();
}

int CASFFile::IndexAndReport(IndexInfo* index, FrameInfo* frame, const MediaObject& object, ASFFrameShape shape,
                             bool extension, bool report) {
  {
    CZMAutoMutexLock lock(&m_lock);
    // Room first, so that a frame indexed always finds its pieces.
    if (!MakeRoom(&m_pieces, object.pieces.size()) || !MakeRoom(&m_frames, 1)) return ZM_ERR_OUT_OF_MEMORY;
    const int rc = m_index.AddIndex(index, frame, nullptr);
    if (rc != ZM_OK) return rc;
    // The entry's position in m_frames has to equal the index number, since GetFrameByIndex looks
    // it up by that number. Every AddIndex that succeeds is therefore followed by exactly one push
    // here.
    m_frames.push_back({m_pieces.size(), static_cast<uint32_t>(object.pieces.size()), shape});
    m_pieces.insert(m_pieces.end(), object.pieces.begin(), object.pieces.end());
  }
  if (m_pSink == nullptr || !report) return ZM_OK;
  FrameExtInfo cleared{};
  // The lock is already released, so the host can read by index from inside the callback without
  // meeting it held here. A negative answer stops the loading of frame data for later objects
  // while indexing goes on.
  if (m_pSink->OnFrameIndex(index, frame, extension ? &cleared : nullptr) < 0) m_bLoadFrameData = false;
  return ZM_OK;
}

void CASFFile::FillFileInfo(FileInfo* info) const {
  info->filelength = static_cast<uint32_t>(m_nFileSize.load(std::memory_order_relaxed));
  // The sequence counters start at 1 and hold the next number, so one less is the count. 250 video
  // frames at a rate of 25 give a duration of 10.
  info->audiocount = m_nAudioFrameSeq - 1;
  info->videocount = m_nVideoFrameSeq - 1;
  info->framecount = info->audiocount + info->videocount;
  // A file of one video object never measured a rate.
  info->fileduration = m_nMeasuredRate > 0 ? info->videocount / static_cast<uint32_t>(m_nMeasuredRate) : 0;
  info->keyframecount = m_nKeyFrameCount;
  info->maxframesize = m_nMaxFrameSize;
  info->createtime = 0;
}

int CASFFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  CZMAutoMutexLock lock(&m_lock);
  const int rc = m_index.GetIndex(index->fileindex, index, frame, ext);
  if (rc != ZM_OK) return rc;
  const auto n = static_cast<size_t>(index->fileindex);
  if (n >= m_frames.size()) return ZM_ERR_OUT_OF_MEMORY;
  const FrameRef& ref = m_frames[n];
  uint64_t total = 0;
  for (uint32_t i = 0; i < ref.pieceCount; ++i) total += m_pieces[ref.firstPiece + i].length;
  // All room is reserved before reading, so bytes stays valid through the loop. Pieces of 8000,
  // 8000 and 1234 bytes need 17234.
  if (m_readBack.Reserve(static_cast<uint32_t>(total)) != 0) return ZM_ERR_OUT_OF_MEMORY;
  uint8_t* bytes = m_readBack.GetData();
  uint32_t length = 0;
  for (uint32_t i = 0; i < ref.pieceCount; ++i) {
    const Piece& piece = m_pieces[ref.firstPiece + i];
    if (!m_readFile || !m_readFile->Seek(piece.offset, 0) ||
        m_readFile->Read(bytes + length, piece.length) != static_cast<int64_t>(piece.length)) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
    length += piece.length;
  }
  bytes = ShapeFrame(ref.shape, bytes, &length, &m_readOut);
  if (bytes == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedata = bytes;
  frame->framebody = bytes;
  frame->framedatalen = length;
  frame->framebodylen = length;
  // Vendor readers handle video alone; an audio frame is complete once shaped.
  if (frame->frametype != FRAME_TYPE_VIDEO) return ZM_OK;
  return ReadVendorFrame(index, frame);
}

int CASFFile::GetOneIndex(uint32_t number, IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) {
  if (index == nullptr || frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  IndexInfo entry{};
  entry.fileindex = number;
  const int rc = GetFrameByIndex(&entry, frame, ext);
  // The caller's index is written only on success, while frame may already have been changed by a
  // failed read.
  if (rc == ZM_OK) *index = entry;
  return rc;
}

}  // namespace Quenor::Zolmar
