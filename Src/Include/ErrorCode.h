// The library's status codes. Every operation returns one; 0 is success.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

enum ErrorCode : uint32_t {
  ZM_OK = 0,
  ZM_ERR_INVALID_HANDLE = 1,
  ZM_ERR_FILE_TYPE_UNSUPPORTED = 2,
  ZM_ERR_STREAM_TYPE_UNSUPPORTED = 3,
  ZM_ERR_CREATE_THREAD = 4,
  ZM_ERR_CLOSE_THREAD = 5,
  ZM_ERR_NULL_PARAMETER = 6,
  ZM_ERR_INDEX_OUT_OF_RANGE = 7,
  ZM_ERR_FILE_SIZE_ZERO = 8,
  ZM_ERR_BAD_FORMAT = 9,
  ZM_ERR_FILE_READ = 10,
  ZM_ERR_FILE_OPEN = 11,
  ZM_ERR_BUFFER_OVERFLOW = 12,
  ZM_ERR_OUT_OF_MEMORY = 13,
  ZM_ERR_LIST_EMPTY = 14,
  ZM_ERR_UNKNOWN_TYPE = 15,  // stream type not (yet) known; wrong IVS version
  ZM_ERR_NO_DATA = 16,       // frame data unavailable; too many IVS objects
  ZM_ERR_OUT_OF_RANGE = 17,  // index or IVS parse type out of range
};

// The fixed text of a code; "Unknown error!" for a code without one.
const char* ErrorText(uint32_t code);

}  // namespace Quenor::Zolmar
