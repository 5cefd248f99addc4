// A host's view: the shared library loaded by its path, reached through the
// public header only.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Platform.h"
#include "fixtures/QNAVSample.h"
#include "fixtures/TestData.h"
#include "zolmar/zolmar.h"

namespace {

using ZolmarTest::QNAV::Bytes;

// Binary mode keeps line-end bytes as they are. A file that can't be opened gives an empty result
// and no error, so the caller has to check for that.
Bytes ReadSample() {
  std::ifstream in(ZolmarTest::DataPath(ZolmarTest::QNAV::kDemoSampleName), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The build puts a copy of the library beside the test program.
std::string LibraryPath() {
  char path[4096];
  // A returned length that reaches the buffer size counts as no path, and the function then
  // returns an empty string.
  uint32_t n = Quenor::Zolmar::Platform::GetModuleFilePath(Quenor::Zolmar::Platform::OwnModuleHandle(), path,
                                                           sizeof path);
  std::string program(path, n < sizeof path ? n : 0);
  size_t cut = program.find_last_of("/\\");
  // Keeps the separator: "/out/run" is cut to "/out/" before the library name is added.
  return cut == std::string::npos ? std::string() : program.substr(0, cut + 1) + ZOLMAR_SHARED_LIBRARY_NAME;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = LibraryPath();
    library = Quenor::Zolmar::Platform::LoadLibraryAbsolute(path.c_str());
    ASSERT_NE(library, nullptr) << path;
    // Stops at the first name the library doesn't export. Later pointers then stay null, and the
    // test body is not run.
    ASSERT_TRUE(Load(createEx, "ZM_CreateZolmarEx") && Load(parse, "ZM_ParseData") &&
                Load(getFrame, "ZM_GetOneFrame") && Load(flush, "ZM_FlushBuffer") &&
                Load(getType, "ZM_GetStreamType") && Load(destroy, "ZM_Destroy") &&
                Load(release, "ZM_ReleaseLibrary") && Load(version, "ZM_GetVersion"));
  }
  void TearDown() override {
    // Runs even after a failed SetUp, so the library or the release function may be missing.
    if (library == nullptr) return;
    // The release has to come before the unloading, since its code lies in the library. No pointer
    // may be called after the next line.
    if (release != nullptr) release();
    Quenor::Zolmar::Platform::FreeLibraryHandle(library);
  }

  template <class Function>
  bool Load(Function& function, const char* name) {
    // The pointer type comes from the member passed in, so a signature follows the public header.
    // The name must belong to that same function, which the compiler can't check.
    function = reinterpret_cast<Function>(Quenor::Zolmar::Platform::GetLibrarySymbol(library, name));
    return function != nullptr;
  }

  void* library = nullptr;
  // Naming the function inside decltype takes its type only and creates no link to it.
  decltype(&ZM_CreateZolmarEx) createEx = nullptr;
  decltype(&ZM_ParseData) parse = nullptr;
  decltype(&ZM_GetOneFrame) getFrame = nullptr;
  decltype(&ZM_FlushBuffer) flush = nullptr;
  decltype(&ZM_GetStreamType) getType = nullptr;
  decltype(&ZM_Destroy) destroy = nullptr;
  decltype(&ZM_ReleaseLibrary) release = nullptr;
  decltype(&ZM_GetVersion) version = nullptr;
};

TEST(DemoSampleTest, CommittedSampleIsTheBuildersStream) {
  EXPECT_TRUE(ReadSample() == ZolmarTest::QNAV::DemoSample())
      << "tests/data/make-samples.sh writes it again";
}

// The same stream goes through a new handle for each chunk size, and the totals must not depend on
// where it was cut.
TEST_F(EndToEndTest, HostGetsEveryFrameOfTheDemoStreamInAnyChunking) {
  Bytes sample = ReadSample();
  ASSERT_FALSE(sample.empty());
  EXPECT_STREQ(version(), "1.3.44.47121");
  const size_t chunks[] = {1, 7, 188, 4096, sample.size()};
  for (size_t chunk : chunks) {
    ZM_HANDLE h = createEx(0, 65536);
    ASSERT_GT(h, 0);
    uint32_t counts[4] = {};
    std::vector<uint32_t> videoSeqs;
    auto drain = [&] {
      ZM_FrameInfo frame;
      while (getFrame(h, &frame) == 0) {
        // Types 1 to 3 count in their own slot. Anything else goes to slot 0, which keeps the
        // index inside the array.
        ++counts[frame.frametype < 4 ? frame.frametype : 0];
        if (frame.frametype == 1) videoSeqs.push_back(frame.frameseq);
        EXPECT_EQ(frame.valid, 0u);
      }
    };
    for (size_t at = 0; at < sample.size(); at += chunk) {
      // The last piece may be shorter: 10 bytes in chunks of 7 go in as 7 and 3.
      uint32_t len = static_cast<uint32_t>(std::min(chunk, sample.size() - at));
      uint32_t rc = parse(h, sample.data() + at, len);
      // Either answer is fine for a single piece. Lost frames show in the totals below.
      EXPECT_TRUE(rc == 0 || rc == 15) << "chunk " << chunk << " at " << at << ": " << rc;
      drain();
    }
    // A frame may be held back until the stream is known to be over, so the queue is emptied once
    // more after the flush.
    flush(h);
    drain();
    uint32_t type = 0;
    EXPECT_EQ(getType(h, &type), 0u);
    EXPECT_EQ(type, 8u) << "chunk " << chunk;
    EXPECT_EQ(counts[1], ZolmarTest::QNAV::kDemoVideoFrames) << "chunk " << chunk;
    EXPECT_EQ(counts[2], ZolmarTest::QNAV::kDemoAudioFrames) << "chunk " << chunk;
    EXPECT_EQ(counts[3], ZolmarTest::QNAV::kDemoDataFrames) << "chunk " << chunk;
    EXPECT_TRUE(std::is_sorted(videoSeqs.begin(), videoSeqs.end())) << "chunk " << chunk;
    EXPECT_EQ(destroy(h), 0u);
    // The number is no longer a valid handle after the first call.
    EXPECT_EQ(destroy(h), 1u);
  }
}

}  // namespace
