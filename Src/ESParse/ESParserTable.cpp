#include "ESParse/ESParserTable.h"

#include <new>

#include "ESParse/FLV1ESParser.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ESParse/SvacESParser.h"
#include "FrameInfo.h"

namespace Quenor::Zolmar {

namespace {

template <class T>
CESParser* Make() {
  return new (std::nothrow) T();
}

struct ParserRow {
  uint32_t encodeType;
  CESParser* (*make)();
};

constexpr ParserRow kParsers[] = {
    {ENCODE_TYPE_MPEG4, Make<CMPEG4ESParser>},   {ENCODE_TYPE_H264, Make<CH264ESParser>},
    {ENCODE_TYPE_MPEG2, Make<CMPEG2ESParser>},   {ENCODE_TYPE_H265, Make<CH265ESParser>},
    {ENCODE_TYPE_SVAC, Make<CSvacESParser>},     {ENCODE_TYPE_SVAC_13, Make<CSvacESParser>},
    {ENCODE_TYPE_SORENSON_H263, Make<CFLV1ESParser>},
};

}  // namespace

CESParser* CreateESParser(uint32_t encodeType) {
  for (const ParserRow& row : kParsers) {
    if (row.encodeType == encodeType) return row.make();
  }
  return nullptr;
}

}  // namespace Quenor::Zolmar
