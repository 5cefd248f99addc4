#include "Zolmar/StartUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "Osmelt/Log.h"
#include "Platform/Platform.h"
#include "Platform/ModuleDirectory.h"
#include "fixtures/TestData.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {
namespace {

// The core is linked into the test program, so the program is the module
// whose directory holds the log and the configuration file.
std::string OwnDirectory() {
  char buffer[1024];
  EXPECT_TRUE(GetModuleDirectory(Platform::OwnModuleHandle(), buffer, sizeof buffer));
  return buffer;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StartUpTest : public ::testing::Test {
 protected:
  std::string directory = OwnDirectory();
  std::string config = directory + "MediaConfig.ini";
  std::string log = directory + "Trevimo.log";

  // The log keeps its file open; pointing it nowhere closes it, so that it
  // can go (Windows refuses to remove an open file).
  void TearDown() override {
    setLogFilter("-logpath", "");
    setPrintLogLevel(1);
    std::error_code ignored;
    std::filesystem::remove(config, ignored);
    std::filesystem::remove(log, ignored);
  }
};

TEST_F(StartUpTest, LevelComesFromTheConfigurationBesideTheModule) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    int level;
  } cases[] = {
      {"level 5", "[DEBUG]\nloglevel=5\n", 5},
      {"not a number", "[DEBUG]\nloglevel=abc\n", 0},
      {"leading digits", "[DEBUG]\nloglevel=3x\n", 3},
      {"empty value", "[DEBUG]\nloglevel=\n", 1},
      {"other section", "[RELEASE]\nloglevel=4\n", 1},
      {"no file", nullptr, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(config);
    if (c.content != nullptr) std::ofstream(config) << c.content;
    setPrintLogLevel(-7);
    OnProcessAttach(Platform::OwnModuleHandle());
    EXPECT_EQ(getPrintLogLevel(), c.level) << c.name;
    EXPECT_TRUE(IsLogReady()) << c.name;
  }
}

TEST_F(StartUpTest, TracesGoToTheLogBesideTheModule) {
  std::ofstream(config) << "[DEBUG]\nloglevel=5\n";
  OnProcessAttach(Platform::OwnModuleHandle());
  ZM_HANDLE h = ZM_CreateZolmar(333);
  ZM_Destroy(h);
  std::string text = ReadAll(log);
  EXPECT_NE(text.find("ZM_GetVersion handle 1.3.44.47121."), std::string::npos) << text;
  EXPECT_NE(text.find("ZM_CreateZolmar nBufferSize 333."), std::string::npos) << text;
  EXPECT_NE(text.find("ZM_Destroy handle " + std::to_string(h) + "."), std::string::npos) << text;
  EXPECT_NE(text.find("[Src\\Zolmar:"), std::string::npos) << text;

  // Once set up, only the level changes.
  std::string elsewhere = ZolmarTest::MakeScratchDir("printlog") + "/";
  EXPECT_EQ(ZM_CreatePrintLog(elsewhere.c_str(), nullptr, nullptr, 6), 0u);
  EXPECT_EQ(getPrintLogLevel(), 6);
  ZM_ClearBuffer(0);
  EXPECT_NE(ReadAll(log).find("ZM_ClearBuffer handle 0."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "Trevimo.log"));

  // Before the set-up the directory given is used as it is.
  SetLogReady(false);
  EXPECT_EQ(ZM_CreatePrintLog(elsewhere.c_str(), nullptr, nullptr, 5), 0u);
  ZM_ClearBuffer(0);
  EXPECT_NE(ReadAll(elsewhere + "Trevimo.log").find("ZM_ClearBuffer handle 0."), std::string::npos);
  setLogFilter("-logpath", "");
  std::filesystem::remove_all(elsewhere);
}

}  // namespace
}  // namespace Quenor::Zolmar
