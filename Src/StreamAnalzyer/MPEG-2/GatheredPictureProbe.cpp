#include "StreamAnalzyer/MPEG-2/GatheredPictureProbe.h"

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {
namespace {

// Bytes before the end of what the start test saw that it looks at again:
// a start code and slice header that were cut there.
constexpr uint32_t kProbeMargin = 64;

}  // namespace

bool CGatheredPictureProbe::FindStart(CESParser* parser, uint8_t* data, uint32_t length) {
  if (parser == nullptr || data == nullptr || length == 0) return false;
  const uint32_t from = m_nProbedTo > kProbeMargin && m_nProbedTo <= length ? m_nProbedTo - kProbeMargin : 0;
  m_nProbedTo = length;
  return parser->IsFrameStart(data + from, length - from);
}

}  // namespace Quenor::Zolmar
