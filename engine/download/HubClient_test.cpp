#include "engine/download/HubClient.h"

#include "engine/download/testing/HubFixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

namespace quen::engine::hub {
namespace {

using quen::engine::testing::Fault;
using quen::engine::testing::FakeRequest;

class HubClientTest : public quen::engine::testing::HubFixture {
 protected:
  // Cancels `token` from another thread once the hub has seen a request.
  std::thread cancelOnFirstRequest(CancellationToken token) {
    return std::thread([this, token]() mutable {
      while (hub_.requests().empty()) std::this_thread::yield();
      token.cancel();
    });
  }
};

TEST(HubNames, KeepsOnlyTopLevelConfigurationFilesAndSafeNames) {
  struct Case {
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {"config.json", true},
      {"tokenizer.model", true},
      {"merges.txt", true},
      {"chat_template.jinja", true},
      {"params.json", true},
      {"tiktoken.tiktoken", true},
      {"README.md", false},
      {"onnx/model.json", false},
      {"model.safetensors.index.json", false},
      {"model-00001-of-00002.json", false},
      {"consolidated.00.json", false},
      {"model.safetensors", false},
      {"..", false},
      {"/etc/passwd.json", false},
      {"..\\..\\evil.json", false},
      {std::string("evil\0.json", 10), false},
  };
  for (const auto& c : cases) EXPECT_EQ(keepsFile(c.name), c.kept) << c.name;
  EXPECT_FALSE(isSafeFileName(""));
  EXPECT_FALSE(isSafeFileName("."));
  EXPECT_TRUE(isSafeFileName("..json"));
}

TEST(HubNames, AddressesEncodeTheFileNameAndRefuseOddRepositoryNames) {
  EXPECT_EQ(encodePath("chat template.jinja"), "chat%20template.jinja");
  EXPECT_EQ(encodePath("a/b?c#d%"), "a/b%3Fc%23d%25");
  EXPECT_EQ(encodePath("ü"), "%C3%BC");
  EXPECT_THROW(fileAddress("owner/name?x=1", "main", "config.json"), DunmarrowError);
  EXPECT_THROW(listingAddress("owner/name", "main branch"), DunmarrowError);
}

TEST(HubNames, TheBaseAddressComesFromTheEnvironmentLikeTheHubsOwnClients) {
  const char* old = std::getenv("HF_ENDPOINT");
  const std::string saved = old ? old : "";
  ::setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
  EXPECT_EQ(defaultBase(), "http://127.0.0.1:9/");
  ::unsetenv("HF_ENDPOINT");
  EXPECT_EQ(defaultBase(), "https://huggingface.co/");
  if (old) ::setenv("HF_ENDPOINT", saved.c_str(), 1);
}

TEST_F(HubClientTest, RequestsNameQuenbrookSendNoCredentialsAndAskExactRanges) {
  hub_.addFile("o/r", "chat template.jinja", "0123456789");
  CancellationToken token;
  EXPECT_EQ(fetchRange("o/r", "main", "chat template.jinja", 0, 8, token), "01234567");
  EXPECT_EQ(fetchFile("o/r", "main", "chat template.jinja", token), "0123456789");
  const auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "bytes=0-7");
  EXPECT_EQ(requests[0].path, "/o/r/resolve/main/chat%20template.jinja");
  EXPECT_EQ(requests[1].range, "");
  for (const auto& r : requests) {
    EXPECT_EQ(r.userAgent, "Quenbrook");
    EXPECT_FALSE(r.hasCookieOrAuth);
  }
}

TEST_F(HubClientTest, ARangeIsAskedSixTimesBeforeItsErrorStandsUnlessTheHubRefuses) {
  hub_.addFile("o/r", "w.safetensors", std::string(100, 'x'));
  struct Case {
    Fault fault;
    std::string message;
    size_t requests = 6;
  };
  const Case cases[] = {
      {{Fault::ignoreRange}, "No range support for w.safetensors (HTTP 200)"},
      {{Fault::status, 404}, "HTTP 404 for w.safetensors", 1},
      {{Fault::status, 403}, "HTTP 403 for w.safetensors", 1},
      {{Fault::status, 429}, "HTTP 429 for w.safetensors"},
      {{Fault::status, 503}, "HTTP 503 for w.safetensors"},
      {{Fault::shortBody}, "Short read of w.safetensors: 7 of 8 bytes"},
  };
  for (const auto& c : cases) {
    hub_.clearRequests();
    hub_.setFault([&](const FakeRequest&) { return std::optional<Fault>(c.fault); });
    try {
      fetchRange("o/r", "main", "w.safetensors", 0, 8, CancellationToken());
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const DunmarrowError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(hub_.requests().size(), c.requests) << c.message;
  }
}

TEST_F(HubClientTest, PassingFaultsAreRetriedAway) {
  const std::string data = "abcdefghijklmnopqrstuvwxyz";
  hub_.addFile("o/r", "w.safetensors", data);
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"connection cut mid-body", {Fault::cut, 0, 3}},
      {"server error", {Fault::status, 500}},
      {"short body", {Fault::shortBody}},
      {"silence past the idle time-out", {Fault::stall, 0, 0, std::chrono::milliseconds(3500)}},
  };
  for (const auto& c : cases) {
    int calls = 0;
    hub_.clearRequests();
    hub_.setFault([&](const FakeRequest&) { return ++calls <= 2 ? std::optional<Fault>(c.fault) : std::nullopt; });
    EXPECT_EQ(fetchRange("o/r", "main", "w.safetensors", 4, 20, CancellationToken()), data.substr(4, 16)) << c.what;
    EXPECT_EQ(hub_.requests().size(), 3u) << c.what;
  }
}

TEST_F(HubClientTest, ListingsOfOddShapesGiveWhatTheyCan) {
  struct Case {
    std::string body;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {R"({"siblings":[{"rfilename":"a.json"},{"rfilename":7},{"size":3},{"rfilename":"b.txt"}]})", {"a.json", "b.txt"}},
      {R"([{"rfilename":"a.json"}])", {}},
      {R"({"id":"o/r"})", {}},
      {R"({"siblings":{"rfilename":"a.json"}})", {}},
      {R"({"siblings":[{"rfilename":"a.json"},"b.json"]})", {}},
      {R"({"siblings":[]})", {}},
  };
  for (const auto& c : cases) {
    hub_.setListing("o/r", c.body);
    EXPECT_EQ(listFiles("o/r", "main", CancellationToken()), c.names) << c.body;
  }
  hub_.setListing("o/r", "<html>not json</html>");
  EXPECT_THROW(listFiles("o/r", "main", CancellationToken()), nlohmann::json::exception);
}

TEST_F(HubClientTest, ListingAndWholeFilesFailAtOnceNamingWhatFailed) {
  int calls = 0;
  hub_.addFile("o/r", "config.json", "{}");
  hub_.setFault([&](const FakeRequest&) {
    ++calls;
    return std::optional<Fault>(Fault{Fault::status, 401});
  });
  try {
    listFiles("o/r", "main", CancellationToken());
    ADD_FAILURE();
  } catch (const DunmarrowError& e) {
    EXPECT_EQ(e.message(), "HTTP 401 for o/r");
  }
  try {
    fetchFile("o/r", "main", "config.json", CancellationToken());
    ADD_FAILURE();
  } catch (const DunmarrowError& e) {
    EXPECT_EQ(e.message(), "HTTP 401 for config.json");
  }
  EXPECT_EQ(calls, 2);
  hub::setSettings({"http://127.0.0.1:1/", std::chrono::milliseconds(1), std::chrono::seconds(2)});
  EXPECT_THROW(listFiles("o/r", "main", CancellationToken()), NetworkError);
}

TEST(HubAddresses, OnlyHttpsOrPlainHttpToThisMachinesLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://huggingface.co/o/r/resolve/main/config.json", true},
      {"https://cdn-lfs.hf.co/x?sig=1", true},
      {"http://127.0.0.1:8080/o/r", true},
      {"http://127.3.4.5/o/r", true},
      {"http://localhost:1/x", true},
      {"http://[::1]:1/x", true},
      {"http://huggingface.co/o/r/resolve/main/config.json", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://0.0.0.0:1/x", false},
      {"http://10.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"gopher://127.0.0.1/x", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedAddress(c.url), c.allowed) << c.url;
}

// Redirects are followed only to allowed addresses: the hub at 127.0.0.1
// may send a client on to itself but not to 0.0.0.0 (this machine too, but
// not a loopback name), which stands for any plain HTTP host.
TEST_F(HubClientTest, RedirectsToPlainHttpElsewhereAreRefused) {
  hub_.addFile("o/r", "a.json", "from a");
  hub_.addFile("o/r", "b.json", "from b");
  std::string port = hub_.base().substr(std::string("http://127.0.0.1:").size());
  port.pop_back();
  hub_.setFault([&](const FakeRequest& r) {
    return r.path.find("/a.json") == std::string::npos ? std::nullopt : std::optional<Fault>(Fault{Fault::redirect});
  });
  std::string target = hub_.base() + "o/r/resolve/main/b.json";
  hub_.setRedirectLocation(target);
  EXPECT_EQ(fetchFile("o/r", "main", "a.json", CancellationToken()), "from b");
  EXPECT_EQ(fetchRange("o/r", "main", "a.json", 1, 4, CancellationToken()), "rom");

  target = "http://0.0.0.0:" + port + "/o/r/resolve/main/b.json";
  hub_.setRedirectLocation(target);
  for (int ranged = 0; ranged < 2; ++ranged) {
    hub_.clearRequests();
    try {
      if (ranged)
        fetchRange("o/r", "main", "a.json", 1, 4, CancellationToken());
      else
        fetchFile("o/r", "main", "a.json", CancellationToken());
      ADD_FAILURE() << "followed the redirect to " << target;
    } catch (const DunmarrowError& e) {
      EXPECT_NE(e.message().find("Refusing http://0.0.0.0"), std::string::npos) << e.message();
    }
    EXPECT_EQ(hub_.requests().size(), 1u);
  }

  hub_.setRedirectLocation("/o/r/resolve/main/a.json");  // a loop
  EXPECT_THROW(fetchFile("o/r", "main", "a.json", CancellationToken()), NetworkError);
}

TEST_F(HubClientTest, ListingsAndWholeFilesAreReadOnlyUpToTheirLimits) {
  const std::string pad(maxListingBytes, ' ');
  hub_.setListing("o/r", std::string(R"({"siblings":[],"pad":")") + pad + "\"}");
  try {
    listFiles("o/r", "main", CancellationToken());
    ADD_FAILURE() << "read a listing longer than the limit";
  } catch (const DunmarrowError& e) {
    EXPECT_NE(e.message().find("is longer than 33554432 bytes"), std::string::npos) << e.message();
  }
  hub_.addFile("o/w", "tokenizer.json", std::string(11, 'x'));
  const std::string url = fileAddress("o/w", "main", "tokenizer.json");
  EXPECT_EQ(sharedSession().get(url, CancellationToken(), 0, 0, 11).body, std::string(11, 'x'));
  EXPECT_THROW(sharedSession().get(url, CancellationToken(), 0, 0, 10), DunmarrowError);
}

TEST_F(HubClientTest, ListingsGiveSizesWhereTheHubNamesThem) {
  hub_.setListing("o/r", R"({"siblings":[{"rfilename":"a","size":12},{"rfilename":"b"},{"rfilename":"c","size":-1}]})");
  const auto entries = listEntries("o/r", "main", CancellationToken());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size, 12);
  EXPECT_EQ(entries[1].size, -1);
  EXPECT_EQ(entries[2].size, -1);
  hub_.addFile("o/w", "w.safetensors", std::string(100, 'x'));
  int64_t size = 0;
  fetchRange("o/w", "main", "w.safetensors", 0, 8, CancellationToken(), &size);
  EXPECT_EQ(size, 100);
}

TEST_F(HubClientTest, AtMostEightRequestsAreInFlightOverAllCallers) {
  hub_.addFile("o/r", "w.safetensors", std::string(64, 'x'));
  // The first eight answers wait for each other; a ninth caller would join them.
  hub_.gather(8);
  hub_.setFault([](const FakeRequest&) {
    return std::optional<Fault>(Fault{Fault::stall, 0, 0, std::chrono::milliseconds(100)});
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < 12; ++i)
    callers.emplace_back([i] { fetchRange("o/r", "main", "w.safetensors", i, i + 4, CancellationToken()); });
  for (auto& c : callers) c.join();
  EXPECT_EQ(hub_.requests().size(), 12u);
  EXPECT_EQ(hub_.maxInFlight(), 8);
}

TEST_F(HubClientTest, CancellingEndsATransferOrARetryWaitAtOnce) {
  hub_.addFile("o/r", "w.safetensors", std::string(64, 'x'));
  // A transfer in flight: the server holds its answer.
  hub_.holdRangesAfter(0);
  CancellationToken token;
  std::thread canceller = cancelOnFirstRequest(token);
  EXPECT_THROW(fetchRange("o/r", "main", "w.safetensors", 0, 8, token), CancelledError);
  canceller.join();
  hub_.release();

  // A wait between attempts that would last an hour.
  hub::setSettings({hub_.base(), std::chrono::hours(1), std::chrono::seconds(2)});
  hub_.clearRequests();
  hub_.setFault([](const FakeRequest&) { return std::optional<Fault>(Fault{Fault::status, 500}); });
  CancellationToken waiting;
  std::thread later = cancelOnFirstRequest(waiting);
  EXPECT_THROW(fetchRange("o/r", "main", "w.safetensors", 0, 8, waiting), CancelledError);
  later.join();
  EXPECT_EQ(hub_.requests().size(), 1u);
}

}  // namespace
}  // namespace quen::engine::hub
