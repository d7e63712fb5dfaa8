#include "engine/ModelFiles.h"

#include "engine/testing/LimitedChild.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace quen::engine {
namespace {

namespace fs = std::filesystem;

int errorOf(const fs::path& path, uint64_t maxBytes) {
  try {
    readModelFile(path, maxBytes);
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

TEST(ModelFiles, ReadsRegularFilesUpToTheirLimitOnly) {
  char name[] = "/tmp/quen-model-files-XXXXXX";
  const fs::path root = ::mkdtemp(name);
  std::ofstream(root / "ten") << "0123456789";
  EXPECT_EQ(readModelFile(root / "ten", 10), "0123456789");
  EXPECT_EQ(errorOf(root / "ten", 9), EFBIG);
  fs::create_symlink(root / "ten", root / "link");
  EXPECT_EQ(readModelFile(root / "link", 10), "0123456789");
  EXPECT_EQ(errorOf(root / "absent", 10), ENOENT);
  fs::create_directories(root / "folder");
  EXPECT_EQ(errorOf(root / "folder", 10), EINVAL);
  fs::create_symlink("/dev/zero", root / "zero");
  ::mkfifo((root / "fifo").c_str(), 0644);
  // A link to a device or a pipe with no writer: at once, without reading.
  EXPECT_TRUE(testing::inLimitedChild([&] {
    return errorOf(root / "zero", 1 << 20) == EINVAL && errorOf(root / "fifo", 1 << 20) == EINVAL;
  }, 5, 64 << 20));
  EXPECT_THROW(checkRegularFile(root / "fifo"), std::system_error);
  EXPECT_NO_THROW(checkRegularFile(root / "link"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quen::engine
