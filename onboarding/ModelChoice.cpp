#include "onboarding/ModelChoice.h"

#include "onboarding/DownloadProgress.h"
#include "onboarding/StepText.h"
#include "onboarding/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quen {
namespace {

QColor inkAt(qreal alpha) {
  QColor c = Palette::ink();
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QString trimSpacesAndTabs(QString text) {
  while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text.remove(0, 1);
  while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
  return text;
}

// A sky capsule with a small label ("Recommended").
class Badge : public QLabel {
 public:
  Badge(const QString& text, qreal size, int padX, int padY, QWidget* parent = nullptr) : QLabel(text, parent) {
    setFont(uiFont(size, QFont::DemiBold));
    setTextColor(*this, Palette::ink());
    setContentsMargins(padX, padY, padX, padY);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), Palette::sky());
    p.end();
    QLabel::paintEvent(e);
  }
};

class Radio : public QWidget {
 public:
  explicit Radio(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool on = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(on ? Palette::ink() : Palette::hairline(), 1.5));
    p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    if (on) {
      p.setPen(Qt::NoPen);
      p.setBrush(Palette::ink());
      p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
  }
};

// A logo on a pale rounded box with a hairline edge.
class LogoBox : public QWidget {
 public:
  LogoBox(const LocalModel& model, bool systemModel, int size, qreal radius, int padding, QWidget* parent = nullptr)
      : QWidget(parent), system_(systemModel), radius_(radius) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!systemModel) {
      auto* logo = new ModelLogo(model, size - 2 * padding, this);
      logo->move(padding, padding);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
    p.fillPath(shape, QColor(245, 245, 245));
    p.setPen(QPen(Palette::hairline(), 1));
    p.drawPath(shape);
    if (system_) paintSymbol(p, QRectF(rect()).adjusted(9, 9, -9, -9), QStringLiteral("apple.logo"), Palette::ink());
  }

 private:
  bool system_;
  qreal radius_;
};

// The row's clickable part: its whole rectangle takes clicks.
class ChoiceButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// A row of the browser: hover and pressed fills.
class BrowserRow : public QAbstractButton {
 public:
  explicit BrowserRow(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    PointerCursor{true}.applyTo(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isDown() ? QColor(237, 237, 237) : underMouse() ? QColor(246, 246, 246) : QColor(Qt::transparent);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill);
  }
  void enterEvent(QEnterEvent* e) override {
    QAbstractButton::enterEvent(e);
    update();
  }
  void leaveEvent(QEvent* e) override {
    QAbstractButton::leaveEvent(e);
    update();
  }
};

QWidget* transparent(QWidget* w) {
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QWidget* child : w->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

}  // namespace

QList<LocalModel> filteredModels(const QString& query) {
  const QString q = trimSpacesAndTabs(query);
  QList<LocalModel> out;
  for (const LocalModel& m : catalog())
    if (q.isEmpty() || m.name.contains(q, Qt::CaseInsensitive) || m.maker.contains(q, Qt::CaseInsensitive)) out << m;
  return out;
}

QString browserRowDetail(const LocalModel& model) {
  if (isInstalled(model)) return model.maker + QStringLiteral(" · On this computer");
  return model.maker + QStringLiteral(" · ") + QString::asprintf("%.1f", model.downloadGB) + QStringLiteral(" GB");
}

// --- StatChip ---

StatChip::StatChip(const QString& label, int level, const QString& detail, QWidget* parent)
    : QWidget(parent), label_(label), level_(level) {
  setFont(uiFont(11.5));
  setToolTip(detail);
  setAccessibleName(label + QStringLiteral(": ") + QString::number(level) + QStringLiteral(" of 5. ") + detail);
  setFixedSize(sizeHint());
}

QColor StatChip::levelColor(int level) {
  if (level >= 4) return QColor(22, 163, 74);
  if (level == 3) return QColor(217, 151, 6);
  return QColor(220, 38, 38);
}

QSize StatChip::sizeHint() const {
  const qreal w = 9 + QFontMetricsF(font()).horizontalAdvance(label_) + 7 + 5 * 9 + 4 * 2 + 9;
  return {static_cast<int>(std::ceil(w)), 22};
}

void StatChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(capsule(QRectF(rect())), inkAt(0.04));
  p.setFont(font());
  p.setPen(Palette::muted());
  const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(label_);
  p.drawText(QRectF(9, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
  qreal x = 9 + textWidth + 7;
  for (int i = 1; i <= 5; ++i, x += 11)
    p.fillPath(capsule(QRectF(x, (height() - 4) / 2.0, 9, 4)), level_ < i ? inkAt(0.1) : levelColor(level_));
}

// --- RatingsRow ---

RatingsRow::RatingsRow(const ModelRatings& r, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  if (r.intelligence >= 1) row->addWidget(new StatChip(QStringLiteral("Intelligence"), r.intelligence, r.intelligenceDetail));
  if (r.speed >= 1) row->addWidget(new StatChip(QStringLiteral("Speed"), r.speed, r.speedDetail));
  if (r.intelligence == 0 || r.speed == 0) {
    class NotTested : public QLabel {
     public:
      NotTested() : QLabel(QStringLiteral("Not tested yet")) {
        setObjectName(QStringLiteral("ratings.notTested"));
        setFont(uiFont(11.5));
        setTextColor(*this, Palette::muted());
        setContentsMargins(8, 0, 8, 0);
        setFixedHeight(22);
      }

     protected:
      void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen dashed(Palette::hairline(), 1);
        dashed.setDashPattern({3, 2});
        p.setPen(dashed);
        p.drawPath(capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
        p.end();
        QLabel::paintEvent(e);
      }
    };
    row->addWidget(new NotTested);
  }
  row->addStretch(1);
}

QList<StatChip*> RatingsRow::chips() const { return findChildren<StatChip*>(); }
bool RatingsRow::showsNotTested() const { return findChild<QLabel*>(QStringLiteral("ratings.notTested")) != nullptr; }

// --- ModelChoice ---

ModelChoice::ModelChoice(Fields fields, std::function<void()> select, QWidget* trailing, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), button_(new ChoiceButton(this)), trailing_(trailing) {
  setAttribute(Qt::WA_Hover);
  connect(&hover_, &Tween::changed, this, qOverload<>(&QWidget::update));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(18, 16, 18, 16);
  outer->setSpacing(14);
  outer->addWidget(button_, 1);
  if (trailing_) outer->addWidget(trailing_, 0, Qt::AlignVCenter);

  auto* label = new QHBoxLayout(button_);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(14);
  auto* radio = new Radio;
  radio->on = fields_.selected;
  radio_ = radio;
  label->addWidget(radio_, 0, Qt::AlignVCenter);
  label->addWidget(new LogoBox(fields_.model, fields_.systemModel, 38, 10, 7), 0, Qt::AlignVCenter);
  texts_ = new QVBoxLayout;
  texts_->setSpacing(3);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(8);
  nameRow->addWidget(transparent(textLabel(fields_.name, 15, QFont::DemiBold, Palette::ink())));
  if (!fields_.badge.isEmpty()) nameRow->addWidget(transparent(new Badge(fields_.badge, 11, 8, 2)));
  nameRow->addStretch(1);
  texts_->addLayout(nameRow);
  detail_ = textLabel(fields_.detail, 12.5, QFont::Normal, Palette::muted());
  detail_->setWordWrap(true);
  transparent(detail_);
  texts_->addWidget(detail_);
  error_ = textLabel(QString(), 12.5, QFont::Normal, Palette::alert());
  error_->setObjectName(QStringLiteral("modelChoice.error"));
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->hide();
  texts_->addWidget(error_);
  if (fields_.ratings) {
    texts_->addSpacing(3);
    // The chips keep their tooltips: they take the pointer, a click goes through.
    texts_->addWidget(new RatingsRow(*fields_.ratings));
  }
  label->addLayout(texts_, 1);

  connect(button_, &QAbstractButton::clicked, this, [select = std::move(select)] {
    if (select) select();
  });
  button_->setEnabled(fields_.enabled);
  PointerCursor{fields_.enabled}.applyTo(*button_);
  if (!fields_.enabled) {
    auto* dim = new QGraphicsOpacityEffect(button_);
    dim->setOpacity(0.6);
    button_->setGraphicsEffect(dim);
  }
}

void ModelChoice::setSelected(bool selected) {
  fields_.selected = selected;
  static_cast<Radio*>(radio_)->on = selected;
  radio_->update();
}

void ModelChoice::setProgress(QWidget* progress) {
  if (progress == progress_) return;
  if (progress_) {
    progress_->hide();
    progress_->setParent(nullptr);
    progress_->deleteLater();
  }
  progress_ = progress;
  if (progress_) {
    progress_->setContentsMargins(0, 3, 0, 3);
    texts_->insertWidget(1, progress_);
  }
  detail_->setVisible(!progress_);
}

void ModelChoice::setError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

void ModelChoice::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  hover_.animateTo(hovering ? 1 : 0, Curve::easeOut(0.12));
}

void ModelChoice::enterEvent(QEnterEvent*) { setHovering(true); }
void ModelChoice::leaveEvent(QEvent*) { setHovering(false); }

void ModelChoice::paintEvent(QPaintEvent*) {
  const double fill = hoverFill();
  if (fill <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(continuousRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 12), inkAt(0.045 * fill));
}

// --- ModelBrowser ---

ModelBrowser::ModelBrowser(std::optional<QString> selectedID, std::function<void(const LocalModel&)> pick,
                           QWidget* parent)
    : QWidget(parent), selectedID_(std::move(selectedID)), pick_(std::move(pick)), search_(new QLineEdit) {
  setObjectName(QStringLiteral("onboarding.browser"));
  setFixedSize(400, 400);
  QPalette light;
  light.setColor(QPalette::Window, Palette::paper());
  light.setColor(QPalette::Base, QColor(245, 245, 245));
  light.setColor(QPalette::Text, Palette::ink());
  light.setColor(QPalette::WindowText, Palette::ink());
  light.setColor(QPalette::PlaceholderText, Palette::muted());
  setPalette(light);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget;
  auto* br = new QHBoxLayout(bar);
  br->setContentsMargins(20, 10, 20, 10);
  br->setSpacing(8);
  br->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), {13, 13}, Palette::muted()));
  search_->setObjectName(QStringLiteral("onboarding.browser.search"));
  search_->setPlaceholderText(QStringLiteral("Search models"));
  search_->setFont(uiFont(13));
  search_->setFrame(false);
  search_->setFixedHeight(32);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  br->addWidget(search_, 1);
  column->addWidget(bar);
  column->addWidget(hairlineRule());

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* inner = new QWidget;
  list_ = new QVBoxLayout(inner);
  list_->setContentsMargins(6, 6, 6, 6);
  list_->setSpacing(2);
  noMatch_ = textLabel({}, 12.5, QFont::Normal, Palette::muted());
  noMatch_->setContentsMargins(0, 24, 0, 24);
  noMatch_->setAlignment(Qt::AlignHCenter);
  list_->addWidget(noMatch_);
  list_->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  connect(search_, &QLineEdit::textChanged, this, &ModelBrowser::refill);
  refill();
}

void ModelBrowser::showEvent(QShowEvent*) { search_->setFocus(); }

void ModelBrowser::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Palette::paper());
  // The search bar's pale rounded field.
  p.fillPath(continuousRoundedRect(QRectF(10, 10, width() - 20, 32), 8), QColor(245, 245, 245));
}

void ModelBrowser::refill() {
  for (QAbstractButton* row : rows_) {
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
  }
  rows_.clear();
  const QList<LocalModel> models = filteredModels(search_->text());
  int at = 0;
  for (const LocalModel& m : models) {
    auto* row = new BrowserRow;
    row->setObjectName(QStringLiteral("browser.") + m.id);
    row->setAccessibleName(m.name);
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(8, 6, 8, 6);
    r->setSpacing(10);
    r->addWidget(new LogoBox(m, false, 28, 7, 5), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(textLabel(m.name, 13, QFont::DemiBold, Palette::ink()));
    if (m.recommended) nameRow->addWidget(new Badge(QStringLiteral("Recommended"), 10, 6, 1));
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    texts->addWidget(textLabel(browserRowDetail(m), 11.5, QFont::Normal, Palette::muted()));
    texts->addSpacing(3);
    texts->addWidget(new RatingsRow(ratings(m)));
    r->addLayout(texts, 1);
    if (selectedID_ == m.id) r->addWidget(new SymbolView(QStringLiteral("checkmark"), {14, 14}, Palette::ink()));
    transparent(row);
    row->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    connect(row, &QAbstractButton::clicked, this, [this, m] {
      if (pick_) pick_(m);
    });
    list_->insertWidget(at++, row);
    rows_ << row;
  }
  const bool none = models.isEmpty();
  noMatch_->setVisible(none);
  noMatch_->setText(none ? QStringLiteral("No models match “") + search_->text() + QStringLiteral("”") : QString());
}

QList<QString> ModelBrowser::listedIDs() const {
  QList<QString> ids;
  for (QAbstractButton* row : rows_) ids << row->objectName().mid(8);
  return ids;
}

QString ModelBrowser::noMatchText() const { return noMatch_->isVisible() || !noMatch_->isHidden() ? noMatch_->text() : QString(); }

QAbstractButton* ModelBrowser::rowFor(const QString& id) const {
  for (QAbstractButton* row : rows_)
    if (row->objectName() == QStringLiteral("browser.") + id) return row;
  return nullptr;
}

}  // namespace quen
