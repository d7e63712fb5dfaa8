#include "onboarding/practice/PracticeScene.h"

#include "onboarding/art/Glyphs.h"
#include "onboarding/art/PersonAvatar.h"
#include "onboarding/art/TextPaint.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quen {
namespace {

const PersonAvatar::Person sam{QStringLiteral("Sam Rivera"), QStringLiteral("PersonSam")};
const PersonAvatar::Person jordan{QStringLiteral("Jordan Lee"), QStringLiteral("PersonJordan")};
const PersonAvatar::Person maya{QStringLiteral("Maya Ortiz"), QStringLiteral("PersonMaya")};

qreal lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

void paintMail(QPainter& p, qreal x, qreal y, qreal width) {
  const QFont name = uiFont(13, QFont::DemiBold), subject = uiFont(12);
  const qreal textH = lineHeight(name) + 1 + lineHeight(subject);
  const qreal headerH = std::max<qreal>(30, textH);
  PersonAvatar::paint(p, QRectF(x, y + (headerH - 30) / 2, 30, 30), sam, false);
  const qreal ty = y + (headerH - textH) / 2;
  paintLine(p, QStringLiteral("Sam Rivera"), name, Palette::ink(), {x + 40, ty});
  paintLine(p, QStringLiteral("Friday's review"), subject, Palette::muted(), {x + 40, ty + lineHeight(name) + 1});
  y += headerH + 8;
  paintParagraph(p,
                 {{QStringLiteral("Hi! Are we still on for the design review on Friday at 2pm? I can bring the new "
                                  "onboarding mockups. Could you also send me the latest sign-up numbers before then?"),
                   Palette::ink()}},
                 uiFont(13.5), x, y, width);
}

void paintSlack(QPainter& p, qreal x, qreal y, qreal width) {
  const QFont channel = uiFont(13, QFont::Bold);
  paintLine(p, QStringLiteral("# team"), channel, Palette::ink(), {x, y});
  y += lineHeight(channel) + 10;
  const QFont name = uiFont(12.5, QFont::Bold), time = uiFont(11), body = uiFont(13);
  auto row = [&](const PersonAvatar::Person& who, const QString& at, const QString& message) {
    PersonAvatar::paint(p, QRectF(x, y, 30, 30), who, true);
    const qreal tx = x + 30 + 9, tw = width - 39;
    const qreal nameH = std::max(lineHeight(name), lineHeight(time));
    paintLine(p, who.name, name, Palette::ink(), {tx, y + (nameH - lineHeight(name)) / 2});
    paintLine(p, at, time, Palette::muted(), {tx + textWidth(who.name, name) + 6, y + (nameH - lineHeight(time)) / 2});
    const qreal h = nameH + 1 + paintParagraph(p, {{message, Palette::ink()}}, body, tx, y + nameH + 1, tw);
    y += std::max<qreal>(30, h) + 10;
  };
  row(jordan, QStringLiteral("11:58"),
      QStringLiteral("Team lunch today at 12:30, we're getting pizza ") + QString::fromUcs4(U"\U0001F355"));
  row(maya, QStringLiteral("12:02"), QStringLiteral("Hey, are you joining us for lunch? Want me to order you a pizza?"));
}

void paintChat(QPainter& p, qreal x, qreal y, qreal width) {
  y += 8;
  const qreal cx = x + width / 2;
  p.save();
  p.setClipPath(continuousRoundedRect(QRectF(cx - 14, y, 28, 28), 6.72));
  glyph::appTile(p, QRectF(cx - 14, y, 28, 28), QStringLiteral("chat"));
  p.restore();
  y += 28 + 6;
  const QFont question = serifFont(20);
  const QString text = QStringLiteral("How can I help you today?");
  paintLine(p, text, question, Palette::ink(), {cx - textWidth(text, question) / 2, y});
}

}  // namespace

PracticeScene::PracticeScene(PracticeApp app, QWidget* parent) : QWidget(parent), app_(app) {
  setFixedHeight(sceneHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PracticeScene::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  const qreal x = 18, y = 14, w = width() - 36;
  switch (app_) {
    case PracticeApp::mail: paintMail(p, x, y, w); break;
    case PracticeApp::slack: paintSlack(p, x, y, w); break;
    case PracticeApp::chat: paintChat(p, x, y, w); break;
  }
}

}  // namespace quen
