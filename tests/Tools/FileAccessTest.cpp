/*
 * Exercises file access from several sides: the opener that picks a real or a null file, the local
 * file itself, the reference-counted holder, and the reader that keeps a position over a held
 * file. Tests that need data on disk use a fixture with a known 16-byte sample; the rest run on
 * the null file or on a subclass that counts destructions. Failure is expected to be quiet
 * throughout: opening yields a null file rather than an empty holder, and refused seeks or reads
 * show up in return values and unchanged positions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tools/FileManipulate.h"
#include "Tools/FileReader.h"
#include "Tools/NullFileManip.h"
#include "Tools/ZMFile.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

// Gives each test its own scratch directory and sample. The byte at offset n is the hex digit for
// n, so the text a read returns also tells where it began: "67" can only come from offset 6.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = ZolmarTest::MakeScratchDir("fileaccess");
    m_file = m_dir + "/sample.bin";
    std::ofstream(m_file, std::ios::binary) << "0123456789abcdef";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
  std::string m_file;
};

// A failed open still returns a usable object, so callers test IsOpen and not the holder. The null
// file is recognisable by its name "Null" and its size of 1, which is why the failing rows expect
// 1 and not 0.
TEST_F(FileAccessTest, OpenerPicksTheFileOrTheNullFile) {
  struct Case {
    const char* name;
    std::string path;
    bool usePath;
    uint32_t mode;
    bool open;
    int64_t size;
  } cases[] = {
      {"local file", m_file, true, 0, true, 16},
      {"missing local file", m_dir + "/none.bin", true, 0, false, 1},
      {"null path", "", false, 0, false, 1},
      {"unknown mode", m_file, true, 5, false, 1},
      {"prefix not at the start", m_dir + "/ulx://u:p@h:1/x", true, 0, false, 1},
  };
  for (const Case& c : cases) {
    // The flag is needed because a std::string cannot stand for a null path; an empty string would
    // be a different input.
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(c.usePath ? c.path.c_str() : nullptr, c.mode);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(file->IsOpen(), c.open) << c.name;
    EXPECT_EQ(file->GetSize(), c.size) << c.name;
    EXPECT_EQ(std::string(file->GetFileName()), c.open ? c.path : "Null") << c.name;
  }
}

TEST(FileAccessNullFile, AnswersWithoutDoingAnything) {
  CNullFileManip file;
  char buffer[4] = {};
  EXPECT_FALSE(file.Open("anything", 0));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.Seek(0, 0));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.Write(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.GetSize(), 1);
  EXPECT_STREQ(file.GetFileName(), "Null");
  CZMSmartPtr<IFileManipulate> held(new CNullFileManip);
  CZMSmartPtr<IFileManipulate> again = ReopenFileManipulate(held);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->IsOpen());
}

// Offsets are worked out against 16 bytes and a start at 4: 3 from here gives 7, -1 from the end
// gives 15. Beyond the end is allowed, but -17 from the end would be -1, so it is refused and the
// position stays 4. An unknown whence reports success without moving.
TEST_F(FileAccessTest, LocalFileSeeksReportFailure) {
  CZMFile file;
  ASSERT_TRUE(file.Open(m_file.c_str(), 0));
  struct Case {
    const char* name;
    int64_t offset;
    uint32_t whence;
    bool result;
    int64_t position;  // after the seek, from 4
  } cases[] = {
      {"from the start", 2, 0, true, 2},
      {"from here", 3, 1, true, 7},
      {"from the end", -1, 2, true, 15},
      {"past the end", 100, 0, true, 100},
      {"before the start", -1, 0, false, 4},
      {"before the start from the end", -17, 2, false, 4},
      {"unknown whence leaves the position", 9, 3, true, 4},
  };
  for (const Case& c : cases) {
    // Puts every row back at 4, since an earlier row may have left the file at 100.
    ASSERT_TRUE(file.Seek(4, 0));
    EXPECT_EQ(file.Seek(c.offset, c.whence), c.result) << c.name;
    EXPECT_EQ(file.Tell(), c.position) << c.name;
  }
  file.Close();
  EXPECT_FALSE(file.Seek(0, 0));
}

// Opening again without a Close in between must switch name and size to the new file. After Close
// the name is empty, the size is 0, and a second Close reports false.
TEST_F(FileAccessTest, LocalFileKeepsTheNameOfWhatIsOpen) {
  std::string second = m_dir + "/second.bin";
  std::ofstream(second, std::ios::binary) << "xyz";
  CZMFile file;
  ASSERT_TRUE(file.Open(m_file.c_str(), 0));
  ASSERT_TRUE(file.Open(second.c_str(), 0));
  EXPECT_EQ(std::string(file.GetFileName()), second);
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_TRUE(file.Close());
  EXPECT_STREQ(file.GetFileName(), "");
  EXPECT_FALSE(file.Close());
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.GetSize(), 0);
}

TEST_F(FileAccessTest, LocalFileWritesAndReadsBack) {
  std::string path = m_dir + "/written.bin";
  CZMFile file;
  // The path does not exist yet, so mode 3 has to create the file, and it must allow reading as
  // well as writing because the same handle reads the text back.
  ASSERT_TRUE(file.Open(path.c_str(), 3));
  EXPECT_EQ(file.Write("hello", 5), 5);
  ASSERT_TRUE(file.Seek(1, 0));
  char buffer[8] = {};
  // Eight bytes are asked for but only four follow offset 1. The zeroed buffer supplies the
  // terminator that the string comparison needs.
  EXPECT_EQ(file.Read(buffer, 8), 4);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_EQ(file.Read(buffer, 8), 0);
  EXPECT_EQ(file.Read(buffer, -1), 0);
}

// The reopened handle has its own position: moving the first to 8 makes it read "89a", while the
// second still starts at 0 and reads "012".
TEST_F(FileAccessTest, SecondHandleReadsOnItsOwn) {
  CZMSmartPtr<IFileManipulate> first = OpenFileManipulate(m_file.c_str(), 0);
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(first);
  ASSERT_TRUE(second->IsOpen());
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(std::string(second->GetFileName()), m_file);
  char a[4] = {}, b[4] = {};
  ASSERT_TRUE(first->Seek(8, 0));
  EXPECT_EQ(first->Read(a, 3), 3);
  EXPECT_EQ(second->Read(b, 3), 3);
  EXPECT_STREQ(a, "89a");
  EXPECT_STREQ(b, "012");
  first->Close();
  // Reopening a closed file still returns an object that can be called, only one that is not open.
  EXPECT_FALSE(ReopenFileManipulate(first)->IsOpen());
}

// Records its own destruction, to watch the shared counts.
class CountedFile : public CNullFileManip {
 public:
  // The counter belongs to the test and must outlive the object, whose destructor writes to it.
  explicit CountedFile(int* destroyed) : m_destroyed(destroyed) {}
  ~CountedFile() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

// Each row receives a fresh object that no holder owns yet and must hand it to at least one. All
// holders are gone when the row returns, so the final count must be exactly 1: 0 would be a leak,
// 2 a double destruction.
TEST(FileAccessSharedPointer, LastHolderDestroysTheObject) {
  using Holder = CZMSmartPtr<IFileManipulate>;
  struct Case {
    const char* name;
    void (*run)(IFileManipulate* object, const int* destroyed);
  } cases[] = {
      {"copy outlives the original",
       [](IFileManipulate* object, const int* destroyed) {
         auto* first = new Holder(object);
         Holder second(*first);
         delete first;
         EXPECT_EQ(*destroyed, 0);
       }},
      {"holders made apart from one pointer share the count",
       [](IFileManipulate* object, const int* destroyed) {
         // Both holders are built from the raw pointer, so the count has to be reachable from the
         // object and not from one holder. With separate counts, deleting the first would destroy
         // what the second still points to.
         auto* first = new Holder(object);
         Holder second(object);
         delete first;
         EXPECT_EQ(*destroyed, 0);
         EXPECT_EQ(second.Get(), object);
       }},
      {"assignment releases the old object",
       [](IFileManipulate* object, const int* destroyed) {
         Holder holder(object);
         holder = Holder();
         EXPECT_EQ(*destroyed, 1);
         EXPECT_FALSE(holder);
       }},
      {"self-assignment keeps the count",
       [](IFileManipulate* object, const int* destroyed) {
         Holder holder(object);
         Holder& same = holder;
         // The count is 1 here, so an assignment that released the old object before taking the
         // new one would destroy it.
         holder = same;
         Holder other(holder);
         // Both sides already hold the same object through different holders; dropping the other
         // afterwards must leave this holder as the last one.
         holder = other;
         other = Holder();
         EXPECT_EQ(*destroyed, 0);
         EXPECT_EQ(holder.Get(), object);
       }},
  };
  for (const Case& c : cases) {
    int destroyed = 0;
    c.run(new CountedFile(&destroyed), &destroyed);
    EXPECT_EQ(destroyed, 1) << c.name;
  }
  Holder empty;
  EXPECT_FALSE(empty);
  Holder copy(empty);
  EXPECT_EQ(copy.Get(), nullptr);
}

// The position follows what was really read: 4 bytes, then a skip of 2, then 2 more give 8.
// Seeking to 100 is accepted although the file has 16 bytes, and the empty read there leaves the
// position alone.
TEST_F(FileAccessTest, ReaderTracksItsPosition) {
  CFileReader reader(OpenFileManipulate(m_file.c_str(), 0), 0);
  char buffer[8] = {};
  EXPECT_EQ(reader.Read(buffer, 4), 4);
  EXPECT_EQ(reader.GetPosition(), 4);
  EXPECT_TRUE(reader.SeekCur(2));
  EXPECT_EQ(reader.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "67");
  EXPECT_EQ(reader.GetPosition(), 8);
  EXPECT_TRUE(reader.SeekSet(100));
  EXPECT_EQ(reader.GetPosition(), 100);
  EXPECT_EQ(reader.Read(buffer, 4), 0);
  EXPECT_EQ(reader.GetPosition(), 100);
  EXPECT_TRUE(reader.SeekEnd());
  EXPECT_EQ(reader.GetPosition(), 16);

  // A refused seek leaves the reader where the file still is.
  EXPECT_TRUE(reader.SeekSet(3));
  EXPECT_FALSE(reader.SeekSet(-5));
  EXPECT_FALSE(reader.SeekCur(-10));
  EXPECT_EQ(reader.GetPosition(), 3);
  // Reading '3' shows that the file's own position, not just the reader's number, survived the
  // refused seeks.
  EXPECT_EQ(reader.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '3');
}

// The second constructor argument is the starting position. It must still be 7 after every failed
// call, whether the holder is empty or holds a null file.
TEST(FileAccessReader, WithoutFileDoesNothing) {
  struct Case {
    const char* name;
    CZMSmartPtr<IFileManipulate> file;
  } cases[] = {
      {"empty holder", CZMSmartPtr<IFileManipulate>()},
      {"null file", OpenFileManipulate(nullptr, 0)},
  };
  for (const Case& c : cases) {
    CFileReader reader(c.file, 7);
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer, 4), 0) << c.name;
    EXPECT_FALSE(reader.SeekCur(1)) << c.name;
    EXPECT_FALSE(reader.SeekSet(1)) << c.name;
    EXPECT_FALSE(reader.SeekEnd()) << c.name;
    EXPECT_EQ(reader.GetPosition(), 7) << c.name;
  }
}

TEST_F(FileAccessTest, OffsetsBeyondFourGibibytes) {
  // Sparse: only the marker blocks take disk space.
  const int64_t size = (int64_t{5} << 30) + 17;
  // Cut to 32 bits this offset would be 4093, where the file holds zeros, so a truncated seek
  // could not find the marker.
  const int64_t marker = (int64_t{4} << 30) + 4093;  // beyond what 32 bits can address
  std::string path = m_dir + "/large.bin";
  {
    // The inner block closes the stream, so the marker is written out before the file is resized.
    std::ofstream out(path, std::ios::binary);
    out.seekp(marker);
    out << "MARK";
  }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));

  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(path.c_str(), 0);
  ASSERT_TRUE(file->IsOpen());
  EXPECT_EQ(file->GetSize(), size);
  ASSERT_TRUE(file->Seek(marker, 0));
  EXPECT_EQ(file->Tell(), marker);
  char buffer[4];
  ASSERT_EQ(file->Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "MARK");
  ASSERT_TRUE(file->Seek(-4, 2));
  EXPECT_EQ(file->Tell(), size - 4);

  CFileReader reader(file, 0);
  // Starting one byte into the marker leaves "ARK", and the three bytes read end at marker + 4.
  ASSERT_TRUE(reader.SeekSet(marker + 1));
  ASSERT_EQ(reader.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "ARK");
  EXPECT_EQ(reader.GetPosition(), marker + 4);
  EXPECT_TRUE(reader.SeekEnd());
  EXPECT_EQ(reader.GetPosition(), size);
}

}  // namespace
}  // namespace Quenor::Zolmar
