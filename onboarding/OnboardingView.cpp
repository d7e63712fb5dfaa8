#include "onboarding/OnboardingView.h"

#include "engines/LocalModelEngine.h"
#include "onboarding/DownloadProgress.h"
#include "onboarding/OnboardingControls.h"
#include "platform/MotionPreferences.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"
#include "settings/styles/Sky.h"
#include "suggest/AppStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QWindow>

#include <cmath>

namespace quen {

// The area that holds the current step's view and runs the slide between
// two steps: pictures of the old view and of the new one move across, both
// fading, and the new view itself shows when they are done (pictures keep
// the views' own translucent parts from nesting in a fade).
class StepArea : public QWidget {
 public:
  explicit StepArea(QWidget* parent) : QWidget(parent) {
    connect(&progress_, &Tween::changed, this, [this] { layoutTransition(); });
  }

  QWidget* current() const { return current_; }
  bool transitioning() const { return progress_.running(); }

  void replace(QWidget* next, bool animated, bool forward) {
    const bool slide = animated && current_ && isVisible() && width() > 0;
    // A move during a move: the picture is of what shows now.
    if (slide) outgoing_ = transitioning() && !incoming_.isNull() ? incoming_ : current_->grab();
    delete current_.data();
    current_ = next;
    next->setParent(this);
    next->setGeometry(rect());
    direction_ = forward ? 1 : -1;
    if (!slide) {
      next->show();
      progress_.jumpTo(1);
      finish();
      return;
    }
    if (next->layout()) next->layout()->activate();
    incoming_ = next->grab();
    next->hide();
    progress_.jumpTo(0);
    progress_.animateTo(1, Curve::spring(0.45, 0.88), [this] { finish(); });
    layoutTransition();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (current_) current_->setGeometry(rect());
  }
  void paintEvent(QPaintEvent*) override {
    if (!progress_.running()) return;
    const double p = progress_.value();
    QPainter painter(this);
    painter.setOpacity(std::clamp(1 - p, 0.0, 1.0));
    if (!outgoing_.isNull()) painter.drawPixmap(QPointF(-direction_ * width() * p, 0), outgoing_);
    painter.setOpacity(std::clamp(p, 0.0, 1.0));
    if (!incoming_.isNull()) painter.drawPixmap(QPointF(direction_ * width() * (1 - p), 0), incoming_);
  }

 private:
  void layoutTransition() {
    if (!current_) return;
    // The view waits where its picture is, so that it lands in place.
    current_->move(qRound(direction_ * width() * (1 - progress_.value())), 0);
    update();
  }
  void finish() {
    outgoing_ = {};
    incoming_ = {};
    if (current_) {
      current_->move(0, 0);
      current_->show();
    }
    update();
  }

  QPointer<QWidget> current_;
  QPixmap outgoing_;
  QPixmap incoming_;
  Tween progress_{1};
  int direction_ = 1;
};

namespace {

// "lock.fill" and " On-device" in muted grey.
class PrivateBadge : public QWidget {
 public:
  explicit PrivateBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboarding.badge"));
    setFont(uiFont(11.5));
    setAccessibleName(QStringLiteral("On-device"));
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + lockWidth + 2)), 24};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = Palette::muted();
    // A padlock: a shackle over a filled body.
    const qreal cy = height() / 2.0;
    const QRectF body(1, cy - 2, 8, 6.5);
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, cy - 6.5, 5, 8), 0, 180 * 16);
    p.fillPath(continuousRoundedRect(body, 1.5), c);
    p.setPen(c);
    p.setFont(font());
    p.drawText(QRectF(lockWidth, 0, width() - lockWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  static QString text() { return QStringLiteral(" On-device"); }
  static constexpr qreal lockWidth = 10;
};

class CloseButton : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("onboarding.close"));
    setAccessibleName(QStringLiteral("Close"));
    setToolTip(QStringLiteral("Close"));
    setFixedSize(14, 14);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::ink();
    fill.setAlphaF(isDown() ? 0.22f : underMouse() ? 0.16f : 0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    QColor cross = Palette::ink();
    cross.setAlphaF(0.55f);
    p.setPen(QPen(cross, 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// A seamless band of soft clouds, `size` large: what leaves on the left
// comes back on the right.
QPixmap drawCloudTile(QSize size) {
  QPixmap tile(size);
  tile.fill(Qt::transparent);
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QRandomGenerator random(2400510);  // the same clouds every time
  const qreal w = size.width(), h = size.height();
  for (int cloud = 0; cloud < 7; ++cloud) {
    const qreal cx = w * (cloud + random.bounded(0.6)) / 7.0;
    const qreal base = h * (0.55 + random.bounded(0.3));
    const qreal reach = w * (0.05 + random.bounded(0.05));
    for (int puff = 0; puff < 9; ++puff) {
      const qreal r = reach * (0.35 + random.bounded(0.45));
      const qreal x = cx + (random.bounded(2.0) - 1) * reach;
      const qreal y = base - random.bounded(0.8) * r;
      QRadialGradient g(QPointF(0, 0), r);
      g.setColorAt(0, QColor(255, 255, 255, 235));
      g.setColorAt(0.7, QColor(255, 255, 255, 160));
      g.setColorAt(1, QColor(255, 255, 255, 0));
      for (qreal shift : {-w, 0.0, w}) {
        p.save();
        p.translate(x + shift, y);
        p.setBrush(g);
        p.drawEllipse(QPointF(0, 0), r, r * 0.8);
        p.restore();
      }
    }
  }
  // A haze along the bottom, where the band meets the window's edge.
  QLinearGradient haze(0, h * 0.6, 0, h);
  haze.setColorAt(0, QColor(255, 255, 255, 0));
  haze.setColorAt(1, QColor(255, 255, 255, 200));
  p.fillRect(QRectF(0, h * 0.6, w, h * 0.4), haze);
  return tile;
}

}  // namespace

// --- OnboardingSky ---

OnboardingSky::OnboardingSky(MotionPreferences* motion, QWidget* parent) : QWidget(parent), motion_(motion) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&drift_, &Tween::changed, this, [this] {
    // Repaint only when the band moved by a whole point.
    const int offset = static_cast<int>(std::floor(cloudOffset()));
    if (offset != drawnOffset_) update();
  });
}

double OnboardingSky::cloudOffset() const { return drift_.value() * tileWidth(); }

void OnboardingSky::showEvent(QShowEvent*) {
  if (drift_.running() || (motion_ && motion_->reduceMotion())) return;
  drift_.jumpTo(0);
  drift_.animateTo(1, Curve::linear(160, true));
}

const QPixmap& OnboardingSky::tile() {
  const QSize size(qRound(tileWidth()), qRound(tileWidth() * 510 / 2400));
  if (tile_.size() != size) tile_ = drawCloudTile(size);
  return tile_;
}

void OnboardingSky::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSky(p, QRectF(rect()));
  const QPixmap& band = tile();
  drawnOffset_ = static_cast<int>(std::floor(cloudOffset()));
  const qreal x = -cloudOffset();
  const qreal y = height() + 40 - band.height();
  p.setOpacity(0.85);
  p.drawPixmap(QPointF(x, y), band);
  p.drawPixmap(QPointF(x + band.width(), y), band);
}

// --- ProgressTrack ---

ProgressTrack::ProgressTrack(Onboarding::Step current, QWidget* parent)
    : QWidget(parent), fill_((static_cast<int>(current) + 1) * 0.125) {
  setObjectName(QStringLiteral("onboarding.progress"));
  setFixedHeight(5);
  connect(&fill_, &Tween::changed, this, qOverload<>(&QWidget::update));
  setCurrent(current, false);
}

void ProgressTrack::setCurrent(Onboarding::Step current, bool animated) {
  const int raw = static_cast<int>(current);
  const double fraction = (raw + 1) * 0.125;
  if (animated)
    fill_.animateTo(fraction, Curve::spring(0.5, 0.9));
  else
    fill_.jumpTo(fraction);
  setAccessibleName(QStringLiteral("Step %1 of %2").arg(raw + 1).arg(Onboarding::stepCount));
}

double ProgressTrack::fillWidth() const { return std::max(8.0, width() * fill_.value()); }

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor faint = Palette::ink();
  faint.setAlphaF(0.07f);
  p.fillPath(capsule(QRectF(rect())), faint);
  p.fillPath(capsule(QRectF(0, 0, fillWidth(), height())), Palette::ink());
}

// --- OnboardingView ---

OnboardingView::OnboardingView(Onboarding& onboarding, Services services, QWidget* parent)
    : QWidget(parent),
      onboarding_(onboarding),
      services_(services),
      sky_(new OnboardingSky(services.motion, this)),
      track_(new ProgressTrack(onboarding.step(), this)),
      area_(new StepArea(this)),
      badge_(new PrivateBadge(this)),
      close_(new CloseButton(this)) {
  setObjectName(QStringLiteral("onboarding.view"));
  resize(width, height);
  // Light whatever the desktop's colours.
  QPalette light;
  light.setColor(QPalette::Window, Palette::paper());
  light.setColor(QPalette::WindowText, Palette::ink());
  light.setColor(QPalette::Base, Palette::paper());
  light.setColor(QPalette::Text, Palette::ink());
  light.setColor(QPalette::Button, Palette::paper());
  light.setColor(QPalette::ButtonText, Palette::ink());
  light.setColor(QPalette::PlaceholderText, Palette::muted());
  setPalette(light);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
  connect(&onboarding_, &Onboarding::stepChanged, this, [this] { showStep(onboarding_.stepAnimated()); });
  if (services_.store) connect(services_.store, &AppStore::typingEngineChanged, this, [this] { updateStrip(); });
  if (services_.engine) {
    strip_ = new DownloadStrip(*services_.engine, this);
    connect(&services_.engine->downloads(), &ModelInstalls::installsChanged, this, [this] { placeOverlays(); });
  }
  sky_->lower();
  showStep(false);
  placeOverlays();
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::stepView() const { return area_->current(); }

bool OnboardingView::transitioning() const { return area_->transitioning(); }

void OnboardingView::showStep(bool animated) {
  const Onboarding::Step step = onboarding_.step();
  track_->setCurrent(step, animated);
  StepContext context{onboarding_, services_.store, services_.engine, services_.permissions, services_.motion};
  QWidget* view = nullptr;
  if (StepMaker make = quen::stepView(step)) view = make(context, area_);
  if (!view) view = new QWidget(area_);
  area_->replace(view, animated, onboarding_.forward());
  updateStrip();
  placeOverlays();
}

bool OnboardingView::stripShown() const {
  return static_cast<int>(onboarding_.step()) >= static_cast<int>(Onboarding::Step::privacy) && services_.store &&
         services_.store->typingEngine() == TypingEngine::local;
}

void OnboardingView::updateStrip() {
  if (!strip_) return;
  const bool shown = stripShown();
  // Hidden, it keeps its place but shows nothing and takes no clicks.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(strip_->graphicsEffect());
  if (!fade) {
    fade = new QGraphicsOpacityEffect(strip_);
    strip_->setGraphicsEffect(fade);
  }
  fade->setOpacity(shown ? 1 : 0);
  strip_->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
  for (QWidget* child : strip_->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
  strip_->setAccessibleName(shown ? QStringLiteral("Download") : QString());
  placeOverlays();
}

void OnboardingView::placeOverlays() {
  sky_->setGeometry(rect());
  track_->setGeometry(28, 40, width - 56, 5);
  area_->setGeometry(0, 45, width, height - 45);
  badge_->move(width - 28 - badge_->width(), 55);
  close_->move(16, 16);
  if (strip_) {
    strip_->adjustSize();
    const int below = onboarding_.step() == Onboarding::Step::done ? 84 : 29;
    strip_->move(112, height - below - strip_->height());
    strip_->raise();
  }
  badge_->raise();
  close_->raise();
}

void OnboardingView::resizeEvent(QResizeEvent*) { placeOverlays(); }

void OnboardingView::keyPressEvent(QKeyEvent* event) {
  if (area_->current() && pressNextButton(*area_->current(), *event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OnboardingView::mousePressEvent(QMouseEvent* event) {
  // The background moves the window, through the window manager's own move.
  if (event->button() == Qt::LeftButton && window()->windowHandle()) {
    window()->windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace quen
