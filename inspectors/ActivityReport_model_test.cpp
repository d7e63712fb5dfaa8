#include "inspectors/ActivityReport.h"

#include "core/testing/TestModels.h"
#include "records/testing/RecordsFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace quen {
namespace {

class ActivityReportModelTest : public testing::RecordsTest {};

TEST_F(ActivityReportModelTest, TheBundledInspectorEmbedsTodaysWindowsIntoAPage) {
  QUEN_REQUIRE_MODEL(model, "sentence-transformers/all-MiniLM-L6-v2", {"*.json", "vocab.txt", "model.safetensors"});
  ASSERT_TRUE(QDir().mkpath(path("models")));
  ASSERT_TRUE(QFile::link(model.folder, path("models/all-MiniLM-L6-v2")));
  ASSERT_TRUE(QDir().mkpath(path("activity")));
  const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  writeFile(path("activity/") + day + ".jsonl",
            R"({"type":"window","app":"Mail","bundle":"org.example.Mail","title":"Budget review <b>Q3</b>","source":"Accessibility","ms":40,"text":"Can you approve the budget by Friday?","ts":"2026-12-31T09:00:00Z"}
{"type":"window","app":"Chat","bundle":"org.example.Chat","title":"Lunch plans","source":"Accessibility","ms":30,"text":"Anyone for lunch at noon?","ts":"2026-12-31T09:05:00Z"}
{"type":"suggest","mode":"complete","app":"Chat","site":"chat.example.com","options":["Sure, see you there"],"ts":"2026-12-31T09:06:00Z"}
a line that is not JSON
)");

  const InspectorTool tool = bundledInspector(QStringLiteral(QUEN_BINARY_DIR "/bin"));
  ASSERT_TRUE(QFileInfo(tool.runner).isExecutable()) << "scripts/setup installs uv: " << tool.runner.toStdString();
  const InspectorOutcome outcome = runInspector(tool);
  ASSERT_TRUE(outcome.page) << outcome.message.value_or(QString()).toStdString();
  EXPECT_TRUE(outcome.page->startsWith(home())) << outcome.page->toStdString();
  const QByteArray page = readFile(*outcome.page);
  EXPECT_TRUE(page.contains("Lunch plans"));
  EXPECT_TRUE(page.contains("Budget review &lt;b&gt;Q3&lt;/b&gt;"));  // outside text is escaped
  EXPECT_FALSE(page.contains("<b>Q3</b>"));
  EXPECT_TRUE(page.contains("2 window texts embedded"));
  EXPECT_TRUE(page.contains("Sure, see you there"));

  // Without the model the script says why.
  QFile::remove(path("models/all-MiniLM-L6-v2"));
  EXPECT_EQ(runInspector(tool).message, "Inspector failed: No on-device embedding model for English");
}

}  // namespace
}  // namespace quen
