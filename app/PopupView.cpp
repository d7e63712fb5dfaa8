#include "app/PopupView.h"

#include "app/Updater.h"

#include "app/TrayIcon.h"
#include "core/MainThread.h"
#include "onboarding/Permissions.h"
#include "settings/PanelText.h"
#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "settings/styles/Sky.h"
#include "suggest/AppStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quen {
namespace {

QLabel* text(const QString& s, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent,
             bool wrap = false) {
  auto* label = new QLabel(s, parent);
  label->setFont(uiFont(size, weight));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void setColor(QLabel* label, const QColor& color) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

// The product mark: the app icon, rounded, with a faint shadow.
// A filled circle with a check mark, in ink.
class CheckMark : public QWidget {
 public:
  explicit CheckMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::ink());
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(4.5, 8.2), QPointF(7, 10.6), QPointF(11.5, 5.6)});
  }
};

class AppMark : public QWidget {
 public:
  explicit AppMark(QWidget* parent) : QWidget(parent) { setFixedSize(36, 38); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(0, 0, 36, 36), 10);
    paintShadow(p, shape, QColor(0, 0, 0, qRound(0.06 * 255)), 1, {0, 1});
    p.setClipPath(shape);
    p.drawPixmap(QRect(0, 0, 36, 36), appIcon().pixmap(QSize(36, 36), devicePixelRatioF()));
  }
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette pal = line->palette();
  pal.setColor(QPalette::Window, Palette::hairline());
  line->setPalette(pal);
  return line;
}

// A switch row's label: a title over a one-line status.
QWidget* switchLabel(QLabel*& title, ElidedLabel*& status, const QString& titleText) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  title = text(titleText, 13, QFont::DemiBold, Palette::ink(), box);
  status = new ElidedLabel(QString(), box);  // one line, cut at the width the row leaves it
  status->setFont(uiFont(12));
  setColor(status, Palette::muted());
  column->addWidget(title);
  column->addWidget(status);
  return box;
}

}  // namespace

PopupView::PopupView(AppStore& store, Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), actions_(std::move(actions)) {
  QUEN_ASSERT_MAIN_THREAD();
  setFixedWidth(panelWidth);
  QPalette light;  // the light scheme, whatever the desktop's
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Palette::ink());
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Palette::ink());
  setPalette(light);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 14, 14, 14);
  outer->setSizeConstraint(QLayout::SetFixedSize);
  mainPage_ = buildMain();
  feedbackPage_ = buildFeedback();
  // The layout fixes the popup at its contents' size; elided lines ask for
  // little width, so the pages hold the panel's.
  mainPage_->setFixedWidth(panelWidth - 2 * 14);
  feedbackPage_->setFixedWidth(panelWidth - 2 * 14);
  outer->addWidget(mainPage_);
  outer->addWidget(feedbackPage_);
  feedbackPage_->hide();

  for (auto signal : {&AppStore::everywhereOnChanged, &AppStore::contextIsAppChanged, &AppStore::disabledHostsChanged,
                      &AppStore::currentHostChanged, &AppStore::accessibilityTrustedChanged,
                      &AppStore::feedbackChanged})
    connect(&store_, signal, this, &PopupView::refresh);
  if (actions_.updater) connect(actions_.updater, &Updater::justUpdatedToChanged, this, &PopupView::refresh);
  if (actions_.permissions)
    connect(actions_.permissions, &Permissions::restartNoteChanged, this, &PopupView::refresh);
  refresh();
}

QWidget* PopupView::buildMain() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* header = new FrostedCard(20, page);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(10);
  row->addWidget(new AppMark(header), 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  QLabel* product = text(QStringLiteral("Quenbrook"), 15, QFont::DemiBold, Palette::ink(), header);
  QFont tracked = product->font();
  tracked.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
  product->setFont(tracked);
  place_ = new ElidedLabel(QString(), header);  // one line, cut at the card's edge
  place_->setFont(uiFont(12));
  setColor(place_, Palette::muted());
  names->addWidget(product);
  names->addWidget(place_);
  row->addLayout(names, 1);
  column->addWidget(header);

  updateCard_ = new FrostedCard(20, page);
  auto* updated = new QHBoxLayout(updateCard_);
  updated->setContentsMargins(14, 10, 14, 10);
  updated->setSpacing(8);
  updated->addWidget(new CheckMark(updateCard_), 0, Qt::AlignVCenter);
  updated_ = text(QString(), 13, QFont::DemiBold, Palette::ink(), updateCard_);
  updated->addWidget(updated_, 0, Qt::AlignVCenter);
  updated->addStretch(1);
  column->addWidget(updateCard_);

  accessCard_ = new FrostedCard(20, page);
  auto* access = new QVBoxLayout(accessCard_);
  access->setContentsMargins(14, 14, 14, 14);
  access->setSpacing(8);
  access->addWidget(text(QStringLiteral("Allow Accessibility"), 13, QFont::DemiBold, Palette::ink(), accessCard_));
  access->addWidget(text(QStringLiteral("Quenbrook needs it to read the field you type in and show suggestions in "
                                        "every app. Nothing leaves this computer."),
                         12, QFont::Normal, Palette::muted(), accessCard_, true));
  allow_ = new SmallPrimaryPill(QStringLiteral("Turn On"), true, accessCard_);
  access->addWidget(allow_, 0, Qt::AlignLeft);
  connect(allow_, &QAbstractButton::clicked, this, [this] {
    if (actions_.askForAccessibility) actions_.askForAccessibility();
  });
  column->addWidget(accessCard_);

  restartCard_ = new FrostedCard(20, page);
  auto* restart = new QVBoxLayout(restartCard_);
  restart->setContentsMargins(14, 14, 14, 14);
  restart->setSpacing(8);
  restartNote_ = text(QString(), 12, QFont::Normal, Palette::ink(), restartCard_, true);
  restart->addWidget(restartNote_);
  auto* seen = new SmallSecondaryPill(QStringLiteral("OK"), restartCard_);
  restart->addWidget(seen, 0, Qt::AlignLeft);
  connect(seen, &QAbstractButton::clicked, this, [this] {
    restartSeen_ = true;
    refresh();
  });
  column->addWidget(restartCard_);

  auto* switches = new FrostedCard(20, page);
  auto* rows = new QVBoxLayout(switches);
  rows->setContentsMargins(14, 4, 14, 4);
  rows->setSpacing(0);
  QLabel* everywhereTitle = nullptr;
  everywhere_ = new InkSwitch(switchLabel(everywhereTitle, everywhereStatus_, QStringLiteral("Everywhere")), switches);
  everywhere_->setContentsMargins(0, 10, 0, 10);
  here_ = new InkSwitch(switchLabel(hereTitle_, hereStatus_, QStringLiteral("This app")), switches);
  here_->setContentsMargins(0, 10, 0, 10);
  rows->addWidget(everywhere_);
  rows->addWidget(divider(switches));
  rows->addWidget(here_);
  connect(everywhere_, &InkSwitch::toggled, this, [this](bool on) {
    store_.setEverywhereOn(on);
    store_.saveSettings();
  });
  connect(here_, &InkSwitch::toggled, this, [this](bool on) {
    store_.setEnabledHere(on);
    refresh();  // a refused change shows the store's value again
  });
  column->addWidget(switches);

  settings_ = new PrimaryPill(QStringLiteral("Settings"), page);
  connect(settings_, &QAbstractButton::clicked, this, [this] {
    if (actions_.openWindow) actions_.openWindow(QStringLiteral("settings"));
  });
  column->addWidget(settings_);
  feedback_ = new SecondaryPill(QStringLiteral("Feedback"), page);
  connect(feedback_, &QAbstractButton::clicked, this, [this] {
    store_.clearFeedbackStatus();
    showFeedbackPage(true);
  });
  column->addWidget(feedback_);
  return page;
}

QWidget* PopupView::buildFeedback() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  back_ = new SmallSecondaryPill(QStringLiteral("Back"), page);
  back_->setLeadingSymbol(QStringLiteral("chevron.left"));
  connect(back_, &QAbstractButton::clicked, this, [this] { showFeedbackPage(false); });
  column->addWidget(back_, 0, Qt::AlignLeft);

  auto* card = new FrostedCard(20, page);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(14, 14, 14, 14);
  form->setSpacing(8);
  form->addWidget(text(QStringLiteral("Feedback"), 13, QFont::DemiBold, Palette::ink(), card));
  feedbackIntro_ = text(feedbackIntroText(store_.feedbackSetUp()), 12, QFont::Normal, Palette::muted(), card, true);
  form->addWidget(feedbackIntro_);
  auto* box = new QFrame(card);
  box->setObjectName(QStringLiteral("noteBox"));
  box->setStyleSheet(QStringLiteral("#noteBox { background: white; border: 1px solid #E5E5E5; border-radius: 10px; }"));
  auto* inBox = new QVBoxLayout(box);
  inBox->setContentsMargins(6, 6, 6, 6);
  editor_ = new QPlainTextEdit(box);
  editor_->setFont(uiFont(13));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setFixedHeight(120);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  editorPlaceholder(*editor_, QStringLiteral("What's working, what isn't, or what you'd like to see…"), 13);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { feedbackDraft_ = editor_->toPlainText(); });
  inBox->addWidget(editor_);
  form->addWidget(box);
  status_ = text(QString(), 12, QFont::Normal, Palette::ink(), card, true);
  form->addWidget(status_);
  column->addWidget(card);

  send_ = new PrimaryPill(QStringLiteral("Send"), page);
  connect(send_, &QAbstractButton::clicked, this, &PopupView::send);
  column->addWidget(send_);
  return page;
}

void PopupView::showFeedbackPage(bool on) {
  if (showingFeedback_ == on) return;
  showingFeedback_ = on;
  mainPage_->setVisible(!on);
  feedbackPage_->setVisible(on);
  refresh();
}

void PopupView::send() {
  // The note is sent even when the popup closes meanwhile; a delivered one
  // leaves the editor.
  QPointer<PopupView> self(this);
  store_.sendFeedback(feedbackDraft_, [self](bool delivered) {
    if (!self || !delivered) return;
    self->feedbackDraft_.clear();
    self->editor_->clear();
  });
  refresh();
}

void PopupView::refresh() {
  place_->setFullText(store_.placeLabel());
  place_->setToolTip(store_.placeLabel());
  const std::optional<QString> updatedTo = actions_.updater ? actions_.updater->justUpdatedTo() : std::nullopt;
  updateCard_->setVisible(updatedTo.has_value());
  updated_->setText("Updated to " + updatedTo.value_or(QString()));
  accessCard_->setVisible(!store_.accessibilityTrusted());
  const QString note = actions_.permissions ? actions_.permissions->restartNote() : QString();
  restartNote_->setText(note);
  restartCard_->setVisible(!note.isEmpty() && !restartSeen_ && store_.accessibilityTrusted());
  feedbackIntro_->setText(feedbackIntroText(store_.feedbackSetUp()));

  const bool on = store_.everywhereOn();
  everywhere_->setOn(on);
  everywhereStatus_->setFullText(on ? QStringLiteral("Suggestions on") : QStringLiteral("Paused everywhere"));
  const QString key = store_.currentKey();
  hereTitle_->setText(store_.contextIsApp() ? QStringLiteral("This app") : QStringLiteral("This site"));
  hereStatus_->setFullText(store_.statusText());
  hereStatus_->setToolTip(store_.statusText());
  here_->setOn(!key.isEmpty() && !store_.disabledHosts().contains(key));
  here_->setSwitchStyle({.disabled = !on || key.isEmpty()});

  settings_->setEnabled(!actions_.hasWindow || actions_.hasWindow(QStringLiteral("settings")));

  const QString status = store_.lastFeedbackStatus();
  status_->setVisible(!status.isEmpty());
  status_->setText(status);
  setColor(status_, store_.lastFeedbackFailed() ? Palette::alert() : Palette::ink());
  send_->setText(store_.feedbackSending() ? QStringLiteral("Sending…") : QStringLiteral("Send"));
  send_->setEnabled(!store_.feedbackSending());
  if (editor_->toPlainText() != feedbackDraft_) editor_->setPlainText(feedbackDraft_);
  adjustSize();
}

void PopupView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A drawn sky stands for the picture, with the panel tint over it.
  QColor tint = Palette::sky();
  tint.setAlphaF(0.15f);
  paintSky(p, rect(), tint, tint);
}

void PopupView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) showFeedbackPage(false);
  // The notice is seen in one opening only.
  if (actions_.updater && !updateCard_->isHidden()) actions_.updater->setJustUpdatedTo(std::nullopt);
}

}  // namespace quen
