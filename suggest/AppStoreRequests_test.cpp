#include "suggest/AppStore.h"

#include "suggest/testing/StoreFixture.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

struct Outcome {
  bool done = false;
  Suggestions result;
  QStringList streamed;
};

class FakeClipboard : public ClipboardContext {
 public:
  QString contextBlock(const QString&) override { return block; }
  bool wasUsed(const QStringList&, const QString&, const QString&) override { return used; }
  QString copiedFromName() const override { return "Mail"; }
  QString block;
  bool used = false;
};

class FakeRecentWindows : public RecentWindowsContext {
 public:
  void query(const QString& key, const QString&, const QString&, const QString&, const QString&,
             std::function<void(QString)> done) override {
    keys << key;
    done(lines);
  }
  std::optional<ContextSource> drawnOn(const QString&, const QStringList&, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString lines;
  QStringList keys;
};

// Recent windows and writing memory that answer only when told.
class HeldMemories : public RecentWindowsContext, public WritingRecall {
 public:
  void query(const QString&, const QString&, const QString&, const QString&, const QString&,
             std::function<void(QString)> done) override {
    recent = std::move(done);
  }
  std::optional<ContextSource> drawnOn(const QString&, const QStringList&, const QString&, const QString&) override {
    return std::nullopt;
  }
  void start() override {}
  void recall(const QString&, const QString&, const ScreenContext&, std::function<void(QStringList)> done) override {
    writing = std::move(done);
  }
  QString writingText(const QStringList& samples) override { return samples.join(u'\n'); }
  std::function<void(QString)> recent;
  std::function<void(QStringList)> writing;
};

class RequestTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = makeStore();
    store->setContext("Notes", true);
  }

  std::shared_ptr<Outcome> ask(const QString& prefix, const QString& after = {},
                               CompleteMode mode = CompleteMode::complete, const ScreenContext& screen = {}) {
    auto outcome = std::make_shared<Outcome>();
    SuggestionRequest r;
    r.prefix = prefix;
    r.after = after;
    r.mode = mode;
    r.screen = screen;
    r.onFirst = [outcome](const QStringList& first) { outcome->streamed << first; };
    r.onGrow = [outcome](const QString& grown) { outcome->streamed << grown; };
    store->requestSuggestions(std::move(r), [outcome](Suggestions s) {
      EXPECT_FALSE(outcome->done) << "answered twice";
      outcome->done = true;
      outcome->result = std::move(s);
    });
    return outcome;
  }

  std::unique_ptr<AppStore> store;
};

TEST_F(RequestTest, ARunningRequestIsKeptOnlyWhileTheUserTypedOnAlongIt) {
  const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // one character, four units
  struct Case {
    const char* name;
    QString prefix;
    QString after = {};
    CompleteMode mode = CompleteMode::complete;
    QString app = "Notes";
    QString expectedLine;
  };
  const QString base = "Hello";
  const std::vector<Case> cases{
      {"four more", base + " wor", {}, CompleteMode::complete, "Notes",
       "Earlier request still fits (typed 4 more chars): waiting for it"},
      {"forty more, counted as characters", base + QString(39, u'x') + thumb, {}, CompleteMode::complete, "Notes",
       "Earlier request still fits (typed 40 more chars): waiting for it"},
      {"forty-one more", base + QString(41, u'x'), {}, CompleteMode::complete, "Notes",
       "Earlier request is stale (typed more than 40 chars since): cancelling it"},
      {"same text", base, {}, CompleteMode::complete, "Notes", "Earlier request is stale (same text): cancelling it"},
      {"deleted", "Hell", {}, CompleteMode::complete, "Notes",
       "Earlier request is stale (text was deleted or changed): cancelling it"},
      {"after changed", base + " w", " there", CompleteMode::complete, "Notes",
       "Earlier request is stale (text after the caret changed): cancelling it"},
      {"another field", base + " w", {}, CompleteMode::complete, "Mail",
       "Earlier request is stale (another field or context): cancelling it"},
      {"a draft", base + " w", {}, CompleteMode::draft, "Notes", "Earlier request is stale (a draft): cancelling it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.calls.clear();
    engine.cancels = 0;
    store = makeStore();
    store->setContext("Notes", true);
    ask(base);
    ASSERT_EQ(engine.calls.size(), 1u);
    ASSERT_TRUE(store->runningRequest().has_value());
    const int linesBefore = logLines("engine").size();

    store->setContext(c.app, true);
    ask(c.prefix, c.after, c.mode);
    const QStringList lines = logLines("engine").mid(linesBefore);
    EXPECT_EQ(lines, QStringList{c.expectedLine});
    const bool kept = c.expectedLine.startsWith("Earlier request still fits");
    EXPECT_EQ(engine.cancels, kept ? 0 : 1);
    EXPECT_EQ(engine.calls.size(), 1u);  // waits either way
  }
}

TEST_F(RequestTest, WithNoTaskRunningThereIsNoKeepOrCancelAndNoWait) {
  ask("Hello");
  engine.answer({" there, friend"});
  ask("Hello wor");
  EXPECT_TRUE(logLines("engine").isEmpty());
  EXPECT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(RequestTest, AKeptRequestIsAnsweredFromTheReplyOfTheOneItWaitedFor) {
  auto first = ask("Thanks for the");
  auto second = ask("Thanks for the he");
  engine.answer({" help with the move", " lovely flowers"});
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->result.options, (QStringList{" help with the move", " lovely flowers"}));
  EXPECT_FALSE(second->done);
  EXPECT_FALSE(store->modelBusy());
  EXPECT_FALSE(store->runningRequest().has_value());

  clock.advance(25ms);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->result.options, QStringList{"lp with the move"});
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(requestLog->entries().front().engine, LogEntry::Engine::cache);
  EXPECT_EQ(requestLog->entries().front().prompt,
            "Served from the reply cache: typed \" he\" along a cached suggestion, 0 s old. No model call.");
}

TEST_F(RequestTest, AStaleRequestIsCancelledAndTheNewOneGoesToTheModelOnceItEnds) {
  ask("Thanks for the");
  auto second = ask("Thanks for all");
  EXPECT_TRUE(engine.call(0).cancelled);
  clock.advance(100ms);
  EXPECT_FALSE(second->done);
  EXPECT_EQ(engine.calls.size(), 1u);
  engine.answer({}, {}, 0);  // the cancelled engine ends
  clock.advance(25ms);
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.call().request.prefix, "Thanks for all");
  EXPECT_TRUE(store->modelBusy());
}

TEST_F(RequestTest, WaitingEndsEmptyAfterFiveSecondsAndIsLogged) {
  ask("Thanks for the");
  auto second = ask("Thanks for the he");
  clock.advance(4975ms);
  EXPECT_FALSE(second->done);
  clock.advance(25ms);
  ASSERT_TRUE(second->done);
  EXPECT_TRUE(second->result.options.isEmpty());
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_FALSE(engine.call(0).cancelled);  // the earlier request is not touched
  const LogEntry& entry = requestLog->entries().front();
  EXPECT_EQ(entry.status, LogEntry::Status::failed);
  EXPECT_EQ(entry.error, "Timed out after 5 s waiting for an earlier request to finish.");
  EXPECT_EQ(entry.duration, 5.0);
  EXPECT_EQ(entry.host, "Notes");
}

TEST_F(RequestTest, AnOvertakenRequestEndsEmptyAndItsLateTextIsDropped) {
  auto first = ask("Thanks for the");
  engine.call(0).request.onFirst({" help"});
  EXPECT_EQ(first->streamed, QStringList{" help"});

  auto second = ask("Thanks for the he");
  engine.call(0).request.onFirst({" help with"});
  engine.call(0).request.onGrow(" help with the");
  EXPECT_EQ(first->streamed, QStringList{" help"});  // overtaken: dropped

  auto third = ask("Thanks for the hel");
  clock.advance(25ms);
  ASSERT_TRUE(second->done);
  EXPECT_TRUE(second->result.options.isEmpty());
  EXPECT_FALSE(third->done);

  engine.answer({" help with the move"});
  clock.advance(25ms);
  ASSERT_TRUE(third->done);
  EXPECT_EQ(third->result.options, QStringList{"p with the move"});
  EXPECT_EQ(engine.calls.size(), 1u);
}

TEST_F(RequestTest, RepeatsAreServedFromTheCacheFor600Seconds) {
  auto first = ask("Dear Sam, thank you");
  engine.answer({" so much for the flowers."});
  ASSERT_EQ(first->result.options, QStringList{" so much for the flowers."});

  clock.advance(600s);
  auto repeat = ask("Dear Sam, thank you");
  ASSERT_TRUE(repeat->done);
  EXPECT_EQ(repeat->result.options, first->result.options);
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_FALSE(store->modelBusy());
  const LogEntry& hit = requestLog->entries().front();
  EXPECT_EQ(hit.engine, LogEntry::Engine::cache);
  EXPECT_EQ(hit.status, LogEntry::Status::done);
  EXPECT_EQ(hit.prompt, "Served from the reply cache: same text as before, 600 s old. No model call.");

  clock.advance(1s);
  auto late = ask("Dear Sam, thank you");
  EXPECT_FALSE(late->done);
  EXPECT_EQ(engine.calls.size(), 2u);
  EXPECT_TRUE(store->replyCache().entries().empty());
}

TEST_F(RequestTest, TypingAWholeCachedSuggestionLeavesNothingToServe) {
  ask("Dear Sam, thank you");
  engine.answer({" so much for the flowers.", " for everything."});
  auto along = ask("Dear Sam, thank you so");
  ASSERT_TRUE(along->done);
  EXPECT_EQ(along->result.options, QStringList{" much for the flowers."});
  auto whole = ask("Dear Sam, thank you for everything.");
  EXPECT_FALSE(whole->done);
  EXPECT_EQ(engine.calls.size(), 2u);
}

TEST_F(RequestTest, NothingIsAskedWhereSuggestionsAreOff) {
  store->setEnabledHere(false);
  auto outcome = ask("Hello there");
  EXPECT_TRUE(outcome->done);
  EXPECT_EQ(store->latestTicket(), 0);
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(RequestTest, EmptyRepliesAreNotCachedAndFreeTheModel) {
  auto outcome = ask("Thanks for the");
  engine.answer({"   ", "Thanks for the"});
  ASSERT_TRUE(outcome->done);
  EXPECT_TRUE(outcome->result.options.isEmpty());
  EXPECT_TRUE(store->replyCache().entries().empty());
  EXPECT_FALSE(store->modelBusy());
  EXPECT_FALSE(store->runningRequest().has_value());
}

TEST_F(RequestTest, TheRequestCarriesTheStoreAndThePlaceToTheEngine) {
  store->setAboutMe("  I   like\ttea  ");
  store->setVoiceNote("Brief.");
  store->setVoiceEnabled(false);
  ScreenContext screen;
  screen.windowTitle = "Inbox";
  screen.fieldLabel = "Reply";
  screen.nearby = "Can you come on Friday?";
  ask("Sure, I", " soon", CompleteMode::complete, screen);
  const EngineRequest& r = engine.call().request;
  EXPECT_EQ(r.host, "Notes");
  EXPECT_EQ(r.after, " soon");
  EXPECT_FALSE(r.voiceEnabled);
  EXPECT_EQ(r.context.url, "");
  EXPECT_EQ(r.context.app, "Notes");
  EXPECT_EQ(r.context.title, "Inbox");
  EXPECT_EQ(r.context.field, "Reply");
  EXPECT_EQ(r.context.excerpt, "Can you come on Friday?");
  EXPECT_EQ(r.context.connected, "About me: I like tea");
  EXPECT_FALSE(r.context.now.isEmpty());
  EXPECT_TRUE(store->runningRequest().has_value());
  EXPECT_EQ(store->runningRequest()->prefix, "Sure, I");

  // A site gives a url and no app; a site with no key gives neither.
  struct Case {
    QString host;
    QString url;
  };
  for (const Case& c : {Case{"www.Example.com", "https://example.com"}, Case{"  ", ""}}) {
    store->setContext(c.host, false);
    EXPECT_EQ(store->promptContext({}, screen, {}, {}).url, c.url);
    EXPECT_EQ(store->promptContext({}, screen, {}, {}).app, "");
  }
}

TEST_F(RequestTest, ConnectedTextJoinsOnlyTheLinesThatHaveSomething) {
  FakeClipboard clipboard;
  StoreConnectors connectors;
  connectors.clipboard = &clipboard;
  store = makeStore(connectors);
  clipboard.block = "[k1] Copied from Mail: 4 Elm Street";
  EXPECT_EQ(store->connectedText("", ""), "[k1] Copied from Mail: 4 Elm Street");
  clipboard.block.clear();
  EXPECT_EQ(store->connectedText("", ""), "");
  store->setAboutMe("A teacher");
  EXPECT_EQ(store->connectedText("", "Recent window [r1] Budget"), "About me: A teacher\nRecent window [r1] Budget");
}

TEST_F(RequestTest, SourcesNameThePageAndOnlyContextTheSuggestionsReallyUsed) {
  FakeClipboard clipboard;
  clipboard.block = "[k1] Copied from Mail: the flat is at 4 Elm Street";
  StoreConnectors connectors;
  connectors.clipboard = &clipboard;
  store = makeStore(connectors);
  store->setContext("Notes", true);
  store->setCurrentBundleID("org.example.Notes");
  ScreenContext screen;
  screen.nearby = "Where do we meet?";

  const std::optional<QUuid> logID = requestLog->begin(CompleteMode::complete, "Notes", LogEntry::Engine::local);
  requestLog->recordModel(logID, "SmolLM2 135M");
  auto claimed = ask("We meet at", {}, CompleteMode::complete, screen);
  engine.answer({" the station at noon."}, {"[K1]", "[x9]"}, -1, logID);
  ASSERT_TRUE(claimed->done);
  ASSERT_EQ(claimed->result.sources.size(), 1u);  // the clipboard was claimed but not used
  EXPECT_EQ(claimed->result.sources[0],
            (ContextSource{ContextSource::Kind::window, "Notes", "org.example.Notes"}));
  ASSERT_TRUE(store->lastPrompt().has_value());
  EXPECT_EQ(store->lastPrompt()->engine, "Open model");
  EXPECT_EQ(store->lastPrompt()->model, "SmolLM2 135M");

  clipboard.used = true;
  auto used = ask("The flat is at", {}, CompleteMode::complete, screen);
  engine.answer({" 4 Elm Street."}, {"[k1]"});
  ASSERT_EQ(used->result.sources.size(), 2u);
  EXPECT_EQ(used->result.sources[1], (ContextSource{ContextSource::Kind::clipboard, "Mail", ""}));
  EXPECT_EQ(store->lastPrompt()->engine, "");  // no log entry named
}

TEST_F(RequestTest, RecentWindowLinesAreCountedIntoTheStatusLine) {
  FakeRecentWindows windows;
  windows.lines = "Recent window [r1] Budget 2027 · Sheets\nRecent window [r2] Flights   to Oslo";
  StoreConnectors connectors;
  connectors.recentWindows = &windows;
  store = makeStore(connectors);
  store->setContext("Notes", true);
  ScreenContext screen;
  screen.windowTitle = "Inbox";
  screen.fieldLabel = "Reply";
  ask("About the trip", {}, CompleteMode::complete, screen);
  EXPECT_EQ(windows.keys, QStringList{"Notes|Inbox|Reply|complete"});
  const QString cleaned = "Recent window [r1] Budget 2027 · Sheets\nRecent window [r2] Flights to Oslo";
  EXPECT_EQ(requestLog->lastCheck(),
            QString("Recent windows in the prompt: 2 of 2; <connected> is %1 chars").arg(cleaned.size()));
  EXPECT_EQ(logLines("recent"),
            QStringList{QString("In the prompt: 2 recent window line(s); <connected> %1 chars, before trimming %2")
                            .arg(cleaned.size())
                            .arg(windows.lines.size())});
}

// A request waits for the memories at most 100 ms, then goes to the model
// without what has not come, says so, and ignores the late answers.
TEST_F(RequestTest, TheMemoriesAreWaitedForAtMostAShortTime) {
  struct Case {
    const char* name;
    bool recentAnswers, writingAnswers;
    QString note;
  };
  const Case cases[] = {
      {"neither answers", false, false, "Not ready within 100 ms, left out: recent windows, writing memory"},
      {"the recent windows answer", true, false, "Not ready within 100 ms, left out: writing memory"},
      {"the writing memory answers", false, true, "Not ready within 100 ms, left out: recent windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldMemories memories;
    StoreConnectors connectors;
    connectors.recentWindows = &memories;
    connectors.writing = &memories;
    store = makeStore(connectors);
    store->setContext("Notes", true);
    engine.calls.clear();
    ask("See you at");
    ASSERT_TRUE(memories.recent && memories.writing);
    if (c.recentAnswers) memories.recent("Recent window [r1] Calendar (just now): Lunch at noon");
    if (c.writingAnswers) memories.writing({"See you at the usual place."});
    clock.advance(AppStore::memoryWait - std::chrono::milliseconds(1));
    EXPECT_TRUE(engine.calls.empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0]->request.context.connected.contains("Lunch at noon"), c.recentAnswers);
    EXPECT_EQ(engine.calls[0]->request.context.writing.contains("usual place"), c.writingAnswers);
    EXPECT_TRUE(logLines("memory").contains(c.note)) << logLines("memory").join('\n').toStdString();
    if (!c.recentAnswers) memories.recent("late");
    if (!c.writingAnswers) memories.writing({"late"});
    clock.advance(AppStore::memoryWait);
    EXPECT_EQ(engine.calls.size(), 1u);
    engine.answer({" noon."});
  }
}

// Memories that answer at once send the request on without waiting.
TEST_F(RequestTest, MemoriesThatAnswerAtOnceAreNotWaitedFor) {
  HeldMemories memories;
  StoreConnectors connectors;
  connectors.recentWindows = &memories;
  connectors.writing = &memories;
  store = makeStore(connectors);
  store->setContext("Notes", true);
  ask("See you at");
  memories.writing({});
  EXPECT_TRUE(engine.calls.empty());
  memories.recent(QString());
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_TRUE(logLines("memory").isEmpty());
}

TEST_F(RequestTest, WarmUpPreparesOnlyAReadyLocalModel) {
  ScreenContext screen;
  screen.windowTitle = "Inbox";
  store->warmUp(screen);
  EXPECT_TRUE(local.warmUps.empty());

  store->setTypingEngine(TypingEngine::local);
  local.isReady = true;
  store->setVoiceNote("Brief.");
  store->warmUp(screen);
  ASSERT_EQ(local.warmUps.size(), 1u);
  EXPECT_TRUE(local.warmUps[0].sharedPrefix.endsWith('\n'));
  EXPECT_TRUE(local.warmUps[0].prompt.startsWith(local.warmUps[0].sharedPrefix));
  EXPECT_TRUE(local.warmUps[0].instructions.contains("Brief."));
  EXPECT_TRUE(requestLog->entries().empty());
}

}  // namespace
}  // namespace quen
