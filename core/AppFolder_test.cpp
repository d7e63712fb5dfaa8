#include "core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace quen {
namespace {

TEST(AppFolder, HomeOverridesBothFolders) {
  QTemporaryDir dir;
  qputenv("QUENBROOK_HOME", dir.path().toUtf8());
  EXPECT_EQ(appFolder(), QDir::cleanPath(dir.path()));
  EXPECT_EQ(cacheFolder(), QDir::cleanPath(dir.path()) + "/Caches");
  qunsetenv("QUENBROOK_HOME");
  EXPECT_TRUE(appFolder().endsWith("/Quenbrook"));
  EXPECT_TRUE(cacheFolder().endsWith("/Quenbrook"));
  EXPECT_NE(appFolder(), cacheFolder());
}

TEST(AppFolder, ChildPathKeepsOutsideNamesInside) {
  struct Case {
    const char* name;
    const char* expected;  // relative to /base, or "" when refused
  } cases[] = {
      {"model.safetensors", "/base/model.safetensors"},
      {"sub/dir/tokenizer.json", "/base/sub/dir/tokenizer.json"},
      {"../etc/passwd", ""},
      {"a/../../b", ""},
      {"/etc/passwd", ""},
      {"", ""},
      {".", ""},
      {"a//b", ""},
      {"a\\..\\b", ""},
      {"..", ""},
      {"trailing/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(childPath("/base", c.name), QString(c.expected)) << c.name;
  EXPECT_EQ(childPath("/base", QString("a") + QChar(0) + "b"), QString());
}

TEST(AppFolder, EnsureFolderMakesParentsAndGivesTheSystemsReason) {
  QTemporaryDir dir;
  QString error;
  EXPECT_TRUE(ensureFolder(dir.path() + "/a/b/c", &error));
  EXPECT_TRUE(QFileInfo(dir.path() + "/a/b/c").isDir());
  EXPECT_TRUE(ensureFolder(dir.path() + "/a/b/c", &error));  // already there
  EXPECT_TRUE(error.isEmpty());

  QFile file(dir.path() + "/plain");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    QString path;
    int reason;
  } cases[] = {
      {dir.path() + "/plain", ENOTDIR},
      {dir.path() + "/plain/below", ENOTDIR},
      {dir.path() + "/" + QString(300, u'n') + "/x", ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(ensureFolder(c.path, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(c.reason))) << c.path.toStdString();
  }
  EXPECT_FALSE(ensureFolder(dir.path() + "/plain/below"));  // no error wanted
}

}  // namespace
}  // namespace quen
