#include "inspectors/RequestDetail.h"

#include "inspectors/LogWindowParts.h"
#include "records/testing/RecordsFixture.h"
#include "settings/styles/Palette.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(RequestDetailSections, ClosingSortsOnlyThisKeepsTheOrder) {
  EXPECT_EQ(toggleSection("", "Prompt"), "Prompt");
  EXPECT_EQ(toggleSection("Prompt", "Error"), "Error|Prompt");
  EXPECT_EQ(toggleSection("Error|Prompt", "Error"), "Prompt");
  EXPECT_EQ(toggleSection("||Prompt|", "Prompt"), "");
  EXPECT_EQ(toggleSection("Gone|Prompt", "Error"), "Error|Gone|Prompt");  // unknown titles stay
  EXPECT_EQ(showOnlySection("Raw response"),
            "Suggestions|Sources shown on the card|Connected facts used|Error|Instructions|Prompt");
  EXPECT_EQ(showOnlySection("Suggestions"),
            "Sources shown on the card|Connected facts used|Error|Instructions|Prompt|Raw response");
  EXPECT_EQ(collapsedSections("A||B|"), (QSet<QString>{"A", "B"}));
}

TEST(RequestDetailSections, BodiesAndPlaceholders) {
  LogEntry e;
  e.suggestions = {"first", "second"};
  e.sources = {"Window text (Accessibility): Inbox", "Calendar: Standup"};
  e.contextUsed = {"c1", "r2"};
  e.error = "Model timed out";
  struct Case {
    const char* title;
    const char* body;
  } cases[] = {
      {"Suggestions", "1. first\n2. second"},
      {"Sources shown on the card", "Window text (Accessibility): Inbox\nCalendar: Standup"},
      {"Connected facts used", "c1, r2"},
      {"Error", "Model timed out"},
      {"Instructions", "(none)"},
      {"Prompt", ""},
      {"Raw response", "(empty)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionBody(e, c.title), QString::fromUtf8(c.body)) << c.title;
  EXPECT_EQ(shownSections(e), sectionTitles());
  EXPECT_EQ(sectionBody(LogEntry{}, "Suggestions"), "(none)");
  EXPECT_EQ(shownSections(LogEntry{}), (QStringList{"Suggestions", "Instructions", "Prompt", "Raw response"}));
  EXPECT_EQ(millisecondsText(0.2346), "234 ms");
  EXPECT_EQ(millisecondsText(1.0009), "1000 ms");
}

TEST(InspectorFonts, MonospacedTextIsAsLargeAsTheTextAroundIt) {
  // Both sizes are pixels: at 12 the letters' x-heights agree to a pixel.
  for (qreal size : {11.0, 12.0, 13.0}) {
    EXPECT_NEAR(QFontMetricsF(monoFont(size)).xHeight(), QFontMetricsF(uiFont(size)).xHeight(), 1.0) << size;
    EXPECT_NEAR(QFontInfo(monoFont(size)).pixelSize(), size, 1) << size;
  }
  EXPECT_TRUE(QFontInfo(monoFont(12)).fixedPitch());
}

TEST(InspectorTextBox, ALineOfTextTakesALineAtTheWidthItIsGiven) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* one = new TextBox(QStringLiteral("Window text (Accessibility): Inbox"), &column, 10);
  auto* two = new TextBox(QStringLiteral("first\nsecond"), &column, 10);
  layout->addWidget(one);
  layout->addWidget(two);
  layout->addStretch(1);
  column.resize(700, 600);
  column.show();
  QApplication::processEvents();
  const int line = QFontMetrics(one->font()).lineSpacing();
  EXPECT_LT(one->height(), 20 + 2 * line) << "one line and its padding";
  EXPECT_LT(two->height(), 20 + 3 * line);
  EXPECT_GE(two->height(), two->heightForWidth(two->width()));
}

class RequestDetailTest : public testing::RecordsTest {
 protected:
  void show(const LogEntry& e) {
    detail = std::make_unique<RequestDetail>();
    QObject::connect(detail.get(), &RequestDetail::collapsedChanged, [this](const QString& raw) { stored = raw; });
    detail->setEntry(e, stored);
    detail->resize(640, 900);
    detail->show();
  }
  void click(QAbstractButton* button, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, modifiers);
    QApplication::processEvents();
  }
  QStringList openSections() const {
    QStringList out;
    for (DetailSection* s : detail->sections())
      if (s->isOpen()) out << s->title();
    return out;
  }

  static LogEntry full() {
    LogEntry e;
    e.engine = LogEntry::Engine::local;
    e.model = "SmolLM2-135M-Instruct";
    e.host = "mail.example.com";
    e.lead = 0.0421;
    e.firstShown = 1.0009;
    e.duration = 1.2;
    e.warmth = "warm";
    e.suggestions = {"first", "second"};
    e.sources = {"Window text (Accessibility): Inbox"};
    e.contextUsed = {"c1"};
    e.error = "Model timed out";
    e.instructions = "Continue the user's text.";
    e.prompt = "<prefix>Dear Ann,\nThanks for</prefix>";
    e.rawResponse = "first\nsecond";
    e.status = LogEntry::Status::done;
    return e;
  }

  std::unique_ptr<RequestDetail> detail;
  QString stored;
};

TEST_F(RequestDetailTest, SummaryCellsFollowWhatIsKnown) {
  show(full());
  EXPECT_EQ(detail->cells(), (QList<std::pair<QString, QString>>{{"Engine", "SmolLM2-135M-Instruct"},
                                                                  {"Mode", "complete"},
                                                                  {"Context", "mail.example.com"},
                                                                  {"Keystroke to request", "42 ms"},
                                                                  {"First shown", "1000 ms"},
                                                                  {"Time", "1200 ms"},
                                                                  {"Session", "warm"}}));
  EXPECT_EQ(openSections(), sectionTitles());
  EXPECT_EQ(detail->openAllButton(), nullptr);
  expectFits(*detail, "request-detail");
  savePicture(renderWidget(*detail), "request-detail");

  LogEntry running;
  running.engine = LogEntry::Engine::appleIntelligence;
  running.mode = CompleteMode::draft;
  show(running);
  EXPECT_EQ(detail->cells(), (QList<std::pair<QString, QString>>{{"Engine", "System model"},
                                                                  {"Mode", "draft"},
                                                                  {"Context", "—"},
                                                                  {"First shown", "—"},
                                                                  {"Time", "…"}}));
  EXPECT_EQ(openSections(), (QStringList{"Suggestions", "Instructions", "Prompt", "Raw response"}));
}

TEST_F(RequestDetailTest, ClosingOpeningAndOnlyThis) {
  show(full());
  click(detail->section("Prompt")->header());
  click(detail->section("Error")->header());
  EXPECT_EQ(stored, "Error|Prompt");
  ASSERT_TRUE(detail->openAllButton());
  EXPECT_FALSE(detail->section("Prompt")->isOpen());
  EXPECT_EQ(detail->section("Prompt")->onlyThisButton(), nullptr);  // only on open sections
  EXPECT_EQ(detail->section("Prompt")->preview(), "<prefix>Dear Ann, Thanks for</prefix>");
  expectFits(*detail, "request-detail-collapsed");
  savePicture(renderWidget(*detail), "request-detail-collapsed");
  click(detail->section("Error")->header());
  EXPECT_EQ(stored, "Prompt");

  // Alt+click, or Ctrl+Alt+click where the window manager keeps Alt+click.
  const QString others = "Suggestions|Sources shown on the card|Connected facts used|Error|Instructions|Prompt";
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::AltModifier}) {
    stored = "Raw response";
    show(full());
    EXPECT_FALSE(detail->section("Raw response")->isOpen());
    click(detail->section("Raw response")->header(), mods);
    EXPECT_EQ(stored, others);
    EXPECT_EQ(openSections(), QStringList{"Raw response"});
  }
  click(detail->section("Raw response")->onlyThisButton());
  EXPECT_EQ(stored, others);
  click(detail->openAllButton());
  EXPECT_EQ(stored, "");
  EXPECT_EQ(openSections(), sectionTitles());
  EXPECT_EQ(detail->openAllButton(), nullptr);
}

TEST_F(RequestDetailTest, CopyPutsTheBodyOnTheClipboardOpenOrClosed) {
  LogEntry e = full();
  stored = "Suggestions";
  show(e);
  click(detail->section("Suggestions")->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1. first\n2. second");
  e.suggestions.clear();
  e.rawResponse.clear();
  show(e);
  click(detail->section("Suggestions")->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "(none)");
  click(detail->section("Raw response")->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "(empty)");
  EXPECT_EQ(detail->section("Raw response")->bodyLabel()->text(), "(empty)");
}

}  // namespace
}  // namespace quen
