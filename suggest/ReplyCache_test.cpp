#include "suggest/ReplyCache.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

ReplyCache::Entry entry(const QString& prefix, QStringList options, CompleteMode mode = CompleteMode::complete,
                        QDateTime at = t0, QString key = "k") {
  return {std::move(key), mode, prefix, {}, std::move(options), {}, std::move(at)};
}

TEST(ReplyCacheTest, EntriesLiveExactly600Seconds) {
  ReplyCache cache;
  cache.insert(entry("a", {" x"}, CompleteMode::complete, t0));
  cache.insert(entry("b", {" y"}, CompleteMode::complete, t0.addSecs(1)));
  EXPECT_FALSE(cache.prune(t0.addSecs(600)));
  EXPECT_TRUE(cache.prune(t0.addMSecs(600'001)));
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].prefix, "b");
}

TEST(ReplyCacheTest, TheSixtyFirstEntryPushesOutTheOldestAndARepeatReplacesItsEntry) {
  ReplyCache cache;
  for (int i = 0; i < 61; ++i) cache.insert(entry(QString::number(i), {" x"}));
  ASSERT_EQ(cache.entries().size(), 60u);
  EXPECT_EQ(cache.entries().front().prefix, "1");
  cache.insert(entry("5", {" newer"}));
  ASSERT_EQ(cache.entries().size(), 60u);
  EXPECT_EQ(cache.entries().back().options, QStringList{" newer"});
}

TEST(ReplyCacheTest, WhatAnEntryCanServe) {
  ReplyCache cache;
  cache.insert(entry("Thanks for the", {" help with the move", " lovely flowers", " help"}));
  cache.insert(entry("Dear Sam,", {"Hi Sam, yes.", "Sorry, no."}, CompleteMode::draft));
  cache.insert(entry("Nothing", {}));
  struct Case {
    const char* name;
    QString prefix;
    CompleteMode mode;
    QString key;
    std::optional<QStringList> options;
    QString reason;
  };
  const std::vector<Case> cases{
      {"same text", "Thanks for the", CompleteMode::complete, "k",
       QStringList{" help with the move", " lovely flowers", " help"}, "same text as before"},
      {"typed along, blank remainders dropped", "Thanks for the help", CompleteMode::complete, "k",
       QStringList{" with the move"}, "typed \" help\" along a cached suggestion"},
      {"typed past every option", "Thanks for the help with the move", CompleteMode::complete, "k", std::nullopt, ""},
      {"typed off every option", "Thanks for the car", CompleteMode::complete, "k", std::nullopt, ""},
      {"same draft", "Dear Sam,", CompleteMode::draft, "k", QStringList{"Hi Sam, yes.", "Sorry, no."},
       "same field and message as before"},
      {"drafts never type along", "Dear Sam, H", CompleteMode::draft, "k", std::nullopt, ""},
      {"another mode", "Thanks for the", CompleteMode::draft, "k", std::nullopt, ""},
      {"another key", "Thanks for the", CompleteMode::complete, "other", std::nullopt, ""},
      {"an entry without options", "Nothing", CompleteMode::complete, "k", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto hit = cache.find(c.key, c.mode, c.prefix, {});
    ASSERT_EQ(hit.has_value(), c.options.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->options, *c.options) << c.name;
    EXPECT_EQ(hit->reason, c.reason) << c.name;
  }
  EXPECT_FALSE(cache.find("k", CompleteMode::complete, "Thanks for the", " after").has_value());
}

}  // namespace
}  // namespace quen
