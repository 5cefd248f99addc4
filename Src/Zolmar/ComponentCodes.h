// The component interface's own numbering of frame types, sub-types, encode
// types, stream types, frame status, errors and parse types, and the
// conversions from (and for encode types, to) the library's numbering.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// Frame type codes; the encode-type conversion into the library's numbering
// names its kind by the same codes.
constexpr uint32_t COMPONENT_FRAME_VIDEO = 86;
constexpr uint32_t COMPONENT_FRAME_AUDIO = 65;
constexpr uint32_t COMPONENT_FRAME_DATA = 88;
constexpr uint32_t COMPONENT_FRAME_OTHER = 85;

// Component error numbers; 0 to 9 have registered texts.
constexpr uint32_t COMPONENT_OK = 0;
constexpr uint32_t COMPONENT_ERR_INVALID_HANDLE = 1;
constexpr uint32_t COMPONENT_ERR_STREAM_TYPE = 2;
constexpr uint32_t COMPONENT_ERR_THREAD = 3;
constexpr uint32_t COMPONENT_ERR_PARAMETER = 4;
constexpr uint32_t COMPONENT_ERR_FILE_OPEN = 5;
constexpr uint32_t COMPONENT_ERR_FILE_READ = 6;
constexpr uint32_t COMPONENT_ERR_FORMAT = 7;
constexpr uint32_t COMPONENT_ERR_BUFFER_OVERFLOW = 8;
constexpr uint32_t COMPONENT_ERR_OUT_OF_MEMORY = 9;
constexpr uint32_t COMPONENT_ERR_NO_FRAME = 10;
constexpr uint32_t COMPONENT_ERR_TYPE_NOT_KNOWN = 11;
constexpr uint32_t COMPONENT_ERROR_TEXT_COUNT = 10;
// What every reserved interface slot sets.
constexpr uint32_t COMPONENT_ERR_RESERVED_SLOT = 0x10030010;

uint32_t ComponentFrameType(uint32_t frameType);
uint32_t ComponentFrameSubType(uint32_t subType);
// Video and audio codes share one library number space; frameType says which
// table applies, and frames of other types give 0.
uint32_t ComponentEncodeType(uint32_t frameType, uint32_t encodeType);
// The inverse for the host's parameters: kind is COMPONENT_FRAME_VIDEO or
// COMPONENT_FRAME_AUDIO.
uint32_t LibraryEncodeType(uint32_t kind, uint32_t componentCode);
uint32_t ComponentStreamType(uint32_t streamType);
uint32_t ComponentFrameStatus(uint32_t valid);
// The library's status code as the component error number.
uint32_t ComponentErrorNumber(int code);
// 1 stream parsing only, 2 file parsing only, 3 both, 0 none.
uint32_t ComponentParseType(uint32_t streamType);

// The registered text of a component error number (the GBK bytes), or null
// beyond the numbers that have one.
const char* ComponentErrorText(uint32_t number);

}  // namespace Quenor::Zolmar
