// The ASF data object: one data packet after the other, each cut into its
// payloads. Packets are read in large blocks and cut in memory; a payload
// names where its bytes lie in the file and points at them in the block
// while it is handed on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BoundedReader.h"

namespace Quenor::Zolmar {

class CFileReader;

struct ASFPayloadParsingInfo {
  uint32_t packetLength;
  uint32_t sequence;
  uint32_t paddingLength;
  uint32_t sendTime;
  uint16_t duration;
  uint32_t multiplePayloads;
  uint32_t length;  // 8 plus the sizes of the three variable fields
};

struct ASFPayloadInfo {
  int64_t dataOffset;         // file offset of the payload's bytes
  uint32_t presentationTime;  // milliseconds, as stored (preroll included)
  uint32_t mediaObjectNumber;
  uint32_t offsetIntoObject;
  uint32_t replicatedLength;
  uint32_t payloadLength;
  uint32_t streamNumber;
  uint32_t keyFrame;
  uint32_t zero;
  uint32_t mediaObjectSize;  // from the replicated data
  const uint8_t* data;       // the payload's bytes, while it is handed on
};

class IASFDataObjectListener {
 public:
  virtual ~IASFDataObjectListener() = default;
  // Non-zero stops the walk.
  virtual int OnPayload(ASFPayloadInfo* payload) = 0;
};

// A 1-, 2- or 4-byte value for length types 1 to 3, 0 for type 0;
// 0xFFFFFFFF when it cannot be read.
uint32_t ReadASFVarLen(CBoundedReader* reader, uint32_t lengthType);
uint32_t ASFFieldSize(uint32_t lengthType);

// The bytes of error correction data the packet begins with; false when
// they cannot be read.
bool ReadErrorCorrectionData(CBoundedReader* packet, uint32_t* bytes);
bool ReadPayloadParsingInfo(CBoundedReader* packet, ASFPayloadParsingInfo* info, uint32_t* propertyFlags);

class CDataPacketsParserBase {
 public:
  virtual ~CDataPacketsParserBase() = default;
  // Appends the packet's payloads in file order; packetOffset is the file
  // offset of the packet's first byte.
  virtual void GetPayloads(std::vector<ASFPayloadInfo>* payloads, CBoundedReader* packet, int64_t packetOffset,
                           const ASFPayloadParsingInfo* info, uint32_t propertyFlags) = 0;

 protected:
  // The stream byte and the three numbers of a payload header, then its
  // replicated data; false for damage and for compressed payloads, which
  // are not read.
  static bool ReadPayloadHeader(CBoundedReader* packet, uint32_t propertyFlags, ASFPayloadInfo* payload,
                                bool multiple);
  // Takes length bytes as the payload's data; false when the packet does
  // not hold them.
  static bool TakePayloadData(CBoundedReader* packet, int64_t packetOffset, uint64_t length,
                              ASFPayloadInfo* payload);
};

class CSinglePayloadParser : public CDataPacketsParserBase {
 public:
  CSinglePayloadParser(uint32_t packetSize, uint32_t errorCorrectionBytes)
      : m_nPacketSize(packetSize), m_nErrorCorrectionBytes(errorCorrectionBytes) {}
  void GetPayloads(std::vector<ASFPayloadInfo>* payloads, CBoundedReader* packet, int64_t packetOffset,
                   const ASFPayloadParsingInfo* info, uint32_t propertyFlags) override;

 private:
  uint32_t m_nPacketSize;
  uint32_t m_nErrorCorrectionBytes;
};

class CMultiPayloadParser : public CDataPacketsParserBase {
 public:
  void GetPayloads(std::vector<ASFPayloadInfo>* payloads, CBoundedReader* packet, int64_t packetOffset,
                   const ASFPayloadParsingInfo* info, uint32_t propertyFlags) override;
};

class ASFDataObjectReader {
 public:
  static constexpr uint32_t kDataObjectHeaderSize = 50;
  static constexpr uint32_t kReadBlockSize = 1024 * 1024;

  explicit ASFDataObjectReader(IASFDataObjectListener* listener) : m_pListener(listener) {}

  // Walks every packet of the data object behind the header: 0; 9 when no
  // data object follows; 0xFFFFFFFF when its header cannot be read; 13
  // without memory for the read block. The walk ends at the data object's
  // end, at the end of the file, on Stop or when the listener refuses.
  uint32_t ReadDataObject(CFileReader* reader, uint32_t packetSize, int64_t fileSize);
  // One packet held whole (or up to the end of the file) in packet.
  int32_t ReadDataPacket(CBoundedReader* packet, int64_t packetOffset, uint32_t packetSize);

  void Stop() { m_bStop.store(true, std::memory_order_relaxed); }
  // File offset of the next packet the walk reads.
  int64_t Position() const { return m_nPosition.load(std::memory_order_relaxed); }

 private:
  // The bytes [position, position + want) in the read block, reading on
  // where they are not all there; fewer at the end of the file.
  CBoundedReader Fetch(CFileReader* reader, int64_t position, uint32_t want);

  IASFDataObjectListener* m_pListener;
  std::atomic<bool> m_bStop{false};
  bool m_bRefused = false;
  std::atomic<int64_t> m_nPosition{0};
  std::vector<ASFPayloadInfo> m_payloads;
  std::unique_ptr<uint8_t[]> m_pBlock;
  uint32_t m_nBlockCapacity = 0;
  int64_t m_nBlockStart = 0;  // file offset of the block's first byte
  uint32_t m_nBlockHeld = 0;
};

}  // namespace Quenor::Zolmar
