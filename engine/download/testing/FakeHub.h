#pragma once
// A model hub of the tests' own on 127.0.0.1: repository listings and file
// fetches with byte ranges, one connection per request, and faults injected
// per request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quen::engine::testing {

struct FakeRequest {
  std::string path;        // as sent, still percent-encoded
  std::string userAgent;
  std::string range;       // the Range header, empty when none
  int64_t start = -1;      // the range asked for, [start, end)
  int64_t end = -1;
  bool hasCookieOrAuth = false;
};

struct Fault {
  // redirect: a 302 answer to the address of setRedirectLocation.
  enum Kind { status, cut, shortBody, ignoreRange, stall, redirect } kind = status;
  int code = 500;                         // for status
  int64_t bytes = 0;                      // for cut: bytes sent before closing
  std::chrono::milliseconds wait{0};      // for stall: silence before answering
  std::string body = {};                  // for status; empty: {"error":"injected"}
};

class FakeHub {
 public:
  FakeHub();
  ~FakeHub();

  std::string base() const;  // "http://127.0.0.1:PORT/"
  // Also serves at base() + "via/<tag>/", so that one client's requests can be
  // told from another's by their path.

  // Files are served at any revision; the listing names them in adding order.
  void addFile(const std::string& repo, const std::string& name, const std::string& bytes);
  // Replaces the repository's listing body.
  void setListing(const std::string& repo, const std::string& body);
  void setRedirectLocation(const std::string& location);
  // Decides per request whether to misbehave; called on the server's threads.
  void setFault(std::function<std::optional<Fault>(const FakeRequest&)> fault);

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> rangeRequests(const std::string& file) const;
  void clearRequests();
  int maxInFlight() const;

  // While held, answers to range requests past the first `allowed` of a
  // download wait until released.
  void holdRangesAfter(int allowed);
  void release();
  // The next `count` requests wait until all of them have arrived, so that
  // they are in flight together.
  void gather(int count);

 private:
  void serve();
  void answer(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> repos_;
  std::map<std::string, std::string> listings_;
  std::function<std::optional<Fault>(const FakeRequest&)> fault_;
  std::string redirectLocation_;
  std::vector<FakeRequest> requests_;
  std::vector<std::thread> workers_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  int holdAfter_ = -1;
  int rangesSeen_ = 0;
  int gather_ = 0;
  int gathered_ = 0;
  bool stopping_ = false;
};

struct FakeTensor {
  std::string name;
  std::string bytes;
  std::string dtype = "U8";
};

// A safetensors file holding `tensors` back to back in the given order.
std::string makeSafetensors(const std::vector<FakeTensor>& tensors, const std::string& metadataJson = {});

}  // namespace quen::engine::testing
