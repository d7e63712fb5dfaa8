#include "suggest/EngineAdapters.h"

#include "engines/FallbackReplies.h"
#include "engines/FoundationBridge.h"
#include "engines/LocalModel.h"
#include "suggest/AppStore.h"
#include "suggest/testing/StoreFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::StoreTest;

// The real dispatch with no model on: the on-device fallback answers.
TEST_F(StoreTest, TheDispatchServesTheStoreWithTheFallbackWhenNoModelRuns) {
  DispatchEngine dispatch(CompletionServices{nullptr, nullptr, requestLog.get(), &clock});
  LocalEngineAdapter localAdapter;
  AppStore::Services services;
  services.clock = &clock;
  services.requestLog = requestLog.get();
  services.engine = &dispatch;
  services.localEngine = &localAdapter;
  AppStore store(services, LocalStore::open(storePath()));
  store.setContext("Notes", true);
  EXPECT_EQ(store.modelKind(), modelKind(FoundationBridge::shared()));
  EXPECT_EQ(store.localModelID(), defaultModel().id);

  std::optional<Suggestions> result;
  SuggestionRequest request;
  request.prefix = "Thanks for the";
  store.requestSuggestions(request, [&](Suggestions s) { result = std::move(s); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
  EXPECT_FALSE(store.modelBusy());
  EXPECT_FALSE(dispatch.taskRunning());
  ASSERT_TRUE(store.lastPrompt().has_value());
  EXPECT_EQ(store.lastPrompt()->engine, "Fallback");
  const QStringList expected =
      fallbackSuggestions("Thanks for the", {}, {}, {}, {}, CompleteMode::complete);
  EXPECT_EQ(result->options.isEmpty(), expected.isEmpty());
}

}  // namespace
}  // namespace quen
