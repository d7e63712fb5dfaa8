#include "settings/FeedbackPanel.h"

#include "settings/PanelText.h"
#include "settings/styles/Cards.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "suggest/AppStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quen {
FeedbackPanel::FeedbackPanel(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHeading(QStringLiteral("Feedback"), this));
  intro_ = panelLabel(feedbackIntroText(store_.feedbackSetUp()), 15, QFont::Normal, Palette::muted(), this);
  column->addWidget(intro_);

  auto* frame = new OutlinedBox(Palette::paper(), 12, this);  // 8 points around the editor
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
  intro_->setText(feedbackIntroText(store_.feedbackSetUp()));
  const QString status = store_.lastFeedbackStatus();
  status_->setText(status);
  status_->setVisible(!status.isEmpty());
  setLabelColor(*status_, store_.lastFeedbackFailed() ? Palette::alert() : Palette::ink());
  send_->setText(store_.feedbackSending() ? QStringLiteral("Sending…") : QStringLiteral("Send"));
  send_->setEnabled(!store_.feedbackSending());
}

}  // namespace quen
