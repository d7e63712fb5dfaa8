#include "engine/ModelFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quen::engine {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Opens without blocking (a pipe with no writer would wait forever) and
// checks the kind of file.
int openRegular(const std::filesystem::path& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(errno, "Cannot read " + path.string());
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error, "Cannot read " + path.string());
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(EINVAL, path.filename().string() + " is not a regular file");
  }
  return fd;
}

}  // namespace

void checkRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  ::close(openRegular(path, info));
}

std::string readModelFile(const std::filesystem::path& path, uint64_t maxBytes) {
  struct stat info {};
  const int fd = openRegular(path, info);
  const auto tooLong = [&] {
    ::close(fd);
    fail(EFBIG, path.filename().string() + " is longer than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<uint64_t>(info.st_size) > maxBytes) tooLong();
  std::string bytes;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t have = 0;
  // Read to the end, not to the size seen: the file may have grown.
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() > maxBytes) tooLong();
      bytes.resize(std::min<uint64_t>(maxBytes + 1, std::max<uint64_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail(error, "Cannot read " + path.string());
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > maxBytes) fail(EFBIG, path.filename().string() + " is longer than " + std::to_string(maxBytes) + " bytes");
  bytes.resize(have);
  return bytes;
}

}  // namespace quen::engine
