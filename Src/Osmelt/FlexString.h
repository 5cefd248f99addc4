// The string type of the text-keyed maps and messages; compared as ordinary
// strings.
#pragma once

#include <string>

namespace Quenor {

using flex_string = std::string;

}  // namespace Quenor
