#pragma once
// The downloader's only contact with the network: listing a hub repository,
// fetching small files whole and byte ranges of weight files with retries.
//
// Every call blocks the calling thread until it is done and may be called
// from any thread; up to 8 calls at once share one client. Cancelling the
// given token ends the transfer in flight with quen::CancelledError.

#include "core/CancellationToken.h"
#include "engine/DunmarrowError.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quen::engine::hub {

// Where the hub is and how patient to be with it. Read by every request.
struct Settings {
  std::string base;                             // an origin with a trailing slash
  std::chrono::milliseconds retryUnit{2000};    // a failed range waits (attempt + 1) × this
  std::chrono::seconds timeout{60};             // a request with no data for this long fails
};

// The hub's address the environment names (HF_ENDPOINT, as the hub's own
// clients read it), else https://huggingface.co/; always with a trailing slash.
std::string defaultBase();

Settings settings();
void setSettings(const Settings& settings);

// A transfer that failed below HTTP: no connection, a time-out, a cut.
class NetworkError : public DunmarrowError {
 public:
  using DunmarrowError::DunmarrowError;
};

// An address the session does not ask (see isAllowedAddress); not retried.
class RefusedAddressError : public DunmarrowError {
 public:
  using DunmarrowError::DunmarrowError;
};

// The hub answered with an unexpected status. The message stays short
// ("HTTP 403 for config.json"); the parts say which repository and file,
// and `reason` holds the hub's own explanation when its answer gave one.
class HttpError : public DunmarrowError {
 public:
  HttpError(long status, std::string repo, std::string name, std::string reason);
  long status;
  std::string repo;
  std::string name;
  std::string reason;
};

// The files of a repository could not be used: a file that is not valid
// JSON, sizes too large to hold.
class BadFilesError : public DunmarrowError {
 public:
  BadFilesError(std::string repo, const std::string& detail);
  std::string repo;
};

// The hub's explanation in an error answer: the "error" text of a JSON
// body, else a short plain-text body; empty when there is none.
std::string errorReason(const std::string& body);

struct Response {
  long status = 0;  // 0 when no HTTP answer came
  std::string body;
  int64_t fileSize = -1;  // the whole file's length a range answer names, -1 when none
  std::string redirect;   // where a redirect points; then the body is empty
};

// The longest listing and whole small file read; longer answers fail.
constexpr int64_t maxListingBytes = 32 * 1024 * 1024;
constexpr int64_t maxFileBytes = 128 * 1024 * 1024;

// The process-wide HTTP client: no disk cache, no cookies, no credentials,
// the header "User-Agent: Quenbrook" on every request. Speaks HTTPS only,
// redirects included; plain HTTP only to a loopback address.
class Session {
 public:
  // GET `url`; with `rangeEnd` > `rangeStart`, only bytes [start, end). A
  // ranged body longer than asked for, or a 200 answer to a range, is cut off
  // early rather than read whole. A whole body longer than `maxBody` fails
  // with DunmarrowError once that much has come.
  Response get(const std::string& url, const CancellationToken& token, int64_t rangeStart = 0,
               int64_t rangeEnd = 0, int64_t maxBody = maxFileBytes) const;

 private:
  Response getOnce(const std::string& url, const CancellationToken& token, int64_t rangeStart, int64_t rangeEnd,
                   int64_t maxBody) const;
};

// Whether the session may ask `url`: an https address, or an http one whose
// host is a loopback address (127.0.0.0/8, localhost, [::1]).
bool isAllowedAddress(const std::string& url);
const Session& sharedSession();

std::string listingAddress(const std::string& repo, const std::string& revision);
std::string fileAddress(const std::string& repo, const std::string& revision, const std::string& file);
// Percent-encodes `name` keeping the characters allowed in a URL path ("/" too).
std::string encodePath(const std::string& name);

struct ListedFile {
  std::string name;
  int64_t size = -1;  // -1 when the listing gives none
};

// The listing asks for file sizes; a hub that gives none still lists names.
std::vector<ListedFile> listEntries(const std::string& repo, const std::string& revision,
                                    const CancellationToken& token);
std::vector<std::string> listFiles(const std::string& repo, const std::string& revision,
                                   const CancellationToken& token);
std::string fetchFile(const std::string& repo, const std::string& revision, const std::string& file,
                      const CancellationToken& token);
// Bytes [start, end) of `file`, asked up to 6 times with growing waits.
// `fileSize`, when given, receives the file's length the answer names (-1
// when it names none).
std::string fetchRange(const std::string& repo, const std::string& revision, const std::string& file,
                       int64_t start, int64_t end, const CancellationToken& token, int64_t* fileSize = nullptr);

// Fails with DunmarrowError unless `status` is `expected`.
void checkStatus(long status, const std::string& name, long expected);
// The same for an answer about `name` in `repo`: HttpError for an error
// status, with the hub's reason.
void checkResponse(const Response& response, const std::string& repo, const std::string& name, long expected);

// A plain file name that can be joined to a folder without leaving it:
// one non-empty path segment, not "." or "..", no "/", "\" or NUL.
bool isSafeFileName(const std::string& name);

// The configuration repository's files the model folder takes; never one
// named like a file the downloader writes itself.
bool keepsFile(const std::string& name);

}  // namespace quen::engine::hub
