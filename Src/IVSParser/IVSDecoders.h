// The decoders behind ZM_ParseIVS, one per parse type, and what they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "ErrorCode.h"
#include "ZMLog.h"
#include "zolmar/zolmar.h"

// Every IVS message carries the folder and the decoder's qualified name.
#define ZM_IVS_LOG(level, function, ...) \
  ZM_LOG(level, "Src\\IVSParser", "Quenor::Zolmar::" function, __VA_ARGS__)

namespace Quenor::Zolmar {

// The IVS decoders' own status beyond the shared codes: the block is shorter
// than its own lengths and counts say.
inline constexpr uint32_t ZM_ERR_IVS_DATA_SHORT = 18;

// A zeroed array that reports failure as null instead of throwing.
template <typename T>
std::unique_ptr<T[]> AllocRecords(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

uint32_t ParseIVSTrack(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);
uint32_t ParseIVSTrackEx(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);
uint32_t ParseIVSTrackEx2(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);
uint32_t ParseIVSTrackEx3(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);
uint32_t ParserIVSTrackQNOP(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);
uint32_t ParseIVSTrackEx15(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user);

}  // namespace Quenor::Zolmar
