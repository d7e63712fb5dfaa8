#include "context/ClipboardConnector.h"

#include "core/TextUnits.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/SimWorkspace.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

AppWindow app(const QString& name, const QString& bundle, qint32 pid = 42) {
  AppWindow w;
  w.pid = pid;
  w.appName = name;
  w.bundleID = bundle;
  return w;
}

class ClipboardConnectorTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    workspace.setFront(app("Mail", "org.gnome.Evolution"));
    clipboard.copyText("from before the start");  // never offered
  }
  std::unique_ptr<ClipboardConnector> make() {
    return std::make_unique<ClipboardConnector>(
        ClipboardConnector::Services{&clipboard, &workspace, &clock, &log});
  }
  // A copy that the next poll sees.
  void copy(ClipboardConnector&, SimClipboard::Contents contents) {
    clipboard.copy(std::move(contents));
    clock.advance(ClipboardConnector::pollPeriod);
  }

  ManualClock clock;
  RequestLog log{clock};
  SimClipboard clipboard;
  SimWorkspace workspace{1000};
};

TEST_F(ClipboardConnectorTest, offersAFreshCopyOnceAndOnlyWithinThreeMinutes) {
  auto c = make();
  EXPECT_EQ(c->contextBlock("Dear Ann,"), "");
  EXPECT_EQ(c->lastWhy(), "nothing copied since Quenbrook started");
  EXPECT_EQ(log.lastCheck(), "Clipboard left out: nothing copied since Quenbrook started");
  EXPECT_EQ(clipboard.reads(), 0);

  clipboard.copyText("  the flat is at\n\n4 Elm   Street ");
  clock.advance(500ms);  // the poll notes the copy and the app in front...
  EXPECT_EQ(clipboard.reads(), 0);  // ...without reading it
  workspace.setFront(app("Writer", "libreoffice-writer"));

  const QString block = "Clipboard [k1] (copied in the last few minutes from Mail): \"the flat is at 4 Elm Street\"";
  EXPECT_EQ(c->contextBlock("Dear Ann,"), block);
  EXPECT_EQ(c->lastWhy(), "");
  const int reads = clipboard.reads();
  clock.advance(179s);  // 179 s after the copy
  EXPECT_EQ(c->contextBlock("Dear Ann,"), block);
  EXPECT_EQ(clipboard.reads(), reads);  // read once per change
  EXPECT_EQ(c->copiedFromName(), "Mail");

  clock.advance(1s);  // 180 s
  EXPECT_EQ(c->contextBlock("Dear Ann,"), "");
  EXPECT_EQ(log.lastCheck(), "Clipboard left out: copied more than 3 minutes ago");
}

TEST_F(ClipboardConnectorTest, skippedSourcesAreCreditedAndLeftOut) {
  auto c = make();
  // The owner of the copy outranks the app in front.
  copy(*c, {"ls -la /etc", {}, app("Terminal", "org.gnome.Terminal")});
  EXPECT_EQ(c->contextBlock(""), "");
  EXPECT_EQ(c->lastWhy(), "copied from Terminal, which is skipped");

  // A copy in this program itself, with nothing known of its owner.
  workspace.setFront(app("Quenbrook", "quenbrook-settings", 1000));
  copy(*c, {"a note", {}, std::nullopt});
  EXPECT_EQ(c->contextBlock(""), "");
  EXPECT_EQ(c->lastWhy(), "copied from Quenbrook, which is skipped");

  // Nothing known of the copy's origin at all.
  workspace.setFront(std::nullopt);
  copy(*c, {"the meeting moved to Friday", {}, std::nullopt});
  EXPECT_EQ(c->contextBlock(""), "Clipboard [k1] (copied in the last few minutes): \"the meeting moved to Friday\"");
  EXPECT_EQ(c->copiedFromName(), "another app");
}

TEST_F(ClipboardConnectorTest, privateEmptyAndKeyLikeCopiesAreLeftOut) {
  auto c = make();
  const QString why = "not plain text, or marked private, or looks like a key";
  const std::vector<SimClipboard::Contents> cases = {
      {"hunter2 is my password", {{"x-kde-passwordManagerHint", "secret"}}, std::nullopt},
      {std::nullopt, {{"image/png", "\x89PNG"}}, std::nullopt},
      {" \n\t ", {}, std::nullopt},
      {"  ghp_abcdefghijklmnop\n", {}, std::nullopt},
      {"4f3c2b1a9e8d7c6b5a4f3c2b1a9e8d7c", {}, std::nullopt},
  };
  for (const auto& contents : cases) {
    copy(*c, contents);
    EXPECT_EQ(c->contextBlock(""), "") << contents.text.value_or("(no text)").toStdString();
    EXPECT_EQ(c->lastWhy(), why);
  }
  // Another hint value is not a secret.
  copy(*c, {"shared note", {{"x-kde-passwordManagerHint", "public"}}, std::nullopt});
  EXPECT_NE(c->contextBlock(""), "");
}

TEST_F(ClipboardConnectorTest, longTextIsCutAndTextOnThePageIsLeftOut) {
  auto c = make();
  copy(*c, {QString(1000, u'a').replace(500, 1, u' '), {}, std::nullopt});
  const QString block = c->contextBlock("");
  EXPECT_TRUE(block.endsWith(u'"' + QString(399, u'a') + QChar(0x2026) + u'"')) << block.toStdString();

  copy(*c, {"Four Elm\nStreet", {}, std::nullopt});
  EXPECT_EQ(c->contextBlock("We live at four   ELM street now."), "");
  EXPECT_EQ(c->lastWhy(), "the copied text is already on the page");
}

// The offered text is what squeezing the whole copy, testing it for a key
// and then cutting it gives, however the copy is laid out around the cut.
TEST(ClipboardOfferedText, sameAsSqueezingTheWholeCopyFirst) {
  auto wholeFirst = [](const QString& text) {
    QString cleaned = ClipboardConnector::squeeze(text);
    if (cleaned.isEmpty() || ClipboardConnector::looksLikeKey(cleaned)) return QString();
    if (graphemeCount(cleaned) > ClipboardConnector::longestText)
      cleaned = graphemePrefix(cleaned, ClipboardConnector::longestText - 1) + QChar(0x2026);
    return cleaned;
  };
  auto repeat = [](const QString& piece, int n) { return piece.repeated(n); };
  const QString prose = repeat(QStringLiteral("The budget\tfor the   next quarter,\n\n is due. "), 2000);
  const QString blob = repeat(QStringLiteral("aGVsbG8gd29ybGQ9PQ+/"), 5000) + QStringLiteral("42");
  struct Case {
    const char* name;
    QString text;
  };
  const Case cases[] = {
      {"short", QStringLiteral("  Four Elm\nStreet ")},
      {"400 characters", QString(400, u'a')},
      {"401 characters", QString(401, u'a')},
      {"402 characters", QString(401, u'a') + u' ' + u'b'},
      {"long prose", prose},
      {"a long run of white space early", QStringLiteral("Dear Sam,") + QString(100000, u' ') + prose},
      {"only white space", QString(20000, u' ') + QString(5000, u'\n')},
      {"white space then one word", QString(20000, u'\t') + QStringLiteral("word")},
      {"combining marks across the cut", repeat(QStringLiteral("e\u0301\u0302 "), 3000)},
      {"emoji across the cut", repeat(QStringLiteral("\U0001F355"), 3000)},
      {"flags across the cut", QStringLiteral("x") + repeat(QStringLiteral("\U0001F1EC\U0001F1E7"), 3000)},
      {"wide and no-break spaces", repeat(QStringLiteral("word\u3000\u00a0\u2028\u180e\u0085next "), 800)},
      {"a key block deep inside", prose + QStringLiteral("-----BEGIN\n\tRSA PRIVATE KEY") + prose},
      {"a key marker at the very end", prose + QStringLiteral("-----BEGIN \n  ")},
      {"a key marker run on", prose + QStringLiteral("-----BEGINNING")},
      {"a key-like blob", blob},
      {"a key-like blob between white space", QStringLiteral("\n\t ") + blob + QStringLiteral(" \n\u3000")},
      {"a key-like blob broken by a space", blob.left(60000) + u' ' + blob.mid(60000)},
      {"a key-like blob with a stop at the end", blob + u'.'},
      {"key characters without a digit", QString(50000, u'Q')},
      {"a long text after a key prefix", QStringLiteral("sk-") + prose},
  };
  for (const Case& c : cases) EXPECT_EQ(ClipboardConnector::offeredText(c.text), wholeFirst(c.text)) << c.name;
}

TEST_F(ClipboardConnectorTest, aReasonIsLoggedOnceAndOfferingClearsIt) {
  auto c = make();
  c->contextBlock("");
  log.noteCheck("something else");
  c->contextBlock("");  // the same reason again: not noted again
  EXPECT_EQ(log.lastCheck(), "something else");
  copy(*c, {"Rome trip", {}, std::nullopt});
  c->contextBlock("");
  EXPECT_EQ(log.lastCheck(), "something else");
  EXPECT_EQ(c->lastWhy(), "");
}

TEST_F(ClipboardConnectorTest, switchingOffStopsPollingAndOnDoesNotOfferOldCopies) {
  auto c = make();
  EXPECT_TRUE(c->polling());
  EXPECT_EQ(c->state(), ClipboardConnector::State::on);
  copy(*c, {"Rome trip", {}, std::nullopt});
  ASSERT_NE(c->contextBlock(""), "");

  c->setEnabled(false);
  EXPECT_FALSE(c->polling());
  EXPECT_EQ(c->state(), ClipboardConnector::State::off);
  EXPECT_EQ(c->contextBlock(""), "");
  EXPECT_EQ(c->lastWhy(), "");
  EXPECT_FALSE(readBoolDefault("connectorClipboardEnabled", true));

  clipboard.copyText("copied an hour ago in another app");
  clock.advance(3600s);
  c->setEnabled(true);
  EXPECT_TRUE(c->polling());
  EXPECT_EQ(c->contextBlock(""), "");
  EXPECT_EQ(c->lastWhy(), "nothing copied since Quenbrook started");

  // The stored switch is read by the next connector.
  c->setEnabled(false);
  EXPECT_FALSE(make()->enabled());
}

TEST(ClipboardKeys, looksLikeKey) {
  const QString mixed32 = "abcdefghijklmnopqrstuvwxyz123456";
  struct Case {
    QString text;
    bool key;
  };
  const std::vector<Case> cases = {
      {"-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXkt", true},
      {"sk-proj-abc", true},
      {"sk_live_51H", true},
      {"pk_live_51H", true},
      {"gho_16C7e42F292c6912E7710c838347Ae178B4a", true},
      {"github_pat_11ABC", true},
      {"xoxb-123-456", true},
      {"xoxp-123-456", true},
      {"AKIAIOSFODNN7EXAMPLE", true},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", true},
      {mixed32, true},
      {"ab+/=_cdefghijklmnopqrstuvwxyz1234", true},
      {mixed32.left(31), false},                        // too short
      {QString(32, u'a'), false},                       // no digit
      {QString(40, u'7'), false},                       // no letter
      {"abcdefghijklmnop qrstuvwxyz1234567890", false}, // holds a space
      {"skim the report", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ClipboardConnector::looksLikeKey(c.text), c.key) << c.text.toStdString();
}

TEST(ClipboardWords, wordSetAndNewWords) {
  EXPECT_EQ(ClipboardConnector::wordSet("Café, 4-Elm st.! ÉTÉ"),
            (QSet<QString>{"café", "4", "elm", "st", "été"}));

  const QSet<QString> source = ClipboardConnector::wordSet("Meet at Rossio station, gate B12, 9am");
  const QSet<QString> field = ClipboardConnector::wordSet("We meet at the station");
  struct Case {
    QString suggestion;
    bool used;
  };
  const std::vector<Case> cases = {
      {"near Rossio", true},              // a copied word the field lacks
      {"by the station", false},          // the field has it already
      {"at the gate", false},             // four letters or fewer do not count
      {"by gate B12", true},              // ...unless they hold a number
      {"at 9am sharp", true},
      {"somewhere else entirely", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClipboardConnector::hasNewWord(c.suggestion, source, field), c.used) << c.suggestion.toStdString();
  EXPECT_TRUE(ClipboardConnector::hasNewWord("Rossio", source, {}));
  EXPECT_FALSE(ClipboardConnector::hasNewWord("Rossio", {}, field));
}

TEST_F(ClipboardConnectorTest, wasUsedJoinsTheFieldsTextAroundTheCaret) {
  auto c = make();
  EXPECT_FALSE(c->wasUsed({"Rossio"}, "", ""));  // nothing copied
  copy(*c, {"Rossio station", {}, std::nullopt});
  ASSERT_NE(c->contextBlock(""), "");
  EXPECT_TRUE(c->wasUsed({"nothing here", "from Rossio"}, "We meet", "tomorrow"));
  EXPECT_FALSE(c->wasUsed({"from Rossio"}, "We meet at", "Rossio"));
  // The two sides are joined by a space: "Ros" + "sio" is not the word.
  EXPECT_TRUE(c->wasUsed({"from Rossio"}, "Ros", "sio"));
}

}  // namespace
}  // namespace quen
