#include "inspectors/LogWindowParts.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontDatabase>
#include <QAction>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QListView>
#include <QLocale>
#include <QAbstractItemView>
#include <QPainter>
#include <QResizeEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace quen {

QFont monoFont(qreal size, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // In pixels at the screen's logical DPI, as the UI font is.
  qreal dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  font.setPointSizeF(size * 72.0 / dpi);
  font.setWeight(weight);
  return font;
}

QColor secondaryColor(qreal alpha) {
  QColor c = Palette::muted();
  c.setAlphaF(float(alpha));
  return c;
}

QString trimBlanks(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
  while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
  return text.mid(from, to - from);
}

QString clockTime(const QDateTime& at) {
  const QLocale locale = QLocale::system();
  QString format = locale.timeFormat(QLocale::LongFormat);
  // Hours, minutes and seconds with the AM/PM mark, without the time zone.
  format.remove(QLatin1Char('t'));
  format = format.trimmed();
  if (!format.contains(QLatin1String("ss"))) format = QStringLiteral("HH:mm:ss");
  return locale.toString(at.toLocalTime().time(), format);
}

QString abbreviatedDateTime(const QDateTime& at) {
  const QDateTime local = at.toLocalTime();
  return QLocale::system().toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
         clockTime(local);
}

namespace {

constexpr int dotSize = 7;

void paintDot(QPainter& p, const QColor& color, int x, int height) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(x, (height - dotSize) / 2.0, dotSize, dotSize));
}

}  // namespace

StatusDot::StatusDot(const QString& text, QColor color, QWidget* parent, int gap)
    : QWidget(parent), text_(text), color_(color), gap_(gap) {
  setFont(uiFont(11, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

void StatusDot::set(const QString& text, QColor color) {
  if (text == text_ && color == color_) return;
  text_ = text;
  color_ = color;
  setAccessibleName(text);
  updateGeometry();
  update();
}

QSize StatusDot::sizeHint() const {
  const QFontMetrics m(font());
  return {dotSize + gap_ + m.horizontalAdvance(text_) + 1, std::max(dotSize, m.height())};
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintDot(p, color_, 0, height());
  p.setPen(Palette::ink());
  p.setFont(font());
  p.drawText(QRect(dotSize + gap_, 0, width() - dotSize - gap_, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

DotButton::DotButton(QWidget* parent) : QAbstractButton(parent) {
  setFont(uiFont(11, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DotButton::set(const QString& text, QColor color) {
  color_ = color;
  setText(text);
  setAccessibleName(text);
  updateGeometry();
  update();
}

QSize DotButton::sizeHint() const {
  const QFontMetrics m(font());
  return {dotSize + 4 + m.horizontalAdvance(text()) + 1, std::max(dotSize, m.height())};
}

void DotButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (isDown()) p.setOpacity(0.6);
  paintDot(p, color_, 0, height());
  p.setPen(Palette::ink());
  p.setFont(font());
  p.drawText(QRect(dotSize + 4, 0, width() - dotSize - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

CapsuleTag::CapsuleTag(const QString& text, qreal size, QWidget* parent) : QLabel(text, parent) {
  setFont(uiFont(size, QFont::DemiBold));
  setContentsMargins(5, 0, 5, 0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleTag::paintEvent(QPaintEvent* event) {
  if (filled_) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), secondaryColor(0.15));
  }
  QLabel::paintEvent(event);
}

TextBox::TextBox(const QString& text, QWidget* parent, int padding, qreal radius, qreal fillAlpha)
    : QLabel(text, parent), radius_(radius), fillAlpha_(fillAlpha) {
  setFont(monoFont(12));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setContentsMargins(padding, padding, padding, padding);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setProperty("textBox", true);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Palette::ink());
  setPalette(pal);
}

// As tall as the text at the width it has, not at the label's guess of a
// pleasing width (which wraps a short line onto several).
QSize TextBox::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  if (width() > 0) hint.setHeight(heightForWidth(width()));
  return hint;
}

QSize TextBox::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  if (width() > 0) hint.setHeight(heightForWidth(width()));
  return hint;
}

void TextBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) updateGeometry();
}

void TextBox::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(rect()), radius_), secondaryColor(fillAlpha_));
  }
  QLabel::paintEvent(event);
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(uiFont(11));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics m(font());
  return {m.horizontalAdvance(text()) + 2, m.height()};
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = isEnabled() ? QColor(0, 102, 204) : secondaryColor(0.5);
  if (isDown()) c = c.darker(130);
  p.setPen(c);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, int lines, QWidget* parent) {
  QLabel* label = textLabel(text, font, color, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

QWidget* fieldRow(const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QLabel* name = textLabel(label, uiFont(11), secondaryColor(), row);
  name->setFixedWidth(100);
  name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(name, 0, Qt::AlignTop);
  QLabel* shown = textLabel(value.isEmpty() ? QStringLiteral("—") : value, monoFont(12), Palette::ink(), row);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  shown->setWordWrap(true);
  shown->setObjectName(QStringLiteral("value"));
  shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(shown, 1, Qt::AlignTop);
  row->setAccessibleName(label);
  return row;
}

QVBoxLayout* addSection(QVBoxLayout& into, const QString& title, int spacing) {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(spacing);
  QLabel* heading = textLabel(title, uiFont(12, QFont::DemiBold), secondaryColor());
  heading->setObjectName(QStringLiteral("heading"));
  box->addWidget(heading);
  into.addLayout(box);
  return box;
}

PickRow::PickRow(float score, const QString& site, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  score_ = textLabel(QString::asprintf("%.3f", double(score)), monoFont(11), Palette::ink(), this);
  score_->setFixedWidth(QFontMetrics(score_->font()).horizontalAdvance(QStringLiteral("-0.000")) + 2);  // any score
  score_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(score_, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  site_ = textLabel(site, uiFont(11, QFont::Medium), Palette::ink(), this);
  lines->addWidget(site_);
  text_ = wrappedLabel(text, uiFont(12), secondaryColor(), 2, this);
  lines->addWidget(text_);
  layout->addLayout(lines, 1);
}

QString PickRow::scoreText() const { return score_->text(); }
QString PickRow::siteText() const { return site_->text(); }
QString PickRow::bodyText() const { return text_->text(); }

ListRowDelegate::ListRowDelegate(int textLines, qreal trailingSize, QObject* parent)
    : QStyledItemDelegate(parent), textLines_(textLines), trailingSize_(trailingSize) {}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {260, 4 + 2 + QFontMetrics(monoFont(11)).height() + 3 + QFontMetrics(uiFont(12, QFont::Medium)).height() + 3 +
                   textLines_ * QFontMetrics(uiFont(12)).lineSpacing() + 2 + 4};
}

void ListRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (option.state & QStyle::State_Selected)
    p->fillPath(continuousRoundedRect(QRectF(option.rect.adjusted(2, 1, -2, -1)), 6), Palette::sky());
  const QRect r = option.rect.adjusted(8, 4, -8, -4);
  int y = r.top() + 2;
  const QFont mono = monoFont(11);
  const int lineH = QFontMetrics(mono).height();
  // The trailing text first: what is left of it holds the rest of the line.
  const QString trailing = index.data(RowRole::trailing).toString();
  int limit = r.right();
  if (!trailing.isEmpty()) {
    const QFont trailingFont = monoFont(trailingSize_);
    p->setFont(trailingFont);
    p->setPen(secondaryColor());
    p->drawText(QRect(r.left(), y, r.width(), lineH), Qt::AlignRight | Qt::AlignVCenter, trailing);
    limit -= QFontMetrics(trailingFont).horizontalAdvance(trailing) + 6;
  }
  int x = r.left();
  const QVariant dot = index.data(RowRole::dot);
  if (dot.isValid()) {
    p->setPen(Qt::NoPen);
    p->setBrush(dot.value<QColor>());
    p->drawEllipse(QRectF(x, y + (lineH - dotSize) / 2.0, dotSize, dotSize));
    x += dotSize + 6;
  }
  p->setFont(mono);
  p->setPen(secondaryColor());
  const QString time = QFontMetrics(mono).elidedText(index.data(RowRole::time).toString(), Qt::ElideRight,
                                                     std::max(0, limit - x));
  p->drawText(QRect(x, y, std::max(0, limit - x), lineH), Qt::AlignLeft | Qt::AlignVCenter, time);
  x += QFontMetrics(mono).horizontalAdvance(time) + 6;
  const QFont tagFont = uiFont(10, QFont::DemiBold);
  const QString tag = index.data(RowRole::tag).toString();
  const QRectF tagRect(x, y + 1, QFontMetrics(tagFont).horizontalAdvance(tag) + 10, lineH - 2);
  if (!tag.isEmpty() && tagRect.right() <= limit) {
    p->fillPath(capsule(tagRect), secondaryColor(0.15));
    p->setFont(tagFont);
    p->setPen(Palette::ink());
    p->drawText(tagRect, Qt::AlignCenter, tag);
    x = int(tagRect.right()) + 6;
  }
  const QString badge = index.data(RowRole::badge).toString();
  if (!badge.isEmpty() && x + QFontMetrics(tagFont).horizontalAdvance(badge) <= limit) {
    p->setFont(tagFont);
    p->setPen(QColor(255, 149, 0));
    p->drawText(QRect(x, y, limit - x, lineH), Qt::AlignLeft | Qt::AlignVCenter, badge);
  }
  y += lineH + 3;
  const QFont titleFont = uiFont(12, QFont::Medium);
  p->setFont(titleFont);
  p->setPen(Palette::ink());
  const int titleH = QFontMetrics(titleFont).height();
  p->drawText(QRect(r.left(), y, r.width(), titleH), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(titleFont).elidedText(index.data(RowRole::title).toString(), Qt::ElideRight, r.width()));
  y += titleH + 3;
  const QFont textFont = uiFont(12);
  p->setFont(textFont);
  p->setPen(secondaryColor());
  QString text = index.data(RowRole::text).toString();
  text.replace(u'\n', u' ');
  const QFontMetrics m(textFont);
  // Wrapped to `textLines_` lines, the last one cut at the end.
  QStringList lines;
  QString rest = text;
  for (int i = 0; i < textLines_ && !rest.isEmpty(); ++i) {
    if (i == textLines_ - 1 || m.horizontalAdvance(rest) <= r.width()) {
      lines << m.elidedText(rest, Qt::ElideRight, r.width());
      break;
    }
    qsizetype cut = rest.size();
    while (cut > 1 && m.horizontalAdvance(rest.left(cut)) > r.width()) --cut;
    const qsizetype space = rest.lastIndexOf(u' ', cut);
    if (space > 0) cut = space;
    lines << rest.left(cut);
    rest = rest.mid(cut).trimmed();
  }
  for (const QString& line : lines) {
    p->drawText(QRect(r.left(), y, r.width(), m.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += m.lineSpacing();
  }
  p->restore();
}

QVBoxLayout* windowColumn(QWidget& window, QSize minimum, QToolBar** toolbar) {
  window.setMinimumSize(minimum);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Palette::paper());
  window.setPalette(pal);
  auto* stack = new QVBoxLayout(&window);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* bar = new QToolBar(&window);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  stack->addWidget(bar);
  *toolbar = bar;
  return stack;
}

QAction* toolAction(QToolBar& bar, const QString& icon, const QString& text, const QString& help, bool checkable) {
  QAction* a = bar.addAction(QIcon::fromTheme(icon), text);
  a->setToolTip(help);
  a->setCheckable(checkable);
  return a;
}

ListColumn listColumn(QAbstractItemModel& model, ListRowDelegate* delegate, bool withFilter, int minWidth,
                      int maxWidth, QWidget* parent) {
  ListColumn c{new QWidget(parent), nullptr, nullptr};
  c.column->setMinimumWidth(minWidth);
  c.column->setMaximumWidth(maxWidth);
  auto* stack = new QVBoxLayout(c.column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  if (withFilter) {
    c.filter = new QLineEdit(c.column);
    c.filter->setPlaceholderText(QStringLiteral("Filter"));
    c.filter->setClearButtonEnabled(true);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(8, 8, 8, 8);
    box->addWidget(c.filter);
    stack->addLayout(box);
  }
  c.list = new QListView(c.column);
  c.list->setModel(&model);
  delegate->setParent(c.list);
  c.list->setItemDelegate(delegate);
  c.list->setSelectionMode(QAbstractItemView::SingleSelection);
  c.list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  c.list->setUniformItemSizes(true);
  c.list->setFrameShape(QFrame::NoFrame);
  stack->addWidget(c.list, 1);
  return c;
}

}  // namespace quen
