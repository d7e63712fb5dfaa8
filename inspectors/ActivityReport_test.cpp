#include "inspectors/ActivityReport.h"

#include "records/testing/RecordsFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace quen {
namespace {

class ActivityReportTest : public testing::RecordsTest {
 protected:
  // A fake runner: a shell script with `body`, executable unless told.
  InspectorTool tool(const QByteArray& body, bool executable = true) {
    InspectorTool t{path("uv"), path("inspect_activity.py")};
    writeFile(t.runner, "#!/bin/sh\n" + body);
    QFile::setPermissions(t.runner, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
    writeFile(t.script, "print('hello')\n");
    return t;
  }
  QString marker() const { return path("started"); }
};

TEST_F(ActivityReportTest, AMissingRunnerOrScriptStartsNothing) {
  const QByteArray touch = "touch '" + marker().toUtf8() + "'\necho /tmp/page.html\n";
  InspectorTool noRunner = tool(touch);
  noRunner.runner = path("missing-uv");
  InspectorTool notExecutable = tool(touch, false);
  const InspectorOutcome a = runInspector(notExecutable);
  InspectorTool noScript = tool(touch);
  noScript.script = path("missing.py");
  InspectorTool folderAsRunner = tool(touch);
  folderAsRunner.runner = home();
  for (const InspectorTool& t : {noRunner, noScript, folderAsRunner}) {
    const InspectorOutcome o = runInspector(t);
    EXPECT_FALSE(o.page);
    EXPECT_EQ(o.message, "Inspector not bundled: run scripts/setup, then scripts/build");
  }
  EXPECT_EQ(a.message, "Inspector not bundled: run scripts/setup, then scripts/build");
  EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(ActivityReportTest, TheLastLinesDecide) {
  struct Case {
    const char* name;
    QByteArray body;
    std::optional<QString> page;
    std::optional<QString> message;
  } cases[] = {
      {"page", "echo 'embedded 3 windows'\necho /tmp/x/page.html\necho\necho\n", "/tmp/x/page.html", std::nullopt},
      {"exit 0 without a page, with a reason", "echo not-a-page\necho 'first' >&2\necho 'No model' >&2\necho >&2\n",
       std::nullopt, "Inspector failed: No model"},
      {"exit 0 without a page, silent", "echo not-a-page\n", std::nullopt, "Inspector failed: exit 0"},
      {"exit 0 with nothing at all", "", std::nullopt, "Inspector failed: exit 0"},
      {"exit 3 silent", "exit 3\n", std::nullopt, "Inspector failed: exit 3"},
      {"a page but a failing exit", "echo /tmp/page.html\necho 'Disk full' >&2\nexit 1\n", std::nullopt,
       "Inspector failed: Disk full"},
      {"invalid UTF-8 in the reason", "printf 'bad \\377 byte\\n' >&2\nexit 2\n", std::nullopt,
       QStringLiteral("Inspector failed: bad \uFFFD byte")},
  };
  for (const Case& c : cases) {
    const InspectorOutcome o = runInspector(tool(c.body));
    EXPECT_EQ(o.page, c.page) << c.name;
    EXPECT_EQ(o.message, c.message) << c.name;
  }
}

TEST_F(ActivityReportTest, RunsTheScriptWithItsArgumentsAndEnvironment) {
  // Arguments with a space and a quote pass as they are: no shell between.
  const InspectorOutcome o = runInspector(tool("for a in \"$@\"; do echo \"arg:$a\"; done >'" + path("args").toUtf8() +
                                               "'\necho \"env:$TOKENIZERS_PARALLELISM\" >>'" + path("args").toUtf8() +
                                               "'\nread line && echo \"stdin:$line\" >>'" + path("args").toUtf8() +
                                               "'\necho /tmp/p.html\n"));
  EXPECT_EQ(o.page, "/tmp/p.html");
  EXPECT_EQ(readLines(path("args")),
            (QList<QByteArray>{"arg:run", "arg:--quiet", "arg:" + path("inspect_activity.py").toUtf8(), "env:false"}));
}

TEST_F(ActivityReportTest, AChildThatFillsStandardErrorFirstDoesNotStall) {
  // Far more than a pipe holds, on standard error, before any output.
  const InspectorOutcome o = runInspector(
      tool("i=0; while [ $i -lt 4000 ]; do echo 'warning: a long line of noise on standard error, again' >&2; "
           "i=$((i+1)); done\nhead -c 300000 /dev/zero | tr '\\0' 'x'\necho\necho /tmp/after-noise.html\n"));
  EXPECT_EQ(o.page, "/tmp/after-noise.html");
}

TEST_F(ActivityReportTest, OpensThePageOnTheMainThreadAndAnswersTheCaller) {
  QList<QUrl> opened;
  std::optional<std::optional<QString>> answer;
  QObject context;
  openInspector(&context, [&](std::optional<QString> m) { answer = m; }, tool("echo /tmp/day.html\n"),
                [&](const QUrl& url) { opened << url; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/day.html")});

  answer.reset();
  openInspector(&context, [&](std::optional<QString> m) { answer = m; }, tool("exit 3\n"),
                [&](const QUrl& url) { opened << url; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
  EXPECT_EQ(*answer, "Inspector failed: exit 3");
  EXPECT_EQ(opened.size(), 1);

  // A caller that went away hears nothing.
  bool called = false;
  bool finished = false;
  {
    QObject gone;
    openInspector(&gone, [&](std::optional<QString>) { called = true; },
                  tool("touch '" + marker().toUtf8() + "'\necho /tmp/late.html\n"),
                  [&](const QUrl&) { finished = true; });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
  EXPECT_FALSE(called);
}

TEST(InspectorLayout, BesideTheProgramOrInItsLibexecFolder) {
  const InspectorTool t = bundledInspector("/opt/quenbrook/bin");
  EXPECT_EQ(t.runner, "/opt/quenbrook/libexec/quenbrook/uv");
  EXPECT_EQ(t.script, "/opt/quenbrook/share/quenbrook/tools/inspect_activity.py");
}

}  // namespace
}  // namespace quen
