#include "StreamAnalzyer/MPEG-2/PacketFrameCombiner.h"

#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "ESParse/ESParser.h"
#include "ESParse/H264ESParser.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\PacketFrameCombiner";

constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerContinues = 0x02;
constexpr uint8_t kMarkerMoreFollow = 0x01;

// A first slice (first_mb_in_slice 0 codes as a leading 1 bit) or a
// parameter set, which also marks a key picture.
void ProbeH264(const uint8_t* data, uint32_t length, bool* newPicture, bool* newKey) {
  uint32_t code = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) {
    code = (code << 8) | data[i];
    if ((code & 0xFFFFFFu) != 1 || static_cast<uint64_t>(i) + 2 >= length) {
      continue;
    }
    const uint32_t type = data[i + 1] & 31;
    if (type == 7 || type == 8) {
      *newPicture = *newKey = true;
      return;
    }
    if ((type == 1 || type == 5) && data[i + 2] >= 0x80) {
      *newPicture = true;
      return;
    }
  }
}

bool HasFrameStartTest(uint32_t type) {
  return type == ENCODE_TYPE_MPEG4 || type == ENCODE_TYPE_H264 || type == ENCODE_TYPE_MPEG2 ||
         type == ENCODE_TYPE_SVAC || type == ENCODE_TYPE_H265;
}

uint32_t ClampProbe(uint32_t length) {
  return length >= 1 && length < CPacketFrameCombiner::kMaxProbe ? length : CPacketFrameCombiner::kMaxProbe;
}

}  // namespace

CPacketFrameCombiner::~CPacketFrameCombiner() { delete m_pParser; }

void CPacketFrameCombiner::SetSource(CLogicData* input, uint32_t position, uint32_t length, uint8_t marker,
                                     bool skipProbe) {
  m_pInput = input;
  m_nPayloadPos = position;
  m_nPayloadLen = length;
  m_nMarker = marker;
  m_bSkipProbe = skipProbe;
}

uint32_t CPacketFrameCombiner::SetEncodeType(uint32_t type) {
  if (type != m_nEncodeType) {
    m_nPendingType = type;
    m_bChange = true;
  }
  return m_pParser != nullptr ? m_pParser->GetEncodeType() : 0;
}

bool CPacketFrameCombiner::OnDataConsumed(uint32_t count) {
  // The gathered picture lies behind the dropped bytes, so its start moves
  // with them.
  if (count != 0) {
    m_nFrameStartPos = m_nFrameStartPos > count ? m_nFrameStartPos - count : 0;
  }
  return true;
}

uint32_t CPacketFrameCombiner::CopyInput(uint32_t position, uint32_t length, uint8_t* out) const {
  uint32_t copied = 0;
  while (copied < length) {
    uint32_t run = 0;
    const uint8_t* span = m_pInput->GetSpan(static_cast<int32_t>(position + copied), &run);
    if (span == nullptr || run == 0) {
      break;
    }
    const uint32_t take = run < length - copied ? run : length - copied;
    std::memcpy(out + copied, span, take);
    copied += take;
  }
  return copied;
}

int32_t CPacketFrameCombiner::InputData() {
  if (m_pInput == nullptr) {
    return 0;
  }
  m_Views.clear();
  if (m_nPayloadLen == 0 ||
      m_pInput->GetPackets(static_cast<int32_t>(m_nPayloadPos), static_cast<int32_t>(m_nPayloadLen), m_Views) != 0 ||
      m_Views.empty()) {
    m_Views.clear();
    return 0;
  }
  // Near the end of the input the copies are shortened to what is there
  // rather than losing the payload.
  m_nProbeLen = CopyInput(m_nPayloadPos, ClampProbe(m_nPayloadLen), m_Probe);
  m_nWindowLen = CopyInput(m_nFrameStartPos, ClampProbe(m_nPayloadPos - m_nFrameStartPos), m_Window);
  FrameInfo frame{};
  if (m_pParser == nullptr && m_nEncodeType <= kMaxParsedEncodeType) {
    if (m_nEncodeType != ENCODE_TYPE_UNKNOWN) {
      m_pParser = m_nEncodeType != ENCODE_TYPE_SVAC_13 ? CreateCombinerESParser(m_nEncodeType) : nullptr;
      if (m_pParser == nullptr) {
        m_Views.clear();
        return ZM_ERR_OUT_OF_MEMORY;
      }
      AppendViews();
    }
    m_Views.clear();
  } else if (m_nEncodeType > kMaxParsedEncodeType) {
    InputMarked(&frame);
  } else {
    const uint32_t parserType = m_pParser->GetEncodeType();
    if (!m_bFrameStart && HasFrameStartTest(parserType)) {
      m_bFrameStart = m_pParser->IsFrameStart(m_Window, m_nWindowLen);
    }
    bool newPicture = false;
    bool newKey = false;
    DecideNewPicture(parserType, &newPicture, &newKey);
    if (m_bFrameStart && !m_Gathered.empty() && (m_bChange || newPicture) && !HoldFirstField(newKey, &frame)) {
      frame.frametype = FRAME_TYPE_VIDEO;
      frame.deinterlace = 2;
      frame.streamtype = STREAM_TYPE_RAW;
      GatherFrame(&frame, m_Gathered);
      Deliver(&frame);
      ClearGathered();
    }
    AppendViews();
    // The picture's first bytes may hold only parameter sets and long SEI
    // units; its first slice then shows at the front of a later payload.
    if (!m_bFrameStart && HasFrameStartTest(parserType)) {
      m_bFrameStart = m_pParser->IsFrameStart(m_Probe, m_nProbeLen);
    }
  }
  ApplyPendingType();
  if (!m_bFrameStartRecorded) {
    m_nFrameStartPos = m_nPayloadPos;
    m_bFrameStartRecorded = true;
  }
  return 0;
}

void CPacketFrameCombiner::DecideNewPicture(uint32_t parserType, bool* newPicture, bool* newKey) {
  switch (parserType) {
    case ENCODE_TYPE_MPEG4:
    case ENCODE_TYPE_MPEG2:
    case ENCODE_TYPE_H265:
      *newPicture = m_pParser->IsFrameBoundary(m_Probe, m_nProbeLen);
      break;
    case ENCODE_TYPE_H264:
      ProbeH264(m_Probe, m_nProbeLen, newPicture, newKey);
      break;
    case ENCODE_TYPE_SVAC:
      *newPicture = IsSvacPictureStart(m_Probe, m_nProbeLen, true);
      break;
    default:
      break;
  }
}

// The picture structure of the first slice in data. The H.264 parser's
// picture record repeats the structure of the last I picture for P and B
// pictures, so their fields are read from the slice itself.
uint32_t CPacketFrameCombiner::SliceStructure(uint8_t* data, uint32_t length, const FrameInfo& parsed) {
  auto* h264 = dynamic_cast<CH264ESParser*>(m_pParser);
  return h264 != nullptr ? h264->GetPictureStructure(data, length) : parsed.picturestructure;
}

// Parses the gathered picture into frame. A single field is held back until
// its partner has been gathered too, unless a key picture cuts the pair
// short; then it goes out marked as cut.
bool CPacketFrameCombiner::HoldFirstField(bool newKey, FrameInfo* frame) {
  frame->encodetype = m_nEncodeType;
  if (m_pParser == nullptr || m_bSkipProbe) {
    m_nFieldBits = 0;
    return false;
  }
  m_pParser->Parse(m_Window, m_nWindowLen, frame);
  frame->framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(m_Window, m_nWindowLen));
  m_nFieldBits |= SliceStructure(m_Window, m_nWindowLen, *frame);
  if (m_nFieldBits == 0 || m_nFieldBits == PICTURE_STRUCTURE_FRAME) {
    return false;
  }
  if (newKey) {
    frame->taga1flag = 1;
    frame->valid = PARSE_STATUS_CUT_SHORT;
    return false;
  }
  // The picture start copy shows the first field only, so the partner's
  // parity is taken from the payload that begins it.
  FrameInfo partner{};
  m_pParser->Parse(m_Probe, m_nProbeLen, &partner);
  const uint32_t structure = SliceStructure(m_Probe, m_nProbeLen, partner);
  if (structure == PICTURE_STRUCTURE_TOP_FIELD || structure == PICTURE_STRUCTURE_BOTTOM_FIELD) {
    m_nFieldBits |= structure;
  }
  return true;
}

void CPacketFrameCombiner::InputMarked(FrameInfo* frame) {
  if ((m_nMarker & kMarkerPresent) == 0) {
    m_Views.clear();
    return;
  }
  if ((m_nMarker & kMarkerContinues) == 0) {
    ClearGathered();
  }
  AppendViews();
  m_bFrameStartRecorded = false;
  if ((m_nMarker & kMarkerMoreFollow) == 0 && !m_Gathered.empty()) {
    frame->frametype = FRAME_TYPE_VIDEO;
    frame->streamtype = STREAM_TYPE_RAW;
    frame->encodetype = m_nEncodeType;
    GatherFrame(frame, m_Gathered);
    Deliver(frame);
  }
}

void CPacketFrameCombiner::AppendViews() {
  if (m_nGatheredBytes + m_nPayloadLen > kMaxPictureBytes) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPacketFrameCombiner::AppendViews", "picture passes %u bytes, dropped\n",
           kMaxPictureBytes);
    ClearGathered();
  }
  for (auto& view : m_Views) {
    m_nGatheredBytes += view.size();
    m_Gathered.push_back(std::move(view));
  }
  m_Views.clear();
}

void CPacketFrameCombiner::Deliver(FrameInfo* frame) {
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(frame, nullptr);
  } else {
    delete[] frame->packetlist;
  }
}

int32_t CPacketFrameCombiner::Flush() {
  if (m_Gathered.empty() || m_pInput == nullptr) {
    return 0;
  }
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.deinterlace = 2;
  frame.streamtype = STREAM_TYPE_RAW;
  frame.encodetype = m_nEncodeType;
  if (m_pParser != nullptr) {
    const uint32_t copied = CopyInput(m_nFrameStartPos, m_nProbeLen, m_Window);
    frame.encodetype = m_pParser->GetEncodeType();
    m_pParser->Parse(m_Window, copied, &frame);
    frame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(m_Window, copied));
  }
  GatherFrame(&frame, m_Gathered);
  if (frame.framebodylen >= 1) {
    Deliver(&frame);
  } else {
    delete[] frame.packetlist;
  }
  ClearGathered();
  return 0;
}

int32_t CPacketFrameCombiner::GatherFrame(FrameInfo* frame, const PacketQueue& packets) {
  frame->packetlist = nullptr;
  frame->packetcount = 0;
  frame->framebodylen = 0;
  if (packets.empty()) {
    return 0;
  }
  auto* list = new (std::nothrow) Quenor::Memory::CPacket[packets.size()];
  if (list == nullptr) {
    // The frame goes out as a notice that points at nothing.
    frame->valid = PARSE_STATUS_NO_MEMORY;
    return -1;
  }
  uint64_t total = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    list[i] = packets[i];
    total += packets[i].size();
  }
  frame->packetlist = list;
  frame->packetcount = static_cast<uint32_t>(packets.size());
  frame->framebodylen = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  return 0;
}

void CPacketFrameCombiner::ClearGathered() {
  m_Gathered.clear();
  m_nGatheredBytes = 0;
  m_bFrameStart = false;
  m_bFrameStartRecorded = false;
  m_nFieldBits = 0;
}

void CPacketFrameCombiner::ApplyPendingType() {
  if (!m_bChange) {
    return;
  }
  m_nEncodeType = m_nPendingType;
  delete m_pParser;
  m_pParser = m_nEncodeType != ENCODE_TYPE_SVAC_13 ? CreateCombinerESParser(m_nEncodeType) : nullptr;
  m_bChange = false;
}

}  // namespace Quenor::Zolmar
