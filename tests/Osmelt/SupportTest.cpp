/*
 * Tests the support classes that the rest of the library builds on: file access, reference
 * counting, the factory registry, error reports and the version text. The tests are independent of
 * each other, but steps inside one often build on the state left by the step before. Destruction
 * is observed through counters that the destructors raise.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Osmelt/Component.h"
#include "Osmelt/ErrorReport.h"
#include "Osmelt/LfsFile.h"
#include "Osmelt/SharedPtr.h"
#include "Osmelt/Version.h"

namespace Quenor {
namespace {

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("zolmar_") + name)).string();
}

TEST(LfsFile, WritesReadsAndSeeks) {
  std::string path = TempPath("lfs.bin");
  CLfsFile file;
  ASSERT_TRUE(file.open(path.c_str(), CLfsFile::WRITE | CLfsFile::CREATE | CLfsFile::BINARY));
  EXPECT_EQ(file.write("0123456789", 10), 10);
  ASSERT_TRUE(file.close());
  // close returns true only if it had an open file to close, so the second call reports false.
  EXPECT_FALSE(file.close());

  ASSERT_TRUE(file.open(path.c_str(), CLfsFile::READ | CLfsFile::BINARY));
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.length(), 10);
  struct SeekCase {
    int64_t offset;
    uint32_t whence;
    int64_t position;
  };
  // The cases run in sequence on one open file. Whence 0 counts from the start, 1 from the current
  // position and 2 from the end: 4, then 4 + 2 = 6, then 10 - 3 = 7, then 0.
  const SeekCase cases[] = {{4, 0, 4}, {2, 1, 6}, {-3, 2, 7}, {0, 0, 0}};
  for (const SeekCase& c : cases) {
    EXPECT_EQ(file.seek(c.offset, c.whence), c.position);
    EXPECT_EQ(file.tell(), c.position);
  }
  char buffer[16] = {};
  file.seek(7, 0);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 3);  // short only at the end
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.write("x", 1), -1);  // opened for reading
  file.close();
  std::filesystem::remove(path);
}

TEST(LfsFile, RefusesWhatCannotBeOpened) {
  CLfsFile file;
  EXPECT_FALSE(file.open(TempPath("missing.bin").c_str(), CLfsFile::READ));
  // A directory exists but must be refused as well.
  EXPECT_FALSE(file.open(std::filesystem::temp_directory_path().string().c_str(), CLfsFile::READ));
  EXPECT_FALSE(file.open(nullptr, CLfsFile::READ));
  EXPECT_FALSE(file.isOpen());
  char byte = 0;
  EXPECT_EQ(file.read(&byte, 1), 0);
  EXPECT_EQ(file.length(), 0);
}

class CCounted : public Component::IUnknown {
 public:
  explicit CCounted(int* destroyed) : m_pDestroyed(destroyed) {}
  ~CCounted() override { ++*m_pDestroyed; }

 private:
  int* m_pDestroyed;
};

TEST(Component, LastReleaseDestroys) {
  int destroyed = 0;
  auto* object = new CCounted(&destroyed);
  // A new object already holds one reference, so addRef gives 2 and two releases are needed to
  // destroy it.
  EXPECT_EQ(object->addRef(), 2);
  EXPECT_EQ(object->release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(Component, FactoriesAreFoundByName) {
  Component::IFactoryUnknown first, second;
  ASSERT_TRUE(Component::registerFactory("TestFactory", &first));
  // Registering the same pointer again under its name succeeds, while a different one is refused
  // and leaves the first in place.
  EXPECT_TRUE(Component::registerFactory("TestFactory", &first));
  EXPECT_FALSE(Component::registerFactory("TestFactory", &second));
  EXPECT_FALSE(Component::registerFactory("", &second));
  EXPECT_EQ(Component::findFactory("TestFactory"), &first);
  EXPECT_TRUE(Component::unregisterFactory("TestFactory"));
  EXPECT_FALSE(Component::unregisterFactory("TestFactory"));
  EXPECT_EQ(Component::findFactory("TestFactory"), nullptr);
}

TEST(ErrorReport, LastErrorIsPerThreadAndTextsAreShared) {
  setLastError(7);
  setErrorMessage(3, "three");
  uint32_t seen = 99;
  std::string text;
  std::thread other([&] {
    seen = getLastError();
    text = getErrorMessage(3);
  });
  // seen and text are written by the other thread without a lock, so they may be read only after
  // the join.
  other.join();
  EXPECT_EQ(getLastError(), 7u);
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(text, "three");
  EXPECT_EQ(getErrorMessage(12345), "");
}

TEST(SharedPtr, LastHolderDeletes) {
  int destroyed = 0;
  struct CNoisy {
    int* count;
    ~CNoisy() { ++*count; }
  };
  {
    TSharedPtr<CNoisy> first(new CNoisy{&destroyed});
    TSharedPtr<CNoisy> second = first;
    EXPECT_EQ(first.useCount(), 2u);
    first.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(destroyed, 0);
    // Assigning over the last holder destroys the old object, which makes 1; the new one goes when
    // the block ends, which makes 2.
    second = TSharedPtr<CNoisy>(new CNoisy{&destroyed});
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(Version, TextJoinsTheNumbersAndTheBuild) {
  CVersion version("Zolmar", 1, 3, 44, "47121", "Sep  7 2020");
  EXPECT_EQ(version.text(), "1.3.44.47121");
  EXPECT_EQ(version.name(), "Zolmar");
  version.print();
}

}  // namespace
}  // namespace Quenor
