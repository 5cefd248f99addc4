// Joins the payloads of consecutive video PES packets of a program stream
// into pictures. A picture may span several packets and a packet may begin a
// picture without saying so: the codec's elementary-stream parser decides
// where pictures begin, and for the maker's codes above 36, which have no
// parser, the private marker bits of the PES header do. A picture goes to the
// sink (stream type 11) when the next one begins; its bytes live in the
// combiner only until the sink returns.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/GatheredPictureProbe.h"

namespace Quenor::Zolmar {

class CESParser;
struct PESPayload;

// The elementary-stream parser the combiners cut pictures with, by encode
// type; null for a type without one (or when memory is short).
CESParser* CreateCombinerESParser(uint32_t encodeType);

// True when the SVAC unit at data begins a picture. withForbiddenBit also
// asks the NAL header's forbidden bit to be clear.
bool IsSvacPictureStart(const uint8_t* data, uint32_t length, bool withForbiddenBit);

// Encode types up to this one are cut by an elementary-stream parser; those
// above are the maker's codes, cut by the private marker.
constexpr uint32_t kMaxParsedEncodeType = 36;

class CESFrameCombiner {
 public:
  CESFrameCombiner();
  ~CESFrameCombiner();
  CESFrameCombiner(const CESFrameCombiner&) = delete;
  CESFrameCombiner& operator=(const CESFrameCombiner&) = delete;

  void SetCallback(IFrameCallBack* sink) { m_pSink = sink; }
  // A type other than the one in force takes effect at the end of the next
  // InputData. Returns the parser's encode type, or 0 without a parser: the
  // caller then stores the type with StoreEncodeType (the first type).
  uint32_t SetEncodeType(uint32_t type);
  void StoreEncodeType(uint32_t type) { m_nEncodeType = type; }
  uint32_t GetEncodeType() const { return m_nEncodeType; }
  // The payload bytes of the picture being gathered.
  uint32_t GatheredLength() const { return m_Frame.GetUsed(); }
  // Whether length more payload bytes would pass kMaxPictureBytes, so that
  // the gathered bytes are dropped first.
  bool Overflows(uint32_t length) const { return uint64_t{GatheredLength()} + length > kMaxPictureBytes; }
  // 0, or 13 when no parser can be made or memory runs out (the payload is
  // then dropped and the gathered bytes stay).
  int32_t InputData(const PESPayload* payload);
  // Reports what is gathered as a picture. Always 0.
  int32_t Flush();
  // Drops what is gathered.
  void Clear() { ClearPicture(); }

  // A picture larger than this cannot be a real one; the gathered bytes are
  // dropped rather than held without bound.
  static constexpr uint32_t kMaxPictureBytes = 32u << 20;

 private:
  int32_t InputParsed(const PESPayload* payload);
  int32_t InputMarked(const PESPayload* payload);
  int32_t Append(const PESPayload* payload);
  bool StartsPicture(const PESPayload* payload);
  void ReportPending();
  void ReportMarked();
  void ClearPicture();
  void ApplyPendingType();

  CESParser* m_pParser = nullptr;
  uint32_t m_nEncodeType = 0;
  IFrameCallBack* m_pSink = nullptr;
  CDynBuffer m_Frame;
  bool m_bFrameStart = false;
  bool m_bChange = false;
  uint32_t m_nPendingType = 0;
  bool m_bParsed = false;
  FrameInfo m_Pending{};
  CGatheredPictureProbe m_Probe;
};

}  // namespace Quenor::Zolmar
