// Stream handles whose parser a test scripts: the exported functions run as a
// host calls them, with a parser that reports chosen frames, records what it
// is handed and can hold a parse until the test lets it go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FrameInfo.h"
#include "ParserInterface.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar::Test {

struct Script {
  std::vector<std::pair<FrameInfo, FrameExtInfo>> frames;
  std::vector<std::pair<std::string, int64_t>> setParams;
  std::vector<std::pair<std::string, int64_t>> filledParams;  // answers of GetParam
  int destroyed = 0;

  // Holding: ParseData waits inside until Let() is called.
  bool hold = false;
  bool inside = false;
  bool let = false;
  std::mutex mutex;
  std::condition_variable changed;

  void WaitInside();
  void Let();
};

// The script every scripted parser of the test program follows.
Script& CurrentScript();
void ResetScript();

// A stream handle of the maker's format whose parser follows the script.
ZM_HANDLE CreateScriptedStream();

}  // namespace Quenor::Zolmar::Test
