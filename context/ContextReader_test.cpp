#include "context/ContextReader.h"

#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

// The window read's answer, once any picture it reads is in.
std::pair<QString, ScreenContext::Source> readWindow(const ContextReader& reader, qint32 pid, const QString& title,
                                                     int limit) {
  std::pair<QString, ScreenContext::Source> out;
  reader.readWindow(pid, title, limit, [&](QString text, ScreenContext::Source source) { out = {text, source}; });
  reader.settleScreenText();
  return out;
}

std::shared_ptr<SimElement> node(QLatin1String r, QString name = {}, std::optional<QString> value = std::nullopt) {
  auto e = SimElement::make(QString(r), std::move(name));
  e->value = std::move(value);
  return e;
}

class ContextReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = ax.addApplication(42, "Mail");
    window = app->addChild(node(role::frame, "Inbox — Mail"));
    form = window->addChild(node(role::panel));
    form->addChild(node(role::label, "To:"));
    form->addChild(node(role::label, "", QStringLiteral("ann@example.com")));
    field = form->addChild(node(role::text, "Body", QStringLiteral("Thanks for the notes")));
    form->addChild(node(role::pushButton, "Send"));
    auto sidebar = window->addChild(node(role::panel));
    sidebar->addChild(node(role::heading, "Folders"));
    auto link = sidebar->addChild(node(role::link, ""));
    link->descriptionText = "Archive";
    link->addChild(node(role::label, "", QStringLiteral("archive link text")));
    auto toolbar = window->addChild(node(role::toolBar));
    toolbar->addChild(node(role::label, "", QStringLiteral("hidden in a toolbar")));
    auto secret = window->addChild(node(role::passwordText, "", QStringLiteral("hunter2")));
    secret->addChild(node(role::label, "", QStringLiteral("below a password")));
    ax.setFocusedWindow(42, window);
  }

  FocusSnapshot snapshot() {
    FocusSnapshot s;
    s.element = field;
    s.pid = 42;
    s.value = field->value.value();
    return s;
  }

  SimAccessibility ax;
  ManualClock clock;
  ContextReader reader{ax, clock};
  std::shared_ptr<SimElement> app, window, form, field;
};

TEST_F(ContextReaderTest, cleanCollapsesWhiteSpaceAndCuts) {
  EXPECT_EQ(ContextReader::clean(QStringLiteral("  a\n\n b\t\uFFFCc  "), 100), "a b c");
  EXPECT_EQ(ContextReader::clean(QStringLiteral("héllo wörld"), 4), "héll");
  EXPECT_EQ(ContextReader::clean(QStringLiteral("👍🏽👍🏽👍🏽"), 2), QStringLiteral("👍🏽👍🏽"));
}

TEST_F(ContextReaderTest, readsSiblingsThenAncestorsSkippingControlsAndTheField) {
  const ScreenContext c = reader.read(snapshot());
  EXPECT_EQ(c.windowTitle, "Inbox — Mail");
  EXPECT_EQ(c.fieldLabel, "Body");
  // A link gives its description when it has no name, and its children too.
  EXPECT_EQ(c.nearby, "To:\nann@example.com\nFolders\nArchive\narchive link text");
  EXPECT_EQ(c.source, ScreenContext::Source::accessibility);
  EXPECT_FALSE(c.cached);
  EXPECT_EQ(c.summary(), "context via Accessibility, 53 chars, 0 ms");
  EXPECT_EQ(field->textReads, 0);  // the field itself is never visited
}

TEST_F(ContextReaderTest, fieldsGiveTheirTextNotTheirNames) {
  form->addChild(node(role::text, "Cc", QStringLiteral("")));
  form->addChild(node(role::entry, "Search"));  // no text to read
  form->addChild(node(role::paragraph, "Note", QStringLiteral("Sent from my phone")));
  form->addChild(node(role::staticText, "Yesterday 10:42"));
  const QString nearby = reader.read(snapshot()).nearby;
  EXPECT_EQ(nearby, "To:\nann@example.com\nSent from my phone\nYesterday 10:42\nFolders\nArchive\narchive link text");
}

// A page as Gecko and Chromium expose it: containers hold U+FFFC for each
// embedded child; sections, list items, cells and links hold their text.
TEST_F(ContextReaderTest, webPageTextIsReadWithItsEmbeddedChildren) {
  const QChar obj(0xFFFC);
  auto page = app->addChild(node(role::frame, "Trip — Browser"));
  auto doc = page->addChild(node(role::documentWeb, "Trip", QString(4, obj) + u' '));
  auto section = doc->addChild(node(QLatin1String("section"), "", QString(2, obj)));
  section->addChild(node(role::heading, "Trip notes", QStringLiteral("Trip notes")));
  auto para = section->addChild(node(role::paragraph, "", QStringLiteral("We leave on %1 from the station.").arg(obj)));
  para->addChild(node(role::link, "Friday morning", QStringLiteral("Friday morning")));
  // Chromium keeps text leaves as children beside the embedded link.
  auto chromiumPara = doc->addChild(node(role::paragraph, "", QStringLiteral("Meet at %1.").arg(obj)));
  chromiumPara->addChild(node(role::staticText, "Meet at ", QStringLiteral("Meet at ")));
  auto noon = chromiumPara->addChild(node(role::link, "noon", QStringLiteral("noon")));
  noon->addChild(node(role::staticText, "noon", QStringLiteral("noon")));
  chromiumPara->addChild(node(role::staticText, ".", QStringLiteral(".")));
  auto list = doc->addChild(node(QLatin1String("list"), "", QString(2, obj)));
  list->addChild(node(QLatin1String("list item"), "", QStringLiteral("• Pack the tent")));
  list->addChild(node(QLatin1String("list item"), "", QStringLiteral("• Buy bread")));
  auto row = doc->addChild(node(QLatin1String("table"), "", QString(1, obj)))
                 ->addChild(node(QLatin1String("table row"), "", QString(2, obj)));
  row->addChild(node(QLatin1String("table cell"), "Monday", QStringLiteral("Monday")));
  row->addChild(node(QLatin1String("table cell"), "Lyon", QStringLiteral("Lyon")));
  auto form = doc->addChild(node(role::paragraph, "", QStringLiteral("To: %1").arg(obj)));
  auto to = form->addChild(node(role::entry, "To", QStringLiteral("ann@example.com")));
  to->stateSet.editable = true;
  // Another tab's page, not on screen.
  auto hidden = page->addChild(node(role::documentWeb, "New Tab", QString(1, obj)));
  hidden->stateSet.showing = false;
  hidden->addChild(node(QLatin1String("section"), "", QStringLiteral("Wikipedia")));
  auto later = doc->addChild(node(role::paragraph, "", QStringLiteral("Later: %1").arg(obj)));
  later->addChild(node(role::link, "", QStringLiteral("never shown")))->stateSet.showing = false;

  // The field's own paragraph first, then the rest of the page.
  EXPECT_EQ(reader.nearbyText(to, "ann@example.com"),
            "To:\nTrip notes\nWe leave on Friday morning from the station.\nMeet at noon.\n• Pack the tent\n"
            "• Buy bread\nMonday\nLyon\nLater:");
  // Whole-window reads skip the hidden tab too.
  ax.setFocusedWindow(42, page);
  const QString window = readWindow(reader, 42, "", 8000).first;
  EXPECT_FALSE(window.contains("Wikipedia")) << window.toStdString();
  EXPECT_TRUE(window.contains("To: ann@example.com")) << window.toStdString();
}

TEST_F(ContextReaderTest, piecesThatRepeatTheFieldOrEachOtherAreDropped) {
  ContextReader::TextCollector c = reader.nearbyCollector(field, "Thanks for the notes");
  for (const QString& piece : {QStringLiteral("x"), QStringLiteral("   "), QStringLiteral("Thanks"),
                               QStringLiteral("Thanks for the notes, Ann"), QStringLiteral("Reply"),
                               QStringLiteral("Reply"), QString(500, u'z')})
    ContextReader::add(c, piece);
  EXPECT_EQ(c.lines, (QStringList{"Reply", QString(400, u'z')}));
  EXPECT_EQ(c.total, 6 + 401);

  ContextReader::TextCollector empty = reader.nearbyCollector(field, "");
  ContextReader::add(empty, "Thanks");
  EXPECT_EQ(empty.lines, QStringList{"Thanks"});
}

TEST_F(ContextReaderTest, walkStopsAtTheWindowAndAtItsBudgets) {
  // A field directly below the application reads nothing.
  auto lone = app->addChild(node(role::text, "", QStringLiteral("x")));
  EXPECT_EQ(reader.nearbyText(lone, ""), "");

  // The deadline: the clock passes it during the walk.
  ContextReader::TextCollector c = reader.nearbyCollector(field, "");
  clock.advance(250ms);
  reader.visit(c, form, nullptr, 0);
  EXPECT_TRUE(c.lines.isEmpty());
  EXPECT_EQ(c.visited, 0);

  // Depth and visit budgets.
  ContextReader::TextCollector shallow = reader.windowCollector(8000);
  shallow.maxDepth = 1;
  reader.visit(shallow, window, nullptr, 0);
  EXPECT_FALSE(shallow.lines.contains("To:"));  // two levels down
  ContextReader::TextCollector few = reader.windowCollector(8000);
  few.maxVisited = 3;
  reader.visit(few, window, nullptr, 0);
  EXPECT_EQ(few.visited, 3);
}

TEST_F(ContextReaderTest, windowReadTakesTheWholeWindow) {
  auto [text, source] = readWindow(reader, 42, "Inbox — Mail", 8000);
  EXPECT_TRUE(text.startsWith("To:\nann@example.com\nThanks for the notes\nFolders")) << text.toStdString();
  EXPECT_FALSE(text.contains("hunter2"));
  EXPECT_FALSE(text.contains("below a password"));
  EXPECT_FALSE(text.contains("toolbar"));
  EXPECT_EQ(source, ScreenContext::Source::accessibility);
  EXPECT_EQ(readWindow(reader, 42, "", 10).first, "To:\nann@ex");
  auto [none, noSource] = readWindow(reader, 77, "", 8000);
  EXPECT_EQ(none, "");
  EXPECT_EQ(noSource, ScreenContext::Source::none);
}

TEST_F(ContextReaderTest, fieldLabelFallsBackToItsLabel) {
  auto f = node(role::text);
  EXPECT_EQ(ContextReader::fieldLabel(*f), "");
  auto label = node(role::label, "Subject");
  f->labels = {label};
  EXPECT_EQ(ContextReader::fieldLabel(*f), "Subject");
  f->nameText = " \t ";
  f->descriptionText = "Short summary";
  EXPECT_EQ(ContextReader::fieldLabel(*f), "Short summary");
  f->attributeMap["placeholder-text"] = "Type a subject";
  EXPECT_EQ(ContextReader::fieldLabel(*f), "Type a subject");
}

TEST(ScreenContext, summariesAndSourceNames) {
  ScreenContext c;
  EXPECT_EQ(c.summary(), "context via None, 0 chars, 0 ms");
  c.nearby = "héllo";
  c.source = ScreenContext::Source::screen;
  c.milliseconds = 12;
  c.cached = true;
  EXPECT_EQ(c.summary(), "context via Screenshot + OCR, 5 chars, 12 ms (cached)");
  EXPECT_EQ(ScreenContext::sourceFromName("Accessibility"), ScreenContext::Source::accessibility);
  EXPECT_EQ(ScreenContext::sourceFromName("accessibility"), std::nullopt);
}

}  // namespace
}  // namespace quen
