#include "inspectors/WritingMemoryQueryTester.h"

#include "inspectors/LogWindowParts.h"
#include "settings/styles/Palette.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace quen {

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  QLabel* l = textLabel(text, uiFont(12, QFont::DemiBold), Palette::ink(), parent);
  l->setContentsMargins(0, 8, 0, 0);
  return l;
}

}  // namespace

WritingMemoryQueryTester::WritingMemoryQueryTester(WritingMemory& memory, WindowEmbedder& embedder, QWidget* parent)
    : QWidget(parent), memory_(memory), embedder_(embedder) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  stack_ = new QVBoxLayout(content);
  stack_->setContentsMargins(16, 16, 16, 16);
  stack_->setSpacing(10);
  stack_->addWidget(textLabel(QStringLiteral("Try a query"), uiFont(14, QFont::DemiBold), Palette::ink(), content));
  QLabel* about = textLabel(
      QStringLiteral("Ranks the saved messages as recall would for a field here, ignoring the on and off settings."),
      uiFont(12), secondaryColor(), content);
  about->setWordWrap(true);
  stack_->addWidget(about);
  auto field = [&](const QString& placeholder) {
    auto* edit = new QLineEdit(content);
    edit->setPlaceholderText(placeholder);
    stack_->addWidget(edit);
    return edit;
  };
  site_ = field(QStringLiteral("Site or app (chat.example.com, Mail)"));
  title_ = field(QStringLiteral("Window title"));
  fieldLabel_ = field(QStringLiteral("Field label"));
  replyingTo_ = new QPlainTextEdit(content);
  replyingTo_->setPlaceholderText(QStringLiteral("Replying to (text on screen)"));
  replyingTo_->setTabChangesFocus(true);
  const int line = replyingTo_->fontMetrics().lineSpacing();
  replyingTo_->setMinimumHeight(3 * line + 12);
  replyingTo_->setMaximumHeight(6 * line + 12);
  stack_->addWidget(replyingTo_);
  rank_ = new QPushButton(QStringLiteral("Rank"), content);
  rank_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(rank_, &QPushButton::clicked, this, &WritingMemoryQueryTester::rank);
  for (const char* key : {"Ctrl+Return", "Ctrl+Enter"}) {
    auto* press = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
    press->setContext(Qt::WidgetWithChildrenShortcut);
    connect(press, &QShortcut::activated, rank_, &QPushButton::click);
  }
  stack_->addWidget(rank_, 0, Qt::AlignLeft);
  stack_->addStretch(1);
  scroll->setWidget(content);
}

void WritingMemoryQueryTester::rank() {
  const quint64 run = ++runs_;
  const QString site = site_->text();
  const QString query =
      WritingMemory::placeText(site, title_->text(), fieldLabel_->text(), replyingTo_->toPlainText());
  if (query.isEmpty()) {
    showResults({}, {});
    return;
  }
  QPointer<WritingMemoryQueryTester> self(this);
  embedder_.embed({query}, this, [self, run, site](WindowEmbedder::Embedded answer) {
    if (!self || run != self->runs_) return;  // a newer run owns the results
    if (answer.vectors && !answer.vectors->empty() && answer.vectors->front()) {
      const Vector& v = *answer.vectors->front();
      self->showResults(self->memory_.pickSamples(v, site), self->memory_.scoreSamples(v, site));
      return;
    }
    self->memory_.reportProblem(answer.problem);
    self->showResults({}, {});
  });
}

void WritingMemoryQueryTester::showResults(std::vector<WritingMemory::Pick> picks, std::vector<WritingMemory::Pick> all) {
  picks_ = std::move(picks);
  all_ = std::move(all);
  ran_ = true;
  QWidget* content = rank_->parentWidget();
  delete results_;
  results_ = new QWidget(content);
  auto* box = new QVBoxLayout(results_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(10);
  box->addWidget(heading(QStringLiteral("Picked (%1 of top %2, after floors)")
                             .arg(picks_.size())
                             .arg(WritingMemory::picksPerRecall),
                         results_));
  if (picks_.empty())
    box->addWidget(textLabel(QStringLiteral("Nothing passed the floors"), uiFont(12), secondaryColor(), results_));
  for (const WritingMemory::Pick& p : picks_) {
    auto* row = new PickRow(p.score, p.sample.site, p.sample.text, results_);
    row->setObjectName(QStringLiteral("pick"));
    box->addWidget(row);
  }
  if (!picks_.empty()) {
    box->addWidget(heading(QStringLiteral("Prompt block"), results_));
    auto* block = new TextBox(WritingMemory::promptLines(picks_), results_);
    block->setObjectName(QStringLiteral("promptBlock"));
    box->addWidget(block);
  }
  box->addWidget(heading(QStringLiteral("Every message, by score"), results_));
  for (size_t i = 0; i < all_.size() && i < size_t(allShown); ++i) {
    auto* row = new PickRow(all_[i].score, all_[i].sample.site, all_[i].sample.text, results_);
    row->setObjectName(QStringLiteral("ranked"));
    box->addWidget(row);
  }
  stack_->insertWidget(stack_->indexOf(rank_) + 1, results_);
  results_->show();
  stack_->activate();
  emit ranked();
}

QStringList WritingMemoryQueryTester::resultTexts() const {
  QStringList out;
  if (!results_) return out;
  for (QLabel* l : results_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) out << l->text();
  return out;
}

QList<PickRow*> WritingMemoryQueryTester::pickRows() const {
  return results_ ? results_->findChildren<PickRow*>(QStringLiteral("pick")) : QList<PickRow*>{};
}

QList<PickRow*> WritingMemoryQueryTester::allRows() const {
  return results_ ? results_->findChildren<PickRow*>(QStringLiteral("ranked")) : QList<PickRow*>{};
}

}  // namespace quen
