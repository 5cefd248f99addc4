// Allocation helpers for the places where a failed allocation must become a
// null result rather than an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Quenor::Zolmar {

// n bytes as an array, or null when memory is short.
inline uint8_t* NewArray(size_t n) { return new (std::nothrow) uint8_t[n]; }

// Frees an array and nulls the holder; nothing when it is already null.
template <typename T>
void DeleteArray(T*& array) {
  delete[] array;
  array = nullptr;
}

// Destroys an object through its (virtual) destructor and nulls the holder.
template <typename T>
void DeleteObject(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace Quenor::Zolmar
