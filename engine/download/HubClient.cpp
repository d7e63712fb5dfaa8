#include "engine/download/HubClient.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace quen::engine::hub {

namespace {

std::mutex settingsMutex;

Settings& currentSettings() {
  static Settings s{defaultBase(), std::chrono::milliseconds(2000), std::chrono::seconds(60)};
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// Repository names and revisions go into addresses as they are, so they may
// hold only the characters hub names are made of.
void checkAddressPart(const std::string& part, const std::string& what) {
  bool ok = !part.empty();
  for (unsigned char c : part)
    ok = ok && (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/');
  if (!ok) throw DunmarrowError("Cannot form a hub address from the " + what + " \"" + part + "\"");
}

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  int64_t limit = -1;  // stop reading past this many bytes; -1: no limit
  int64_t maxBody = 0;  // without `limit`, the longest body read
  bool rangeIgnored = false;
  bool tooLarge = false;
  int64_t fileSize = -1;
  const CancellationToken* token = nullptr;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->limit < 0 && static_cast<int64_t>(t->body.size() + n) > t->maxBody) {
    t->tooLarge = true;
    return 0;
  }
  if (t->limit >= 0) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
      t->rangeIgnored = true;
      return 0;
    }
    if (static_cast<int64_t>(t->body.size() + n) > t->limit) {
      t->body.append(data, n);
      return 0;
    }
  }
  t->body.append(data, n);
  return n;
}

// Reads the file's length from "Content-Range: bytes a-b/length".
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  for (auto& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string name = "content-range:";
  if (startsWith(line, name)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) {
      char* end = nullptr;
      const long long v = std::strtoll(line.c_str() + slash + 1, &end, 10);
      if (end != line.c_str() + slash + 1 && v >= 0) t->fileSize = v;
    }
  } else if (startsWith(line, "http/")) {
    t->fileSize = -1;  // a new answer, after a redirect
  }
  return n;
}

bool isLoopbackHost(std::string host) {
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->token->isCancelled() ? 1 : 0;
}

// Sleeps `delay`, waking early when `token` is cancelled.
void sleepFor(std::chrono::milliseconds delay, const CancellationToken& token) {
  struct Wake {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
  };
  auto wake = std::make_shared<Wake>();
  CancellationToken(token).onCancel([wake] {
    std::lock_guard lock(wake->m);
    wake->woken = true;
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->m);
  wake->cv.wait_for(lock, delay, [&] { return wake->woken; });
  lock.unlock();
  token.throwIfCancelled();
}

const char* const pathAllowed = "!$&'()*+,-./:=@_~";

// Requests in flight at once, over every download: the hub's per-host limit.
constexpr int maxConnections = 8;

class Slots {
 public:
  void acquire(const CancellationToken& token) {
    std::unique_lock lock(mutex_);
    while (free_ == 0) {
      token.throwIfCancelled();
      freed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_ = maxConnections;
};

Slots& slots() {
  static Slots s;
  return s;
}

struct Slot {
  explicit Slot(const CancellationToken& token) { slots().acquire(token); }
  ~Slot() { slots().release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

// Connections, DNS answers and TLS sessions shared by every request, so
// pieces reuse open connections to the hub.
struct Share {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

Share& share() {
  static Share* s = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* created = new Share;
    created->handle = curl_share_init();
    curl_share_setopt(created->handle, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                        static_cast<Share*>(user)->locks[data].lock();
                      });
    curl_share_setopt(created->handle, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
      static_cast<Share*>(user)->locks[data].unlock();
    });
    curl_share_setopt(created->handle, CURLSHOPT_USERDATA, created);
    curl_share_setopt(created->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(created->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(created->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return created;
  }();
  return *s;
}

}  // namespace

std::string defaultBase() {
  const char* env = std::getenv("HF_ENDPOINT");
  std::string base = env && *env ? env : "https://huggingface.co";
  if (!endsWith(base, "/")) base += '/';
  return base;
}

Settings settings() {
  std::lock_guard lock(settingsMutex);
  return currentSettings();
}

void setSettings(const Settings& s) {
  std::lock_guard lock(settingsMutex);
  currentSettings() = s;
  if (!endsWith(currentSettings().base, "/")) currentSettings().base += '/';
}

bool isAllowedAddress(const std::string& url) {
  CURLU* parsed = curl_url();
  bool allowed = false;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string sch = scheme;
      allowed = sch == "https" || (sch == "http" && isLoopbackHost(host));
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return allowed;
}

Response Session::get(const std::string& url, const CancellationToken& token, int64_t rangeStart,
                      int64_t rangeEnd, int64_t maxBody) const {
  // Redirects are followed here rather than by libcurl, so that every
  // address, the first and each redirect's, passes isAllowedAddress.
  constexpr int maxRedirects = 10;
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    if (!isAllowedAddress(address))
      throw RefusedAddressError("Refusing " + address + (redirects > 0 ? " (a redirect from " + url + ")" : std::string()) +
                           ": only HTTPS addresses are fetched");
    Response r = getOnce(address, token, rangeStart, rangeEnd, maxBody);
    if (r.redirect.empty()) return r;
    if (redirects == maxRedirects) throw NetworkError("Too many redirects for " + url);
    address = r.redirect;
  }
}

Response Session::getOnce(const std::string& url, const CancellationToken& token, int64_t rangeStart,
                          int64_t rangeEnd, int64_t maxBody) const {
  token.throwIfCancelled();
  const Slot slot(token);
  const Settings s = settings();
  Transfer t;
  t.curl = curl_easy_init();
  if (!t.curl) throw NetworkError("Could not start a network request");
  t.token = &token;
  t.maxBody = maxBody;
  char error[CURL_ERROR_SIZE] = {0};
  const long seconds = static_cast<long>(s.timeout.count());
  curl_easy_setopt(t.curl, CURLOPT_SHARE, share().handle);
  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_USERAGENT, "Quenbrook");
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, seconds);
  // An idle time-out: a large piece on a slow line may take longer than
  // `timeout` in all, as long as data keeps coming.
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, seconds);
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
  std::string range;
  if (rangeEnd > rangeStart) {
    range = std::to_string(rangeStart) + "-" + std::to_string(rangeEnd - 1);
    curl_easy_setopt(t.curl, CURLOPT_RANGE, range.c_str());
    t.limit = rangeEnd - rangeStart;
  }
  const CURLcode code = curl_easy_perform(t.curl);
  Response response;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* location = nullptr;
  const bool redirected = response.status >= 300 && response.status < 400 &&
                          curl_easy_getinfo(t.curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location;
  if (redirected) response.redirect = location;
  curl_easy_cleanup(t.curl);
  if (token.isCancelled()) throw CancelledError();
  if (t.tooLarge)
    throw DunmarrowError("The answer for " + url + " is longer than " + std::to_string(maxBody) + " bytes");
  // Reading stopped on purpose: the answer is judged by its status and length.
  const bool cutShort = code == CURLE_WRITE_ERROR && (t.rangeIgnored || t.limit >= 0);
  if (code != CURLE_OK && !cutShort)
    throw NetworkError(std::string("Network error for ") + url + ": " + (*error ? error : curl_easy_strerror(code)));
  if (redirected) return response;
  response.body = std::move(t.body);
  response.fileSize = t.fileSize;
  return response;
}

const Session& sharedSession() {
  static const Session session;
  share();
  return session;
}

std::string encodePath(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || (c != 0 && std::strchr(pathAllowed, c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string listingAddress(const std::string& repo, const std::string& revision) {
  checkAddressPart(repo, "repository");
  checkAddressPart(revision, "revision");
  return settings().base + "api/models/" + repo + "/revision/" + revision;
}

std::string fileAddress(const std::string& repo, const std::string& revision, const std::string& file) {
  checkAddressPart(repo, "repository");
  checkAddressPart(revision, "revision");
  return settings().base + repo + "/resolve/" + revision + "/" + encodePath(file);
}

HttpError::HttpError(long s, std::string r, std::string n, std::string why)
    : DunmarrowError("HTTP " + std::to_string(s) + " for " + n),
      status(s),
      repo(std::move(r)),
      name(std::move(n)),
      reason(std::move(why)) {}

BadFilesError::BadFilesError(std::string r, const std::string& detail)
    : DunmarrowError("The files of " + r + " could not be read: " + detail), repo(std::move(r)) {}

std::string errorReason(const std::string& body) {
  std::string text;
  try {
    const nlohmann::json doc = nlohmann::json::parse(body);
    const auto error = doc.is_object() ? doc.find("error") : doc.end();
    if (doc.is_object() && error != doc.end() && error->is_string()) text = error->get<std::string>();
  } catch (const nlohmann::json::exception&) {
    // A page of HTML says nothing a person should read here.
    if (body.size() <= 300 && body.find('<') == std::string::npos) text = body;
  }
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  return text.size() > 300 ? text.substr(0, 300) : text;
}

void checkResponse(const Response& r, const std::string& repo, const std::string& name, long expected) {
  if (r.status == expected || r.status == 200 || r.status == 206) return checkStatus(r.status, name, expected);
  throw HttpError(r.status, repo, name, errorReason(r.body));
}

void checkStatus(long status, const std::string& name, long expected) {
  if (status == expected) return;
  if (status == 200 || status == 206)
    throw DunmarrowError("No range support for " + name + " (HTTP " + std::to_string(status) + ")");
  throw DunmarrowError("HTTP " + std::to_string(status) + " for " + name);
}

std::vector<ListedFile> listEntries(const std::string& repo, const std::string& revision,
                                    const CancellationToken& token) {
  const Response r = sharedSession().get(listingAddress(repo, revision) + "?blobs=true", token, 0, 0, maxListingBytes);
  checkResponse(r, repo, repo, 200);
  const nlohmann::json doc = nlohmann::json::parse(r.body);
  std::vector<ListedFile> files;
  if (!doc.is_object()) return files;
  const auto siblings = doc.find("siblings");
  if (siblings == doc.end() || !siblings->is_array()) return files;
  for (const auto& entry : *siblings)
    if (!entry.is_object()) return {};
  for (const auto& entry : *siblings) {
    const auto name = entry.find("rfilename");
    if (name == entry.end() || !name->is_string()) continue;
    ListedFile file{name->get<std::string>()};
    const auto size = entry.find("size");
    if (size != entry.end() && size->is_number_unsigned() &&
        size->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      file.size = size->get<int64_t>();
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<std::string> listFiles(const std::string& repo, const std::string& revision,
                                   const CancellationToken& token) {
  std::vector<std::string> names;
  for (auto& file : listEntries(repo, revision, token)) names.push_back(std::move(file.name));
  return names;
}

std::string fetchFile(const std::string& repo, const std::string& revision, const std::string& file,
                      const CancellationToken& token) {
  Response r = sharedSession().get(fileAddress(repo, revision, file), token, 0, 0, maxFileBytes);
  checkResponse(r, repo, file, 200);
  return std::move(r.body);
}

std::string fetchRange(const std::string& repo, const std::string& revision, const std::string& file,
                       int64_t start, int64_t end, const CancellationToken& token, int64_t* fileSize) {
  const std::string url = fileAddress(repo, revision, file);
  const int64_t expected = end - start;
  token.throwIfCancelled();
  for (int attempt = 0;; ++attempt) {
    try {
      Response r = sharedSession().get(url, token, start, end);
      if (r.status == 206 && static_cast<int64_t>(r.body.size()) == expected) {
        if (fileSize) *fileSize = r.fileSize;
        return std::move(r.body);
      }
      if (r.status == 206)
        throw DunmarrowError("Short read of " + file + ": " + std::to_string(r.body.size()) + " of " +
                             std::to_string(expected) + " bytes");
      checkResponse(r, repo, file, 206);
    } catch (const CancelledError&) {
      throw;
    } catch (const RefusedAddressError&) {
      throw;
    } catch (const HttpError& e) {
      // A refusal or a missing file stays so; asking again only waits.
      const bool lasting = e.status >= 400 && e.status < 500 && e.status != 408 && e.status != 429;
      if (lasting || attempt > 4) throw;
      sleepFor(settings().retryUnit * (attempt + 1), token);
    } catch (const std::exception&) {
      if (attempt > 4) throw;
      sleepFor(settings().retryUnit * (attempt + 1), token);
    }
  }
}

bool isSafeFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool keepsFile(const std::string& name) {
  // The downloader's marker, and its journal where earlier versions kept it.
  const std::string ownMarkerName = "quenbrook-source.json", ownJournalName = "resume.json";
  static const char* const kinds[] = {".json", ".model", ".txt", ".jinja", ".tiktoken"};
  bool kind = false;
  for (const char* k : kinds) kind = kind || endsWith(name, k);
  return kind && isSafeFileName(name) && name != "model.safetensors.index.json" && name != ownMarkerName &&
         name != ownJournalName && !startsWith(name, "model-") && !startsWith(name, "consolidated");
}

}  // namespace quen::engine::hub
