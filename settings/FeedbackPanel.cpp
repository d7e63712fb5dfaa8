#include "settings/FeedbackPanel.h"

#include "settings/PanelText.h"
#include "settings/styles/Cards.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "suggest/AppStore.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quen {
namespace {

// The editor's ground: paper in a rounded rectangle with a hairline edge,
// 8 points around the editor.
class NoteFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    p.fillPath(shape, Palette::paper());
    p.setPen(QPen(Palette::hairline(), 1));
    p.drawPath(shape);
  }
};

}  // namespace

FeedbackPanel::FeedbackPanel(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHeading(QStringLiteral("Feedback"), this));
  column->addWidget(panelLabel(QStringLiteral("What should Quenbrook do better? Your note goes straight to the team."),
                               15, QFont::Normal, Palette::muted(), this));

  auto* frame = new NoteFrame(this);
  auto* inside = new QVBoxLayout(frame);
  inside->setContentsMargins(8, 8, 8, 8);
  editor_ = new QPlainTextEdit(frame);
  editor_->setFont(uiFont(15));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setBackgroundVisible(false);
  editor_->setMinimumHeight(140);
  inside->addWidget(editor_);
  placeholder_ = editorPlaceholder(*editor_, QStringLiteral("What's working, what isn't, or what you'd like to see…"), 15);
  column->addWidget(frame);

  column->addSpacing(8);
  send_ = new PrimaryPill(QStringLiteral("Send"), this);
  send_->setFixedWidth(120);
  column->addWidget(send_, 0, Qt::AlignLeft);
  status_ = panelLabel(QString(), 15, QFont::Normal, Palette::ink(), this);
  column->addWidget(status_);

  connect(send_, &QAbstractButton::clicked, this, &FeedbackPanel::send);
  connect(&store_, &AppStore::feedbackChanged, this, &FeedbackPanel::refresh);
  refresh();
}

QString FeedbackPanel::draft() const { return editor_->toPlainText(); }

void FeedbackPanel::send() {
  QPointer<FeedbackPanel> self(this);
  store_.sendFeedback(draft(), [self](bool delivered) {
    if (delivered && self) self->editor_->clear();
  });
}

void FeedbackPanel::refresh() {
  const QString status = store_.lastFeedbackStatus();
  status_->setText(status);
  status_->setVisible(!status.isEmpty());
  setLabelColor(*status_, store_.lastFeedbackFailed() ? Palette::alert() : Palette::ink());
  send_->setText(store_.feedbackSending() ? QStringLiteral("Sending…") : QStringLiteral("Send"));
  send_->setEnabled(!store_.feedbackSending());
}

}  // namespace quen
