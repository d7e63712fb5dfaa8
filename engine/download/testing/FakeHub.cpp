#include "engine/download/testing/FakeHub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace quen::engine::testing {

namespace {

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Error";
  }
}

}  // namespace

FakeHub::FakeHub() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0)
    throw std::runtime_error("FakeHub: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { serve(); });
}

FakeHub::~FakeHub() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    holdAfter_ = -1;
    gather_ = 0;
  }
  released_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  for (auto& w : workers_) w.join();
}

std::string FakeHub::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FakeHub::addFile(const std::string& repo, const std::string& name, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  auto& files = repos_[repo];
  for (auto& [n, b] : files)
    if (n == name) {
      b = bytes;
      return;
    }
  files.emplace_back(name, bytes);
}

void FakeHub::setListing(const std::string& repo, const std::string& body) {
  std::lock_guard lock(mutex_);
  listings_[repo] = body;
}

void FakeHub::setRedirectLocation(const std::string& location) {
  std::lock_guard lock(mutex_);
  redirectLocation_ = location;
}

void FakeHub::setFault(std::function<std::optional<Fault>(const FakeRequest&)> fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
}

std::vector<FakeRequest> FakeHub::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeRequest> FakeHub::rangeRequests(const std::string& file) const {
  std::vector<FakeRequest> out;
  for (const auto& r : requests())
    if (!r.range.empty() && percentDecode(r.path).size() >= file.size() &&
        percentDecode(r.path).compare(percentDecode(r.path).size() - file.size(), file.size(), file) == 0)
      out.push_back(r);
  return out;
}

void FakeHub::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  maxInFlight_ = 0;
  rangesSeen_ = 0;
}

int FakeHub::maxInFlight() const {
  std::lock_guard lock(mutex_);
  return maxInFlight_;
}

void FakeHub::holdRangesAfter(int allowed) {
  std::lock_guard lock(mutex_);
  holdAfter_ = allowed;
  rangesSeen_ = 0;
}

void FakeHub::release() {
  {
    std::lock_guard lock(mutex_);
    holdAfter_ = -1;
  }
  released_.notify_all();
}

void FakeHub::gather(int count) {
  std::lock_guard lock(mutex_);
  gather_ = count;
  gathered_ = 0;
}

void FakeHub::serve() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    workers_.emplace_back([this, fd] {
      answer(fd);
      ::close(fd);
    });
  }
}

void FakeHub::answer(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
  std::string line, method, target;
  std::getline(lines, line);
  std::istringstream(line) >> method >> target;
  FakeRequest req;
  req.path = target;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "user-agent") req.userAgent = value;
    if (name == "cookie" || name == "authorization") req.hasCookieOrAuth = true;
    if (name == "range") {
      req.range = value;
      const auto eq = value.find('='), dash = value.find('-');
      req.start = std::stoll(value.substr(eq + 1, dash - eq - 1));
      req.end = std::stoll(value.substr(dash + 1)) + 1;
    }
  }

  std::optional<Fault> fault;
  int status = 404;
  std::string body;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(req);
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    if (!req.range.empty() && holdAfter_ >= 0 && rangesSeen_++ >= holdAfter_)
      released_.wait(lock, [&] { return holdAfter_ < 0; });
    if (gather_ > 0) {
      if (++gathered_ >= gather_) {
        gather_ = 0;
        released_.notify_all();
      } else {
        released_.wait(lock, [&] { return gather_ == 0 || stopping_; });
      }
    }
    if (fault_) {
      auto f = fault_;
      lock.unlock();
      fault = f(req);
      lock.lock();
    }
    std::string path = percentDecode(target);
    if (path.rfind("/via/", 0) == 0) path = path.substr(path.find('/', 5));
    const std::string api = "/api/models/";
    if (path.rfind(api, 0) == 0) {
      const std::string rest = path.substr(api.size());
      const std::string repo = rest.substr(0, rest.find("/revision/"));
      if (listings_.count(repo)) {
        status = 200;
        body = listings_[repo];
      } else if (repos_.count(repo)) {
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto& [name, bytes] : repos_[repo]) siblings.push_back({{"rfilename", name}, {"size", bytes.size()}});
        status = 200;
        body = nlohmann::json{{"id", repo}, {"siblings", siblings}}.dump();
      }
    } else {
      const auto resolve = path.find("/resolve/");
      if (resolve != std::string::npos) {
        const std::string repo = path.substr(1, resolve - 1);
        const std::string rest = path.substr(resolve + 9);
        const std::string file = rest.substr(rest.find('/') + 1);
        for (const auto& [name, bytes] : repos_[repo])
          if (name == file) {
            status = 200;
            body = bytes;
          }
      }
    }
  }

  std::string contentRange;
  if (status == 200 && req.start >= 0 && !(fault && fault->kind == Fault::ignoreRange)) {
    const int64_t size = static_cast<int64_t>(body.size());
    const int64_t end = std::min(req.end, size);
    contentRange = "bytes " + std::to_string(req.start) + "-" + std::to_string(end - 1) + "/" + std::to_string(size);
    body = req.start < end ? body.substr(static_cast<size_t>(req.start), static_cast<size_t>(end - req.start)) : "";
    status = 206;
  }
  int64_t declared = static_cast<int64_t>(body.size());
  int64_t sent = declared;
  if (fault) {
    switch (fault->kind) {
      case Fault::status:
        status = fault->code;
        body = fault->body.empty() ? "{\"error\":\"injected\"}" : fault->body;
        declared = sent = static_cast<int64_t>(body.size());
        contentRange.clear();
        break;
      case Fault::cut:
        sent = std::min(fault->bytes, declared);
        break;
      case Fault::shortBody:
        if (!body.empty()) body.pop_back();
        declared = sent = static_cast<int64_t>(body.size());
        break;
      case Fault::stall: {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, fault->wait, [&] { return stopping_; });
        break;
      }
      case Fault::ignoreRange:
        break;
      case Fault::redirect:
        status = 302;
        body.clear();
        declared = sent = 0;
        contentRange.clear();
        break;
    }
  }
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  response += "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n";
  if (!contentRange.empty()) response += "Content-Range: " + contentRange + "\r\n";
  if (fault && fault->kind == Fault::redirect) {
    std::lock_guard lock(mutex_);
    response += "Location: " + redirectLocation_ + "\r\n";
  }
  response += "\r\n";
  {
    // Before sending: once the client has the whole answer it may start its
    // next request, which must not find this one still counted.
    std::lock_guard lock(mutex_);
    --inFlight_;
  }
  sendAll(fd, response);
  sendAll(fd, body.substr(0, static_cast<size_t>(sent)));
}

std::string makeSafetensors(const std::vector<FakeTensor>& tensors, const std::string& metadataJson) {
  nlohmann::json header = nlohmann::json::object();
  std::string data;
  for (const auto& t : tensors) {
    header[t.name] = {{"dtype", t.dtype},
                      {"shape", {static_cast<int64_t>(t.bytes.size())}},
                      {"data_offsets", {data.size(), data.size() + t.bytes.size()}}};
    data += t.bytes;
  }
  if (!metadataJson.empty()) header["__metadata__"] = nlohmann::json::parse(metadataJson);
  const std::string json = header.dump();
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<uint64_t>(json.size()) >> (8 * i)) & 0xff);
  return out + json + data;
}

}  // namespace quen::engine::testing
