#include "settings/VoiceTab.h"

#include "memory/WritingMemory.h"
#include "settings/MemoryCards.h"
#include "settings/NoteEditor.h"
#include "settings/PanelText.h"
#include "settings/RelativeTime.h"
#include "settings/Symbols.h"
#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "suggest/AppStore.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quen {
namespace {

QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// The trash glyph in a 24-point square that clicks as a whole.
class ForgetButton : public QAbstractButton {
 public:
  explicit ForgetButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(24, 24);
    setToolTip(QStringLiteral("Forget this message"));
    setAccessibleName(QStringLiteral("Forget this message"));
    PointerCursor{}.applyTo(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintSymbol(p, QStringLiteral("trash"), QRectF(6, 6, 12, 12), Palette::muted());
  }
};

QString messages(int n) {
  return QString::number(n) + (n == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
}

}  // namespace

// ---- A kept message ------------------------------------------------------------------

WritingSampleRow::WritingSampleRow(const WritingSample& sample, const QDateTime& now, std::function<void()> forget,
                                   QWidget* parent)
    : QWidget(parent), sample_(sample) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  text_ = panelLabel(sample.text, 13.5, QFont::Normal, Palette::ink(), this);
  text_->setMaximumHeight(3 * text_->fontMetrics().lineSpacing());
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  texts->addWidget(text_);
  detail_ = new ElidedLabel(detailText(sample, now), this);
  detail_->setFont(uiFont(12));
  setLabelColor(*detail_, Palette::muted());
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  forget_ = new ForgetButton(this);
  row->addWidget(forget_, 0, Qt::AlignTop);
  connect(forget_, &QAbstractButton::clicked, this, [forget = std::move(forget)] { forget(); });
}

void WritingSampleRow::updateTime(const QDateTime& now) { detail_->setFullText(detailText(sample_, now)); }

QString WritingSampleRow::detailText(const WritingSample& sample, const QDateTime& now) {
  QStringList parts;
  if (!sample.site.isEmpty()) parts << sample.site;
  if (!sample.title.isEmpty()) parts << sample.title;
  parts << relativeTimeText(sample.createdAt, now);
  return parts.join(QStringLiteral(" · "));
}

// ---- The tab ---------------------------------------------------------------------------

VoiceTab::VoiceTab(AppStore& store, WritingMemory& memory, Clock& clock, QWidget* parent)
    : QWidget(parent), store_(store), memory_(memory), clock_(clock) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(panelHeading(QStringLiteral("Write like you"), this));
  column->addWidget(panelLabel(QStringLiteral("Suggestions follow how you type. A short style note stays on this "
                                              "computer, not on a server."),
                               15, QFont::Normal, Palette::muted(), this));
  style_ = new PillBar({QVariant(true), QVariant(false)},
                       [](const QVariant& on) { return on.toBool() ? QStringLiteral("On") : QStringLiteral("Off"); },
                       this);
  addSpaced(*column, style_, 6);
  addSpaced(*column,
            panelLabel(QStringLiteral("Anything else about how you write"), 13, QFont::DemiBold, Palette::ink(), this,
                       false),
            10);
  note_ = new NoteEditor([this](const QString& text) { store_.setVoiceNote(text); }, this);
  column->addWidget(note_);
  clearNote_ = new SmallSecondaryPill(QStringLiteral("Clear note"), this);
  column->addSpacing(8);
  column->addWidget(clearNote_, 0, Qt::AlignLeft);

  // The writing memory.
  auto* section = new QVBoxLayout;
  section->setSpacing(10);
  section->addWidget(panelHeading(QStringLiteral("Learn from what I write"), this));
  section->addWidget(panelLabel(QStringLiteral("Keeps messages you send on this computer, so suggestions match how you "
                                               "write in each app. Nothing is uploaded. Paused sites and apps "
                                               "Quenbrook skips are never read."),
                                15, QFont::Normal, Palette::muted(), this));
  card_ = new ConnectorRow(QStringLiteral("text.bubble"), QStringLiteral("Writing memory"),
                           [this](bool on) { memory_.setEnabled(on); }, this);
  addSpaced(*section, card_, 6);
  buttons_ = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons_);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(8);
  show_ = new SmallSecondaryPill(QStringLiteral("See what it remembers"), buttons_);
  clearAll_ = new SmallSecondaryPill(QStringLiteral("Clear writing memory"), buttons_);
  buttonRow->addWidget(show_, 0, Qt::AlignVCenter);
  buttonRow->addWidget(clearAll_, 0, Qt::AlignVCenter);
  buttonRow->addStretch(1);
  section->addWidget(buttons_);
  list_ = new OutlinedBox(withAlpha(Qt::white, 0.85), 12, withAlpha(Qt::black, 0.06), this);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(0);
  section->addWidget(list_);
  countLine_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), this, false);
  section->addWidget(countLine_);
  column->addSpacing(22);
  column->addLayout(section);

  connect(style_, &PillBar::selected, this, [this](const QVariant& on) { store_.setVoiceEnabled(on.toBool()); });
  connect(clearNote_, &QAbstractButton::clicked, this, [this] {
    store_.setVoiceNote(QString());
    store_.saveSettings();
  });
  connect(&store_, &AppStore::voiceEnabledChanged, this, [this] {
    store_.saveSettings();
    refreshStyle();
  });
  connect(&store_, &AppStore::voiceNoteChanged, this, [this] {
    limitText(store_.voiceNote(), [this](const QString& cut) { store_.setVoiceNote(cut); });
    refreshStyle();
  });
  connect(show_, &QAbstractButton::clicked, this, [this] {
    showSamples_ = !showSamples_;
    updateTimes();
    refreshMemory();
  });
  connect(clearAll_, &QAbstractButton::clicked, this, [this] {
    memory_.forgetAll();
    showSamples_ = false;
    refreshMemory();
  });
  connect(&memory_, &WritingMemory::enabledChanged, this, &VoiceTab::refreshMemory);
  connect(&memory_, &WritingMemory::problemChanged, this, &VoiceTab::refreshMemory);
  connect(&memory_, &WritingMemory::samplesChanged, this, [this] {
    rebuildList();
    refreshMemory();
  });
  refreshStyle();
  rebuildList();
  refreshMemory();
}

QString VoiceTab::memoryStatus(bool enabled, const QString& problem, int samples) {
  if (enabled && !problem.isEmpty()) return problem;
  if (enabled && samples == 0) return QStringLiteral("Waiting for a message you send");
  if (enabled)
    return messages(samples) + QStringLiteral(", kept for ") + QString::number(WritingMemory::keepSeconds / 86400) +
           QStringLiteral(" days");
  if (samples == 0) return QStringLiteral("Off");
  return QStringLiteral("Off. ") + messages(samples) + QStringLiteral(" kept until you clear them");
}

void VoiceTab::refreshStyle() {
  style_->setSelection(QVariant(store_.voiceEnabled()));
  note_->showText(store_.voiceNote());
}

void VoiceTab::refreshMemory() {
  const int n = int(memory_.samples().size());
  card_->showState(memoryStatus(memory_.enabled(), memory_.problem(), n), memory_.enabled());
  buttons_->setVisible(n > 0);
  show_->setText(showSamples_ ? QStringLiteral("Hide messages") : QStringLiteral("See what it remembers"));
  show_->updateGeometry();
  list_->setVisible(showSamples_ && n > 0);
  countLine_->setText(QStringLiteral("Showing the newest ") + QString::number(listedSamples) + QStringLiteral(" of ") +
                      QString::number(n) + QStringLiteral("."));
  countLine_->setVisible(showSamples_ && n > listedSamples);
}

void VoiceTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTimes();
}

void VoiceTab::updateTimes() {
  const QDateTime now = clock_.now();
  for (WritingSampleRow* row : std::as_const(rows_)) row->updateTime(now);
}

void VoiceTab::rebuildList() {
  clearLayoutLater(*listColumn_);
  rows_.clear();
  const std::vector<WritingSample>& samples = memory_.samples();
  const size_t shown = std::min(samples.size(), size_t(listedSamples));
  const QDateTime now = clock_.now();
  for (size_t i = 0; i < shown; ++i) {
    const WritingSample sample = samples[i];
    auto* row = new WritingSampleRow(sample, now, [this, sample] { memory_.forget(sample); }, list_);
    rows_ << row;
    listColumn_->addWidget(row);
    if (i + 1 < shown) listColumn_->addWidget(hairlineRule(list_));
  }
}

}  // namespace quen
