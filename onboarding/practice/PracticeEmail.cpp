#include "onboarding/practice/PracticeEmail.h"

#include "core/TextUnits.h"
#include "onboarding/art/Glyphs.h"
#include "onboarding/art/KeyTopPaint.h"
#include "onboarding/practice/PracticeHost.h"
#include "onboarding/practice/PracticeScene.h"
#include "onboarding/practice/PracticeTextView.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "suggest/AppStore.h"
#include "text/TextUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace quen {

using namespace std::chrono_literals;

// A key cap of the footer.
class PracticeKeyTop : public QWidget {
 public:
  PracticeKeyTop(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    const QSizeF s = keyTopSize(label, false);
    setFixedSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())) + 2);
    setAccessibleName(label);
  }
  void setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
  }
  bool lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintKeyTop(p, {0, 0}, label_, false, lit_ ? 1 : 0);
  }

 private:
  QString label_;
  bool lit_ = false;
};

namespace {

constexpr QMargins shadowRoom{16, 8, 16, 22};
constexpr int tabStripHeight = 44;

// One application tab: icon and title on a white capsule when selected.
class PracticeTab : public QAbstractButton {
 public:
  PracticeTab(PracticeApp app, bool selected, QWidget* parent) : QAbstractButton(parent), app_(app), selected_(selected) {
    setText(practice::tabTitle(app));
    setFont(uiFont(13, selected ? QFont::DemiBold : QFont::Normal));
    setFixedHeight(30);
    setFocusPolicy(Qt::NoFocus);
    PointerCursor{true}.applyTo(*this);
  }
  QSize sizeHint() const override {
    return {static_cast<int>(std::ceil(10 + 18 + 7 + QFontMetricsF(font()).horizontalAdvance(text()) + 10)), 30};
  }
  bool hitButton(const QPoint& pos) const override { return capsule(QRectF(rect())).contains(pos); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
      const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      p.fillPath(capsule(box), Palette::paper());
      p.strokePath(capsule(box), QPen(Palette::hairline(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    const QRectF icon(10, (height() - 18) / 2.0, 18, 18);
    p.save();
    p.setClipPath(continuousRoundedRect(icon, 4.32));
    glyph::appTile(p, icon, practice::rawValue(app_));
    p.restore();
    p.setPen(selected_ ? Palette::ink() : Palette::muted());
    p.setFont(font());
    p.drawText(QRectF(icon.right() + 7, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  PracticeApp app_;
  bool selected_;
};

// A one-point line in the hairline colour.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::hairline()); }
};

// The editing area: a click anywhere gives the field the focus again.
class EditingArea : public QWidget {
 public:
  EditingArea(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked)) {
    setFixedHeight(PracticeEmail::editingHeight);
  }
  std::function<void()> onResize;

 protected:
  void mousePressEvent(QMouseEvent*) override { clicked_(); }
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize();
  }

 private:
  std::function<void()> clicked_;
};

QLabel* footerText(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(uiFont(12));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

// The last code point of `text`, 0 when empty.
char32_t lastCodePoint(const QString& text) {
  if (text.isEmpty()) return 0;
  const QList<uint> points = QStringView(text).right(2).toUcs4();
  return points.isEmpty() ? 0 : points.back();
}

}  // namespace

// The ghost drawn over the field: an invisible copy of the field's last
// paragraph and then the ghost in ink at 42 %, laid out as the field lays
// out its text, so it starts where the text ends and wraps with it. Over
// an empty field it shows the placeholder. It takes no clicks.
class PracticeEmail::GhostLayer : public QWidget {
 public:
  GhostLayer(PracticeEmail& box, QWidget* parent) : QWidget(parent), box_(box) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PracticeTextView& field = *box_.field_;
    const QString text = field.text();
    if (text.isEmpty()) {
      QColor muted = Palette::muted();
      muted.setAlphaF(0.7f);
      p.setPen(muted);
      p.setFont(field.font());
      p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, practice::placeholder(box_.app_));
    }
    if (box_.ghost_.isEmpty()) return;
    const qsizetype blockStart = text.lastIndexOf(u'\n') + 1;
    QTextCursor at(field.document());
    at.setPosition(static_cast<int>(blockStart));
    const qreal top = field.cursorRect(at).top();
    const QString block = text.mid(blockStart);
    QString ghost = box_.ghost_;
    ghost.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(block + ghost, field.font());
    QTextLayout::FormatRange hidden, shown;
    hidden.start = 0;
    hidden.length = static_cast<int>(block.size());
    hidden.format.setForeground(Qt::transparent);
    shown.start = hidden.length;
    shown.length = static_cast<int>(ghost.size());
    QColor grey = Palette::ink();
    grey.setAlphaF(0.42f);
    shown.format.setForeground(grey);
    layout.setFormats({hidden, shown});
    layout.setTextOption(field.document()->defaultTextOption());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width());
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    layout.draw(&p, QPointF(0, top));
  }

 private:
  PracticeEmail& box_;
};

PracticeEmail::PracticeEmail(AppStore& store, PracticeHost& host, PracticeApp app, Clock& clock, QWidget* parent)
    : QWidget(parent), store_(store), host_(host), app_(app), clock_(clock) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(shadowRoom);
  column->setSpacing(0);

  tabStrip_ = new QWidget(this);
  tabStrip_->setFixedHeight(tabStripHeight);
  auto* tabRow = new QHBoxLayout(tabStrip_);
  tabRow->setContentsMargins(12, 7, 12, 7);
  tabRow->setSpacing(6);
  for (PracticeApp a : practice::allApps) {
    auto* tab = new PracticeTab(a, a == app_, tabStrip_);
    connect(tab, &QAbstractButton::clicked, this, [this, a] { emit appPicked(a); });
    tabRow->addWidget(tab);
    tabs_ << tab;
  }
  tabRow->addStretch(1);
  column->addWidget(tabStrip_);
  column->addWidget(new Divider(this));
  column->addWidget(new PracticeScene(app_, this));
  column->addWidget(new Divider(this));

  auto* area = new EditingArea([this] { requestFocus(); }, this);
  field_ = new PracticeTextView(area);
  ghostLayer_ = new GhostLayer(*this, area);
  area->onResize = [this, area] {
    field_->setGeometry(area->rect());
    ghostLayer_->setGeometry(field_->viewport()->geometry());
    ghostLayer_->raise();
  };
  connect(field_, &PracticeTextView::edited, this, &PracticeEmail::textChanged);
  column->addWidget(area);
  column->addWidget(new Divider(this));

  auto* footer = new QWidget(this);
  auto* keys = new QHBoxLayout(footer);
  keys->setContentsMargins(18, 10, 18, 10);
  keys->setSpacing(8);
  tabKey_ = new PracticeKeyTop(QStringLiteral("Tab"), footer);
  keys->addWidget(tabKey_);
  keys->addWidget(footerText(QStringLiteral("accept"), Palette::muted(), footer));
  keys->addWidget(footerText(QStringLiteral("\u00B7"), Palette::hairline(), footer));
  keys->addWidget(new PracticeKeyTop(QStringLiteral("Alt \u2191\u2193"), footer));
  keys->addWidget(footerText(QStringLiteral("other options"), Palette::muted(), footer));
  keys->addStretch(1);
  column->addWidget(footer);
}

PracticeEmail::~PracticeEmail() { removeKeyMonitor(); }

// ---- Pure rules --------------------------------------------------------------------------

std::optional<QString> PracticeEmail::typedThrough(const QString& before, const QString& after, const QString& ghost) {
  if (ghost.isEmpty()) return std::nullopt;
  const QString first = graphemePrefix(ghost, 1);
  // Only one added character at the end counts; an edit elsewhere that
  // happens to end in the same character would leave a stale ghost.
  if (after.size() != before.size() + first.size() || !after.startsWith(before) || !after.endsWith(first))
    return std::nullopt;
  return ghost.mid(first.size());
}

std::chrono::milliseconds PracticeEmail::pauseBefore(const QString& text) {
  const char32_t last = lastCodePoint(text);
  return last == U' ' || QChar::isPunct(last) ? 60ms : 220ms;
}

// ---- Life on screen ------------------------------------------------------------------------

void PracticeEmail::showEvent(QShowEvent*) {
  installKeyMonitor();
  requestFocus();
  store_.setContext(practice::placeName(), true);
  QPointer<PracticeEmail> self(this);
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->store_.warmUp(practice::screenContext(self->app_)); }, Qt::QueuedConnection);
}

void PracticeEmail::hideEvent(QHideEvent*) {
  cancelPending();
  removeKeyMonitor();
}

void PracticeEmail::installKeyMonitor() {
  removeKeyMonitor();
  if (qApp == nullptr) return;
  qApp->installEventFilter(this);
  monitoring_ = true;
}

void PracticeEmail::removeKeyMonitor() {
  if (!monitoring_) return;
  if (qApp != nullptr) qApp->removeEventFilter(this);
  monitoring_ = false;
}

void PracticeEmail::requestFocus() {
  ++focusTick_;
  field_->setFocusTick(focusTick_);
}

bool PracticeEmail::eventFilter(QObject* watched, QEvent* event) {
  if (monitoring_ && event->type() == QEvent::KeyPress) return handleKeyDown(static_cast<QKeyEvent&>(*event));
  return QWidget::eventFilter(watched, event);
}

// ---- The ghost -------------------------------------------------------------------------------

void PracticeEmail::setGhost(const QString& ghost) {
  if (ghost == ghost_) return;
  ghost_ = ghost;
  ghostLayer_->update();
  emit ghostChanged();
}

void PracticeEmail::textChanged(const QString& newText) {
  const QString before = std::exchange(text_, newText);
  ghostLayer_->update();
  cancelPending();
  if (const std::optional<QString> rest = typedThrough(before, newText, ghost_)) {
    setGhost(*rest);
    if (!ghost_.isEmpty()) return;  // the rest stays; no new request
  }
  setGhost(QString());
  options_.clear();
  if (Text::trimmed(newText).isEmpty()) return;
  const quint64 serial = pending_ = ++nextSerial_;
  clock_.callAfter(pauseBefore(newText), this, [this, serial, newText] { requestSuggestion(serial, newText); });
}

void PracticeEmail::requestSuggestion(quint64 serial, const QString& captured) {
  if (pending_ != serial || text_ != captured) return;
  store_.setContext(practice::placeName(), true);
  SuggestionRequest request;
  request.prefix = captured;
  request.after = QString();
  request.mode = CompleteMode::complete;
  request.screen = practice::screenContext(app_);
  QPointer<PracticeEmail> self(this);
  request.onGrow = [self, captured](const QString& partial) {
    if (self) self->growGhost(partial, captured);
  };
  store_.requestSuggestions(std::move(request), [self, serial, captured](Suggestions result) {
    if (!self || self->pending_ != serial || self->text_ != captured) return;
    self->pending_ = 0;
    self->options_ = result.options;
    self->index_ = 0;
    self->setGhost(self->options_.value(0));
    if (!self->ghost_.isEmpty()) self->host_.noteSawSuggestion();
  });
}

void PracticeEmail::growGhost(const QString& partial, const QString& captured) {
  if (text_ != captured) return;
  if (graphemeCount(partial) <= graphemeCount(ghost_)) return;  // never shrinks while streaming
  setGhost(partial);
  host_.noteSawSuggestion();
}

void PracticeEmail::acceptGhost() {
  const QString taken = text_ + ghost_;
  cancelPending();
  setGhost(QString());
  options_.clear();
  field_->setText(taken);
  store_.recordAccepted(taken);
  host_.noteAccepted();
  emit suggestionTaken();
  // The field now holds the longer text: ask again for what may follow.
  textChanged(taken);
}

void PracticeEmail::cycleOption(int delta) {
  const int n = static_cast<int>(options_.size());
  if (n < 2) return;
  index_ = (index_ + delta + n) % n;
  setGhost(options_.at(index_));
}

void PracticeEmail::dismissGhost() {
  cancelPending();
  setGhost(QString());
  options_.clear();
}

void PracticeEmail::setTabLit(bool lit) {
  tabLit_ = lit;
  tabKey_->setLit(lit);
}

bool PracticeEmail::handleKeyDown(const QKeyEvent& event) {
  if (!host_.isWindowKey()) return false;
  // Caps Lock and the keypad flag are no modifiers here.
  const Qt::KeyboardModifiers mods =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (event.key()) {
    case Qt::Key_Backtab: return false;  // Shift+Tab
    case Qt::Key_Tab:
      if (mods != Qt::NoModifier) return false;
      if (!ghost_.isEmpty()) {
        setTabLit(true);
        clock_.callAfter(tabLitTime, this, [this] { setTabLit(false); });
        acceptGhost();
      }
      return true;  // a plain Tab never leaves the field
    case Qt::Key_Escape:
      if (ghost_.isEmpty()) return false;
      dismissGhost();
      return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
      if (mods != Qt::AltModifier) return false;
      cycleOption(event.key() == Qt::Key_Down ? 1 : -1);
      return true;
    default: return false;
  }
}

// ---- Drawing ---------------------------------------------------------------------------------

QRectF PracticeEmail::cardRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(shadowRoom)); }

void PracticeEmail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  const QPainterPath shape = continuousRoundedRect(card, cardRadius);
  paintShadow(p, shape, Palette::cardShadow(), 14, QPointF(0, 6));
  p.fillPath(shape, Palette::paper());
  p.save();
  p.setClipPath(shape);
  p.fillRect(QRectF(tabStrip_->geometry()), QColor::fromRgbF(0.965f, 0.965f, 0.965f));
  p.restore();
  p.strokePath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius), QPen(Palette::hairline(), 1));
}

}  // namespace quen
