/*
 * Holds the payload bytes of one picture in m_Frame and judges at each new payload whether that
 * picture is complete. InputData chooses the route by the encode type in force: up to
 * kMaxParsedEncodeType the codec parser looks at the gathered bytes, then at the new payload, and
 * only then is the payload appended; above it the private marker bits decide. A change of type
 * waits until the payload has been taken, so the old picture still goes out under its old type.
 * Flush gives out what is left when no further payload comes to close it.
 */
#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "ErrorCode.h"
#include "ESParse/ESParserTable.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\ESFrameCombiner";

// A picture in three packets carries 0x81, 0x83 and 0x82: the first clears the buffer and appends,
// the second only appends, the third appends and reports. A picture whole in one packet carries
// 0x80.
constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerContinues = 0x02;  // the packet continues a picture begun earlier
constexpr uint8_t kMarkerMoreFollow = 0x01;  // more packets of the picture follow

// The codecs whose pictures the combiners cut by the parser's frame-start
// test; the FLV picture format is read only inside FLV.
constexpr uint32_t kPictureCodecs[] = {ENCODE_TYPE_MPEG4, ENCODE_TYPE_H264,  ENCODE_TYPE_MPEG2,
                                       ENCODE_TYPE_SVAC,  ENCODE_TYPE_H265,  ENCODE_TYPE_SVAC_13};

bool HasFrameStartTest(uint32_t type) {
  return std::find(std::begin(kPictureCodecs), std::end(kPictureCodecs), type) != std::end(kPictureCodecs);
}

}  // namespace

CESParser* CreateCombinerESParser(uint32_t encodeType) { return CreateESParser(encodeType, kPictureCodecs); }

bool IsSvacPictureStart(const uint8_t* data, uint32_t length, bool withForbiddenBit) {
  // Five bytes are the least with which data[4], the header byte behind a four-byte start code,
  // can be read.
  if (data == nullptr || length < 5 || data[0] != 0 || data[1] != 0) {
    return false;
  }
  uint32_t header = 0;
  if (data[2] == 1) {
    header = 3;
  } else if (data[2] == 0 && data[3] == 1) {
    header = 4;
  } else {
    return false;
  }
  const uint8_t byte = data[header];
  if (withForbiddenBit && (byte & 0x80) != 0) {
    return false;
  }
  // The type is bits 2 to 5 of the header byte: 0x1C gives 7, which begins a picture. 0x9C gives 7
  // too and is refused only when withForbiddenBit is set.
  const uint32_t type = (byte >> 2) & 15;
  return (type >= 1 && type <= 5) || type == 7 || type == 8;
}

CESFrameCombiner::CESFrameCombiner() { m_Frame.Reserve(CDynBuffer::FIRST_CAPACITY); }

CESFrameCombiner::~CESFrameCombiner() { delete m_pParser; }

uint32_t CESFrameCombiner::SetEncodeType(uint32_t type) {
  if (type != m_nEncodeType) {
    m_nPendingType = type;
    m_bChange = true;
  }
  return m_pParser != nullptr ? m_pParser->GetEncodeType() : 0;
}

// While the type is ENCODE_TYPE_UNKNOWN a payload is let go with result 0. The first payload of a
// known type makes the parser and is appended without a boundary test.
int32_t CESFrameCombiner::InputData(const PESPayload* payload) {
  int32_t result = 0;
  if (m_pParser == nullptr && m_nEncodeType <= kMaxParsedEncodeType) {
    if (m_nEncodeType != ENCODE_TYPE_UNKNOWN) {
      m_pParser = CreateCombinerESParser(m_nEncodeType);
      if (m_pParser == nullptr) {
        return ZM_ERR_OUT_OF_MEMORY;
      }
      result = Append(payload);
    }
  } else if (m_nEncodeType > kMaxParsedEncodeType) {
    result = InputMarked(payload);
  } else {
    result = InputParsed(payload);
  }
  // A failure returns before ApplyPendingType, so a waiting type change stays for the next call.
  if (result != 0) {
    return result;
  }
  ApplyPendingType();
  return 0;
}

int32_t CESFrameCombiner::InputParsed(const PESPayload* payload) {
  const uint32_t parserType = m_pParser->GetEncodeType();
  uint8_t* gathered = m_Frame.GetData();
  const uint32_t length = m_Frame.GetUsed();
  // The test sees the gathered bytes before the payload joins them. A start once found is
  // remembered until ClearPicture, and without it nothing is reported from here.
  if (!m_bFrameStart && HasFrameStartTest(parserType)) m_bFrameStart = m_Probe.FindStart(m_pParser, gathered, length);
  // One successful parse serves the whole picture; its result waits in m_Pending for
  // ReportPending. After a failure at 1,000 bytes the next attempt comes at 2,000 or more.
  if (m_bFrameStart && !m_bParsed && payload != nullptr && payload->skipProbe == 0 && m_Probe.WorthParsing(length)) {
    m_Pending = FrameInfo{};
    if (m_pParser->Parse(gathered, length, &m_Pending) == 0) {
      m_Pending.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(gathered, length));
      m_bParsed = true;
    } else {
      m_Probe.ParseFailed(length);
    }
  }
  if (payload == nullptr || payload->data == nullptr) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  // A waiting type change closes the picture without asking the parser, which still reads the old
  // type.
  if (m_bFrameStart && m_Frame.GetUsed() > 0 && (m_bChange || StartsPicture(payload))) {
    ReportPending();
  }
  return Append(payload);
}

// Only the new payload's own bytes are judged, not the gathered ones in front of them.
bool CESFrameCombiner::StartsPicture(const PESPayload* payload) {
  // The parsers read the bytes only; their interface predates const.
  uint8_t* data = const_cast<uint8_t*>(payload->data);
  switch (m_pParser->GetEncodeType()) {
    case ENCODE_TYPE_MPEG4:
    case ENCODE_TYPE_H264:
    case ENCODE_TYPE_MPEG2:
    case ENCODE_TYPE_H265:
      return m_pParser->IsFrameBoundary(data, payload->length);
    case ENCODE_TYPE_SVAC:
    case ENCODE_TYPE_SVAC_13:
      return IsSvacPictureStart(data, payload->length, false);
    default:
      return false;
  }
}

int32_t CESFrameCombiner::InputMarked(const PESPayload* payload) {
  if (payload == nullptr || payload->data == nullptr) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  if ((payload->privateMarker & kMarkerPresent) == 0) {
    return 0;
  }
  if ((payload->privateMarker & kMarkerContinues) == 0) {
    ClearPicture();
  }
  const int32_t result = Append(payload);
  if (result != 0) {
    return result;
  }
  if ((payload->privateMarker & kMarkerMoreFollow) == 0 && m_Frame.GetUsed() > 0) {
    ReportMarked();
  }
  return 0;
}

int32_t CESFrameCombiner::Append(const PESPayload* payload) {
  if (payload == nullptr || payload->data == nullptr) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  // The payload that would pass the limit is kept and starts the gathering afresh: with 33,550,000
  // bytes held, one of 5,000 passes 33,554,432 and is alone in the buffer afterwards.
  if (Overflows(payload->length)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CESFrameCombiner::Append", "picture passes %u bytes, dropped\n",
           kMaxPictureBytes);
    ClearPicture();
  }
  return m_Frame.Append(payload->data, payload->length, false) == 0 ? ZM_OK : ZM_ERR_OUT_OF_MEMORY;
}

void CESFrameCombiner::ReportPending() {
  FrameInfo frame = m_Pending;
  // The parser's answer stands only for ENCODE_TYPE_SVAC_13. Otherwise the type in force is
  // written, also when no parse succeeded and m_Pending is blank.
  if (frame.encodetype != ENCODE_TYPE_SVAC_13) {
    frame.encodetype = m_nEncodeType;
  }
  frame.framebody = frame.framedata = m_Frame.GetData();
  frame.framebodylen = frame.framedatalen = m_Frame.GetUsed();
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.deinterlace = 2;
  frame.streamtype = STREAM_TYPE_RAW;
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(&frame, nullptr);
  }
  ClearPicture();
}

// The buffer is not cleared here; InputMarked does that when a packet without kMarkerContinues
// arrives.
void CESFrameCombiner::ReportMarked() {
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.streamtype = STREAM_TYPE_RAW;
  frame.framebody = frame.framedata = m_Frame.GetData();
  frame.framebodylen = frame.framedatalen = m_Frame.GetUsed();
  frame.encodetype = m_nEncodeType;
  if (m_pParser != nullptr) {
    m_pParser->Parse(m_Frame.GetData(), m_Frame.GetUsed(), &frame);
    frame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(m_Frame.GetData(), m_Frame.GetUsed()));
  }
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(&frame, nullptr);
  }
}

// Parses the gathered bytes anew instead of using m_Pending, and reports them even when no picture
// start was found or the parse fails.
int32_t CESFrameCombiner::Flush() {
  if (m_Frame.GetUsed() == 0) {
    return 0;
  }
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.deinterlace = 2;
  frame.streamtype = STREAM_TYPE_RAW;
  frame.framebody = frame.framedata = m_Frame.GetData();
  frame.framebodylen = frame.framedatalen = m_Frame.GetUsed();
  frame.encodetype = m_nEncodeType;
  if (m_pParser != nullptr) {
    frame.encodetype = m_pParser->GetEncodeType();
    m_pParser->Parse(m_Frame.GetData(), m_Frame.GetUsed(), &frame);
    if (frame.rate == 0) {
      frame.rate = 25;
    }
    frame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(m_Frame.GetData(), m_Frame.GetUsed()));
  }
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(&frame, nullptr);
  }
  ClearPicture();
  return 0;
}

// The flags and the probe must go back together with the bytes: the probe remembers a position in
// m_Frame, and a stale one would let the start test skip the head of the next picture.
void CESFrameCombiner::ClearPicture() {
  m_Frame.Truncate(0);
  m_bFrameStart = false;
  m_bParsed = false;
  m_Pending = FrameInfo{};
  m_Probe.Reset();
}

// The new parser may be null; InputData then tries again at the next payload, or goes by the
// markers for a type above kMaxParsedEncodeType.
void CESFrameCombiner::ApplyPendingType() {
  if (!m_bChange) {
    return;
  }
  m_nEncodeType = m_nPendingType;
  delete m_pParser;
  m_pParser = CreateCombinerESParser(m_nEncodeType);
  m_bChange = false;
}

}  // namespace Quenor::Zolmar
