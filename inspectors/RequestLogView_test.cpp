#include "inspectors/RequestLogView.h"

#include "context/ContextReader.h"
#include "core/Clock.h"
#include "inspectors/LogWindowParts.h"
#include "inspectors/RequestDetail.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreenCapture.h"
#include "records/UserDefaults.h"
#include "settings/PanelText.h"
#include "records/testing/RecordsFixture.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace quen {
namespace {

class RequestLogViewTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    log.setDiskSwitch([] { return false; });
  }
  void TearDown() override {
    view.reset();
    RecordsTest::TearDown();
  }

  void open() {
    RequestLogView::Services s;
    s.log = &log;
    s.screenRecordingGranted = [this] { return screenGranted; };
    s.requestScreenRecordingAccess = [this] { ++screenAsks; };
    s.refreshActivityLog = [this] { ++activityRefreshes; };
    s.activityFolder = path("activity");
    s.calendarOn = [this] { return calendarOn; };
    s.openAccessibilitySettings = [this] { ++accessibilityAsks; };
    s.openUrl = [this](const QUrl& url) { opened << url; };
    s.openInspector = [this](QObject* context, std::function<void(std::optional<QString>)> done) {
      pendingInspect = [context = QPointer<QObject>(context), done = std::move(done)](std::optional<QString> m) {
        if (context) done(std::move(m));
      };
    };
    view = std::make_unique<RequestLogView>(std::move(s));
    view->resize(980, 560);
    view->show();
    QApplication::processEvents();
  }

  // A finished request, as an engine reports it.
  QUuid request(const QString& host, const QStringList& suggestions, double duration = 0.2346,
                std::optional<QString> error = {}) {
    const auto id = log.begin(CompleteMode::complete, host, LogEntry::Engine::local);
    EXPECT_TRUE(id);
    ModelExchange x;
    x.instructions = "Continue the text.";
    x.prompt = "<prefix>Dear Ann,</prefix>";
    x.rawResponse = suggestions.join('\n');
    x.error = error;
    log.finish(id, x, suggestions, duration);
    return *id;
  }
  QString row(int i, int role) const { return view->model()->index(i).data(role).toString(); }
  QColor dot(int i) const { return view->model()->index(i).data(RequestListModel::DotColorRole).value<QColor>(); }
  int topRow() const { return view->list()->indexAt(QPoint(5, 5)).row(); }
  void picture(const QString& name) {
    expectFits(*view, name);
    savePicture(renderWidget(*view), name);
  }

  ManualClock clock;
  RequestLog log{clock};
  std::unique_ptr<RequestLogView> view;
  bool screenGranted = true;
  bool calendarOn = false;
  int screenAsks = 0, activityRefreshes = 0, accessibilityAsks = 0;
  QList<QUrl> opened;
  std::function<void(std::optional<QString>)> pendingInspect;
};

TEST_F(RequestLogViewTest, AnEmptyLogSaysHowToFillItAndDisablesClearing) {
  open();
  EXPECT_TRUE(view->emptyText()->isVisible());
  EXPECT_EQ(view->emptyText()->text(), "Type in any app to see requests here.");
  EXPECT_EQ(view->stripClearButton()->text(), "Clear");
  EXPECT_FALSE(view->stripClearButton()->isEnabled());
  EXPECT_FALSE(view->clearAction()->isEnabled());
  EXPECT_FALSE(view->showingDetail());
  EXPECT_EQ(view->placeholder()->text(), "Select a request");
  picture("request-log-empty");

  view->pauseAction()->trigger();
  EXPECT_TRUE(log.paused());
  EXPECT_FALSE(log.begin(CompleteMode::complete, "x", LogEntry::Engine::local));
  log.clear();
  EXPECT_EQ(view->emptyText()->text(), "Paused");
  log.setPaused(false);  // a change made elsewhere shows on the toggle
  EXPECT_FALSE(view->pauseAction()->isChecked());
}

TEST_F(RequestLogViewTest, RowsShowStatusTimingHostAndPreview) {
  open();
  const auto pending = log.begin(CompleteMode::draft, "", LogEntry::Engine::local);
  request("mail.example.com", {}, 0.2);                                  // row 3: no suggestion
  request("chat.example.org", {}, 1.5, QStringLiteral("Model timed out"));  // row 2: error
  request("docs.example.net", {"first", "second"}, 0.2346);                 // row 1
  log.update(pending, [](LogEntry&) {});
  ASSERT_EQ(view->model()->rowCount(), 4);
  struct Case {
    int row;
    QColor dot;
    const char* mode;
    const char* duration;
    const char* host;
    const char* preview;
  } cases[] = {
      {0, QColor(52, 199, 89), "complete", "234 ms", "docs.example.net", "first"},
      {1, QColor(255, 59, 48), "complete", "1500 ms", "chat.example.org", "Model timed out"},
      {2, QColor(52, 199, 89), "complete", "200 ms", "mail.example.com", "no suggestion"},
      {3, QColor(255, 149, 0), "draft", "", "—", "waiting…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(dot(c.row), c.dot);
    EXPECT_EQ(row(c.row, RequestListModel::ModeRole), c.mode);
    EXPECT_EQ(row(c.row, RequestListModel::DurationRole), QString::fromUtf8(c.duration));
    EXPECT_EQ(row(c.row, RequestListModel::HostRole), QString::fromUtf8(c.host));
    EXPECT_EQ(row(c.row, RequestListModel::PreviewRole), QString::fromUtf8(c.preview));
    EXPECT_EQ(row(c.row, RequestListModel::TimeRole).count(u':'), 2);  // hours, minutes, seconds
  }
  EXPECT_EQ(view->stripClearButton()->text(), "Clear (4)");
  EXPECT_FALSE(view->emptyText()->isVisible());
}

TEST_F(RequestLogViewTest, FollowLatestSelectsEachNewRequestAndScrollsItToTheTop) {
  for (int i = 0; i < 30; ++i) request(QStringLiteral("host%1.example").arg(i), {"s"});
  open();
  EXPECT_EQ(view->selection(), log.entries().front().id);  // the newest on opening
  view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
  const QUuid fresh = request("new.example", {"hello"});
  EXPECT_EQ(view->selection(), fresh);
  EXPECT_TRUE(view->showingDetail());
  EXPECT_EQ(view->detail()->entry().id, fresh);
  QApplication::processEvents();  // the scroll comes on the next turn
  EXPECT_EQ(topRow(), 0);
  picture("request-log-full");

  // Off: the user's choice stays while rows arrive above it.
  view->followAction()->trigger();
  EXPECT_FALSE(readBoolDefault("requestLogFollowLatest", true));
  const QModelIndex fifth = view->model()->index(5);
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(fifth).center());
  const QUuid chosen = log.entries()[5].id;
  EXPECT_EQ(view->selection(), chosen);
  request("newer.example", {"x"});
  EXPECT_EQ(view->selection(), chosen);
  EXPECT_EQ(view->list()->currentIndex().data(RequestListModel::IdRole).toUuid(), chosen);
  EXPECT_EQ(view->detail()->entry().id, chosen);

  // Turning it on selects the newest at once.
  view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
  view->followAction()->trigger();
  EXPECT_EQ(view->selection(), log.entries().front().id);
  EXPECT_EQ(topRow(), 0);
}

TEST_F(RequestLogViewTest, ReopeningStartsFromTheNewestRequest) {
  request("a.example", {"one"});
  open();
  view->followAction()->trigger();  // off
  const QUuid older = log.entries().front().id;
  request("b.example", {"two"});
  EXPECT_EQ(view->selection(), older);
  view->hide();
  view->show();
  EXPECT_EQ(view->selection(), std::nullopt);  // nothing chosen without following
  view->followAction()->trigger();
  view->hide();
  view->show();
  EXPECT_EQ(view->selection(), log.entries().front().id);
}

TEST_F(RequestLogViewTest, CtrlKClearsTheLogAndTheSelection) {
  open();
  request("a.example", {"one"});
  request("b.example", {"two"});
  request("c.example", {"three"});
  EXPECT_EQ(view->stripClearButton()->text(), "Clear (3)");
  EXPECT_TRUE(view->showingDetail());
  QApplication::setActiveWindow(view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(view->selection(), std::nullopt);
  EXPECT_FALSE(view->showingDetail());
  EXPECT_EQ(view->placeholder()->text(), "Select a request");
  EXPECT_EQ(view->stripClearButton()->text(), "Clear");

  // The toolbar's button does the same; an entry trimmed away leaves the pane too.
  request("d.example", {"four"});
  view->clearAction()->trigger();
  EXPECT_EQ(view->selection(), std::nullopt);
  EXPECT_FALSE(view->showingDetail());
}

TEST_F(RequestLogViewTest, TheStripFollowsPermissionsAndSwitches) {
  screenGranted = false;
  open();
  EXPECT_EQ(view->screenButton()->text(), "Screen text (allow)");
  setDefault("screenContextEnabled", true);
  view->refreshStrip();
  EXPECT_EQ(view->screenButton()->text(), "Screen text (allow)");
  QTest::mouseClick(view->screenButton(), Qt::LeftButton);
  EXPECT_EQ(screenAsks, 1);
  EXPECT_TRUE(readBoolDefault("screenContextEnabled"));
  screenGranted = true;
  view->refreshStrip();
  EXPECT_EQ(view->screenButton()->text(), "Screen text");
  QTest::mouseClick(view->screenButton(), Qt::LeftButton);
  EXPECT_EQ(view->screenButton()->text(), "Screen text off");
  EXPECT_FALSE(readBoolDefault("screenContextEnabled", true));

  // The activity log: off hides Show and Inspect; the switch writes and refreshes.
  EXPECT_EQ(view->activityButton()->text(), "Activity log off");
  EXPECT_FALSE(view->showButton()->isVisible());
  EXPECT_FALSE(view->inspectButton()->isVisible());
  QTest::mouseClick(view->activityButton(), Qt::LeftButton);
  EXPECT_TRUE(readBoolDefault("activityLogEnabled"));
  EXPECT_EQ(activityRefreshes, 1);
  EXPECT_EQ(view->activityButton()->text(), "Activity log");
  EXPECT_TRUE(view->showButton()->isVisible());
  EXPECT_TRUE(view->inspectButton()->isVisible());
  EXPECT_EQ(view->showButton()->toolTip(), path("activity"));
  QTest::mouseClick(view->showButton(), Qt::LeftButton);
  EXPECT_TRUE(QDir(path("activity")).exists());
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path("activity"))});

  // Accessibility, key tap and calendar.
  EXPECT_TRUE(view->accessibilityButton()->isVisible());
  QTest::mouseClick(view->accessibilityButton(), Qt::LeftButton);
  EXPECT_EQ(accessibilityAsks, 1);
  log.setAccessibilityGranted(true);
  log.setTapInstalled(true);
  EXPECT_FALSE(view->accessibilityButton()->isVisible());
  EXPECT_EQ(view->accessibilityDot()->color(), QColor(52, 199, 89));
  EXPECT_EQ(view->tapDot()->color(), QColor(52, 199, 89));
  EXPECT_EQ(view->calendarDot()->text(), "Calendar off");
  calendarOn = true;
  view->refreshStrip();
  EXPECT_EQ(view->calendarDot()->text(), "Calendar");

  log.noteCheck("Skipped: the field is a password");
  EXPECT_EQ(view->lastCheckLabel()->fullText(), "Skipped: the field is a password");
  picture("request-log-strip");
}

TEST_F(RequestLogViewTest, ByItselfTheScreenSwitchAsksTheContextReaderForAccess) {
  SimAccessibility ax;
  SimScreenCapture screen;
  const ContextReader reader(ax, clock, &screen);
  removeDefault(ContextReader::screenConsentKey());
  removeDefault(ContextReader::screenContextKey());
  RequestLogView::Services s;  // no permission services: the view asks the reader itself
  s.log = &log;
  view = std::make_unique<RequestLogView>(std::move(s));
  view->show();
  EXPECT_EQ(view->screenButton()->text(), "Screen text (allow)");
  EXPECT_FALSE(reader.screenTextAllowed());

  QTest::mouseClick(view->screenButton(), Qt::LeftButton);
  EXPECT_TRUE(reader.screenTextAllowed());
  EXPECT_EQ(view->screenButton()->text(), "Screen text");
  EXPECT_FALSE(QSettings("Quenbrook", "Quenbrook").contains(ContextReader::screenContextKey()));  // only the ask

  QTest::mouseClick(view->screenButton(), Qt::LeftButton);
  EXPECT_EQ(view->screenButton()->text(), "Screen text off");
  EXPECT_FALSE(reader.screenTextAllowed());
  EXPECT_TRUE(readBoolDefault(ContextReader::screenConsentKey()));
}

TEST_F(RequestLogViewTest, InspectRunsOnceAtATimeAndReportsInTheStatusLine) {
  setDefault("activityLogEnabled", true);
  open();
  QTest::mouseClick(view->inspectButton(), Qt::LeftButton);
  EXPECT_TRUE(view->inspecting());
  EXPECT_EQ(view->inspectButton()->text(), "Inspecting…");
  EXPECT_FALSE(view->inspectButton()->isEnabled());
  EXPECT_EQ(log.lastCheck(), "Embedding today's activity log for the inspector…");
  ASSERT_TRUE(pendingInspect);
  std::exchange(pendingInspect, nullptr)(QStringLiteral("Inspector failed: exit 3"));
  EXPECT_FALSE(view->inspecting());
  EXPECT_TRUE(view->inspectButton()->isEnabled());
  EXPECT_EQ(log.lastCheck(), "Inspector failed: exit 3");

  QTest::mouseClick(view->inspectButton(), Qt::LeftButton);
  std::exchange(pendingInspect, nullptr)(std::nullopt);
  EXPECT_EQ(log.lastCheck(), "Opened the embedding inspector");
}

TEST_F(RequestLogViewTest, KeepOnTopFloatsTheWindow) {
  open();
  QApplication::processEvents();
  EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));  // on by default
  view->onTopAction()->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(readBoolDefault("requestLogOnTop", true));
  view->onTopAction()->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(RequestLogViewTest, SectionsClosedInOneRequestStayClosedForTheNext) {
  open();
  request("a.example", {"one"});
  RequestDetail* detail = view->detail();
  QTest::mouseClick(detail->section("Prompt")->header(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(readCollapsedRaw(), "Prompt");
  request("b.example", {"two"});
  EXPECT_FALSE(view->detail()->section("Prompt")->isOpen());
  EXPECT_TRUE(view->detail()->section("Suggestions")->isOpen());
  picture("request-log-collapsed");
}

}  // namespace
}  // namespace quen
