#include "onboarding/PermissionGuide.h"

#include "core/Clock.h"
#include "core/MainThread.h"
#include "onboarding/StepText.h"
#include "onboarding/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace quen {
namespace {

using namespace std::chrono_literals;

constexpr auto tickInterval = 500ms;
constexpr auto giveUpAfter = 90s;

class QtGuideDesktop : public GuideDesktop {
 public:
  bool hasSettingsWindow() override { return false; }
  std::optional<qint64> settingsPid() override { return std::nullopt; }
  FrontApp front() override { return QApplication::activeWindow() ? FrontApp::ownApp : FrontApp::other; }
  std::vector<ListedWindow> windows() override { return {}; }
  std::vector<Screen> screens() override {
    std::vector<Screen> out;
    const QList<QScreen*> all = QGuiApplication::screens();
    if (all.isEmpty()) return out;
    // Qt's screens have their origin top left: flip against the primary.
    const qreal top = QGuiApplication::primaryScreen()->geometry().bottom() + 1;
    auto flip = [top](const QRect& r) { return QRectF(r.x(), top - (r.y() + r.height()), r.width(), r.height()); };
    QScreen* primary = QGuiApplication::primaryScreen();
    out.push_back({flip(primary->geometry()), flip(primary->availableGeometry())});
    for (QScreen* s : all)
      if (s != primary) out.push_back({flip(s->geometry()), flip(s->availableGeometry())});
    return out;
  }
};

struct Shared {
  std::optional<PermissionGuide::Services> services;
  std::unique_ptr<PermissionGuide> instance;
};
Shared& sharedState() {
  static Shared s;
  return s;
}

class BackDisc : public QAbstractButton {
 public:
  explicit BackDisc(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("guide.back"));
    setFixedSize(30, 30);
    setToolTip(QStringLiteral("Back to Quenbrook"));
    setAccessibleName(QStringLiteral("Back to Quenbrook"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(242, 242, 242));
    p.drawEllipse(QRectF(rect()));
    p.setPen(QPen(Palette::ink(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    p.drawPolyline(QList<QPointF>{c + QPointF(-1, -4), c + QPointF(-5, 0), c + QPointF(-1, 4)});
  }
};

// The card: back disc, what to turn on, the tile or the calendar note, and
// for screen sampling a Restart pill.
class GuideCard : public QWidget {
 public:
  GuideCard(PermissionKind kind, PermissionGuide& guide, Permissions* permissions) : QWidget(nullptr) {
    setObjectName(QStringLiteral("guide"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(PermissionGuide::cardSize.toSize());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* back = new BackDisc(this);
    connect(back, &QAbstractButton::clicked, &guide, &PermissionGuide::returnToOnboarding);
    row->addWidget(back, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    auto* title = textLabel(PermissionGuide::titleText(kind), 13, QFont::DemiBold, Palette::ink());
    title->setObjectName(QStringLiteral("guide.title"));
    title->setWordWrap(true);
    text->addWidget(title);
    auto* note = textLabel(PermissionGuide::noteText(kind), 12, QFont::Normal, Palette::muted());
    note->setObjectName(QStringLiteral("guide.note"));
    note->setWordWrap(true);
    text->addWidget(note);
    row->addLayout(text, 1);
    if (kind == PermissionKind::screen) {
      auto* restart = new QVBoxLayout;
      restart->setSpacing(4);
      auto* pill = new SmallPrimaryPill(QStringLiteral("Restart"), true, this);
      pill->setObjectName(QStringLiteral("guide.restart"));
      if (permissions) connect(pill, &QAbstractButton::clicked, permissions, &Permissions::relaunch);
      restart->addWidget(pill, 0, Qt::AlignHCenter);
      restart->addWidget(textLabel(QStringLiteral("after turning it on"), 10.5, QFont::Normal, Palette::muted()), 0,
                         Qt::AlignHCenter);
      row->addLayout(restart);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18);
    p.fillPath(shape, Palette::paper());
    p.setPen(QPen(Palette::hairline(), 1));
    p.drawPath(shape);
  }
};

}  // namespace

GuideDesktop& GuideDesktop::thisDesktop() {
  static QtGuideDesktop desktop;
  return desktop;
}

PermissionGuide& PermissionGuide::shared() {
  Shared& s = sharedState();
  if (!s.instance) s.instance = std::make_unique<PermissionGuide>(s.services.value_or(Services{}));
  return *s.instance;
}

void PermissionGuide::configureShared(Services services) { sharedState().services = std::move(services); }

PermissionGuide::PermissionGuide(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
  if (!services_.desktop) services_.desktop = &GuideDesktop::thisDesktop();
  timer_.setInterval(tickInterval);
  connect(&timer_, &QTimer::timeout, this, &PermissionGuide::tick);
  startedAt_ = now();
}

PermissionGuide::~PermissionGuide() { delete panel_.data(); }

std::chrono::milliseconds PermissionGuide::now() const {
  return (services_.clock ? *services_.clock : Clock::system()).monotonic();
}

QString PermissionGuide::titleText(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::accessibility: return QStringLiteral("The accessibility bus did not switch on.");
    case PermissionKind::screen: return QStringLiteral("Screen reading is Quenbrook's own switch.");
    case PermissionKind::calendar: return QStringLiteral("Quenbrook cannot read your calendar files.");
  }
  return {};
}

QString PermissionGuide::noteText(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::accessibility:
      return QStringLiteral("Check that at-spi2-core is installed, log out and back in, then press Try Again.");
    case PermissionKind::screen: return QStringLiteral("Press Enable in Quenbrook; the desktop asks nothing more.");
    case PermissionKind::calendar:
      return QStringLiteral("Make the .ics files readable for your user. Back in Quenbrook, the row ticks itself.");
  }
  return {};
}

QString PermissionGuide::paneName(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::accessibility: return QStringLiteral("Accessibility");
    case PermissionKind::screen: return QStringLiteral("Screen reading");
    case PermissionKind::calendar: return QStringLiteral("Calendars");
  }
  return {};
}

const QStringList& PermissionGuide::promptOwners() {
  // The desktop's own prompts that a card must not sit over: polkit agents.
  static const QStringList owners = {QStringLiteral("polkit-gnome-authentication-agent-1"),
                                     QStringLiteral("polkit-kde-authentication-agent-1"),
                                     QStringLiteral("lxpolkit"), QStringLiteral("gcr-prompter"),
                                     QStringLiteral("pinentry")};
  return owners;
}

void PermissionGuide::show(PermissionKind kind) {
  QUEN_ASSERT_MAIN_THREAD();
  dismiss(false, false);
  kind_ = kind;
  sawSettings_ = false;
  visible_ = false;
  frame_.reset();
  startedAt_ = now();
  if (services_.permissions) services_.permissions->startWatching();
  if (services_.makePanel) panel_ = new GuideCard(kind, *this, services_.permissions);
  timer_.start();
  emit kindChanged();
  tick();
}

void PermissionGuide::dismiss(bool granted, bool notify) {
  timer_.stop();
  if (panel_) {
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
  }
  if (!kind_) return;
  if (services_.permissions) services_.permissions->stopWatching();
  const PermissionKind closed = *kind_;
  kind_.reset();
  emit kindChanged();
  if (notify && onFinish) onFinish(closed, granted);
}

void PermissionGuide::tick() {
  if (!kind_) return;
  if (services_.permissions && services_.permissions->isGranted(*kind_)) {
    dismiss(true, true);
    if (services_.returnToOnboarding) services_.returnToOnboarding();
    return;
  }
  bool wanted = false;
  if (!services_.desktop->hasSettingsWindow()) {
    // Nothing to follow: low in the middle of the screen, while we are in front.
    const auto screens = services_.desktop->screens();
    const QRectF area = screens.empty() ? QRectF(0, 0, 1280, 800) : screens.front().visible;
    moveTo(QRectF(std::floor(area.center().x() - cardSize.width() / 2), std::floor(area.top() + 80), cardSize.width(),
                  cardSize.height()));
    wanted = services_.desktop->front() != FrontApp::other;
    setVisible(wanted);
    return;
  }
  const SettingsWindowInfo info = findSettingsWindow();
  if (info.frame) {
    sawSettings_ = true;
    placePanel(*info.frame);
    wanted = !info.covered && info.front != FrontApp::other;
  } else {
    if (sawSettings_ && !info.settingsRunning) {
      dismiss(false, true);  // the user quit the settings program
      return;
    }
    if (!sawSettings_ && now() - startedAt_ > giveUpAfter) {
      dismiss(false, true);
      return;
    }
  }
  setVisible(wanted);
}

SettingsWindowInfo PermissionGuide::findSettingsWindow() {
  SettingsWindowInfo info;
  const std::optional<qint64> settings = services_.desktop->settingsPid();
  info.settingsRunning = settings.has_value();
  info.front = services_.desktop->front();
  bool prompt = false;
  std::vector<QRectF> candidates;
  for (const ListedWindow& w : services_.desktop->windows()) {
    if (!(w.bounds.width() > 120 && w.bounds.height() > 80)) continue;
    if (promptOwners().contains(w.owner)) prompt = true;
    if (w.normalLayer && settings && w.pid == *settings) candidates.push_back(w.bounds);
  }
  if (candidates.empty()) {
    info.covered = prompt;
    return info;
  }
  size_t followed = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    const auto area = [](const QRectF& r) { return r.width() * r.height(); };
    if (area(candidates[i]) > area(candidates[followed])) followed = i;  // a tie keeps the one in front
  }
  bool overlapped = false;
  for (size_t i = 0; i < followed; ++i) overlapped = overlapped || candidates[i].intersects(candidates[followed]);
  info.covered = prompt || overlapped;
  info.frame = flipWindowBounds(candidates[followed]);
  return info;
}

QRectF PermissionGuide::flipWindowBounds(const QRectF& bounds) {
  const auto screens = services_.desktop->screens();
  const qreal top = screens.empty() ? 0 : screens.front().frame.bottom();  // maximum y (Qt's bottom)
  return {bounds.x(), top - (bounds.y() + bounds.height()), bounds.width(), bounds.height()};
}

void PermissionGuide::placePanel(const QRectF& frame) {
  const auto screens = services_.desktop->screens();
  QRectF area = frame;
  bool found = false;
  for (const auto& s : screens)
    if (s.frame.intersects(frame)) {
      area = s.visible;
      found = true;
      break;
    }
  if (!found && !screens.empty()) area = screens.front().visible;
  const qreal w = cardSize.width(), h = cardSize.height();
  // In bottom-left coordinates: QRectF's top() is the minimum y.
  qreal x = frame.center().x() - w / 2;
  qreal y = frame.top() - h - 20;
  x = std::max(x, area.left());
  y = std::max(y, area.top() + 12);
  x = std::min(x, area.left() + area.width() - w);
  y = std::min(y, area.top() + area.height() - h);
  // Whole points, rounded outwards.
  const qreal x0 = std::floor(x), y0 = std::floor(y);
  moveTo(QRectF(x0, y0, std::ceil(x + w) - x0, std::ceil(y + h) - y0));
}

void PermissionGuide::moveTo(const QRectF& frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  if (!panel_) return;
  // Back to Qt's top-left origin against the primary screen.
  const auto screens = services_.desktop->screens();
  const qreal top = screens.empty() ? 0 : screens.front().frame.bottom();
  panel_->setGeometry(QRect(qRound(frame.x()), qRound(top - (frame.y() + frame.height())), qRound(frame.width()),
                            qRound(frame.height())));
}

void PermissionGuide::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (panel_) panel_->setVisible(visible);
  emit visibleChanged();
}

void PermissionGuide::returnToOnboarding() {
  dismiss(false, true);
  if (services_.returnToOnboarding) services_.returnToOnboarding();
}

}  // namespace quen
