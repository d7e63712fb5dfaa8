#include "settings/styles/testing/WindowFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QStackedLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace quen {
namespace {

QString shortText(QString text) {
  text.replace(u'\n', u' ');
  return text.size() > 48 ? text.left(47) + QChar(0x2026) : text;
}

QString describe(const QWidget& w) {
  QString s = QString::fromLatin1(w.metaObject()->className());
  if (!w.objectName().isEmpty()) s += QStringLiteral(" ") + w.objectName();
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(&w))
    text = label->text();
  else if (auto* button = qobject_cast<const QAbstractButton*>(&w))
    text = button->text();
  if (text.isEmpty()) text = w.accessibleName();
  if (!text.isEmpty()) s += QStringLiteral(" \"") + shortText(text) + u'"';
  return s;
}

QString box(const QRect& r) {
  return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

bool inLayout(const QLayout& layout, const QWidget& w) {
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    if (item->widget() == &w) return true;
    if (item->layout() && inLayout(*item->layout(), w)) return true;
  }
  return false;
}

bool laidOut(const QWidget& w) {
  const QWidget* parent = w.parentWidget();
  return parent && parent->layout() && inLayout(*parent->layout(), w);
}

// The part of `w` that is drawn solid: a card's shadow room (a
// "shadowMargin" property, on it or on the one child that fills it) may
// lie under its neighbours.
QRect solid(const QWidget& w) {
  const QWidget* card = &w;
  while (!card->property("shadowMargin").isValid() && card->layout() && card->layout()->count() == 1 &&
         card->layout()->itemAt(0)->widget() && card->layout()->itemAt(0)->widget()->geometry() == card->rect())
    card = card->layout()->itemAt(0)->widget();
  const int m = card->property("shadowMargin").toInt();
  return w.geometry().marginsRemoved(QMargins(m, m, m, m));
}

// A scroll area's viewport: what it holds may be larger than it.
bool scrolls(const QWidget& parent) {
  auto* area = qobject_cast<const QAbstractScrollArea*>(parent.parentWidget());
  return area && area->viewport() == &parent;
}

void checkLabel(const QLabel& label, const FitOptions& options, QStringList& faults) {
  // An elided label may show nothing at all when it has no width.
  const QString full = label.property("fullText").toString();
  if (!full.isEmpty() && full != label.text() && !options.allowElision)
    faults << describe(label) + QStringLiteral(": elided to \"%1\" in %2 px, the whole text is \"%3\"")
                                    .arg(shortText(label.text()))
                                    .arg(label.width())
                                    .arg(shortText(full));
  if (label.text().isEmpty()) return;
  if (label.wordWrap()) {
    const int needed = label.heightForWidth(label.width());
    if (needed > label.height())
      faults << describe(label) +
                    QStringLiteral(": needs %1 px of height at its width %2, has %3")
                        .arg(needed)
                        .arg(label.width())
                        .arg(label.height());
    // A label drawn on a box of its own ("textBox") shows a line or more
    // of room below its text.
    const int line = QFontMetrics(label.font()).lineSpacing();
    if (label.property("textBox").toBool() && label.height() >= needed + line)
      faults << describe(label) +
                    QStringLiteral(": %1 px tall for text that needs %2 at its width %3")
                        .arg(label.height())
                        .arg(needed)
                        .arg(label.width());
    return;
  }
  // The unwrapped text's own size (ElidedLabel reports less on purpose);
  // plain text needs its lines' height, whatever Qt's rounding adds.
  QSize needed = label.QLabel::sizeHint();
  if (label.textFormat() == Qt::PlainText || !Qt::mightBeRichText(label.text())) {
    const QMargins m = label.contentsMargins();
    const int lines = static_cast<int>(label.text().count(u'\n')) + 1;
    needed.setHeight(lines * QFontMetrics(label.font()).height() + m.top() + m.bottom() + 2 * label.margin());
  }
  if (needed.width() > label.width())
    faults << describe(label) +
                  QStringLiteral(": needs %1 px of width, has %2").arg(needed.width()).arg(label.width());
  if (needed.height() > label.height())
    faults << describe(label) +
                  QStringLiteral(": needs %1 px of height, has %2").arg(needed.height()).arg(label.height());
}

void checkButton(const QAbstractButton& button, QStringList& faults) {
  if (button.text().isEmpty()) return;
  const QSize needed = button.sizeHint();
  if (needed.width() > button.width() || needed.height() > button.height())
    faults << describe(button) +
                  QStringLiteral(": needs %1x%2 px, has %3x%4")
                      .arg(needed.width())
                      .arg(needed.height())
                      .arg(button.width())
                      .arg(button.height());
}

}  // namespace

QStringList fitFaults(const QWidget& root, const FitOptions& options) {
  QStringList faults;
  const QList<QWidget*> all = root.findChildren<QWidget*>();
  QList<const QWidget*> shown;
  for (const QWidget* w : all)
    if (!w->isWindow() && w->isVisibleTo(&root)) shown << w;

  for (const QWidget* w : shown) {
    if (auto* label = qobject_cast<const QLabel*>(w)) checkLabel(*label, options, faults);
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) checkButton(*button, faults);
    if (w->property("truncated").toBool() && !options.allowElision)
      faults << describe(*w) + QStringLiteral(": its text is cut");
    const QWidget* parent = w->parentWidget();
    if (parent && !scrolls(*parent) && !w->geometry().isEmpty() && !parent->rect().contains(w->geometry()))
      faults << describe(*w) + QStringLiteral(" (") + box(w->geometry()) + QStringLiteral(") lies outside ") +
                    describe(*parent) + QStringLiteral(" (") + box(parent->rect()) + u')';
  }

  if (options.noScrolling)
    for (const QWidget* w : shown) {
      if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QAbstractButton*>(w)) continue;
      for (const QWidget* up = w->parentWidget(); up && up != &root; up = up->parentWidget()) {
        const QWidget* viewport = up->parentWidget();
        if (!viewport || !scrolls(*viewport)) continue;
        const QRect seen(w->mapTo(viewport, QPoint(0, 0)), w->size());
        if (!viewport->rect().contains(seen))
          faults << describe(*w) + QStringLiteral(" (") + box(seen) + QStringLiteral(") is scrolled out of view");
        break;
      }
    }

  // Siblings that layouts place; a stack shows one page over another.
  for (const QWidget* parent : QList<const QWidget*>{&root} + shown) {
    if (!parent->layout() || qobject_cast<const QStackedLayout*>(parent->layout())) continue;
    QList<const QWidget*> kids;
    for (const QWidget* w : shown)
      if (w->parentWidget() == parent && laidOut(*w) && !w->geometry().isEmpty()) kids << w;
    for (qsizetype i = 0; i < kids.size(); ++i)
      for (qsizetype j = i + 1; j < kids.size(); ++j)
        if (solid(*kids[i]).intersects(solid(*kids[j])))
          faults << describe(*kids[i]) + QStringLiteral(" (") + box(kids[i]->geometry()) +
                        QStringLiteral(") overlaps ") + describe(*kids[j]) + QStringLiteral(" (") +
                        box(kids[j]->geometry()) + u')';
  }
  return faults;
}

void expectFits(QWidget& root, const QString& state, const FitOptions& options) {
  root.ensurePolished();
  QApplication::processEvents();
  // A widget drawn without being shown is laid out as rendering would.
  if (!root.isVisible()) {
    QList<QWidget*> all{&root};
    all += root.findChildren<QWidget*>();
    for (QWidget* w : all)
      if (w->layout()) w->layout()->activate();
    QApplication::processEvents();
  }
  const QString family = QFontInfo(root.font()).family();
  EXPECT_TRUE(family.startsWith(QStringLiteral("DejaVu"))) << "the text is in " << family.toStdString();
  for (const QString& fault : fitFaults(root, options)) ADD_FAILURE() << state.toStdString() << ": " << fault.toStdString();
}

}  // namespace quen
