#include "onboarding/DownloadProgress.h"

#include "engines/LocalModelEngine.h"
#include "platform/MotionPreferences.h"
#include "records/UserDefaults.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>

#include <cmath>

namespace quen {
namespace {

bool played = false;

void setTextColor(QWidget& w, const QColor& c) {
  QPalette pal = w.palette();
  pal.setColor(QPalette::WindowText, c);
  w.setPalette(pal);
}

QLabel* mutedLabel(qreal size, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFont(uiFont(size));
  setTextColor(*l, Palette::muted());
  return l;
}

const Install* installOf(LocalModelEngine& engine, const QString& id) {
  const auto& all = engine.downloads().installs();
  const auto it = all.find(id);
  return it == all.end() ? nullptr : &it->second;
}

// The strip's ✕ in a pale disc.
class CancelCross : public QAbstractButton {
 public:
  explicit CancelCross(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(18, 18);
    setAccessibleName(QStringLiteral("Cancel download"));
    setToolTip(QStringLiteral("Cancel download"));
    PointerCursor{true}.applyTo(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? QColor(224, 224, 224) : QColor(240, 240, 240));
    p.drawEllipse(QRectF(rect()));
    p.setPen(QPen(Palette::muted(), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-2.8, -2.8), c + QPointF(2.8, 2.8));
    p.drawLine(c + QPointF(-2.8, 2.8), c + QPointF(2.8, -2.8));
  }
};

// "✓ Downloaded".
class DownloadedMark : public QWidget {
 public:
  explicit DownloadedMark(QWidget* parent) : QWidget(parent) {
    setFont(uiFont(12.5, QFont::DemiBold));
    setAccessibleName(QStringLiteral("Downloaded"));
  }
  QSize sizeHint() const override {
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("Downloaded")) + 18)),
            20};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cy = height() / 2.0;
    p.setPen(QPen(Palette::ink(), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QList<QPointF>{{1.5, cy}, {4.5, cy + 3.2}, {11, cy - 3.8}});
    p.setFont(font());
    p.drawText(QRectF(17, 0, width() - 17, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Downloaded"));
  }
};

}  // namespace

QString timeLeftText(double s, bool estimating) {
  if (estimating) return QStringLiteral("estimating time");
  if (s < 45) return QStringLiteral("less than a minute left");
  if (s < 90) return QStringLiteral("about a minute left");
  if (s < 3600) return QStringLiteral("about %1 min left").arg(std::lround(s / 60));
  const long m = std::lround(s / 60);
  if (m % 60 != 0) return QStringLiteral("about %1 hr %2 min left").arg(m / 60).arg(m % 60);
  return QStringLiteral("about %1 hr left").arg(m / 60);
}

std::optional<double> secondsLeft(const Install& install) {
  if (install.bytesTotal <= 0 || !install.bytesPerSecond || *install.bytesPerSecond <= 0) return std::nullopt;
  double remaining = static_cast<double>(install.bytesTotal - install.bytesDone);
  if (remaining < 1) remaining = 0;
  return remaining / *install.bytesPerSecond;
}

QString timeLeftText(const Install& install) {
  const auto s = secondsLeft(install);
  return timeLeftText(s.value_or(0), !s);
}

QString percentText(double value) {
  return QString::number(static_cast<long long>(std::trunc(value * 100))) + u'%';
}

void cancelDownload(LocalModelEngine& engine, const QString& modelID) {
  writeBoolDefault(QStringLiteral("modelPrefetchDeclined"), true);
  if (engine.downloads().isInstalling(modelID)) engine.downloads().cancel(modelID);
}

bool catchUpPlayed() { return played; }
void resetCatchUpPlayedForTesting() { played = false; }

// --- ProgressFill ---

ProgressFill::ProgressFill(QWidget* parent) : QWidget(parent) {
  // DejaVu Sans and most UI fonts draw digits of one width.
  setFont(uiFont(12));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

void ProgressFill::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  update();
}

void ProgressFill::setTimeLeft(std::optional<QString> text) {
  if (text == timeLeft_) return;
  timeLeft_ = std::move(text);
  update();
}

QString ProgressFill::line() const {
  return timeLeft_ ? percentText(value_) + QStringLiteral(" · ") + *timeLeft_ : percentText(value_);
}

double ProgressFill::barWidth() const { return std::min(340.0, static_cast<double>(width())); }

double ProgressFill::fillWidth() const { return std::max(4.0, barWidth() * std::clamp(value_, 0.0, 1.0)); }

QSize ProgressFill::sizeHint() const { return {340, 4 + 6 + QFontMetrics(font()).height()}; }

void ProgressFill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(capsule(QRectF(0, 0, barWidth(), 4)), Palette::hairline());
  p.fillPath(capsule(QRectF(0, 0, fillWidth(), 4)), Palette::ink());
  p.setFont(font());
  p.setPen(Palette::muted());
  p.drawText(QRectF(0, 10, width(), height() - 10), Qt::AlignLeft | Qt::AlignVCenter, line());
}

// --- CatchUpProgress ---

CatchUpProgress::CatchUpProgress(double fraction, const QString& timeLeft, MotionPreferences* motion, QWidget* parent)
    : QWidget(parent),
      fraction_(fraction),
      timeLeft_(timeLeft),
      motion_(motion),
      shown_(played ? fraction : 0),
      caughtUp_(played),
      fill_(new ProgressFill(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fill_);
  setAccessibleName(QStringLiteral("Downloading"));
  connect(&shown_, &Tween::changed, this, &CatchUpProgress::redraw);
  redraw();
}

void CatchUpProgress::showEvent(QShowEvent*) {
  if (caughtUp_ || started_) return;
  started_ = true;
  played = true;
  if (motion_ && motion_->reduceMotion()) {
    caughtUp_ = true;
    shown_.jumpTo(fraction_);
    return;
  }
  shown_.animateTo(fraction_, Curve::easeOut(catchUpSeconds(fraction_)), [this] {
    caughtUp_ = true;
    // Take up what the download did meanwhile, never going back.
    shown_.animateTo(std::max(shown_.value(), fraction_), Curve::linear(0.3));
    redraw();
  });
}

void CatchUpProgress::setProgress(double fraction, const QString& timeLeft) {
  const bool moved = fraction != fraction_;
  fraction_ = fraction;
  timeLeft_ = timeLeft;
  if (moved && caughtUp_) shown_.animateTo(fraction, Curve::linear(0.3));
  redraw();
}

void CatchUpProgress::redraw() {
  fill_->setValue(shown_.value());
  fill_->setTimeLeft(caughtUp_ ? std::optional<QString>(timeLeft_) : std::nullopt);
  setAccessibleDescription(QString::number(static_cast<long long>(std::trunc(fraction_ * 100))) +
                           QStringLiteral(" percent, ") + timeLeft_);
}

// --- DownloadProgress ---

DownloadProgress::DownloadProgress(const Install& install, MotionPreferences* motion, QWidget* parent)
    : QWidget(parent), motion_(motion), stack_(new QStackedLayout(this)), stage_(mutedLabel(12.5, this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(stage_);
  setInstall(install);
}

void DownloadProgress::setInstall(const Install& install) {
  if (!install.fraction) {
    stage_->setText(install.stage);
    stack_->setCurrentWidget(stage_);
    return;
  }
  if (!bar_) {
    bar_ = new CatchUpProgress(*install.fraction, timeLeftText(install), motion_, this);
    stack_->addWidget(bar_);
  } else {
    bar_->setProgress(*install.fraction, timeLeftText(install));
  }
  stack_->setCurrentWidget(bar_);
}

// --- DownloadControl ---

DownloadControl::DownloadControl(LocalModelEngine& engine, const LocalModel& model, bool revealed, QWidget* parent)
    : QWidget(parent), engine_(engine), model_(model), revealed_(revealed) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* cancel = new SmallSecondaryPill(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("onboarding.model.cancel"));
  connect(cancel, &QAbstractButton::clicked, this, [this] { cancelDownload(engine_, model_.id); });
  cancel_ = cancel;
  downloaded_ = new DownloadedMark(this);
  layout->addWidget(cancel_);
  layout->addWidget(downloaded_);
  connect(&engine_.downloads(), &ModelInstalls::installsChanged, this, &DownloadControl::refresh);
  connect(&engine_, &LocalModelEngine::catalogVersionChanged, this, &DownloadControl::refresh);
  refresh();
}

void DownloadControl::setRevealed(bool revealed) {
  revealed_ = revealed;
  refresh();
}

void DownloadControl::refresh() {
  const bool running = installOf(engine_, model_.id) != nullptr;
  cancel_->setVisible(running && revealed_);
  downloaded_->setVisible(!(running && revealed_) && isInstalled(model_));
}

// --- DownloadStrip ---

DownloadStrip::DownloadStrip(LocalModelEngine& engine, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      logo_(new ModelLogo(defaultModel(), 14, this)),
      bar_(new QProgressBar(this)),
      text_(mutedLabel(12, this)),
      cancel_(new CancelCross(this)) {
  setObjectName(QStringLiteral("onboarding.strip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 7, 0);
  row->setSpacing(10);
  row->addWidget(logo_);
  row->addWidget(bar_);
  row->addWidget(text_);
  row->addWidget(cancel_);
  bar_->setFixedSize(70, 4);
  bar_->setTextVisible(false);
  bar_->setRange(0, 1000);
  QPalette pal = bar_->palette();
  pal.setColor(QPalette::Highlight, Palette::ink());
  bar_->setPalette(pal);
  setFixedHeight(32);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (!id_.isEmpty()) cancelDownload(engine_, id_);
  });
  connect(&engine_.downloads(), &ModelInstalls::installsChanged, this, &DownloadStrip::refresh);
  refresh();
}

QSize DownloadStrip::sizeHint() const { return {layout()->sizeHint().width(), 32}; }

void DownloadStrip::refresh() {
  const auto& all = engine_.downloads().installs();  // ordered by id
  if (all.empty()) {
    id_.clear();
    hide();
    return;
  }
  const auto& [id, install] = *all.begin();
  id_ = id;
  const LocalModel& model = quen::find(id);
  static_cast<ModelLogo*>(logo_)->setModel(model);
  logo_->setAccessibleName(model.name);
  if (install.fraction) {
    // Indeterminate until the size is known, then the fraction of 1.
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(std::clamp(*install.fraction, 0.0, 1.0) * 1000));
    text_->setText(percentText(*install.fraction) + QStringLiteral(" · ") + timeLeftText(install));
  } else {
    bar_->setRange(0, 0);
    text_->setText(install.stage);
  }
  bar_->setFixedWidth(install.fraction ? 70 : 16);
  adjustSize();
  show();
}

void DownloadStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QColor fill = Palette::paper();
  fill.setAlphaF(0.9f);
  p.fillPath(shape, fill);
  p.setPen(QPen(Palette::hairline(), 1));
  p.drawPath(shape);
}

// --- ModelLogo ---

ModelLogo::ModelLogo(const LocalModel& model, int size, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedSize(size, size);
  setAccessibleName(model.name);
}

void ModelLogo::setModel(const LocalModel& model) {
  model_ = model;
  update();
}

void ModelLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  // One calm colour per maker, from its name.
  const int hue = static_cast<int>(qHash(model_.maker) % 360);
  p.fillPath(continuousRoundedRect(box, box.width() * 0.28), QColor::fromHsl(hue, 90, 110));
  QFont f = uiFont(box.height() * 0.55, QFont::Bold);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, model_.maker.left(1).toUpper());
}

}  // namespace quen
