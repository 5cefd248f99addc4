/*
 * Walks an ASF data object packet by packet and hands the payloads it finds to a listener.
 * ReadDataObject checks the object header and works out where the packets end, Fetch supplies one
 * packet at a time from a large read block, and ReadDataPacket cuts it up with the single or the
 * multiple payload parser. The helpers take their fields from one bounded reader in turn, so their
 * order has to follow the packet layout. Payloads point into the read block, so the listener has
 * to copy what it wants to keep.
 */
#include "FileAnalzyer/ASF/ASFDataObjectReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "FileAnalzyer/ASF/ASFHeaderInfo.h"
#include "Tools/FileReader.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\ASF\\ASFDataObjectReader";
// The replicated data the walk reads: the media object's size and its
// presentation time.
constexpr uint32_t kReplicatedDataRead = 8;

}  // namespace

// Only the low two bits count, so callers pass the flag byte shifted but not masked.
uint32_t ASFFieldSize(uint32_t lengthType) {
  static constexpr uint32_t kSizes[4] = {0, 1, 2, 4};
  return kSizes[lengthType & 3];
}

uint32_t ReadASFVarLen(CBoundedReader* reader, uint32_t lengthType) {
  uint32_t value = 0;
  switch (lengthType & 3) {
    case 1:
      value = reader->U8();
      break;
    case 2:
      value = reader->LE16();
      break;
    case 3:
      value = reader->LE32();
      break;
    default:
      return 0;
  }
  // 0xFFFFFFFF can also be a stored 4-byte value, so callers test Ok() to tell a failure.
  return reader->Ok() ? value : 0xFFFFFFFFu;
}

bool ReadErrorCorrectionData(CBoundedReader* packet, uint32_t* bytes) {
  if (!packet->Has(1)) return false;
  const uint8_t flags = packet->PeekU8();
  // Without the flag bit the byte already belongs to the parsing info.
  if ((flags & 0x80) == 0) {
    *bytes = 0;
    return true;
  }
  packet->Skip(1);
  const uint32_t length = flags & 0x0F;
  // 0x82 means that two data bytes follow, 3 bytes in all. With a non-zero length type only the
  // flag byte is taken.
  if (((flags >> 5) & 3) == 0 && length != 0) {
    if (!packet->Skip(length)) return false;
    *bytes = length + 1;
  } else {
    *bytes = 1;
  }
  return true;
}

bool ReadPayloadParsingInfo(CBoundedReader* packet, ASFPayloadParsingInfo* info, uint32_t* propertyFlags) {
  uint8_t lengthTypes = 0;
  uint8_t properties = 0;
  if (!packet->ReadU8(&lengthTypes) || !packet->ReadU8(&properties)) return false;
  info->multiplePayloads = lengthTypes & 1;
  // The fields lie in the order packet length, sequence, padding, which is not the order of their
  // bits in lengthTypes.
  info->packetLength = ReadASFVarLen(packet, lengthTypes >> 5);
  info->sequence = ReadASFVarLen(packet, lengthTypes >> 1);
  info->paddingLength = ReadASFVarLen(packet, lengthTypes >> 3);
  info->sendTime = packet->LE32();
  info->duration = packet->LE16();
  if (!packet->Ok()) return false;
  // The 8 is two flag bytes, the 4-byte send time and the 2-byte duration. For lengthTypes 0x10
  // only a 2-byte padding field is added, giving 10.
  info->length = 8 + ASFFieldSize(lengthTypes >> 5) + ASFFieldSize(lengthTypes >> 1) + ASFFieldSize(lengthTypes >> 3);
  *propertyFlags = properties;
  return true;
}

bool CDataPacketsParserBase::ReadPayloadHeader(CBoundedReader* packet, uint32_t propertyFlags, ASFPayloadInfo* payload,
                                               bool multiple) {
  uint8_t stream = 0;
  if (!packet->ReadU8(&stream)) return false;
  // 0x82 is stream 2 with the key frame bit set.
  payload->streamNumber = stream & 0x7F;
  payload->keyFrame = stream >> 7;
  payload->mediaObjectNumber = ReadASFVarLen(packet, propertyFlags >> 4);
  payload->offsetIntoObject = ReadASFVarLen(packet, propertyFlags >> 2);
  payload->replicatedLength = ReadASFVarLen(packet, propertyFlags);
  if (!packet->Ok()) return false;
  if (payload->replicatedLength == 1) {
    if (multiple) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMultiPayloadParser::GetPayloads",
             "This is Muliti payload, compressed payload data\xA3\xA1\n");
    }
    return false;
  }
  // 0 carries no time; 2 to 7 cannot hold the object size and time.
  if (payload->replicatedLength < kReplicatedDataRead) return false;
  payload->mediaObjectSize = packet->LE32();
  payload->presentationTime = packet->LE32();
  // Passes the rest of the replicated data, so the reader stands on the payload, or on its length
  // field in a multiple payload packet.
  return packet->Skip(payload->replicatedLength - kReplicatedDataRead);
}

bool CDataPacketsParserBase::TakePayloadData(CBoundedReader* packet, int64_t packetOffset, uint64_t length,
                                             ASFPayloadInfo* payload) {
  if (!packet->Has(length)) return false;
  // Offset and pointer have to be taken before Skip moves the reader on.
  payload->dataOffset = packetOffset + packet->Position();
  payload->data = packet->Current();
  payload->payloadLength = static_cast<uint32_t>(length);
  return packet->Skip(length);
}

void CSinglePayloadParser::GetPayloads(std::vector<ASFPayloadInfo>* payloads, CBoundedReader* packet,
                                       int64_t packetOffset, const ASFPayloadParsingInfo* info,
                                       uint32_t propertyFlags) {
  ASFPayloadInfo payload{};
  if (!ReadPayloadHeader(packet, propertyFlags, &payload, false)) return;
  const int64_t header = 1 + ASFFieldSize(propertyFlags >> 4) + ASFFieldSize(propertyFlags >> 2) +
                         ASFFieldSize(propertyFlags);
  // A single payload has no length field; it is what remains of the packet. With 3200 bytes, 3 of
  // error correction, 10 of parsing info, 100 of padding, a 7-byte header and 8 replicated bytes,
  // 3072 are left. Signed 64-bit arithmetic lets an oversized padding value come out negative, and
  // the payload is dropped.
  const int64_t length = int64_t{m_nPacketSize} - m_nErrorCorrectionBytes - info->length - info->paddingLength -
                         header - payload.replicatedLength;
  if (length <= 0) return;
  if (TakePayloadData(packet, packetOffset, static_cast<uint64_t>(length), &payload)) payloads->push_back(payload);
}

void CMultiPayloadParser::GetPayloads(std::vector<ASFPayloadInfo>* payloads, CBoundedReader* packet,
                                      int64_t packetOffset, const ASFPayloadParsingInfo* /*info*/,
                                      uint32_t propertyFlags) {
  uint8_t flags = 0;
  if (!packet->ReadU8(&flags)) return;
  // 0x83 means three payloads with 2-byte lengths.
  const uint32_t count = flags & 0x3F;
  const uint32_t lengthType = flags >> 6;
  for (uint32_t i = 0; i < count; ++i) {
    ASFPayloadInfo payload{};
    if (!ReadPayloadHeader(packet, propertyFlags, &payload, true)) return;
    const uint32_t length = ReadASFVarLen(packet, lengthType);
    // Damage ends the packet here; payloads already appended are still handed on.
    if (!packet->Ok() || !TakePayloadData(packet, packetOffset, length, &payload)) return;
    if (length != 0) payloads->push_back(payload);
  }
}

uint32_t ASFDataObjectReader::ReadDataObject(CFileReader* reader, uint32_t packetSize, int64_t fileSize) {
  const int64_t start = reader->GetPosition();
  uint8_t head[kDataObjectHeaderSize];
  if (reader->Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return 0xFFFFFFFFu;
  if (std::memcmp(head, kASFDataObject, sizeof(ASFGuid)) != 0) return ZM_ERR_BAD_FORMAT;
  const int64_t first = start + kDataObjectHeaderSize;
  // The packets end with the data object, or with the file where its size
  // is not known or runs past the end; the packet total of the header is
  // not trusted to end the walk.
  const uint64_t size = LoadLE64(head + 16);
  int64_t end = fileSize;
  // Comparing size with the bytes left in the file first keeps start + size from overflowing.
  if (size >= kDataObjectHeaderSize && size <= static_cast<uint64_t>(fileSize - start)) {
    end = start + static_cast<int64_t>(size);
  }
  m_nPosition.store(first, std::memory_order_relaxed);
  try {
    m_payloads.reserve(64);  // a packet holds at most 63 payloads
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  if (packetSize != 0 && end > first) {
    // Large enough for one whole packet, but no larger than all the packets together.
    const auto capacity = static_cast<uint32_t>(std::min<int64_t>(std::max(kReadBlockSize, packetSize), end - first));
    if (capacity > m_nBlockCapacity) {
      m_pBlock.reset(new (std::nothrow) uint8_t[capacity]);
      m_nBlockCapacity = m_pBlock != nullptr ? capacity : 0;
      if (m_pBlock == nullptr) return ZM_ERR_OUT_OF_MEMORY;
    }
    m_nBlockStart = first;
    m_nBlockHeld = 0;
    m_bRefused = false;
    // The step is the packet size whatever ReadDataPacket returns, so a damaged packet is passed
    // over. m_bStop is not reset here, so a Stop before the walk also holds.
    for (int64_t at = first; at < end && !m_bStop.load(std::memory_order_relaxed) && !m_bRefused;
         at += packetSize) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(packetSize, end - at));
      CBoundedReader packet = Fetch(reader, at, want);
      if (packet.Size() == 0) break;
      ReadDataPacket(&packet, at, packetSize);
      m_nPosition.store(at + packet.Size(), std::memory_order_relaxed);
    }
  }
  reader->SeekEnd();
  return ZM_OK;
}

CBoundedReader ASFDataObjectReader::Fetch(CFileReader* reader, int64_t position, uint32_t want) {
  const int64_t heldEnd = m_nBlockStart + m_nBlockHeld;
  if (position >= m_nBlockStart && position + want <= heldEnd) {
    return CBoundedReader(m_pBlock.get() + (position - m_nBlockStart), want);
  }
  // Keep the start of the packet that is already here; read the rest.
  uint32_t kept = 0;
  // A full 1 MiB block holds 327 packets of 3200 bytes and 2176 bytes of the next, which move to
  // the front. No seek is made in this case, so the listener must not move the reader.
  if (position >= m_nBlockStart && position < heldEnd) {
    kept = static_cast<uint32_t>(heldEnd - position);
    std::memmove(m_pBlock.get(), m_pBlock.get() + (position - m_nBlockStart), kept);
  } else if (reader->GetPosition() != position && !reader->SeekSet(position)) {
    return CBoundedReader();
  }
  m_nBlockStart = position;
  m_nBlockHeld = kept;
  while (m_nBlockHeld < want) {
    // Asks for all the free space, not just want, so that following packets need no read. Short
    // reads are repeated until want is reached.
    const int64_t got = reader->Read(m_pBlock.get() + m_nBlockHeld, m_nBlockCapacity - m_nBlockHeld);
    if (got <= 0) break;
    m_nBlockHeld += static_cast<uint32_t>(got);
  }
  return CBoundedReader(m_pBlock.get(), std::min(m_nBlockHeld, want));
}

int32_t ASFDataObjectReader::ReadDataPacket(CBoundedReader* packet, int64_t packetOffset, uint32_t packetSize) {
  uint32_t errorCorrection = 0;
  ASFPayloadParsingInfo info{};
  uint32_t propertyFlags = 0;
  if (!ReadErrorCorrectionData(packet, &errorCorrection) || !ReadPayloadParsingInfo(packet, &info, &propertyFlags)) {
    return -1;
  }
  // Clearing keeps the capacity that ReadDataObject reserved, so the parsers can append without
  // allocating.
  m_payloads.clear();
  CSinglePayloadParser single(packetSize, errorCorrection);
  CMultiPayloadParser multiple;
  CDataPacketsParserBase& parser = info.multiplePayloads != 0 ? static_cast<CDataPacketsParserBase&>(multiple) : single;
  parser.GetPayloads(&m_payloads, packet, packetOffset, &info, propertyFlags);
  for (ASFPayloadInfo& payload : m_payloads) {
    if (m_pListener != nullptr && m_pListener->OnPayload(&payload) != 0) {
      // Ends the loop in ReadDataObject as well; the return value stays 0.
      m_bRefused = true;
      break;
    }
  }
  return 0;
}

}  // namespace Quenor::Zolmar
