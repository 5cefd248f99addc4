/*
 * Each object owns one stream analyzer and passes it everything the host puts in. Bytes or packets
 * enter through put, and each get call pulls one frame out and translates it into the component's
 * struct or key map. The receiver of a frame owns its packet array, so both get paths free that
 * array, whether or not the host wants the packets. Exceptions thrown while packets are queued,
 * maps are filled or parameters are handled become an out-of-memory failure instead of crossing
 * the interface.
 */
#include "Zolmar/ZolmarImpl.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "Osmelt/Component.h"
#include "Osmelt/ErrorReport.h"
#include "ParserMethod/StreamTypeTable.h"
#include "Zolmar/ComponentCodes.h"
#include "Zolmar/ComponentKeyMap.h"
#include "Zolmar/ComponentSupport.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kFactoryName = "Zolmar";

// The key blocks of the national ciphers and the key ring, by key, as the
// analyzer's block types.
struct BlockKey {
  const char* key;
  uint32_t blockType;
};

// setExtInfo takes the first entry whose key matches exactly, so the keys must stay distinct.
constexpr BlockKey kBlockKeys[] = {
    {"encrypttype_aes256_gdpr2", 4}, {"encrypttype_gm_sm1_ecb", 5}, {"encrypttype_gm_sm1_ofb", 6},
    {"encrypttype_gm_sm4_ecb", 7},   {"encrypttype_gm_sm4_ofb", 8},
};

// The frames are fetched into zeroed records.
int FetchFrame(CStreamAnalyzer& analyzer, FrameInfo* frame, FrameExtInfo* ext) {
  // A field the analyzer leaves alone reads as zero, so a frame without packets shows a null
  // packetlist.
  std::memset(frame, 0, sizeof *frame);
  std::memset(ext, 0, sizeof *ext);
  return analyzer.GetOneFrame(frame, ext);
}

void FreePacketList(FrameInfo* frame) {
  // delete[] on null does nothing, so frames without packets may come here too. Clearing pointer
  // and count keeps a second call harmless.
  delete[] frame->packetlist;
  frame->packetlist = nullptr;
  frame->packetcount = 0;
}

}  // namespace

CZolmarImpl::CFactory::CFactory() { Component::registerFactory(kFactoryName, this); }

CZolmarImpl::CFactory::~CFactory() {
  // Another factory may have taken the name since; it must stay registered when this one goes.
  if (Component::findFactory(kFactoryName) == this) Component::unregisterFactory(kFactoryName);
}

flex_string CZolmarImpl::CFactory::location() { return "Local"; }

IZolmar* CZolmarImpl::CFactory::create(const flex_string& formatName) {
  // The nothrow form gives null instead of an exception when the object's own memory cannot be
  // had.
  return new (std::nothrow) CZolmarImpl(formatName);
}

CZolmarImpl::CZolmarImpl(const flex_string& formatName) : m_analyzer(kBufferSize) {
  m_analyzer.SetStreamType(StreamTypeFromName(formatName.c_str()));
}

CZolmarImpl::~CZolmarImpl() { m_analyzer.Reset(); }

// The destructor is protected, so this is how a host ends an object. It must have come from new
// and must not be touched afterwards.
void CZolmarImpl::destroy() { delete this; }

CVersion CZolmarImpl::getVersion() { return ComponentVersion(); }

bool CZolmarImpl::put(Memory::CPacket& packet) { return ReportResult(m_analyzer.ParsePacket(packet)); }

bool CZolmarImpl::put(const void* data, uint32_t len) {
  if (data == nullptr || len == 0) return ReportResult(ZM_ERR_NULL_PARAMETER);
  return ReportResult(m_analyzer.ParseData(static_cast<const uint8_t*>(data), len));
}

bool CZolmarImpl::TakePackets(FrameInfo* frame, std::deque<Memory::CPacket>* packets) {
  bool taken = true;
  if (frame->packetlist != nullptr) {
    try {
      // The packets are copied, so the array can be freed afterwards even if a copy throws. If the
      // third of three throws, the first two stay in the queue and the result is false.
      for (uint32_t i = 0; i < frame->packetcount; ++i) packets->push_back(frame->packetlist[i]);
    } catch (...) {
      taken = false;
    }
  }
  FreePacketList(frame);
  return taken;
}

bool CZolmarImpl::get(ComponentFrameInfo& info, std::deque<Memory::CPacket>& packets) {
  FrameInfo frame;
  FrameExtInfo ext;
  if (FetchFrame(m_analyzer, &frame, &ext) != 0) return false;
  // Filled before the packets move, so info already holds the frame if queueing them then fails.
  FillComponentFrameInfo(&frame, &info);
  if (!TakePackets(&frame, &packets)) return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  return true;
}

bool CZolmarImpl::get(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data) {
  FrameInfo frame;
  FrameExtInfo ext;
  if (FetchFrame(m_analyzer, &frame, &ext) != 0) return false;
  // The map has no place for packets, but the array is ours to free all
  // the same.
  FreePacketList(&frame);
  try {
    CZolmarDataImpl holder = FrameToKeyMap(&frame, &ext, nullptr, nullptr, map);
    return HandOutData(holder, data);
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
}

bool CZolmarImpl::clearBuffer() { return ReportResult(m_analyzer.ClearBuffer()); }

bool CZolmarImpl::setParam(const char* key, int64_t value) {
  if (key == nullptr) return false;
  if (std::strcmp(key, "rtp_encode_type") == 0) {
    // Just the low 32 bits of value take part in the translation: 0x100000008 is treated as 8.
    value = LibraryEncodeType(COMPONENT_FRAME_VIDEO, static_cast<uint32_t>(value));
  } else if (std::strcmp(key, "rtp_audio_encode_type") == 0) {
    value = LibraryEncodeType(COMPONENT_FRAME_AUDIO, static_cast<uint32_t>(value));
  }
  try {
    return m_analyzer.SetParam(key, value);
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
}

bool CZolmarImpl::getParam(const char* key, int64_t& value) {
  if (key == nullptr) return false;
  if (std::strcmp(key, "streamtype") == 0) {
    // This succeeds whatever the type is, whereas GetParseType fails while the type is still 0.
    value = ComponentStreamType(m_analyzer.GetStreamType());
    return true;
  }
  try {
    return m_analyzer.GetParam(key, &value);
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
}

bool CZolmarImpl::setExtInfo(const char* key, const void* data, uint32_t len) {
  if (key == nullptr || data == nullptr) return false;
  // Zero means the name is neither of these two and sends the call on to the block table, so both
  // constants must be nonzero.
  const uint32_t keyType = std::strcmp(key, "encryptkey_aes") == 0      ? KEY_TYPE_AES
                           : std::strcmp(key, "encryptkey_aes256") == 0 ? KEY_TYPE_KEY_RECORDS
                                                                        : 0;
  if (keyType != 0) {
    // A length beyond what the analyzer can count is no key it could use.
    if (len > static_cast<uint32_t>(INT32_MAX)) return ReportResult(ZM_ERR_NULL_PARAMETER);
    return ReportResult(m_analyzer.SetDecryptKey(keyType, data, static_cast<int32_t>(len)));
  }
  for (const BlockKey& block : kBlockKeys) {
    if (std::strcmp(key, block.key) != 0) continue;
    // The analyzer reads a whole key block: a shorter one is refused
    // rather than read past.
    if (len < sizeof(KeyBlock)) return false;
    // The copy gives the analyzer a properly aligned block wherever the host's bytes lie; bytes
    // beyond the block's size are ignored.
    KeyBlock copy;
    std::memcpy(&copy, data, sizeof copy);
    return m_analyzer.SetExtInfo(block.blockType, &copy, sizeof copy) == 0;
  }
  return false;
}

bool CZolmarImpl::GetParseType(int* parseType) {
  if (parseType == nullptr) return ReportResult(ZM_ERR_NULL_PARAMETER);
  const uint32_t streamType = m_analyzer.GetStreamType();
  // The output is set to 0 before failing, so the host never reads a stale value.
  if (streamType == 0) {
    *parseType = 0;
    return ReportFailure(COMPONENT_ERR_TYPE_NOT_KNOWN);
  }
  *parseType = static_cast<int>(ComponentParseType(streamType));
  return true;
}

}  // namespace Quenor::Zolmar
