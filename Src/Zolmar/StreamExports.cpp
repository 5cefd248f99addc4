// The exported functions of stream mode: thin shells over the stream
// analyzer behind a handle.
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "FrameInfo.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "ZMLog.h"
#include "Zolmar/ExportGuard.h"
#include "Zolmar/HandleMgr.h"
#include "Zolmar/PublicFrame.h"
#include "zolmar/zolmar.h"

using namespace Quenor::Zolmar;

// ZM_SetParam casts the host's key block straight to KeyBlock and passes that size on, so the two
// types must agree in size.
static_assert(sizeof(ZM_KeyBlock) == sizeof(KeyBlock));

namespace {

constexpr const char* kPath = "Src\\Zolmar";

// Pairs the analyzer's name for a parameter with its byte offset in the host's block. The RTP
// functions use both; SetParams reads only the name, because its values arrive already loaded.
struct ParamKey {
  const char* key;
  uint32_t offset;
};

// The RTP keys in the order they are set and read.
constexpr ParamKey kRtpKeys[] = {
    {"rtp_payload_type", 8},        {"rtp_encode_type", 4},       {"rtp_audio_sample", 12},
    {"rtp_audio_channels", 16},     {"rtp_channel_count", 20},    {"rtp_channel_id", 24},
    {"rtp_discard_flag", 28},       {"rtp_audio_payload_type", 32}, {"rtp_audio_encode_type", 36},
    {"rtp_deinter_lace", 40},       {"rtp_frame_rate", 44},
};
// The last RTP field starts at byte 44 and takes 4 bytes, which gives 48. Bytes 0 to 3 belong to
// no key and are neither read nor written.
constexpr uint32_t kRtpBlockSize = 48;
// The last value read ends at byte 16 (offset 14 plus 2 bytes); the host must still supply the
// full 24.
constexpr uint32_t kRawAudioBlockSize = 24;

// The parameter blocks are the host's own structs, laid out in its byte
// order; every machine this library is built for is little-endian.
static_assert(std::endian::native == std::endian::little);

// Neither loader checks bounds, so callers compare the block's size with the required one first.
uint32_t U32At(const void* block, uint32_t offset) { return LoadLE32(static_cast<const uint8_t*>(block) + offset); }

uint16_t U16At(const void* block, uint32_t offset) { return LoadLE16(static_cast<const uint8_t*>(block) + offset); }

// Parameters set before the parser exists make the analyzer create it; when
// that fails they would be lost, so the creation error is the answer.
uint32_t SetParams(CStreamAnalyzer& analyzer, const ParamKey* keys, size_t count, const int64_t* values) {
  for (size_t i = 0; i < count; ++i) {
    // A refused key ends the loop only when there is no parser. If the third RTP key is refused
    // while a parser exists, the other eight are still set and the answer is ZM_OK.
    if (!analyzer.SetParam(keys[i].key, values[i]) && !analyzer.HasParser()) return analyzer.GetLastError();
  }
  return ZM_OK;
}

uint32_t SetRtpParams(CStreamAnalyzer& analyzer, const void* block, uint32_t size) {
  // A short block is turned away before any key is set; a longer one is accepted and its extra
  // bytes are ignored.
  if (size < kRtpBlockSize) return ZM_ERR_NULL_PARAMETER;
  int64_t values[std::size(kRtpKeys)];
  // The fields are read as unsigned, so a host's -1 reaches the analyzer as 4294967295.
  for (size_t i = 0; i < std::size(kRtpKeys); ++i) values[i] = U32At(block, kRtpKeys[i].offset);
  return SetParams(analyzer, kRtpKeys, std::size(kRtpKeys), values);
}

uint32_t SetRawAudioParams(CStreamAnalyzer& analyzer, const void* block, uint32_t size) {
  if (size < kRawAudioBlockSize) return ZM_ERR_NULL_PARAMETER;
  static constexpr ParamKey kKeys[] = {
      {"rawaudio_encodetype", 4}, {"rawaudio_sample_rate", 8}, {"rawaudio_bitspersample", 12}, {"rawaudio_channel", 14}};
  // The order must match kKeys, since SetParams pairs names and values by index. The last two are
  // 16-bit neighbours: read as one 32-bit value at offset 12, 16 bits and 2 channels would come
  // out as 131088.
  const int64_t values[] = {U32At(block, 4), U32At(block, 8), U16At(block, 12), U16At(block, 14)};
  return SetParams(analyzer, kKeys, std::size(kKeys), values);
}

uint32_t GetRtpParams(CStreamAnalyzer& analyzer, void* block, uint32_t* size) {
  // On entry size is the room in the block, on success the bytes used. When the room is too small,
  // both stay as they were.
  if (*size < kRtpBlockSize) return ZM_ERR_NULL_PARAMETER;
  // A key the parser does not fill keeps the value read before it.
  int64_t value = 0;
  for (const ParamKey& key : kRtpKeys) {
    analyzer.GetParam(key.key, &value);
    uint32_t low = static_cast<uint32_t>(value);
    std::memcpy(static_cast<uint8_t*>(block) + key.offset, &low, sizeof low);
  }
  *size = kRtpBlockSize;
  return ZM_OK;
}

}  // namespace

extern "C" {

ZM_API ZM_HANDLE ZM_CALL ZM_CreateZolmar(int32_t nBufferSize) {
  ZM_LOG(5, kPath, "ZM_CreateZolmar", "ZM_CreateZolmar nBufferSize %d.\n", nBufferSize);
  return static_cast<ZM_HANDLE>(CHandleMgr::Instance().CreateZolmar(static_cast<uint32_t>(nBufferSize)));
}

ZM_API ZM_HANDLE ZM_CALL ZM_CreateZolmarEx(int32_t nType, int32_t nBufferSize) {
  ZM_LOG(5, kPath, "ZM_CreateZolmarEx", "ZM_CreateZolmarEx nType %d, nBufferSize %d.\n", nType, nBufferSize);
  return static_cast<ZM_HANDLE>(
      CHandleMgr::Instance().CreateZolmarEx(static_cast<uint32_t>(nType), static_cast<uint32_t>(nBufferSize)));
}

ZM_API uint32_t ZM_CALL ZM_ParseData(ZM_HANDLE handle, const uint8_t* data, uint32_t len) {
  return WithStream(handle, [&](CStreamAnalyzer& analyzer) -> int {
    // This check sits inside the callable, so it runs only once there is an analyzer for the
    // handle, and an empty block does not get as far as the parser.
    if (data == nullptr || len == 0) return ZM_ERR_NULL_PARAMETER;
    return analyzer.ParseData(data, len);
  });
}

// A host polls until the queue is empty, after every block: that answer
// fills no record and hands out what zeroed records give.
ZM_API uint32_t ZM_CALL ZM_GetOneFrame(ZM_HANDLE handle, ZM_FrameInfo* frame) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  FrameInfo info;  // overwritten whole by a queued frame
  FrameExtInfo ext;
  // Carries the outcome from the first callable to the second, which copies info and ext only
  // after a successful read and writes zeros otherwise. Thus info is not read before it has been
  // filled.
  bool queued = false;
  return WithStream(
      handle,
      [&](CStreamAnalyzer& analyzer) -> int {
        if (!analyzer.HasQueuedFrame()) return ZM_ERR_LIST_EMPTY;
        // Cleared before the call, so an extension field that the analyzer leaves alone reaches
        // the host as zero.
        ext = FrameExtInfo{};
        int rc = analyzer.GetOneFrame(&info, &ext);
        queued = rc == ZM_OK;
        return rc;
      },
      [&] { queued ? CopyToPublicFrame(info, ext, frame) : ClearPublicFrame(frame); });
}

ZM_API uint32_t ZM_CALL ZM_GetRemainData(ZM_HANDLE handle, uint8_t** data, uint32_t* len) {
  if (data == nullptr || len == nullptr) return ZM_ERR_NULL_PARAMETER;
  // The locals start from the host's own values, so whatever the analyzer does not set goes back
  // unchanged. Only the pointer and the length are handed over; no bytes are copied here.
  uint8_t* remain = *data;
  uint32_t remainLen = *len;
  return WithStream(
      handle, [&](CStreamAnalyzer& analyzer) { return analyzer.GetRemainData(&remain, &remainLen); },
      [&] {
        *data = remain;
        *len = remainLen;
      });
}

ZM_API uint32_t ZM_CALL ZM_FlushBuffer(ZM_HANDLE handle) {
  ZM_LOG(5, kPath, "ZM_FlushBuffer", "ZM_FlushBuffer handle %ld.\n", LogHandle(handle));
  return WithStream(handle, [](CStreamAnalyzer& analyzer) { return analyzer.FlushBuffer(); });
}

ZM_API uint32_t ZM_CALL ZM_ClearBuffer(ZM_HANDLE handle) {
  ZM_LOG(5, kPath, "ZM_ClearBuffer", "ZM_ClearBuffer handle %ld.\n", LogHandle(handle));
  return WithStream(handle, [](CStreamAnalyzer& analyzer) { return analyzer.ClearBuffer(); });
}

ZM_API uint32_t ZM_CALL ZM_GetStreamType(ZM_HANDLE handle, uint32_t* streamType) {
  ZM_LOG(5, kPath, "ZM_GetStreamType", "ZM_GetStreamType handle %ld, streamType pointer %p.\n", LogHandle(handle),
         static_cast<void*>(streamType));
  // The null check has to precede the write of 0, and that write precedes the handle lookup, so a
  // handle without an analyzer leaves 0 and not an old type.
  if (streamType == nullptr) return ZM_ERR_NULL_PARAMETER;
  *streamType = 0;
  return WithStream(handle, [&](CStreamAnalyzer& analyzer) {
    *streamType = analyzer.GetStreamType();
    ZM_LOG(5, kPath, "ZM_GetStreamType", "ZM_GetStreamType handle %ld, streamType %d.\n", LogHandle(handle),
           static_cast<int>(*streamType));
    return ZM_OK;
  });
}

ZM_API uint32_t ZM_CALL ZM_StreamEncryptKey(ZM_HANDLE handle, uint32_t keyType, const void* key, uint32_t keyLen) {
  // The key's address and length are logged, but not its bytes.
  ZM_LOG(5, kPath, "ZM_StreamEncryptKey", "ZM_StreamEncryptKey handle %ld, type %d, key %p, keylen %d.\n",
         LogHandle(handle), static_cast<int>(keyType), key, static_cast<int>(keyLen));
  return WithStream(handle, [&](CStreamAnalyzer& analyzer) {
    // A length beyond what the analyzer takes is no key at all.
    int32_t len = keyLen > INT32_MAX ? -1 : static_cast<int32_t>(keyLen);
    // A length of 2147483647 still passes unchanged, while 2147483648 and above arrive as -1. The
    // analyzer's own answer is returned either way.
    return analyzer.SetDecryptKey(keyType, key, len);
  });
}

ZM_API uint32_t ZM_CALL ZM_SetParam(ZM_HANDLE handle, int32_t paramType, void* param, uint32_t size) {
  ZM_LOG(5, kPath, "ZM_SetParam", "ZM_SetParam handle %ld, nParamType %d.\n", LogHandle(handle), paramType);
  // The file option goes to a file handle; the block is not read.
  if (paramType == ZM_PARAM_FILE_OPTION) {
    // This branch comes ahead of the null check, so param may be null for this option.
    return WithFile(handle, [](CFileAnalyzer& analyzer) { return analyzer.SetParam(ZM_PARAM_FILE_OPTION); });
  }
  if (param == nullptr) return ZM_ERR_NULL_PARAMETER;
  return WithStream(handle, [&](CStreamAnalyzer& analyzer) -> uint32_t {
    switch (paramType) {
      case ZM_PARAM_RTP:
        return SetRtpParams(analyzer, param, size);
      case ZM_PARAM_RAW_AUDIO:
        return SetRawAudioParams(analyzer, param, size);
      default:
        break;
    }
    // A type outside the key range changes nothing and still answers ZM_OK, so that answer does
    // not prove the type was known. Every number within the range goes on to SetExtInfo.
    if (paramType < ZM_PARAM_AES_KEY || paramType > ZM_PARAM_SM4_OFB) return ZM_OK;
    // A key block must have exactly this size, unlike the RTP and raw audio blocks, which may be
    // larger.
    if (size != sizeof(KeyBlock)) return ZM_ERR_NULL_PARAMETER;
    return static_cast<uint32_t>(analyzer.SetExtInfo(static_cast<uint32_t>(paramType),
                                                     static_cast<const KeyBlock*>(param), sizeof(KeyBlock)));
  });
}

ZM_API uint32_t ZM_CALL ZM_GetParam(ZM_HANDLE handle, int32_t paramType, void* param, uint32_t* size) {
  ZM_LOG(5, kPath, "ZM_GetParam", "ZM_GetParam handle %ld, nParamType %d.\n", LogHandle(handle), paramType);
  if (param == nullptr || size == nullptr) return ZM_ERR_NULL_PARAMETER;
  return WithStream(handle, [&](CStreamAnalyzer& analyzer) -> uint32_t {
    // Only the RTP block can be read back. For other types the answer is ZM_OK with a size of 0
    // and param untouched, so a host has to look at the size.
    if (paramType == ZM_PARAM_RTP) return GetRtpParams(analyzer, param, size);
    *size = 0;
    return ZM_OK;
  });
}

}  // extern "C"
