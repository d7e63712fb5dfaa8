#include "onboarding/InfoSteps.h"

#include "onboarding/FoundersNote.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/StepLayout.h"
#include "onboarding/StepText.h"
#include "onboarding/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace quen {
namespace {

NextButton* mainButton(const QString& title, std::function<void()> action) {
  auto* b = new NextButton(title, {}, std::move(action));
  b->setObjectName(QStringLiteral("onboarding.next"));
  return b;
}

// A symbol on a small rounded tile.
class SymbolTile : public QWidget {
 public:
  SymbolTile(const QString& symbol, QColor fill, bool outlined, qreal radius, QWidget* parent = nullptr)
      : QWidget(parent), symbol_(symbol), fill_(fill), outlined_(outlined), radius_(radius) {
    setFixedSize(32, 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
    p.fillPath(shape, fill_);
    if (outlined_) {
      p.setPen(QPen(Palette::hairline(), 1));
      p.drawPath(shape);
    }
    paintSymbol(p, QRectF(8, 8, 16, 16), symbol_, Palette::ink());
  }

 private:
  QString symbol_;
  QColor fill_;
  bool outlined_;
  qreal radius_;
};

// The application mark: a rounded ink tile with a white caret and ghost line.
class AppMark : public QWidget {
 public:
  explicit AppMark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(60, 60); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(4, 2, 52, 52);
    const QPainterPath shape = continuousRoundedRect(box, 15);
    paintShadow(p, shape, QColor(0, 0, 0, 26), 4, QPointF(0, 2));
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      p.setClipPath(shape);
      icon.paint(&p, box.toRect());
      return;
    }
    p.fillPath(shape, Palette::ink());
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 18), QPointF(20, 38));
    QColor ghost = Qt::white;
    ghost.setAlphaF(0.45f);
    p.setPen(QPen(ghost, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 28), QPointF(40, 28));
  }
};

QWidget* column(QWidget* parent, int spacing, Qt::Alignment align, QList<QWidget*> items, int width = -1) {
  auto* w = new QWidget(parent);
  auto* c = new QVBoxLayout(w);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  for (QWidget* item : items) c->addWidget(item, 0, align);
  if (width > 0) w->setFixedWidth(width);
  return w;
}

QWidget* privacyPoint(const QString& symbol, const QString& text) {
  auto* row = new QWidget;
  auto* r = new QHBoxLayout(row);
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(12);
  r->addWidget(new SymbolTile(symbol, Palette::paper(), true, 9), 0, Qt::AlignVCenter);
  auto* label = textLabel(text, 14.5, QFont::Medium, Palette::ink());
  label->setWordWrap(true);
  r->addWidget(label, 1, Qt::AlignVCenter);
  row->setAccessibleName(text);
  return row;
}

// A laptop with a lock on its screen, and "Works offline".
class OnThisComputer : public QWidget {
 public:
  explicit OnThisComputer(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(184, 120);
    setAccessibleName(QStringLiteral("Everything stays on this computer, and it works offline."));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSymbol(p, QRectF(56, 0, 72, 72), QStringLiteral("laptopcomputer"), Palette::ink(), 0.6);
    paintSymbol(p, QRectF(83, 22, 18, 18), QStringLiteral("lock.fill"), Palette::ink(), 1.2);
    const QString text = QStringLiteral(" Works offline");
    const QFont f = uiFont(12.5, QFont::Medium);
    const qreal w = QFontMetricsF(f).horizontalAdvance(text) + 14 + 24;
    const QRectF pill((width() - w) / 2, 88, w, 28);
    p.fillPath(capsule(pill), QColor(246, 246, 246));
    paintSymbol(p, QRectF(pill.left() + 12, pill.top() + 7, 14, 14), QStringLiteral("wifi.slash"), Palette::muted());
    p.setFont(f);
    p.setPen(Palette::muted());
    p.drawText(pill.adjusted(26, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
};

// A white tile: a symbol on grey and a sentence, 100 high.
QWidget* promiseTile(const QString& symbol, const QString& sentence) {
  class Tile : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
      p.fillPath(shape, Palette::paper());
      p.setPen(QPen(Palette::hairline(), 1));
      p.drawPath(shape);
    }
  };
  auto* tile = new Tile;
  tile->setMinimumHeight(100);  // taller when the sentence takes three lines
  auto* c = new QVBoxLayout(tile);
  c->setContentsMargins(14, 14, 14, 14);
  c->setSpacing(10);
  c->addWidget(new SymbolTile(symbol, QColor(245, 245, 245), false, 9), 0, Qt::AlignLeft);
  auto* text = textLabel(sentence, 13, QFont::Medium, Palette::ink());
  text->setWordWrap(true);
  c->addWidget(text);  // the tile's whole width, so it wraps as it is laid out
  c->addStretch(1);
  tile->setAccessibleName(sentence);
  return tile;
}

}  // namespace

QWidget* makeTip(const QList<QStringList>& keys, const QString& text, QWidget* parent) {
  auto* tip = new QWidget(parent);
  auto* row = new QHBoxLayout(tip);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(12);
  auto* keyBox = new QWidget;
  keyBox->setFixedWidth(96);
  auto* kr = new QHBoxLayout(keyBox);
  kr->setContentsMargins(0, 0, 0, 0);
  kr->setSpacing(5);
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (i > 0) kr->addWidget(textLabel(QStringLiteral("or"), 11.5, QFont::Normal, Palette::muted()));
    for (const QString& key : keys[i]) kr->addWidget(new KeyTop(key));
  }
  kr->addStretch(1);
  row->addWidget(keyBox);
  auto* label = textLabel(text, 13, QFont::Normal, Palette::ink());
  label->setObjectName(QStringLiteral("tip.text"));
  label->setWordWrap(false);
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // one line, cut at the panel's edge
  row->addWidget(label, 1);
  return tip;
}

QWidget* makeWelcomeStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* title = new StepTitle(accentTitle(QStringLiteral("Quenbrook works "), QStringLiteral("in every app")),
                              QStringLiteral("It finishes your sentences as you type, in Mail, Slack, Notes, your "
                                             "browser and everywhere else you write."));
  title->setMaximumWidth(520);
  title->setObjectName(QStringLiteral("onboarding.title"));
  auto* header = column(nullptr, 14, Qt::AlignHCenter, {new AppMark, title});
  auto* body = column(nullptr, 22, Qt::AlignHCenter, {header, makeIllustration(Illustration::appDemo, nullptr)});
  body->layout()->setContentsMargins(0, 8, 0, 0);
  return new StepLayout({}, body, {mainButton(QStringLiteral("Get started"), [&o] { o.next(); })}, parent);
}

QWidget* makePrivacyStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* title = new StepTitle(accentTitle(QStringLiteral("Nothing leaves "), QStringLiteral("your computer")),
                              QStringLiteral("The model runs right in your computer, so no AI company sees what you type."),
                              Qt::AlignLeft);
  title->setObjectName(QStringLiteral("onboarding.title"));
  auto* points = column(nullptr, 12, Qt::AlignLeft,
                        {privacyPoint(QStringLiteral("cpu"), QStringLiteral("The AI runs locally on this computer")),
                         privacyPoint(QStringLiteral("lock"), QStringLiteral("What you type is never sent outside of your laptop")),
                         privacyPoint(QStringLiteral("key"), QStringLiteral("Never runs on password fields")),
                         privacyPoint(QStringLiteral("hand.raised"), QStringLiteral("Turn it off in one click"))});
  for (QWidget* p : points->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) p->setFixedWidth(410);
  auto* left = column(nullptr, 22, Qt::AlignLeft, {title, points}, 410);
  auto* picture = new Panel(28);
  auto* pc = new QVBoxLayout(picture);
  pc->addWidget(new OnThisComputer, 0, Qt::AlignCenter);
  picture->setFixedWidth(240 + 2 * Panel::shadowMargin);
  picture->setAccessibleName(QStringLiteral("Everything stays on this computer, and it works offline."));
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(28, 0, 28 - Panel::shadowMargin, 0);
  row->setSpacing(44 - Panel::shadowMargin);
  row->addWidget(left, 0, Qt::AlignVCenter);
  row->addWidget(picture, 0, Qt::AlignVCenter);
  return new StepLayout([&o] { o.back(); }, body, {mainButton(QStringLiteral("Continue"), [&o] { o.next(); })}, parent);
}

QString doneStepSubtitle(bool trayShown) {
  return trayShown ? QStringLiteral("Quenbrook is on in every app. Its icon is in the tray, and starting Quenbrook "
                                    "again opens its Settings.")
                   : QStringLiteral("Quenbrook is on in every app. This desktop shows no tray, so Quenbrook runs "
                                    "out of sight: start it again to open its Settings.");
}

QWidget* makeDoneStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* title = new StepTitle(QStringLiteral("You're all set"),
                              doneStepSubtitle(QSystemTrayIcon::isSystemTrayAvailable()), Qt::AlignLeft);
  title->setObjectName(QStringLiteral("onboarding.title"));
  auto* tips = new Panel(16);
  auto* tc = new QVBoxLayout(tips);
  tc->setSpacing(0);
  tc->addWidget(makeTip({{QStringLiteral("Tab")}}, QStringLiteral("Apply the suggestion")));
  tc->addWidget(hairlineRule());
  tc->addWidget(makeTip({{QStringLiteral("Alt"), QStringLiteral("↑↓")}}, QStringLiteral("See other suggestions")));
  tips->setFixedWidth(360 + 2 * Panel::shadowMargin);
  auto* titleBox = column(nullptr, 0, Qt::AlignLeft, {title}, 360 + Panel::shadowMargin);
  titleBox->layout()->setContentsMargins(Panel::shadowMargin, 0, 0, 0);
  auto* left = new QWidget;
  auto* lc = new QVBoxLayout(left);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->setSpacing(18 - Panel::shadowMargin);
  lc->addWidget(titleBox, 0, Qt::AlignLeft);
  lc->addWidget(tips, 0, Qt::AlignLeft);
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(28 - Panel::shadowMargin, 0, 28, 0);
  row->setSpacing(36 - Panel::shadowMargin);
  row->addWidget(left, 0, Qt::AlignVCenter);
  row->addWidget(makeIllustration(Illustration::menuBar, nullptr), 0, Qt::AlignVCenter);
  return new StepLayout([&o] { o.back(); }, body,
                        {new FoundersNote, mainButton(QStringLiteral("One more thing"), [&o] { o.next(); })}, parent);
}

QWidget* makePromiseStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* title = new StepTitle(accentTitle(QStringLiteral("How Quenbrook "), QStringLiteral("behaves")),
                              QStringLiteral("It runs on this computer, with no account. Here's what that means day to day."));
  title->setMaximumWidth(560);
  title->setObjectName(QStringLiteral("onboarding.title"));
  const QList<std::pair<QString, QString>> promises = {
      {QStringLiteral("lock"), QStringLiteral("Nothing you type leaves your computer")},
      {QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("No account or sign in")},
      {QStringLiteral("eye.slash"), QStringLiteral("No tracking")},
      {QStringLiteral("cpu"), QStringLiteral("Uses a local AI model on this computer")},
      {QStringLiteral("key"), QStringLiteral("Never in password fields")},
      {QStringLiteral("hand.raised"), QStringLiteral("Turn off on any app in one click")},
  };
  QList<QWidget*> tiles;
  for (const auto& [symbol, sentence] : promises) tiles << promiseTile(symbol, sentence);
  auto* grid = new ThreeColumns(tiles, 10);
  grid->setObjectName(QStringLiteral("onboarding.promises"));
  grid->setFixedWidth(600);
  auto* body = column(nullptr, 24, Qt::AlignHCenter, {title, grid});
  body->layout()->setContentsMargins(0, 4, 0, 0);
  return new StepLayout([&o] { o.back(); }, body, {mainButton(QStringLiteral("Start writing"), [&o] { o.finish(); })},
                        parent);
}

}  // namespace quen
