// The ten slots in which an analyzer keeps the host's key blocks until its
// parser exists: each slot holds a copy of one KeyBlock pointing at owned,
// wiped-on-release copies of its bytes. A new block overwrites the oldest.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "Tools/SecretBytes.h"

namespace Quenor::Zolmar {

class CKeySlots {
 public:
  static constexpr int kSlots = 10;

  // Copies block into the slot at the slot index and advances it. A copy
  // that cannot be made gives 13 for the key or id bytes and extraFailure
  // for the 64-byte block; what was copied before stays.
  int Store(const KeyBlock* block, int extraFailure);

  // Hands every slot in slot order, empty ones included, to give (called
  // with a const KeyBlock*), freeing each after it; the index returns to 0.
  template <class Give>
  void HandOver(Give give) {
    for (Slot& slot : m_slots) {
      give(static_cast<const KeyBlock*>(&slot.block));
      Free(slot);
    }
    m_nIndex = 0;
  }

  void FreeAll();

 private:
  struct Slot {
    KeyBlock block{};
    CSecretBytes key;
    CSecretBytes id;
    CSecretBytes extra;
  };

  static void Free(Slot& slot);

  Slot m_slots[kSlots];
  uint32_t m_nIndex = 0;
};

}  // namespace Quenor::Zolmar
