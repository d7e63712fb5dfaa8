// The on-device bridge on a scripted model: the read-ahead slot and its
// warmth texts, finished and growing suggestions before the answer ends, and
// the outcome of every way a stream can end.
#include "engines/FoundationBridge.h"

#include "engines/testing/LogCapture.h"
#include "platform/sim/SimOnDeviceModel.h"
#include "prompt/PromptBuilder.h"
#include "text/TestPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <thread>

using namespace quen;
using Step = SimOnDeviceModel::Step;

namespace {

PromptContext pageContext(const QString& title) {
  PromptContext c;
  c.app = QStringLiteral("Mail");
  c.title = title;
  c.excerpt = QStringLiteral("Ana: can we meet on Friday?");
  return c;
}

QString prefixOf(const PromptContext& c) { return PromptBuilder::sections(c).join('\n') + '\n'; }

QJsonObject snapshot(const QStringList& suggestions) { return {{"suggestions", QJsonArray::fromStringList(suggestions)}}; }

QJsonObject finished(const QStringList& suggestions, const QStringList& used = {}) {
  return {{"suggestions", QJsonArray::fromStringList(suggestions)}, {"context_used", QJsonArray::fromStringList(used)}};
}

QJsonObject draft(const QString& kind, const QString& replyingTo, const QStringList& drafts) {
  QJsonObject o{{"replying_to", replyingTo}, {"suggestions", QJsonArray::fromStringList(drafts)}};
  if (!kind.isEmpty()) o.insert("field_kind", kind);
  return o;
}

class BridgeTest : public ::testing::Test {
 protected:
  ManualClock clock;
  SimOnDeviceModel model;
  FoundationBridge bridge{model, clock};
  PromptContext context = pageContext("Friday");

  ModelExchange run(CompleteMode mode, const std::shared_ptr<PartialReply>& partial = nullptr,
                    const QString& voice = {}, const PromptContext* other = nullptr) {
    return bridge.generate("Sounds", mode, voice, other ? *other : context, partial);
  }
  QString warmth(CompleteMode mode, const QString& voice = {}, const PromptContext* other = nullptr) {
    return run(mode, nullptr, voice, other).warmth;
  }
};

TEST_F(BridgeTest, NoticeForEachAvailability) {
  using A = OnDeviceModel::Availability;
  const std::pair<A, std::optional<QString>> cases[] = {
      {A::available, std::nullopt},
      {A::deviceNotEligible, "This computer cannot run its built-in language model. Built-in phrases fill in until a model is installed."},
      {A::appleIntelligenceNotEnabled, "The built-in language model is switched off. Built-in phrases fill in until a model is installed."},
      {A::modelNotReady, "The built-in language model is still downloading. Built-in phrases fill in meanwhile."},
      {A::otherReason, "The built-in language model is unavailable. Built-in phrases fill in until a model is installed."},
  };
  for (const auto& [availability, notice] : cases) {
    model.setAvailability(availability);
    EXPECT_EQ(bridge.availabilityNotice(), notice);
  }
  model.setAvailability(A::modelNotReady);
  bridge.prewarm({}, context);
  EXPECT_TRUE(model.sessions().empty()) << "no read-ahead while the model cannot be used";
}

TEST_F(BridgeTest, ReadAheadSlotAcrossRequests) {
  quen::testing::LogCapture captured("com.quenbrook.engine");
  bridge.prewarm({}, context);
  EXPECT_EQ(warmth(CompleteMode::complete), FoundationBridge::contextReadAhead);
  EXPECT_EQ(warmth(CompleteMode::complete), FoundationBridge::contextReadAhead)
      << "the end of each request reads the next one ahead";

  // A draft has other instructions: a session of its own, and the waiting
  // one stays (its end-of-request prewarm finds the same prefix).
  const size_t before = model.sessions().size();
  EXPECT_EQ(warmth(CompleteMode::draft), FoundationBridge::coldSession);
  EXPECT_EQ(model.sessions().size(), before + 1);
  EXPECT_EQ(warmth(CompleteMode::complete), FoundationBridge::contextReadAhead);

  // Another page: the draft's end-of-request prewarm feeds it to the waiting session.
  const PromptContext other = pageContext("Monday");
  warmth(CompleteMode::draft, {}, &other);
  const QString completeInstructions = PromptBuilder::instructions(CompleteMode::complete, {});
  const auto sessionsNow = model.sessions();
  const auto waiting = std::find_if(sessionsNow.rbegin(), sessionsNow.rend(),
                                    [&](const auto& s) { return s.instructions == completeInstructions; });
  ASSERT_NE(waiting, sessionsNow.rend());
  EXPECT_TRUE(waiting->prompts.isEmpty()) << "the waiting session has served no request yet";
  EXPECT_EQ(waiting->prewarms.back(), prefixOf(other));

  // A changed voice note: cold, and its prewarm replaces the waiting session.
  EXPECT_EQ(warmth(CompleteMode::complete, "Keep it short"), FoundationBridge::coldSession);
  EXPECT_EQ(model.sessions().back().instructions, PromptBuilder::instructions(CompleteMode::complete, "Keep it short"));
  EXPECT_EQ(warmth(CompleteMode::complete, "Keep it short"), FoundationBridge::contextReadAhead);

  // A prewarm without context keeps the session and its prefix.
  const size_t sessions = model.sessions().size();
  bridge.prewarm("Keep it short", std::nullopt);
  EXPECT_EQ(model.sessions().size(), sessions);
  EXPECT_EQ(bridge.takeSession(PromptBuilder::instructions(CompleteMode::complete, "Keep it short")).warmth,
            FoundationBridge::contextReadAhead);
  bridge.prewarm({}, std::nullopt);
  EXPECT_EQ(model.sessions().back().prewarms, std::vector<std::optional<QString>>{std::nullopt});
  EXPECT_EQ(warmth(CompleteMode::complete), FoundationBridge::instructionsReadAhead);

  EXPECT_EQ(captured.lines.first(), "Model session: instructions and context read ahead");
  EXPECT_TRUE(captured.lines.contains("Model session: cold session"));
}

TEST_F(BridgeTest, CompleteModeHandsOverFinishedAndGrowingSuggestions) {
  quen::testing::LogCapture captured("com.quenbrook.engine");
  model.queue({{Step::snapshot({}), Step::snapshot(snapshot({"Sounds good to"})),
                Step::snapshot(snapshot({"Sounds good to me", "See you to"})),
                Step::snapshot(finished({"Sounds good to me", "See you tomorrow"}, {"c1"}))}});
  auto partial = std::make_shared<PartialReply>();
  QStringList grown;
  QList<QStringList> firsts;
  partial->onGrow = [&](const QString& t) { grown.append(t); };
  partial->onFirst = [&](const QStringList& l) { firsts.append(l); };

  const ModelExchange x = run(CompleteMode::complete, partial);
  EXPECT_EQ(grown, QStringList({"Sounds good"}));
  EXPECT_EQ(firsts, QList<QStringList>({{"Sounds good to me"}}));
  EXPECT_EQ(partial->suggestions(), QStringList({"Sounds good to me", "See you tomorrow"}))
      << "a present context_used finishes every suggestion";
  EXPECT_EQ(x.suggestions, QStringList({"Sounds good to me", "See you tomorrow"}));
  EXPECT_EQ(x.contextUsed, QStringList({"c1"}));
  EXPECT_EQ(x.error, std::nullopt);
  EXPECT_EQ(x.rawResponse, R"({"suggestions":["Sounds good to me","See you tomorrow"],"context_used":["c1"]})");
  EXPECT_EQ(x.instructions, PromptBuilder::instructions(CompleteMode::complete, {}));
  EXPECT_EQ(x.prompt, PromptBuilder::prompt(CompleteMode::complete, "Sounds", context));

  const auto record = model.sessions().front();
  EXPECT_EQ(record.schemas, QStringList({"SuggestionsReply"}));
  EXPECT_EQ(record.options.front(), (GenerationOptions{0.5, 240}));
  EXPECT_TRUE(record.includeSchema);
  EXPECT_EQ(captured.lines, QStringList({"Model session: cold session", "Model first token after 0 ms"}));
}

TEST_F(BridgeTest, DraftModeUpdatesOnlyForReplies) {
  model.queue({{Step::snapshot(draft("new_email", "", {"Hi team"}))}});
  auto partial = std::make_shared<PartialReply>();
  int firsts = 0;
  partial->onFirst = [&](const QStringList&) { firsts++; };
  const ModelExchange note = run(CompleteMode::draft, partial);
  EXPECT_EQ(firsts, 0);
  EXPECT_TRUE(note.suggestions.isEmpty());
  EXPECT_EQ(note.rawResponse, R"({"suggestions":["Hi team"],"context_used":[]})"
                              "\nfield_kind: new_email, replying_to: (none)\nNot a reply, so no drafts.");

  QJsonObject last = draft("chat_reply", "Friday?", {"Yes", "No"});
  last.insert("context_used", QJsonArray());
  model.queue({{Step::snapshot(draft("chat_reply", "", {})), Step::snapshot(draft("", "  Friday?\n", {"Yes", "No"})),
                Step::snapshot(last)}});
  auto reply = std::make_shared<PartialReply>();
  QList<QStringList> seen;
  reply->onFirst = [&](const QStringList& l) { seen.append(l); };
  const ModelExchange x = run(CompleteMode::draft, reply);
  EXPECT_EQ(seen, QList<QStringList>({{"Yes"}})) << "the kind seen earlier still counts";
  EXPECT_EQ(reply->suggestions(), QStringList({"Yes", "No"}));
  EXPECT_EQ(x.suggestions, QStringList({"Yes", "No"}));
  EXPECT_EQ(x.error, std::nullopt);
  EXPECT_TRUE(x.rawResponse.endsWith("]}\nfield_kind: chat_reply, replying_to: Friday?")) << x.rawResponse.toStdString();
  EXPECT_EQ(model.sessions().back().options.back(), (GenerationOptions{0.5, 320}));
}

// How each ending of a stream turns into the exchange. A `pause` with
// cancel set is where the request is cancelled.
TEST_F(BridgeTest, OutcomeOfEveryEnding) {
  struct Case {
    const char* name;
    CompleteMode mode;
    std::vector<Step> steps;
    bool cancel = false;
    bool throwsOnCancel = true;
    QStringList suggestions;
    std::optional<QString> error;
    QString rawEnd;
  };
  const QJsonObject three = snapshot({"a b", "c d", "e f"});
  const QJsonObject threeDrafts = draft("email_reply", "Lunch?", {"Yes", "Sure", "Maybe"});
  const Case cases[] = {
      {"complete, cancelled with three: two kept, no error", CompleteMode::complete,
       {Step::snapshot(three), Step::pause()}, true, true, {"a b", "c d"}, std::nullopt, "  (cut short; kept 2)"},
      {"complete, cancelled while the stream just ends", CompleteMode::complete,
       {Step::snapshot(snapshot({"a b"})), Step::pause()}, true, false, {}, "Cancelled", "  (cut short; kept 0)"},
      {"complete, throws before any snapshot", CompleteMode::complete, {Step::fail("Model crashed")}, false, true, {},
       "Model crashed", R"({"suggestions":[],"context_used":[]}  (cut short; kept 0))"},
      {"complete, throws with two: the error is cleared", CompleteMode::complete,
       {Step::snapshot(three), Step::fail("Model crashed")}, false, true, {"a b", "c d"}, std::nullopt,
       "  (cut short; kept 2)"},
      {"draft reply cancelled with three: Cancelled stays", CompleteMode::draft,
       {Step::snapshot(threeDrafts), Step::pause()}, true, true, {"Yes", "Sure"}, "Cancelled",
       "replying_to: Lunch?  (cut short; kept 2)"},
      {"draft reply cancelled with one", CompleteMode::draft,
       {Step::snapshot(draft("email_reply", "Lunch?", {"Yes"})), Step::pause()}, true, true, {}, "Cancelled",
       "  (cut short; kept 0)"},
      {"draft reply throws with three: the error is cleared", CompleteMode::draft,
       {Step::snapshot(threeDrafts), Step::fail("Model crashed")}, false, true, {"Yes", "Sure"}, std::nullopt,
       "  (cut short; kept 2)"},
      {"draft throws before any snapshot", CompleteMode::draft, {Step::fail("Model crashed")}, false, true, {},
       "Model crashed",
       R"({"suggestions":[],"context_used":[]})"
       "\nfield_kind: (none), replying_to: (none)\nNot a reply, so no drafts.  (cut short; kept 0)"},
      {"draft with an unknown field kind fails like a stream error", CompleteMode::draft,
       {Step::snapshot(draft("Chat_reply", "Hi", {"Yes"}))}, false, true, {},
       "Unexpected value \"Chat_reply\" for FieldKind", "(cut short; kept 0)"},
  };
  for (const Case& c : cases) {
    model.queue({c.steps, c.throwsOnCancel});
    CancellationToken token;
    ModelExchange x;
    std::thread request([&] { x = bridge.generate("Sounds", c.mode, {}, context, nullptr, token); });
    if (c.cancel) {
      while (!model.paused()) std::this_thread::yield();
      token.cancel();
    }
    request.join();
    EXPECT_EQ(x.suggestions, c.suggestions) << c.name;
    EXPECT_EQ(x.error, c.error) << c.name;
    EXPECT_TRUE(x.rawResponse.endsWith(c.rawEnd)) << c.name << ": " << x.rawResponse.toStdString();
  }
}

}  // namespace
