#include "Platform/ModuleDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Platform.h"

namespace Quenor::Zolmar {
namespace {

// The core is linked into the test program, so the program is "our own
// module", and the stand-in adapter is built beside it.
std::string OwnDirectory() {
  char path[4096];
  uint32_t n = Platform::GetModuleFilePath(Platform::OwnModuleHandle(), path, sizeof path);
  EXPECT_GT(n, 0u);
  // Ends with the platform's own separator, as the library's answer does.
  return (std::filesystem::path(path).parent_path() / "").string();
}

class ModuleDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override { SetModuleHandle(nullptr); }
};

TEST_F(ModuleDirectoryTest, OwnModuleGivesItsAbsoluteDirectory) {
  char buffer[1024];
  ASSERT_TRUE(GetModuleDirectory(GetStoredModuleHandle(), buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), OwnDirectory());
  EXPECT_TRUE(std::filesystem::path(buffer).is_absolute());
}

TEST_F(ModuleDirectoryTest, UncertainDirectoriesAreReported) {
  int onTheStack = 0;
  std::string own = OwnDirectory();
  struct Case {
    const char* name;
    void* module;
    int32_t size;
    const char* expected;  // null: only a prefix of the own directory
  } cases[] = {
      // No module file: the log still gets a place, code never.
      {"unknown module", &onTheStack, 1024, "./"},
      // A path cut short would name a directory above the real one.
      {"path cut short", Platform::OwnModuleHandle(), static_cast<int32_t>(own.size()), nullptr},
      {"no room at all", Platform::OwnModuleHandle(), 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[1024];
    std::memset(buffer, 0x55, sizeof buffer);
    buffer[0] = '\0';
    EXPECT_FALSE(GetModuleDirectory(c.module, buffer, c.size)) << c.name;
    if (c.expected != nullptr) {
      EXPECT_STREQ(buffer, c.expected) << c.name;
    } else {
      EXPECT_EQ(own.rfind(buffer, 0), 0u) << c.name << ": " << buffer;
      EXPECT_LT(std::strlen(buffer), own.size()) << c.name;
    }
  }
}

TEST_F(ModuleDirectoryTest, LoadDllTakesOnlyAbsoluteDllPaths) {
  std::string adapter = OwnDirectory() + "ULXAdapter64.dll";
  std::string upper = OwnDirectory() + "ULXAdapter64.DLL";
  // Where file names ignore case the upper-case name already names the
  // adapter itself.
  const bool copied = !std::filesystem::exists(upper);
  if (copied) std::filesystem::copy_file(adapter, upper);
  struct Case {
    const char* name;
    std::string path;
    bool loads;
  } cases[] = {
      {"absolute .dll", adapter, true},
      {"upper-case suffix", upper, false},
      {"relative path", "tests/ULXAdapter64.dll", false},
      {"bare name", "ULXAdapter64.dll", false},
      {"missing file", OwnDirectory() + "NoSuchAdapter.dll", false},
      {"suffix only", ".dll", false},
  };
  for (const Case& c : cases) {
    void* module = LoadDll(c.path.c_str());
    EXPECT_EQ(module != nullptr, c.loads) << c.name;
    if (module != nullptr) {
      EXPECT_TRUE(Platform::FreeLibraryHandle(module));
    }
  }
  EXPECT_EQ(LoadDll(nullptr), nullptr);
  if (copied) std::filesystem::remove(upper);
}

TEST_F(ModuleDirectoryTest, LoadsBesideTheStoredModuleOnly) {
  void* beside = LoadLibraryBesideModule("ULXAdapter64.dll");
  ASSERT_NE(beside, nullptr);
  EXPECT_NE(Platform::GetLibrarySymbol(beside, "ulxCreate"), nullptr);
  Platform::FreeLibraryHandle(beside);

  // Without a certain directory nothing is loaded, not even from the
  // current directory or the search path.
  int onTheStack = 0;
  EXPECT_TRUE(SetModuleHandle(&onTheStack));
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(OwnDirectory());
  EXPECT_EQ(LoadLibraryBesideModule("ULXAdapter64.dll"), nullptr);
  std::filesystem::current_path(previous);
  SetModuleHandle(nullptr);

  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"name over 1024 characters", std::string(1025, 'a') + ".dll"},
      {"joined path over 1024 bytes", std::string(1020, 'a') + ".dll"},
      {"not a .dll", "ULXAdapter64.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadLibraryBesideModule(c.file.c_str()), nullptr) << c.name;
  EXPECT_EQ(LoadLibraryBesideModule(nullptr), nullptr);
}

}  // namespace
}  // namespace Quenor::Zolmar
