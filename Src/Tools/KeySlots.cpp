/*
 * Keeps host key blocks in a ring, with each slot's KeyBlock pointing into buffers the slot owns.
 */
#include "Tools/KeySlots.h"

#include "ErrorCode.h"

namespace Quenor::Zolmar {

void CKeySlots::Free(Slot& slot) {
  slot.key.Wipe();
  slot.id.Wipe();
  slot.extra.Wipe();
  // Cleared with the buffers, or its pointers would outlive them.
  slot.block = KeyBlock{};
}

void CKeySlots::FreeAll() {
  for (Slot& slot : m_slots) Free(slot);
}

int CKeySlots::Store(const KeyBlock* block, int extraFailure) {
  Slot& slot = m_slots[m_nIndex];
  Free(slot);
  // Moves on before copying, so a failed Store still uses up its slot; 9 wraps to 0.
  m_nIndex = (m_nIndex + 1) % kSlots;
  if (block->keylen > 0) {
    if (slot.key.Assign(block->key, static_cast<uint32_t>(block->keylen)) != 0) return ZM_ERR_OUT_OF_MEMORY;
    slot.block.key = slot.key.GetData();
    slot.block.keylen = block->keylen;
  }
  if (block->blocklen > 0 && block->block != nullptr) {
    if (slot.id.Assign(block->block, static_cast<uint32_t>(block->blocklen)) != 0) return ZM_ERR_OUT_OF_MEMORY;
    slot.block.block = slot.id.GetData();
    slot.block.blocklen = block->blocklen;
  }
  if (block->extra != nullptr && block->hasextra != 0) {
    // The length is fixed at 64; hasextra only tells whether the bytes are present.
    if (slot.extra.Assign(block->extra, 64) != 0) return extraFailure;
    slot.block.extra = slot.extra.GetData();
    slot.block.hasextra = block->hasextra;
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
