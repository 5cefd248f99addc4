/*
 * Checks the arguments of the exported ZM_ParseIVS, picks a decoder by parse type and passes the
 * block on to it. The decoder's status is returned unchanged, and records reach the caller only
 * through the callback, with user handed along. Nothing is kept between calls here.
 */
#include "IVSParser/IVSDecoders.h"

using namespace Quenor::Zolmar;

namespace {

using IVSDecoder = uint32_t (*)(const uint8_t*, uint32_t, IVSRecordCallback, void*);

// The gap from 4 to 19 and anything above 21 give null, which ZM_ParseIVS reports as
// ZM_ERR_OUT_OF_RANGE. A new decoder needs the same signature and a case here.
IVSDecoder DecoderFor(int32_t parseType) {
  switch (parseType) {
    case 0: return ParseIVSTrack;
    case 1: return ParseIVSTrackEx;
    case 2: return ParseIVSTrackEx2;
    case 3: return ParseIVSTrackEx3;
    case 20: return ParserIVSTrackQNOP;
    case 21: return ParseIVSTrackEx15;
    default: return nullptr;
  }
}

}  // namespace

extern "C" ZM_API uint32_t ZM_CALL ZM_ParseIVS(const uint8_t* buffer, int32_t length, int32_t parseType,
                                               IVSRecordCallback callback, void* user) {
  // A negative length would turn into a huge unsigned one below.
  if (buffer == nullptr || length <= 0) {
    ZM_IVS_LOG(3, "ZM_ParseIVS", "[ZM_ParseIVS] input param buffer %p,len %d is invailed! \n",
               static_cast<const void*>(buffer), length);
    return ZM_ERR_NULL_PARAMETER;
  }
  // The decoders call back unconditionally; refusing here keeps them simple.
  if (callback == nullptr) {
    ZM_IVS_LOG(3, "ZM_ParseIVS", "[ZM_ParseIVS] input param callback is null! \n");
    return ZM_ERR_NULL_PARAMETER;
  }
  IVSDecoder decoder = DecoderFor(parseType);
  if (decoder == nullptr) {
    ZM_IVS_LOG(3, "ZM_ParseIVS", "[ZM_ParseIVS] ivs parsetype %d is invailed \n", parseType);
    return ZM_ERR_OUT_OF_RANGE;
  }
  return decoder(buffer, static_cast<uint32_t>(length), callback, user);
}
