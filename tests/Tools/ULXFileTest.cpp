#include "Tools/ULXFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Platform.h"
#include "Tools/FileReader.h"
#include "Platform/ModuleDirectory.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

TEST(ULXPathSplit, SplitsAsAUrl) {
  struct Case {
    const char* path;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* serverPath;
  } cases[] = {
      {"ulx://admin:secret@10.0.0.5:9000/rec/a.dav", "admin", "secret", "10.0.0.5", 9000, "rec/a.dav"},
      // The password may hold '@' and ':'; the user name ends at the first ':'.
      {"ulx://admin:p@ss:w@rd@host:80/f", "admin", "p@ss:w@rd", "host", 80, "f"},
      // The server path may hold both too: the login ends before the first '/'.
      {"ulx://u:p@h:1/dir:2/a@b.dav", "u", "p", "h", 1, "dir:2/a@b.dav"},
      {"ulx://u:p@h:1/", "u", "p", "h", 1, ""},
      {"ulx://u:p@h:65536/x/y", "u", "p", "h", 65536, "x/y"},
      {"ulx://u:p@h:99999999999999/x", "u", "p", "h", 2147483647, "x"},
      {"ulx://u:p@h:abc/x", "u", "p", "h", 0, "x"},
  };
  for (const Case& c : cases) {
    ULXPathParts parts;
    ASSERT_TRUE(SplitULXPath(c.path, &parts)) << c.path;
    EXPECT_EQ(parts.user, c.user) << c.path;
    EXPECT_EQ(parts.password, c.password) << c.path;
    EXPECT_EQ(parts.host, c.host) << c.path;
    EXPECT_EQ(parts.port, c.port) << c.path;
    EXPECT_EQ(parts.path, c.serverPath) << c.path;
    EXPECT_EQ(ULXDisplayName(parts).find(c.password), std::string::npos) << c.path;
  }
  ULXPathParts parts;
  ASSERT_TRUE(SplitULXPath("ulx://admin:secret@10.0.0.5:9000/rec/a.dav", &parts));
  EXPECT_EQ(ULXDisplayName(parts), "ulx://admin@10.0.0.5:9000/rec/a.dav");
}

TEST(ULXPathSplit, RefusesIncompletePaths) {
  const char* cases[] = {
      "ulx://user@host:80/f",  // no password
      "ulx://u:p@host/f",      // no port
      "ulx://u:p@h:80",        // no '/' after the port
      "ulx://:p@h:80/f",       // empty user
      "ulx://u:@h:80/f",       // empty password
      "ulx://u:p@:80/f",       // empty host
      "ulx://u:p@h:/f",        // empty port
      "ulx://u:p/h:80/f@x",    // '@' only in the server path
      "x ulx://u:p@h:80/f",    // prefix not at the start
      "ULX://u:p@h:80/f",
      "ulx:/u:p@h:80/f",
      "",
  };
  for (const char* path : cases) {
    ULXPathParts parts;
    parts.host = "untouched";
    EXPECT_FALSE(SplitULXPath(path, &parts)) << path;
    EXPECT_EQ(parts.host, "untouched") << path;
  }
  ULXPathParts parts;
  EXPECT_FALSE(SplitULXPath(nullptr, &parts));
}

// Drives the stand-in adapter beside the test program; the library loads the
// same instance, so what is set here is what the library meets.
class ULXAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[1024];
    ASSERT_TRUE(GetModuleDirectory(Platform::OwnModuleHandle(), directory, sizeof directory));
    m_ownDirectory = directory;
    Attach(m_ownDirectory + "ULXAdapter64.dll");
  }
  void TearDown() override {
    SetModuleHandle(nullptr);
    if (m_stub != nullptr) Platform::FreeLibraryHandle(m_stub);
    std::filesystem::remove_all(m_root);
  }

  // Loads a stub, resets it to serve a fresh folder with one file.
  void Attach(const std::string& library) {
    if (m_stub != nullptr) Platform::FreeLibraryHandle(m_stub);
    m_stub = Platform::LoadLibraryAbsolute(library.c_str());
    ASSERT_NE(m_stub, nullptr) << library;
    Bind("ulxStubReset", m_reset);
    Bind("ulxStubSet", m_set);
    Bind("ulxStubGet", m_get);
    if (m_root.empty()) {
      m_root = ZolmarTest::MakeScratchDir("ulx");
      std::filesystem::create_directories(m_root + "/rec");
      std::ofstream(m_root + "/rec/a.dav", std::ios::binary) << m_content;
    }
    m_reset(m_root.c_str());
  }

  template <class Function>
  void Bind(const char* name, Function& function) {
    void* symbol = Platform::GetLibrarySymbol(m_stub, name);
    ASSERT_NE(symbol, nullptr) << name;
    std::memcpy(&function, &symbol, sizeof function);
  }

  int64_t Count(const char* key) { return m_get(key, nullptr, 0); }
  std::string Text(const char* key) {
    char text[256] = {};
    m_get(key, text, sizeof text);
    return text;
  }

  const std::string m_path = "ulx://viewer:s3:cr@t@storage.local:37777/rec/a.dav";
  const std::string m_content = "The quick brown fox jumps over the lazy dog";
  std::string m_ownDirectory;
  std::string m_root;
  void* m_stub = nullptr;
  void (*m_reset)(const char*) = nullptr;
  void (*m_set)(const char*, int64_t) = nullptr;
  int64_t (*m_get)(const char*, char*, int32_t) = nullptr;
};

TEST_F(ULXAdapterTest, ReadsAFileWithTheLoginOfThePath) {
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
  ASSERT_TRUE(file->IsOpen());
  EXPECT_EQ(Text("host"), "storage.local");
  EXPECT_EQ(Count("port"), 37777);
  EXPECT_EQ(Text("user"), "viewer");
  EXPECT_EQ(Text("password"), "s3:cr@t");
  EXPECT_EQ(Text("path"), "rec/a.dav");
  EXPECT_STREQ(file->GetFileName(), "ulx://viewer@storage.local:37777/rec/a.dav");

  std::vector<char> buffer(m_content.size() + 10);
  EXPECT_EQ(file->GetSize(), static_cast<int64_t>(m_content.size()));
  EXPECT_EQ(file->Read(buffer.data(), static_cast<int64_t>(buffer.size())), static_cast<int64_t>(m_content.size()));
  EXPECT_EQ(std::string(buffer.data(), m_content.size()), m_content);
  EXPECT_EQ(file->Read(buffer.data(), 4), 0);
  EXPECT_EQ(file->Write("x", 1), 0);
  EXPECT_EQ(file->Tell(), 0);
  ASSERT_TRUE(file->Seek(4, 0));
  ASSERT_EQ(file->Read(buffer.data(), 5), 5);
  EXPECT_EQ(std::string(buffer.data(), 5), "quick");
  EXPECT_FALSE(file->Seek(-1, 0));

  file = CZMSmartPtr<IFileManipulate>();
  EXPECT_EQ(Count("files"), 0);
  EXPECT_EQ(Count("sessions"), 0);
}

TEST_F(ULXAdapterTest, RefusedPathsNeverReachTheAdapter) {
  struct Case {
    const char* name;
    const char* path;
    uint32_t mode;
  } cases[] = {
      {"mode other than read", "ulx://u:p@h:1/rec/a.dav", 1},
      {"path that does not split", "ulx://u@h:1/rec/a.dav", 0},
      {"no port", "ulx://u:p@h/rec/a.dav", 0},
  };
  for (const Case& c : cases) {
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(c.path, c.mode);
    EXPECT_FALSE(file->IsOpen()) << c.name;
    EXPECT_STREQ(file->GetFileName(), "Null") << c.name;
  }
  EXPECT_EQ(Count("creates"), 0);
}

TEST_F(ULXAdapterTest, SecondHandleReusesTheHeldLogin) {
  CZMSmartPtr<IFileManipulate> first = OpenFileManipulate(m_path.c_str(), 0);
  ASSERT_TRUE(first->IsOpen());
  m_reset(m_root.c_str());
  CZMSmartPtr<IFileManipulate> second = ReopenFileManipulate(first);
  ASSERT_TRUE(second->IsOpen());
  EXPECT_EQ(Count("creates"), 1);
  EXPECT_EQ(Text("user"), "viewer");
  EXPECT_EQ(Text("password"), "s3:cr@t");
  EXPECT_EQ(Text("path"), "rec/a.dav");
  EXPECT_STREQ(second->GetFileName(), first->GetFileName());
  EXPECT_EQ(Count("sessions"), 2);

  char a[3], b[3];
  ASSERT_TRUE(first->Seek(10, 0));
  ASSERT_EQ(first->Read(a, 3), 3);
  ASSERT_EQ(second->Read(b, 3), 3);
  EXPECT_EQ(std::string(a, 3), "bro");
  EXPECT_EQ(std::string(b, 3), "The");

  // Opening again by the shown name cannot work: it carries no password.
  EXPECT_FALSE(OpenFileManipulate(first->GetFileName(), 0)->IsOpen());
  first = CZMSmartPtr<IFileManipulate>();
  second = CZMSmartPtr<IFileManipulate>();
  EXPECT_EQ(Count("sessions"), 0);
}

TEST_F(ULXAdapterTest, ReadAsksOnlyForWhatRemains) {
  m_set("max_read", 7);
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
  ASSERT_TRUE(file->IsOpen());
  char buffer[20];
  ASSERT_EQ(file->Read(buffer, 20), 20);
  EXPECT_EQ(std::string(buffer, 20), m_content.substr(0, 20));
  EXPECT_EQ(Count("reads"), 3);
  EXPECT_EQ(Count("largest_ask"), 20);
  EXPECT_EQ(Count("last_ask"), 6);
}

TEST_F(ULXAdapterTest, AdapterFailures) {
  struct Setting {
    const char* key;
    int64_t value;
  };
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    bool opens;
    int64_t read;  // what Read(buffer, 30) gives
    bool openAfterRead;
  } cases[] = {
      {"no session", {{"fail_create", 1}}, false, 0, false},
      {"file refused", {{"fail_open", 1}}, false, 0, false},
      {"short reads", {{"max_read", 4}}, true, 30, true},
      {"more than asked", {{"extra", 3}}, true, 0, false},
      {"more than asked after a short read", {{"max_read", 5}, {"extra", 3}, {"extra_after", 5}}, true, 5, false},
      {"error", {{"error_after", 10}, {"error_code", -1}}, true, 10, false},
      {"other negative answer", {{"error_after", 10}, {"error_code", -2}}, true, 10, true},
      {"nothing more", {{"error_after", 10}, {"error_code", 0}}, true, 10, true},
  };
  for (const Case& c : cases) {
    m_reset(m_root.c_str());
    for (const Setting& setting : c.settings) m_set(setting.key, setting.value);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
    ASSERT_EQ(file->IsOpen(), c.opens) << c.name;
    if (!c.opens) {
      EXPECT_STREQ(file->GetFileName(), "Null") << c.name;
      continue;
    }
    std::vector<char> buffer(30 + 16);
    EXPECT_EQ(file->Read(buffer.data(), 30), c.read) << c.name;
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(c.read)), m_content.substr(0, c.read)) << c.name;
    EXPECT_EQ(file->IsOpen(), c.openAfterRead) << c.name;
    if (!c.openAfterRead) {
      EXPECT_EQ(file->Read(buffer.data(), 30), 0) << c.name;
    }
  }
  EXPECT_EQ(Count("files"), 0);
}

TEST_F(ULXAdapterTest, SizeIsMeasuredOnceAndSeeksReportFailure) {
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
  ASSERT_TRUE(file->IsOpen());
  ASSERT_TRUE(file->Seek(5, 0));
  const int64_t seeks = Count("seeks");
  EXPECT_EQ(file->GetSize(), static_cast<int64_t>(m_content.size()));
  EXPECT_EQ(file->GetSize(), static_cast<int64_t>(m_content.size()));
  EXPECT_EQ(Count("seeks"), seeks + 2);
  char c;
  ASSERT_EQ(file->Read(&c, 1), 1);
  EXPECT_EQ(c, m_content[5]);

  CFileReader reader(file, 5);
  m_set("fail_seek", 1);
  EXPECT_FALSE(file->Seek(0, 0));
  EXPECT_FALSE(reader.SeekSet(0));
  EXPECT_FALSE(reader.SeekEnd());
  EXPECT_EQ(reader.GetPosition(), 5);
  CZMSmartPtr<IFileManipulate> other = ReopenFileManipulate(file);
  ASSERT_TRUE(other->IsOpen());
  EXPECT_EQ(other->GetSize(), -1);
}

TEST_F(ULXAdapterTest, MissingAdapterGivesTheNullFile) {
  // A module of our own in a folder without the adapter.
  std::string elsewhere = ZolmarTest::MakeScratchDir("ulx-elsewhere");
  std::string anchor = elsewhere + "/Anchor.dll";
  std::filesystem::copy_file(m_ownDirectory + "ULXAdapter64.dll", anchor);
  void* anchorModule = Platform::LoadLibraryAbsolute(anchor.c_str());
  ASSERT_NE(anchorModule, nullptr);
  int onTheStack = 0;
  struct Case {
    const char* name;
    void* module;
  } cases[] = {
      {"directory unknown", &onTheStack},
      {"no adapter in the directory", Platform::GetLibrarySymbol(anchorModule, "ulxStubReset")},
  };
  for (const Case& c : cases) {
    SetModuleHandle(c.module);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
    EXPECT_FALSE(file->IsOpen()) << c.name;
    EXPECT_STREQ(file->GetFileName(), "Null") << c.name;
  }
  EXPECT_EQ(Count("creates"), 0);
  SetModuleHandle(nullptr);
  Platform::FreeLibraryHandle(anchorModule);
  std::filesystem::remove_all(elsewhere);
}

TEST_F(ULXAdapterTest, MissingEntryPoints) {
  struct Case {
    const char* missing;
    bool opens;
    int64_t read;
    bool seeks;
    int64_t size;
  } cases[] = {
      {"ulxCreate", false, 0, false, 1},
      {"isULXFileHandleValid", false, 0, false, 1},
      {"ulxRead", true, 0, true, 43},
      {"ulxSeek", true, 43, false, -1},
      {"ulxTell", true, 43, true, -1},
  };
  for (const Case& c : cases) {
    Attach(m_ownDirectory + "ulxvariants/without_" + c.missing + "/ULXAdapter64.dll");
    // Any address inside a module names it: the library now looks for its
    // adapter in the variant's folder.
    SetModuleHandle(Platform::GetLibrarySymbol(m_stub, "ulxStubReset"));
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(m_path.c_str(), 0);
    EXPECT_EQ(file->IsOpen(), c.opens) << c.missing;
    char buffer[64];
    EXPECT_EQ(file->GetSize(), c.size) << c.missing;
    EXPECT_EQ(file->Read(buffer, sizeof buffer), c.read) << c.missing;
    EXPECT_EQ(file->Seek(0, 0), c.seeks) << c.missing;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
