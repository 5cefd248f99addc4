/*
 * Owns one heap block of bytes and its length, and copies deeply so two buffers don't share a
 * block. Alloc replaces the block, while Set fills the one present. CopyFrom overwrites the
 * pointer without freeing it, so assignment releases the old block first.
 */
#include "ByteBuffer.h"

#include <cstring>

#include "ErrorCode.h"
#include "ZMAlloc.h"

namespace Quenor::Zolmar {

CByteBuffer::CByteBuffer(const CByteBuffer& other) { CopyFrom(other); }

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
  if (this != &other) {
    DeleteArray(m_pData);
    CopyFrom(other);
  }
  return *this;
}

CByteBuffer::~CByteBuffer() { DeleteArray(m_pData); }

// The size follows the source even when there is no block to copy; a later
// Set then allocates again.
void CByteBuffer::CopyFrom(const CByteBuffer& other) {
  m_nSize = other.m_nSize;
  m_pData = nullptr;
  if (other.m_pData == nullptr || other.m_nSize == 0) return;
  m_pData = NewArray(other.m_nSize);
  if (m_pData != nullptr) std::memcpy(m_pData, other.m_pData, other.m_nSize);
}

int CByteBuffer::Alloc(uint32_t size) {
  DeleteArray(m_pData);
  m_pData = NewArray(size);
  if (m_pData == nullptr) {
    m_nSize = 0;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  m_nSize = size;
  return 0;
}

int CByteBuffer::Set(const void* data, uint32_t len) {
  if (data == nullptr && len > 0) return ZM_ERR_NULL_PARAMETER;
  if (m_pData == nullptr && Alloc(len) != 0) return ZM_ERR_OUT_OF_MEMORY;
  if (len > m_nSize) return ZM_ERR_NULL_PARAMETER;
  if (len > 0) std::memcpy(m_pData, data, len);
  // The length just stored is the limit for the next Set: after 16 bytes go into a block of 32,
  // another 32 are refused.
  m_nSize = len;
  return 0;
}

}  // namespace Quenor::Zolmar
