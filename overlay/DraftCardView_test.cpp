#include "overlay/DraftCardView.h"

#include "overlay/SourceIcons.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace quen {
namespace {

using Kind = ContextSource::Kind;

QStringList keyCaps(const QWidget& w) {
  QStringList out;
  for (const KeyCap* k : w.findChildren<KeyCap*>()) out << k->label();
  return out;
}

QStringList words(const QWidget& w) {
  QStringList out;
  for (const TextBlock* t : w.findChildren<TextBlock*>()) out << t->text();
  return out;
}

TEST(FittedTextWidth, MeasuresTheWidestLineRoundedUpPlusTwo) {
  const QFont font = uiFont(14, QFont::Medium);
  const QFontMetricsF fm(font);
  EXPECT_EQ(fittedTextWidth(QString(), font, 352), 2);
  EXPECT_EQ(fittedTextWidth(QStringLiteral("Thanks"), font, 352), std::ceil(fm.horizontalAdvance("Thanks")) + 2);
  // Every kind of line break splits; the widest piece counts.
  const QString lines = QStringLiteral("Hi\nSee you on Monday at the office\u2028ok");
  EXPECT_EQ(fittedTextWidth(lines, font, 352),
            std::ceil(fm.horizontalAdvance("See you on Monday at the office")) + 2);
  EXPECT_EQ(fittedTextWidth(QString(200, u'w'), font, 352), 352);
}

TEST(UniqueSources, KeepsTheFirstOfEachAppOrKind) {
  const std::vector<ContextSource> sources{
      {Kind::window, "Inbox", "org.gnome.Evolution"},   {Kind::window, "Draft", "org.gnome.Evolution"},
      {Kind::clipboard, "Files", ""},                   {Kind::calendar, "Standup", ""},
      {Kind::clipboard, "Terminal", ""},                {Kind::recent, "Notes", "org.gnome.TextEditor"},
  };
  const std::vector<ContextSource> expected{sources[0], sources[2], sources[3], sources[5]};
  EXPECT_EQ(uniqueSources(sources), expected);
  EXPECT_TRUE(uniqueSources({}).empty());
}

TEST(AppIcon, FindsTheDesktopEntryIconAndAsksAgainAfterAMiss) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir().mkpath(dir.filePath("apps/applications")));
  QImage png(32, 32, QImage::Format_ARGB32);
  png.fill(QColor(30, 120, 200));
  ASSERT_TRUE(png.save(dir.filePath("mail.png")));
  QFile entry(dir.filePath("apps/applications/org.example.Mail.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write(QStringLiteral("[Desktop Entry]\nName=Mail\nIcon=%1\nExec=mail\n").arg(dir.filePath("mail.png")).toUtf8());
  entry.close();
  qputenv("XDG_DATA_HOME", dir.filePath("apps").toUtf8());
  qputenv("XDG_DATA_DIRS", dir.filePath("none").toUtf8());
  setAppIconLookup({});

  EXPECT_FALSE(appIcon(QString()));
  EXPECT_FALSE(appIcon(QStringLiteral("org.example.Missing")));
  const std::optional<QIcon> icon = appIcon(QStringLiteral("org.example.Mail"));
  ASSERT_TRUE(icon);
  EXPECT_FALSE(icon->isNull());

  // A miss is not remembered: the app installed later is found.
  int asked = 0;
  setAppIconLookup([&](const QString& id) -> std::optional<QIcon> {
    ++asked;
    if (id == u"late" && asked > 1) return QIcon(dir.filePath("mail.png"));
    return std::nullopt;
  });
  EXPECT_FALSE(appIcon(QStringLiteral("late")));
  EXPECT_TRUE(appIcon(QStringLiteral("late")));
  EXPECT_TRUE(appIcon(QStringLiteral("late")));
  EXPECT_EQ(asked, 2);  // the hit is cached
  setAppIconLookup({});
}

TEST(DraftCardView, EachKindShowsItsPartsAndKeys) {
  DraftCardView hint(DraftCardKind::hint, {}, {}, {});
  EXPECT_EQ(keyCaps(hint), QStringList{"Tab ⇥"});
  EXPECT_EQ(words(hint), QStringList{"Suggest"});
  EXPECT_TRUE(hint.smallStyle());
  EXPECT_EQ(hint.radius(), 10);

  DraftCardView loading(DraftCardKind::loading, {}, {}, {});
  EXPECT_EQ(loading.findChildren<Spinner*>().size(), 1);
  EXPECT_EQ(words(loading), (QStringList{"Writing a suggestion…", "Accept"}));
  EXPECT_FALSE(loading.smallStyle());

  DraftCardView notice(DraftCardKind::notice, QStringLiteral("Paused in this app"), {}, {});
  EXPECT_TRUE(keyCaps(notice).isEmpty());
  EXPECT_EQ(words(notice), QStringList{"Paused in this app"});

  DraftCardView one(DraftCardKind::draft, QStringLiteral("Sounds good, see you then."), {}, {});
  EXPECT_EQ(keyCaps(one), (QStringList{"Tab ⇥", "esc"}));
  EXPECT_EQ(words(one), (QStringList{"Sounds good, see you then.", "Accept", "Dismiss"}));
  EXPECT_TRUE(one.findChildren<SourceIcons*>().isEmpty());

  const std::vector<ContextSource> sources{{Kind::window, "Inbox", "org.example.NoSuchApp"},
                                           {Kind::window, "Draft", "org.example.NoSuchApp"},
                                           {Kind::calendar, "Standup at 10", ""}};
  DraftCardView full(DraftCardKind::draft, QStringLiteral("Yes, Thursday works."), QStringLiteral("Alt↑↓ 2/3"),
                     sources);
  EXPECT_EQ(keyCaps(full), (QStringList{"Tab ⇥", "esc", "Alt↑↓ 2/3"}));
  const auto icons = full.findChildren<SourceIcons*>();
  ASSERT_EQ(icons.size(), 1);
  EXPECT_FALSE(icons[0]->compact());
  // Not installed: the window symbol stands in, once for the app.
  EXPECT_EQ(icons[0]->shown(), (QStringList{"macwindow", "calendar"}));
  EXPECT_TRUE(words(full).contains("From"));

  for (auto [card, name] : {std::pair<DraftCardView*, const char*>{&hint, "card-hint"},
                            {&loading, "card-loading"},
                            {&notice, "card-notice"},
                            {&one, "card-draft"},
                            {&full, "card-draft-sources"}}) {
    card->adjustSize();
    expectFits(*card, name);
    EXPECT_FALSE(savePicture(renderOn(*card, QColor(235, 238, 242)), name).isEmpty());
  }
}

TEST(DraftCardView, DraftTextIsFittedAndLimitedToSixLines) {
  DraftCardView word(DraftCardKind::draft, QStringLiteral("Thanks!"), {}, {});
  const TextBlock* text = word.findChildren<TextBlock*>().front();
  const QFont font = uiFont(14, QFont::Medium);
  EXPECT_EQ(text->sizeHint().width(), std::ceil(QFontMetricsF(font).horizontalAdvance("Thanks!")) + 2);

  QString essay;
  for (int i = 0; i < 40; ++i) essay += QStringLiteral("This reply goes on and on. ");
  DraftCardView longer(DraftCardKind::draft, essay, {}, {});
  const TextBlock* body = longer.findChildren<TextBlock*>().front();
  EXPECT_EQ(body->lineCount(), 6);
  EXPECT_TRUE(body->truncated());
  EXPECT_TRUE(body->lines().back().endsWith(u'…'));
  EXPECT_EQ(body->sizeHint().width(), 352);
  longer.adjustSize();
  EXPECT_LE(longer.width(), 380);
  expectFits(longer, "card-draft-long", {.allowElision = true});
  savePicture(renderOn(longer, QColor(235, 238, 242)), "card-draft-long");

  // A line break: measured by the widest line, drawn on two lines.
  DraftCardView broken(DraftCardKind::draft, QStringLiteral("Hi Sam,\nsee you Monday"), {}, {});
  const TextBlock* two = broken.findChildren<TextBlock*>().front();
  EXPECT_EQ(two->lines(), (QStringList{"Hi Sam,", "see you Monday"}));
  EXPECT_EQ(two->sizeHint().width(), std::ceil(QFontMetricsF(font).horizontalAdvance("see you Monday")) + 2);
}

}  // namespace
}  // namespace quen
