#include "settings/PhrasesPanel.h"

#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "settings/PanelText.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "suggest/AppStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace quen {
namespace {

using PromptBuilder::detail::collapse;

QLabel* fieldTitle(const QString& text, QWidget* parent) {
  return panelLabel(text, 13, QFont::DemiBold, Palette::ink(), parent, false);
}

}  // namespace

// ---- Field ---------------------------------------------------------------------------

PhraseField::PhraseField(int limit, const QString& placeholder, QWidget* parent) : QLineEdit(parent), limit_(limit) {
  setPlaceholderText(placeholder);
  setFont(uiFont(15));
  setFrame(false);
  setFixedHeight(38);
  setTextMargins(12, 0, 12, 0);
  QPalette pal = palette();
  pal.setColor(QPalette::Text, Palette::ink());
  pal.setColor(QPalette::Base, Qt::transparent);
  setPalette(pal);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (graphemeCount(text) <= limit_) return;
    const int caret = cursorPosition();
    setText(graphemePrefix(text, limit_));
    setCursorPosition(std::min<int>(caret, int(this->text().size())));
  });
}

void PhraseField::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    p.fillPath(shape, Palette::paper());
    p.setPen(QPen(hasFocus() ? Palette::muted() : Palette::hairline(), 1));
    p.drawPath(shape);
  }
  QLineEdit::paintEvent(event);
}

// ---- Panel ---------------------------------------------------------------------------

QString PhrasesPanel::limitText() {
  return QStringLiteral("That's the most there's room for (") + QString::number(AppStore::maxPhrases) +
         QStringLiteral("). Remove one to add another.");
}

PhrasesPanel::PhrasesPanel(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHeading(QStringLiteral("Common phrases"), this));
  column->addWidget(panelLabel(QStringLiteral("Things you type often, like your address, phone number or LinkedIn. "
                                              "Start typing one and Quenbrook suggests the rest. Stored only on "
                                              "this computer."),
                               15, QFont::Normal, Palette::muted(), this));
  list_ = new QWidget(this);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 6, 0, 0);
  listColumn_->setSpacing(0);
  column->addWidget(list_);
  empty_ = panelLabel(QStringLiteral("No phrases yet."), 15, QFont::Normal, Palette::muted(), this);
  empty_->setContentsMargins(0, 8, 0, 0);
  column->addWidget(empty_);

  auto* addHolder = new QWidget(this);
  auto* addLine = new QHBoxLayout(addHolder);
  addLine->setContentsMargins(0, 10, 0, 0);
  add_ = new SmallPrimaryPill(QStringLiteral("Add phrase"), true, addHolder);
  addLine->addWidget(add_);
  addLine->addStretch(1);
  column->addWidget(addHolder);
  connect(add_, &QAbstractButton::clicked, this, [this] { openPhraseForm(std::nullopt); });

  auto* formHolder = new QWidget(this);
  auto* formLine = new QVBoxLayout(formHolder);
  formLine->setContentsMargins(0, 10, 0, 0);
  form_ = makeForm();
  formLine->addWidget(form_);
  column->addWidget(formHolder);

  limitLine_ = panelLabel(limitText(), 14, QFont::Normal, Palette::muted(), this);
  column->addWidget(limitLine_);
  statusLine_ = panelLabel(QString(), 14, QFont::Normal, Palette::ink(), this);
  column->addWidget(statusLine_);

  connect(&store_, &AppStore::phrasesChanged, this, [this] {
    rebuildRows();
    refresh();
  });
  rebuildRows();
  refresh();
}

QWidget* PhrasesPanel::makeForm() {
  auto* card = new OutlinedBox(QColor::fromRgbF(0.98f, 0.98f, 0.98f), 14, this);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(6);
  column->addWidget(fieldTitle(QStringLiteral("Name"), card));
  name_ = new PhraseField(nameLimit, QStringLiteral("Home address"), card);
  column->addWidget(name_);
  column->addSpacing(6);
  column->addWidget(fieldTitle(QStringLiteral("Phrase"), card));
  text_ = new PhraseField(textLimit, QStringLiteral("12 Harbour Street, London E1 6AN"), card);
  column->addWidget(text_);
  column->addSpacing(4);
  auto* buttons = new QHBoxLayout;
  counter_ = panelLabel(QString(), 13, QFont::Normal, QColor(163, 163, 163), card, false);
  buttons->addWidget(counter_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  cancel_ = new SmallSecondaryPill(QStringLiteral("Cancel"), card);
  buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
  save_ = new SmallPrimaryPill(QStringLiteral("Save"), true, card);
  buttons->addWidget(save_, 0, Qt::AlignVCenter);
  column->addLayout(buttons);

  connect(cancel_, &QAbstractButton::clicked, this, &PhrasesPanel::closePhraseForm);
  connect(save_, &QAbstractButton::clicked, this, &PhrasesPanel::submitPhrase);
  // Escape cancels while focus is in the form; Return is the fields' own.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), card);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &PhrasesPanel::closePhraseForm);
  for (PhraseField* field : {name_, text_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (canSave()) submitPhrase();
    });
    connect(field, &QLineEdit::textChanged, this, &PhrasesPanel::refresh);
  }
  return card;
}

bool PhrasesPanel::atLimit() const { return store_.phrases().size() > AppStore::maxPhrases - 1; }

std::optional<PromptPhrase> PhrasesPanel::phrase(int at) const {
  const QList<PromptPhrase> phrases = store_.phrases();
  if (at < 0 || at >= phrases.size()) return std::nullopt;
  return phrases[at];
}

bool PhrasesPanel::canSave() const {
  return !collapse(name_->text()).isEmpty() && !collapse(text_->text()).isEmpty();
}

void PhrasesPanel::openPhraseForm(std::optional<int> editing) {
  editing_ = editing;
  const std::optional<PromptPhrase> p = editing ? phrase(*editing) : std::nullopt;
  name_->setText(p ? p->name : QString());
  text_->setText(p ? p->text : QString());
  status_.clear();
  formOpen_ = true;
  refresh();
  name_->setFocus();
}

void PhrasesPanel::closePhraseForm() {
  formOpen_ = false;
  editing_.reset();
  name_->clear();
  text_->clear();
  refresh();
}

void PhrasesPanel::submitPhrase() {
  const AppStore::PhraseSaveResult result = store_.savePhrase(name_->text(), text_->text(), editing_);
  using Kind = AppStore::PhraseSaveResult::Kind;
  switch (result.kind) {
    case Kind::saved:
      closePhraseForm();
      setStatus(QStringLiteral("Saved."), false);
      break;
    case Kind::empty: break;
    case Kind::full: setStatus(limitText(), true); break;
    case Kind::duplicate:
      setStatus(QStringLiteral("Already saved as ") +
                    (result.clashingName.isEmpty() ? QStringLiteral("a phrase") : result.clashingName) +
                    QStringLiteral("."),
                true);
      break;
  }
}

void PhrasesPanel::deletePhrase(int at) {
  if (editing_ && *editing_ == at) {
    closePhraseForm();
  } else if (editing_ && *editing_ > at) {
    editing_ = *editing_ - 1;
  }
  store_.removePhrase(at);
  setStatus(QStringLiteral("Removed."), false);
}

void PhrasesPanel::setStatus(const QString& status, bool error) {
  status_ = status;
  statusIsError_ = error;
  refresh();
}

void PhrasesPanel::rebuildRows() {
  // A row's own button may be what changed the list: rows go later.
  for (const Row& r : std::as_const(rows_)) {
    r.row->hide();
    listColumn_->removeWidget(r.row);
    r.row->deleteLater();
  }
  rows_.clear();
  while (QLayoutItem* item = listColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<PromptPhrase> phrases = store_.phrases();
  if (!phrases.isEmpty()) listColumn_->addWidget(hairlineRule(list_));
  for (int i = 0; i < phrases.size(); ++i) {
    const PromptPhrase& p = phrases[i];
    auto* row = new QWidget(list_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* name = panelLabel(p.name.isEmpty() ? QStringLiteral("Untitled") : p.name, 14.5, QFont::DemiBold,
                              Palette::ink(), row, false);
    auto* text = new ElidedLabel(p.text, row);
    text->setFont(uiFont(14.5));
    setLabelColor(*text, Palette::muted());
    text->setToolTip(p.text);
    words->addWidget(name);
    words->addWidget(text);
    line->addLayout(words, 1);
    auto* edit = new SmallSecondaryPill(QStringLiteral("Edit"), row);
    auto* remove = new SmallSecondaryPill(QStringLiteral("Remove"), row);
    line->addWidget(edit, 0, Qt::AlignVCenter);
    line->addWidget(remove, 0, Qt::AlignVCenter);
    connect(edit, &QAbstractButton::clicked, this, [this, i] { openPhraseForm(i); });
    connect(remove, &QAbstractButton::clicked, this, [this, i] { deletePhrase(i); });
    listColumn_->addWidget(row);
    listColumn_->addWidget(hairlineRule(list_));
    rows_.append({row, name, text, edit, remove});
  }
}

void PhrasesPanel::refresh() {
  const bool any = !store_.phrases().isEmpty();
  list_->setVisible(any);
  empty_->setVisible(!any);
  const bool full = atLimit();
  add_->parentWidget()->setVisible(!formOpen_);
  add_->setLooksEnabled(!full);
  add_->setEnabled(!full);
  form_->parentWidget()->setVisible(formOpen_);
  counter_->setText(QString::number(graphemeCount(text_->text())) + QStringLiteral("/") +
                    QString::number(textLimit));
  const bool ready = canSave();
  save_->setLooksEnabled(ready);
  save_->setEnabled(ready);
  limitLine_->setVisible(full && !formOpen_ && status_.isEmpty());
  statusLine_->setText(status_);
  statusLine_->setVisible(!status_.isEmpty());
  setLabelColor(*statusLine_, statusIsError_ ? Palette::alert() : Palette::ink());
}

}  // namespace quen
