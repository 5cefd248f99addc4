/*
 * Puts a scripted parser behind the real exported functions. ZM_CreateZolmarEx makes the stream,
 * CreateScriptedStream swaps in MakeScripted, and the resulting parser reads its orders from the
 * one global script and notes its calls there. ResetScript replaces that script, so references to
 * the old one dangle and no parse may still be waiting in it.
 */
#include "StreamHarness.h"

#include <memory>

#include "LogicData.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "Zolmar/HandleMgr.h"

namespace Quenor::Zolmar::Test {

namespace {

std::unique_ptr<Script> g_script = std::make_unique<Script>();

class CScriptedParser : public IStreamAnalzyer {
 public:
  ~CScriptedParser() override { ++CurrentScript().destroyed; }
  uint32_t GetStreamType() override { return STREAM_TYPE_QNAV; }

  int ParseData(CLogicData* input, IFrameCallBack* sink) override {
    Script& script = CurrentScript();
    {
      std::unique_lock<std::mutex> lock(script.mutex);
      script.inside = true;
      script.changed.notify_all();
      // Passes straight through unless hold is set, or when Let() came first.
      script.changed.wait(lock, [&] { return !script.hold || script.let; });
    }
    for (auto& [frame, ext] : script.frames) {
      // The sink gets copies, so it cannot alter the script and a later parse reports the same
      // frames.
      FrameInfo copy = frame;
      FrameExtInfo extCopy = ext;
      sink->OnFrame(&copy, &extCopy);
    }
    input->Consume(static_cast<int32_t>(input->GetSize()));
    return 0;
  }

  bool SetParam(const char* key, int64_t value) override {
    CurrentScript().setParams.emplace_back(key, value);
    return true;
  }

  bool GetParam(const char* key, int64_t* value) override {
    for (const auto& [filled, answer] : CurrentScript().filledParams) {
      if (filled == key) *value = answer;
    }
    return true;
  }
};

IStreamAnalzyer* MakeScripted(uint32_t) { return new CScriptedParser(); }

}  // namespace

void Script::WaitInside() {
  std::unique_lock<std::mutex> lock(mutex);
  // inside stays true, so a parse that arrived earlier is not missed.
  changed.wait(lock, [&] { return inside; });
}

void Script::Let() {
  std::lock_guard<std::mutex> lock(mutex);
  let = true;
  changed.notify_all();
}

Script& CurrentScript() { return *g_script; }

void ResetScript() { g_script = std::make_unique<Script>(); }

ZM_HANDLE CreateScriptedStream() {
  ZM_HANDLE handle = ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_QNAV), 4096);
  CHandleMgr& table = CHandleMgr::Instance();
  CStreamAnalyzer* analyzer = table.GetStreamAnalyzer(handle);
  if (analyzer == nullptr) return 0;
  analyzer->SetParserMaker(&MakeScripted);
  // Gives back the reference from GetStreamAnalyzer; otherwise ZM_Destroy would not end the
  // object.
  table.Release(handle);
  return handle;
}

}  // namespace Quenor::Zolmar::Test
