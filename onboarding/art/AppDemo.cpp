#include "onboarding/art/AppDemo.h"

#include "core/TextUnits.h"
#include "onboarding/art/Glyphs.h"
#include "onboarding/art/KeyTopPaint.h"
#include "onboarding/art/PersonAvatar.h"
#include "onboarding/art/TextPaint.h"
#include "onboarding/art/Tints.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace quen {
namespace {

using tint::grey;
using tint::mix;
using tint::withAlpha;

using namespace std::chrono_literals;

constexpr qreal scenePadding = 16;
constexpr qreal sceneSpacing = 10;
constexpr qreal panelRadius = 18;
constexpr qreal shadowRoom = 22;

const PersonAvatar::Person alex{QStringLiteral("Alex Kim"), QStringLiteral("PersonAlex")};
const PersonAvatar::Person priya{QStringLiteral("Priya Nair"), QStringLiteral("PersonPriya")};

}  // namespace

// What one scene shows at a moment.
struct AppDemo::Look {
  int shown = 0;
  bool caret = true;
  qreal ghost = 0;     // 0 hidden .. 1 shown (the hint's opacity too)
  qreal darkness = 0;  // 0 grey .. 1 ink
  qreal tab = 0;       // 0 up .. 1 down
  bool accepted = false;
};

std::optional<AppDemo::Kind> AppDemo::kindFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<Kind>(raw);
}

QString AppDemo::iconName(Kind kind) {
  switch (kind) {
    case Kind::mail: return QStringLiteral("mail");
    case Kind::slack: return QStringLiteral("slack");
    case Kind::chat: return QStringLiteral("chat");
  }
  return {};
}

QMap<AppDemo::Kind, AppDemo::Scene> AppDemo::defaultScenes() {
  return {
      {Kind::mail, {QStringLiteral("Mail"), QStringLiteral("Sounds good, I'll send the deck"),
                    QStringLiteral(" over before our call tomorrow.")}},
      {Kind::slack, {QStringLiteral("Slack"), QStringLiteral("I can take a look after"), QStringLiteral(" lunch, around 2pm.")}},
      {Kind::chat, {QStringLiteral("Claude"), QStringLiteral("Write a short launch post for"),
                    QStringLiteral(" our new desktop app, in a friendly tone.")}},
  };
}

AppDemo::AppDemo(ArtOptions options, std::function<int(int, int)> draw, QWidget* parent)
    : QWidget(parent),
      scenes_(defaultScenes()),
      options_(std::move(options)),
      draw_(std::move(draw)),
      runner_(*options_.clock, this),
      ticker_(*this, [this] { return moving(); }) {
  if (!draw_) draw_ = [](int lo, int hi) { return static_cast<int>(QRandomGenerator::global()->bounded(lo, hi + 1)); };
  setAccessibleName(QStringLiteral(
      "Examples in Mail, Slack and Claude: you type, Quenbrook suggests the rest in grey, and Tab accepts it."));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool AppDemo::caretShown() const {
  return shown_ < graphemeCount(scenes_.value(kind_).typed) || !showGhost_;
}

AppDemo::Look AppDemo::lookNow() const {
  const Millis now = runner_.now();
  return {shown_, caretShown(), ghostIn_.value(now), acceptedIn_.value(now), tabIn_.value(now), accepted_};
}

bool AppDemo::moving() const {
  const Millis now = runner_.now();
  if (ghostIn_.moving(now) || acceptedIn_.moving(now) || tabIn_.moving(now) || switchIn_.moving(now)) return true;
  return std::any_of(emphasis_.begin(), emphasis_.end(), [now](const Glide& t) { return t.moving(now); });
}

// ---- The script -------------------------------------------------------------------------

void AppDemo::showEvent(QShowEvent*) { runner_.start(play()); }

void AppDemo::hideEvent(QHideEvent*) { runner_.cancel(); }

void AppDemo::setKindTo(Kind kind, const Animation& animation) {
  const Millis now = runner_.now();
  fadingFrom_ = kind_;
  kind_ = kind;
  switchIn_ = Glide(0);
  switchIn_.set(1, animation, now);
  for (Kind k : allKinds) emphasis_[static_cast<int>(k)].set(k == kind ? 1 : 0, Animation::easeOut(200ms), now);
}

Script AppDemo::play() {
  ScriptRunner& r = runner_;
  const Scene scene0 = scenes_.value(kind_);
  if (options_.reduceMotion && options_.reduceMotion()) {
    shown_ = static_cast<int>(graphemeCount(scene0.typed));
    showGhost_ = true;
    ghostIn_.set(1, Animation::none(), r.now());
    update();
    co_return;
  }
  while (!r.cancelled()) {
    const Scene scene = scenes_.value(kind_);
    const int n = static_cast<int>(graphemeCount(scene.typed));
    shown_ = 0;
    showGhost_ = accepted_ = tabDown_ = false;
    ghostIn_.set(0, Animation::none(), r.now());
    acceptedIn_.set(0, Animation::none(), r.now());
    tabIn_.set(0, Animation::none(), r.now());
    update();
    co_await r.wait(450ms);
    for (int i = 0; i <= n; ++i) {
      shown_ = i;
      update();
      co_await r.wait(Millis(draw_(35, 70)));
      if (r.cancelled()) co_return;
    }
    co_await r.wait(300ms);
    showGhost_ = true;
    ghostIn_.set(1, Animation::easeOut(200ms), r.now());
    ticker_.kick();
    co_await r.wait(1100ms);
    tabDown_ = true;
    tabIn_.set(1, Animation::easeOut(100ms), r.now());
    ticker_.kick();
    co_await r.wait(160ms);
    // The default curve of the toolkit this was drawn for: ease-in-out, 0.35 s.
    accepted_ = true;
    tabDown_ = false;
    acceptedIn_.set(1, Animation::easeInOut(350ms), r.now());
    tabIn_.set(0, Animation::easeInOut(350ms), r.now());
    ticker_.kick();
    co_await r.wait(1800ms);
    if (r.cancelled()) co_return;
    shown_ = 0;
    showGhost_ = accepted_ = false;
    ghostIn_.set(0, Animation::none(), r.now());
    acceptedIn_.set(0, Animation::none(), r.now());
    setKindTo(next(kind_), Animation::easeInOut(300ms));
    ticker_.kick();
  }
}

// ---- Layout and drawing -----------------------------------------------------------------

qreal AppDemo::paintScene(QPainter* p, Kind kind, const Look& look, QPointF at, qreal width) const {
  const Scene scene = scenes_.value(kind);
  qreal y = at.y();
  const qreal x = at.x();
  const QFont name = uiFont(12.5, QFont::DemiBold);
  const QFont body = uiFont(12.5);
  // Header.
  if (kind == Kind::mail) {
    const qreal textH = QFontMetricsF(name).height() + 1 + QFontMetricsF(body).height();
    const qreal h = std::max<qreal>(28, textH);
    if (p) {
      PersonAvatar::paint(*p, QRectF(x, y + (h - 28) / 2, 28, 28), alex, false);
      const qreal ty = y + (h - textH) / 2;
      paintLine(*p, QStringLiteral("Alex Kim"), name, Palette::ink(), {x + 36, ty});
      paintLine(*p, QStringLiteral("Can you share the deck before tomorrow?"), body, Palette::muted(),
                {x + 36, ty + QFontMetricsF(name).height() + 1});
    }
    y += h;
  } else if (kind == Kind::slack) {
    const QFont small = uiFont(11);
    const qreal line1 = std::max(QFontMetricsF(name).height(), QFontMetricsF(small).height());
    const qreal textW = width - 36;
    const QList<TextRun> message{{QStringLiteral("Anyone free to review the new onboarding today?"), Palette::ink()}};
    const qreal textH = line1 + 1 + paragraphHeight(message, body, textW);
    if (p) {
      PersonAvatar::paint(*p, QRectF(x, y, 28, 28), priya, true);
      paintLine(*p, QStringLiteral("Priya"), name, Palette::ink(), {x + 36, y + (line1 - QFontMetricsF(name).height()) / 2});
      paintLine(*p, QStringLiteral("# design \u00B7 10:42"), small, Palette::muted(),
                {x + 36 + textWidth(QStringLiteral("Priya"), name) + 6, y + (line1 - QFontMetricsF(small).height()) / 2});
      paintParagraph(*p, message, body, x + 36, y + line1 + 1, textW);
    }
    y += std::max<qreal>(28, textH);
  } else {
    const QFont question = serifFont(17);
    const qreal h = QFontMetricsF(question).height();
    if (p) {
      const QString text = QStringLiteral("How can I help you today?");
      paintLine(*p, text, question, Palette::ink(), {x + (width - textWidth(text, question)) / 2, y});
    }
    y += h;
  }
  y += sceneSpacing;

  // The field with the typed line.
  const qreal pad = kind == Kind::chat ? 12 : 10;
  const QList<TextRun> runs{
      {graphemePrefix(scene.typed, look.shown), Palette::ink()},
      {look.caret ? QStringLiteral("|") : QString(), withAlpha(Palette::ink(), 0.5)},
      {look.ghost > 0 ? scene.ghost : QString(),
       withAlpha(Palette::ink(), (0.42 + 0.58 * look.darkness) * std::min<qreal>(1, look.ghost))},
  };
  const QFont lineFont = uiFont(14.5);
  const qreal lineH = paragraphHeight(runs, lineFont, width - 2 * pad);
  const QRectF field(x, y, width, lineH + 2 * pad);
  if (p) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (kind == Kind::mail) {
      p->fillPath(continuousRoundedRect(field, 10), grey(0.98));
    } else if (kind == Kind::slack) {
      p->strokePath(continuousRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 8), QPen(Palette::hairline(), 1));
    } else {
      const QPainterPath shape = continuousRoundedRect(field, 14);
      paintShadow(*p, shape, Palette::cardShadow(), 6, QPointF(0, 2));
      p->fillPath(shape, Palette::paper());
      p->strokePath(continuousRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 14), QPen(Palette::hairline(), 1));
    }
    p->restore();
    paintParagraph(*p, runs, lineFont, x + pad, y + pad, width - 2 * pad);
  }
  y += field.height() + sceneSpacing;

  // The Tab hint keeps its room while hidden.
  const QFont hint = uiFont(11.5);
  const qreal hintH = 26;
  if (p && look.ghost > 0) {
    p->save();
    p->setOpacity(p->opacity() * std::min<qreal>(1, look.ghost));
    paintKeyTop(*p, {x, y}, QStringLiteral("Tab"), false, look.tab);
    const QString label = look.accepted ? QStringLiteral("Accepted") : QStringLiteral("to accept");
    paintLine(*p, label, hint, Palette::muted(),
              {x + keyTopSize(QStringLiteral("Tab"), false).width() + 6, y + (hintH - QFontMetricsF(hint).height()) / 2});
    p->restore();
  }
  y += hintH;
  return y - at.y();
}

qreal AppDemo::windowHeight(Kind kind, const Look& look, qreal width) const {
  return titleBarHeight + 1 + 2 * scenePadding + paintScene(nullptr, kind, look, {0, 0}, width - 2 * scenePadding);
}

int AppDemo::heightForWidth(int width) const {
  qreal tallest = 0;
  for (Kind k : allKinds) {
    Look full;
    full.shown = static_cast<int>(graphemeCount(scenes_.value(k).typed));
    full.ghost = 1;
    tallest = std::max(tallest, windowHeight(k, full, width));
  }
  return static_cast<int>(std::ceil(tallest + rowGap + QFontMetricsF(uiFont(12, QFont::DemiBold)).height() + shadowRoom));
}

QSize AppDemo::sizeHint() const {
  return {static_cast<int>(demoWidth), heightForWidth(static_cast<int>(demoWidth))};
}

void AppDemo::paintTitleBar(QPainter& p, const QRectF& bar) const {
  p.fillRect(bar, grey(0.975));
  const QColor dots[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
  qreal x = bar.left() + 12;
  p.setPen(Qt::NoPen);
  for (const QColor& c : dots) {
    p.setBrush(withAlpha(c, 0.7));
    p.drawEllipse(QRectF(x, bar.center().y() - 4.5, 9, 9));
    x += 14;
  }
  const QFont font = uiFont(12, QFont::DemiBold);
  const QString name = scenes_.value(kind_).name;
  const qreal w = 16 + 8 + textWidth(name, font);
  const qreal left = bar.center().x() - w / 2;
  glyph::appTile(p, QRectF(left, bar.center().y() - 8, 16, 16), iconName(kind_));
  paintLine(p, name, font, Palette::ink(), {left + 24, bar.center().y() - QFontMetricsF(font).height() / 2});
}

void AppDemo::paintAppRow(QPainter& p, qreal top) const {
  const Millis now = runner_.now();
  struct Item {
    Kind kind;
    QFont font;
    qreal width;
  };
  QList<Item> items;
  qreal total = 0;
  for (Kind k : allKinds) {
    const QFont f = uiFont(12, k == kind_ ? QFont::DemiBold : QFont::Normal);
    const qreal w = 16 + 6 + textWidth(scenes_.value(k).name, f);
    items << Item{k, f, w};
    total += w + 14;
  }
  const QFont tailFont = uiFont(12);
  const QString tail = QStringLiteral("+ any other app or site");
  total += textWidth(tail, tailFont);
  const qreal h = QFontMetricsF(uiFont(12, QFont::DemiBold)).height();
  qreal x = (width() - total) / 2;
  for (const Item& item : items) {
    const qreal e = emphasis_[static_cast<int>(item.kind)].value(now);
    p.save();
    p.setOpacity(0.6 + 0.4 * e);
    glyph::appTile(p, QRectF(x, top + (h - 16) / 2, 16, 16), iconName(item.kind));
    paintLine(p, scenes_.value(item.kind).name, item.font, mix(Palette::muted(), Palette::ink(), e),
              {x + 22, top + (h - QFontMetricsF(item.font).height()) / 2});
    p.restore();
    x += item.width + 14;
  }
  paintLine(p, tail, tailFont, Palette::muted(), {x, top + (h - QFontMetricsF(tailFont).height()) / 2});
}

void AppDemo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Millis now = runner_.now();
  const qreal w = width();
  const qreal inner = w - 2 * scenePadding;
  const Look look = lookNow();
  const qreal fade = switchIn_.value(now);
  Look leaving;  // the scene before a switch: emptied in the same change
  const qreal hNew = windowHeight(kind_, look, w);
  const qreal hOld = windowHeight(fadingFrom_, leaving, w);
  const qreal h = fade >= 1 ? hNew : hOld + (hNew - hOld) * fade;

  const QRectF window(0, 0, w, h);
  const QPainterPath shape = continuousRoundedRect(window, panelRadius);
  paintShadow(p, shape, Palette::cardShadow(), 14, QPointF(0, 6));
  p.fillPath(shape, Palette::paper());
  p.save();
  p.setClipPath(shape);
  paintTitleBar(p, QRectF(0, 0, w, titleBarHeight));
  p.fillRect(QRectF(0, titleBarHeight, w, 1), Palette::hairline());
  const QPointF sceneAt(scenePadding, titleBarHeight + 1 + scenePadding);
  if (fade < 1) {
    p.save();
    p.setOpacity(1 - fade);
    paintScene(&p, fadingFrom_, leaving, sceneAt, inner);
    p.restore();
  }
  p.save();
  p.setOpacity(fade);
  paintScene(&p, kind_, look, sceneAt, inner);
  p.restore();
  p.restore();
  p.strokePath(continuousRoundedRect(window.adjusted(0.5, 0.5, -0.5, -0.5), panelRadius), QPen(Palette::hairline(), 1));

  paintAppRow(p, h + rowGap);
}

}  // namespace quen
