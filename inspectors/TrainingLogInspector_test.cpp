#include "inspectors/TrainingLogInspector.h"

#include "inspectors/LogWindowParts.h"
#include "inspectors/TrainingVisitDetail.h"
#include "records/testing/RecordsFixture.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quen {
namespace {

TrainingEvent event(const QString& type, double t) {
  TrainingEvent e;
  e.type = type;
  e.t = t;
  return e;
}

TrainingVisit visit(const QString& id, int minute, const QString& site, const QString& ending, const QString& text,
                    std::vector<TrainingEvent> events = {}) {
  TrainingVisit v;
  v.id = id;
  v.startedAt = QDateTime(QDate(2026, 12, 30), QTime(9, minute, 0), Qt::UTC);
  v.endedAt = v.startedAt.addSecs(42);
  v.app = "Mail";
  v.bundle = "org.example.Mail";
  v.site = site;
  v.appVersion = "0.1.0 (57)";
  v.ending = ending;
  v.finalText = text;
  v.events = std::move(events);
  return v;
}

class TrainingLogInspectorTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    setDefault("trainingLogEnabled", true);
    log = std::make_unique<TrainingLog>(path("training"));
  }
  void TearDown() override {
    inspector.reset();
    log.reset();
    RecordsTest::TearDown();
  }
  // One day's file with real visits and a bad line, another day's file.
  void writeDays() {
    TrainingEvent shown = event("shown", 1.26);
    shown.mode = "complete";
    shown.prefix = "Dear Ann, thanks for";
    shown.after = " the notes";
    shown.options = QStringList{" the report", " your help", " the report"};
    shown.model = "SmolLM2-135M-Instruct";
    shown.engine = "Open model";
    shown.cached = true;
    TrainingContext context;
    context.url = "https://mail.example.com/inbox";
    context.app = "Mail";
    context.title = "Inbox";
    context.excerpt = "Ann wrote: here are the notes";
    context.phrases = {{"sign-off", "Best, Jo"}, {"address", "12 High St"}};
    shown.context = context;
    TrainingEvent taken = event("accepted", 2.5);
    taken.options = shown.options;
    taken.index = 2;
    log->write(visit("A", 1, "mail.example.com", "sent", "Dear Ann, thanks for the report", {shown, taken}));
    log->write(visit("B", 2, "chat.example.org", "left", "see you at noon", {event("shown", 0.5)}));
    log->write(visit("C", 3, "", "nothing", "", {event("accepted", 0.1)}));
    QFile file(path("training/2026-12-30.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"not\": \"a visit\"}\n");
    file.close();
    TrainingVisit other = visit("D", 0, "docs.example.net", "sent", "Sent the SENTENCE", {});
    other.startedAt = QDateTime(QDate(2026, 12, 29), QTime(8, 0), Qt::UTC);
    other.endedAt.reset();
    log->write(other);
  }
  void open(TrainingLogInspector::Services s = {}) {
    s.log = log.get();
    s.openUrl = [this](const QUrl& url) { opened << url; };
    inspector = std::make_unique<TrainingLogInspector>(std::move(s));
    inspector->resize(980, 660);
    inspector->show();
    waitLoaded();
  }
  void waitLoaded() { ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->loading(); }, 30000)); }
  QStringList ids() const {
    QStringList out;
    for (int i = 0; i < inspector->model()->rowCount(); ++i)
      out << inspector->model()->index(i).data(TrainingVisitModel::IdRole).toString();
    return out;
  }
  void clickRow(int row) {
    QListView* list = inspector->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
  }
  QStringList texts(QWidget* w, const QString& name = {}) const {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>(name)) out << l->text();
    return out;
  }
  void picture(const QString& name) {
    expectFits(*inspector, name);
    savePicture(renderWidget(*inspector), name);
  }

  std::unique_ptr<TrainingLog> log;
  std::unique_ptr<TrainingLogInspector> inspector;
  QList<QUrl> opened;
};

TEST_F(TrainingLogInspectorTest, AnEmptyLogSaysHowToStart) {
  open();
  EXPECT_EQ(inspector->model()->rowCount(), 0);
  EXPECT_EQ(inspector->countsLabel()->text(),
            "0 visits · 0 sent · 0 with suggestions · 0 with an accept · 0 bytes");
  EXPECT_EQ(inspector->placeholder()->text(), "No visits yet. Turn on Keep a training log, then write in any app.");
  EXPECT_FALSE(inspector->copyAction()->isEnabled());
  EXPECT_FALSE(inspector->deleteAllAction()->isEnabled());
  EXPECT_EQ(inspector->recordingDot()->text(), "Recording");
  log->setEnabled(false);
  EXPECT_EQ(inspector->recordingDot()->text(), "Off");
  picture("training-log-empty");
  inspector->showFilesAction()->trigger();
  EXPECT_TRUE(QDir(path("training")).exists());
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path("training"))});
}

TEST_F(TrainingLogInspectorTest, ListsEveryGoodVisitNewestFirstWithCountsAndRows) {
  writeDays();
  open();
  EXPECT_EQ(ids(), (QStringList{"C", "B", "A", "D"}));
  EXPECT_EQ(inspector->countsLabel()->text().section(" · ", 0, 3),
            "4 visits · 2 sent · 2 with suggestions · 1 with an accept");
  const QModelIndex c = inspector->model()->index(0);
  EXPECT_EQ(c.data(TrainingVisitModel::SiteRole).toString(), "—");
  EXPECT_EQ(c.data(TrainingVisitModel::TextRole).toString(), "(nothing written)");
  EXPECT_EQ(c.data(TrainingVisitModel::CountsRole).toString(), "0 shown · 1 taken");
  EXPECT_EQ(inspector->model()->index(2).data(TrainingVisitModel::CountsRole).toString(), "1 shown · 1 taken");
  EXPECT_EQ(inspector->placeholder()->text(), "Select a visit.");

  // The filter: trimmed, any case, over site, final text and ending; the counts stay.
  struct Case {
    const char* filter;
    QStringList ids;
  } cases[] = {
      {"   ", {"C", "B", "A", "D"}},
      {"  SENT ", {"A", "D"}},
      {"noon", {"B"}},
      {"Mail ", {"A"}},  // the site, not the app name
      {"org.example", {}},  // the bundle is not searched
      {"nothing", {"C"}},
  };
  for (const Case& k : cases) {
    inspector->filterField()->setText(k.filter);
    EXPECT_EQ(ids(), k.ids) << k.filter;
    EXPECT_TRUE(inspector->countsLabel()->text().startsWith("4 visits · 2 sent")) << k.filter;
  }
  inspector->filterField()->clear();
  clickRow(2);
  EXPECT_EQ(inspector->selection(), "A");
  ASSERT_TRUE(inspector->detail());
  picture("training-log-full");
  inspector->filterField()->setText("noon");  // a hidden selection stays in the detail
  EXPECT_TRUE(inspector->detail());
  EXPECT_EQ(inspector->detail()->visit().id, "A");
}

TEST_F(TrainingLogInspectorTest, TheDetailShowsFactsEventsOptionsAndPromptParts) {
  writeDays();
  open();
  inspector->select(QStringLiteral("A"));
  TrainingVisitDetail* detail = inspector->detail();
  ASSERT_TRUE(detail);
  const QStringList all = texts(detail);
  for (const char* expected : {"Visit", "mail.example.com", "Mail (org.example.Mail)", "42.0 s", "sent", "no",
                               "0.1.0 (57)", "Final text", "Dear Ann, thanks for the report", "Events (2)", "+1.3 s",
                               "shown", "complete", "from cache", "SmolLM2-135M-Instruct", "+2.5 s", "accepted"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
  EXPECT_FALSE(all.contains("On screen at the start"));
  EXPECT_FALSE(all.contains("Open model"));  // the model wins over the engine
  EXPECT_EQ(texts(detail, "prefix"), QStringList{QStringLiteral("…Dear Ann, thanks for▍ the notes")});
  // Only the taken position is marked, though two options read the same.
  QStringList marks;
  for (QWidget* w : detail->findChildren<QWidget*>())
    if (w->accessibleName() == "circle" || w->accessibleName() == "checkmark.circle.fill") marks << w->accessibleName();
  EXPECT_EQ(marks, (QStringList{"circle", "circle", "circle", "circle", "circle", "checkmark.circle.fill"}));
  // Prompt parts: closed until opened.
  QToolButton* parts = detail->findChild<QToolButton*>("promptParts");
  ASSERT_TRUE(parts);
  QWidget* content = detail->findChild<QWidget*>("promptPartsContent");
  EXPECT_FALSE(content->isVisible());
  QTest::mouseClick(parts, Qt::LeftButton);
  EXPECT_TRUE(content->isVisible());
  EXPECT_EQ(texts(content, "phrases"), QStringList{"sign-off: Best, Jo\naddress: 12 High St"});
  EXPECT_EQ(texts(content, "page text"), QStringList{"Ann wrote: here are the notes"});
  EXPECT_TRUE(texts(content, "connected").isEmpty());
  picture("training-log-detail");

  inspector->select(QStringLiteral("D"));
  const QStringList d = texts(inspector->detail());
  EXPECT_TRUE(d.contains("Events (0)"));
  EXPECT_TRUE(d.contains("None: written without suggestions"));
  EXPECT_TRUE(d.contains("—"));  // lasted, without an end
}

TEST_F(TrainingLogInspectorTest, CopyGivesTheVisitIndentedWithEscapedSlashes) {
  writeDays();
  open();
  inspector->select(QStringLiteral("A"));
  inspector->copyAction()->trigger();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains("\"url\": \"https:\\/\\/mail.example.com\\/inbox\"")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("\n    \"app\": \"Mail\""));
  const QJsonObject parsed = QJsonDocument::fromJson(copied.toUtf8()).object();
  EXPECT_EQ(parsed["id"].toString(), "A");
  EXPECT_EQ(parsed["final_text"].toString(), "Dear Ann, thanks for the report");

  // Gone after a reload: nothing is copied, though the button stays.
  QFile::remove(path("training/2026-12-30.jsonl"));
  QGuiApplication::clipboard()->setText("before");
  inspector->reloadAction()->trigger();
  waitLoaded();
  EXPECT_EQ(inspector->placeholder()->text(), "Select a visit.");
  EXPECT_TRUE(inspector->copyAction()->isEnabled());
  inspector->copyAction()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(TrainingLogInspectorTest, DeleteAllAsksThenListsWhateverIsLeft) {
  writeDays();
  // A deletion that leaves one file behind, as a file it may not remove.
  TrainingLogInspector::Services s;
  s.deleteFiles = [this] { QFile::remove(path("training/2026-12-30.jsonl")); };
  open(s);
  inspector->select(QStringLiteral("A"));
  inspector->deleteAllAction()->trigger();
  QMessageBox* confirm = inspector->confirmation();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->text(), "Delete the whole training log?");
  confirm->button(QMessageBox::Cancel)->click();
  QApplication::processEvents();
  EXPECT_EQ(ids().size(), 4);

  inspector->deleteAllAction()->trigger();
  for (QAbstractButton* b : inspector->confirmation()->buttons())
    if (b->text() == "Delete all") b->click();
  EXPECT_EQ(inspector->selection(), std::nullopt);
  waitLoaded();
  EXPECT_EQ(ids(), QStringList{"D"});  // not reported as all gone
  EXPECT_EQ(inspector->placeholder()->text(), "Select a visit.");
  EXPECT_FALSE(inspector->copyAction()->isEnabled());
}

TEST(TrainingVisitFormats, OffsetsPrefixAndPhrases) {
  TrainingEvent e = event("shown", 0.05);
  EXPECT_EQ(eventOffset(e), "+0.1 s");
  EXPECT_EQ(prefixExcerpt(QString("x").repeated(300) + "end", std::nullopt),
            QStringLiteral("…") + QString("x").repeated(237) + QStringLiteral("end▍"));
  EXPECT_EQ(prefixExcerpt("e\u0301te\u0301", QStringLiteral(" after")), QStringLiteral("…e\u0301te\u0301▍ after"));
  EXPECT_EQ(phrasesText({{"a", "1"}, {"b", "2"}}), "a: 1\nb: 2");
  e.type = "accepted";
  EXPECT_FALSE(takenOption(e, 0));  // no index
  e.index = 1;
  EXPECT_TRUE(takenOption(e, 1));
  EXPECT_FALSE(takenOption(e, 0));
  e.type = "shown";
  EXPECT_FALSE(takenOption(e, 1));
}

}  // namespace
}  // namespace quen
