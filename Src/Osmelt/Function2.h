// The host's callable of two arguments, copied by the library and called
// from its threads.
#pragma once

#include <functional>

namespace Quenor {

template <typename R, typename A1, typename A2>
using TFunction2 = std::function<R(A1, A2)>;

}  // namespace Quenor
