/*
 * Checks the platform layer's threads, mutexes, module paths and ini reading through its plain
 * functions and opaque handles. A handle is created, used and then released by the matching call.
 */
#include "Platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/TestData.h"

namespace Quenor::Zolmar::Platform {
namespace {

TEST(PlatformThread, RunsAndJoins) {
  std::atomic<int> ran{0};
  void* handle = nullptr;
  uint32_t id = 0;
  // The thread gets the address of a local, so it must have ended before the test returns.
  ASSERT_TRUE(StartThread(
      [](void* arg) -> uint32_t {
        static_cast<std::atomic<int>*>(arg)->store(1);
        return 0;
      },
      &ran, &handle, &id));
  EXPECT_EQ(WaitThread(handle), 0u);
  CloseThread(handle);
  EXPECT_EQ(ran.load(), 1);
}

TEST(PlatformMutex, OwnerTakesItAgain) {
  void* mutex = CreateRecursiveMutex();
  ASSERT_NE(mutex, nullptr);
  LockMutex(mutex);
  // With a mutex that is not recursive this second lock would block its own thread. Each lock has
  // its own unlock.
  LockMutex(mutex);
  UnlockMutex(mutex);
  UnlockMutex(mutex);
  DestroyMutex(mutex);
}

TEST(PlatformModule, OwnPathIsAbsolute) {
  char path[1024];
  uint32_t n = GetModuleFilePath(OwnModuleHandle(), path, sizeof path);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, sizeof path);
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
}

TEST(PlatformModule, RelativeLibraryPathRefused) {
  // A bare name would leave the choice of file to the loader's search path.
  EXPECT_EQ(LoadLibraryAbsolute("libc.so.6"), nullptr);
  EXPECT_EQ(LoadLibraryAbsolute(nullptr), nullptr);
}

TEST(PlatformProfile, ReadsOneKey) {
  std::string dir = ZolmarTest::MakeScratchDir("ini");
  std::string file = dir + "/MediaConfig.ini";
  // The temporary stream closes the file at the end of this statement, before it is read. Section
  // and key match without regard to case or surrounding spaces: "[ debug ]" answers to DEBUG, and
  // " 5 " comes back as "5".
  std::ofstream(file) << "; comment\n[OTHER]\nloglevel=9\n[ debug ]\n  LogLevel = 5 \n\n[DEBUG2]\nx=1\n";
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"DEBUG", "loglevel", "5"},
      {"OTHER", "loglevel", "9"},
      {"DEBUG", "missing", "dflt"},
      {"NOPE", "loglevel", "dflt"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    uint32_t n = ReadProfileString(c.section, c.key, "dflt", buffer, sizeof buffer, file.c_str());
    EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  char buffer[64];
  EXPECT_EQ(ReadProfileString("DEBUG", "loglevel", "", buffer, sizeof buffer, (dir + "/none.ini").c_str()), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Quenor::Zolmar::Platform
