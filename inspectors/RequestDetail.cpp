#include "inspectors/RequestDetail.h"

#include "inspectors/LogWindowParts.h"
#include "settings/styles/Palette.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quen {

namespace {

const QString kSuggestions = QStringLiteral("Suggestions");
const QString kSources = QStringLiteral("Sources shown on the card");
const QString kFacts = QStringLiteral("Connected facts used");
const QString kError = QStringLiteral("Error");
const QString kInstructions = QStringLiteral("Instructions");
const QString kPrompt = QStringLiteral("Prompt");
const QString kRaw = QStringLiteral("Raw response");

QString modeName(CompleteMode mode) {
  return mode == CompleteMode::draft ? QStringLiteral("draft") : QStringLiteral("complete");
}

// The open-and-close button: chevron, title and, while closed, the preview.
// It keeps the modifiers of the click that pressed it.
class SectionHeader : public QAbstractButton {
 public:
  SectionHeader(const QString& title, const QString& preview, bool open, QWidget* parent)
      : QAbstractButton(parent), preview_(preview), open_(open) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to open or close. Alt-click to show only this section."));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
  }
  Qt::KeyboardModifiers clickModifiers() const { return modifiers_ | QGuiApplication::keyboardModifiers(); }
  QSize sizeHint() const override {
    const int h = std::max(QFontMetrics(uiFont(12, QFont::DemiBold)).height(), 14);
    return {QFontMetrics(uiFont(12, QFont::DemiBold)).horizontalAdvance(text()) + 20, h};
  }
  QSize minimumSizeHint() const override { return {sizeHint().width(), sizeHint().height()}; }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    modifiers_ = e->modifiers();
    QAbstractButton::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    modifiers_ = e->modifiers();
    QAbstractButton::mouseReleaseEvent(e);
    modifiers_ = {};
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The chevron: pointing right while closed, down while open.
    const qreal cx = 5, cy = height() / 2.0;
    QPen pen(secondaryColor(), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (open_)
      p.drawPolyline(QPolygonF({QPointF(cx - 3.5, cy - 1.8), QPointF(cx, cy + 1.8), QPointF(cx + 3.5, cy - 1.8)}));
    else
      p.drawPolyline(QPolygonF({QPointF(cx - 1.8, cy - 3.5), QPointF(cx + 1.8, cy), QPointF(cx - 1.8, cy + 3.5)}));
    const QFont titleFont = uiFont(12, QFont::DemiBold);
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    int x = 10 + 5;
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!open_) {
      x += QFontMetrics(titleFont).horizontalAdvance(text()) + 5;
      const QFont previewFont = uiFont(11);
      p.setFont(previewFont);
      p.setPen(secondaryColor());
      const QString line = QFontMetrics(previewFont).elidedText(preview_, Qt::ElideRight, std::max(0, width() - x));
      p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    }
  }

 private:
  QString preview_;
  bool open_;
  Qt::KeyboardModifiers modifiers_;
};

QWidget* statCell(const QString& label, const QString& value, QWidget* parent) {
  auto* cell = new QWidget(parent);
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(textLabel(label, uiFont(11, QFont::DemiBold), secondaryColor(), cell));
  QLabel* shown = textLabel(value, uiFont(12), Palette::ink(), cell);
  shown->setObjectName(QStringLiteral("value"));
  layout->addWidget(shown);
  cell->setObjectName(QStringLiteral("cell"));
  cell->setAccessibleName(label);
  cell->setProperty("value", value);
  return cell;
}

}  // namespace

const QStringList& sectionTitles() {
  static const QStringList titles{kSuggestions, kSources, kFacts, kError, kInstructions, kPrompt, kRaw};
  return titles;
}

QSet<QString> collapsedSections(const QString& collapsedRaw) {
  QSet<QString> set;
  for (const QString& t : collapsedRaw.split(u'|', Qt::SkipEmptyParts)) set.insert(t);
  return set;
}

QString toggleSection(const QString& collapsedRaw, const QString& title) {
  QSet<QString> set = collapsedSections(collapsedRaw);
  if (!set.remove(title)) set.insert(title);
  QStringList sorted(set.begin(), set.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted.join(u'|');
}

QString showOnlySection(const QString& title) {
  QStringList others;
  for (const QString& t : sectionTitles())
    if (t != title) others << t;
  return others.join(u'|');
}

QStringList shownSections(const LogEntry& entry) {
  QStringList out{kSuggestions};
  if (!entry.sources.isEmpty()) out << kSources;
  if (!entry.contextUsed.isEmpty()) out << kFacts;
  if (entry.error) out << kError;
  out << kInstructions << kPrompt << kRaw;
  return out;
}

QString sectionBody(const LogEntry& entry, const QString& title) {
  if (title == kSuggestions) {
    if (entry.suggestions.isEmpty()) return QStringLiteral("(none)");
    QStringList lines;
    for (qsizetype i = 0; i < entry.suggestions.size(); ++i)
      lines << QString::number(i + 1) + QStringLiteral(". ") + entry.suggestions[i];
    return lines.join(u'\n');
  }
  if (title == kSources) return entry.sources.join(u'\n');
  if (title == kFacts) return entry.contextUsed.join(QStringLiteral(", "));
  if (title == kError) return entry.error.value_or(QString());
  if (title == kInstructions) return entry.instructions.isEmpty() ? QStringLiteral("(none)") : entry.instructions;
  if (title == kPrompt) return entry.prompt;
  if (title == kRaw) return entry.rawResponse.isEmpty() ? QStringLiteral("(empty)") : entry.rawResponse;
  return {};
}

QString millisecondsText(double seconds) {
  return QString::number(static_cast<qint64>(std::trunc(seconds * 1000))) + QStringLiteral(" ms");
}

QString readCollapsedRaw() {
  const QVariant v = QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook"))
                         .value(QStringLiteral("requestLogCollapsed"));
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void writeCollapsedRaw(const QString& raw) {
  QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).setValue(QStringLiteral("requestLogCollapsed"), raw);
}

RequestDetail::RequestDetail(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

void RequestDetail::setEntry(const LogEntry& entry, const QString& collapsedRaw) {
  entry_ = entry;
  collapsedRaw_ = collapsedRaw;
  rebuild();
}

void RequestDetail::setCollapsed(const QString& raw) {
  collapsedRaw_ = raw;
  // Rebuilt after the click that asked for it has returned.
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  emit collapsedChanged(raw);
}

void RequestDetail::rebuild() {
  delete content_;
  content_ = new QWidget(this);
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(14);
  const QSet<QString> closed = collapsedSections(collapsedRaw_);

  auto* summary = new QHBoxLayout;
  summary->setSpacing(12);
  const LogEntry& e = entry_;
  summary->addWidget(statCell(QStringLiteral("Engine"), e.model.isEmpty() ? LogEntry::engineLabel(e.engine) : e.model,
                              content_));
  summary->addWidget(statCell(QStringLiteral("Mode"), modeName(e.mode), content_));
  summary->addWidget(statCell(QStringLiteral("Context"), e.host.isEmpty() ? QStringLiteral("—") : e.host, content_));
  if (e.lead) summary->addWidget(statCell(QStringLiteral("Keystroke to request"), millisecondsText(*e.lead), content_));
  summary->addWidget(statCell(QStringLiteral("First shown"),
                              e.firstShown ? millisecondsText(*e.firstShown) : QStringLiteral("—"), content_));
  summary->addWidget(
      statCell(QStringLiteral("Time"), e.duration ? millisecondsText(*e.duration) : QStringLiteral("…"), content_));
  if (!e.warmth.isEmpty()) summary->addWidget(statCell(QStringLiteral("Session"), e.warmth, content_));
  summary->addStretch(1);
  if (!closed.isEmpty()) {
    auto* openAll = new LinkButton(QStringLiteral("Open all"), content_);
    openAll->setObjectName(QStringLiteral("openAll"));
    connect(openAll, &QAbstractButton::clicked, this, [this] { setCollapsed(QString()); });
    summary->addWidget(openAll, 0, Qt::AlignVCenter);
  }
  stack->addLayout(summary);

  for (const QString& title : shownSections(e)) {
    auto* section = new DetailSection(title, sectionBody(e, title), !closed.contains(title), content_);
    connect(section, &DetailSection::toggleRequested, this,
            [this, title] { setCollapsed(toggleSection(collapsedRaw_, title)); });
    connect(section, &DetailSection::onlyThisRequested, this,
            [this, title] { setCollapsed(showOnlySection(title)); });
    stack->addWidget(section);
  }
  stack->addStretch(1);
  layout_->addWidget(content_);
  content_->show();
  layout_->activate();
}

QList<std::pair<QString, QString>> RequestDetail::cells() const {
  QList<std::pair<QString, QString>> out;
  if (!content_) return out;
  for (QWidget* cell : content_->findChildren<QWidget*>(QStringLiteral("cell"), Qt::FindDirectChildrenOnly))
    out.append({cell->accessibleName(), cell->property("value").toString()});
  return out;
}

DetailSection* RequestDetail::section(const QString& title) const {
  for (DetailSection* s : sections())
    if (s->title() == title) return s;
  return nullptr;
}

QList<DetailSection*> RequestDetail::sections() const {
  return content_ ? content_->findChildren<DetailSection*>(QString(), Qt::FindDirectChildrenOnly)
                  : QList<DetailSection*>{};
}

QAbstractButton* RequestDetail::openAllButton() const {
  return content_ ? content_->findChild<QAbstractButton*>(QStringLiteral("openAll")) : nullptr;
}

DetailSection::DetailSection(const QString& title, const QString& body, bool open, QWidget* parent)
    : QWidget(parent), title_(title), body_(body), open_(open) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);
  auto* head = new QHBoxLayout;
  auto* header = new SectionHeader(title, preview(), open, this);
  header_ = header;
  connect(header, &QAbstractButton::clicked, this, [this, header] {
    if (header->clickModifiers() & Qt::AltModifier)
      emit onlyThisRequested();
    else
      emit toggleRequested();
  });
  head->addWidget(header, 1);
  if (open) {
    onlyThis_ = new LinkButton(QStringLiteral("Only this"), this);
    connect(onlyThis_, &QAbstractButton::clicked, this, &DetailSection::onlyThisRequested);
    head->addWidget(onlyThis_);
  }
  copy_ = new LinkButton(QStringLiteral("Copy"), this);
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(body_);
  });
  head->addWidget(copy_);
  stack->addLayout(head);
  if (open) {
    bodyLabel_ = new TextBox(body, this, 10, 8, 0.08);
    stack->addWidget(bodyLabel_);
  }
}

QString DetailSection::preview() const {
  if (open_) return {};
  QString line = body_;
  line.replace(u'\n', u' ');
  return line;
}

QAbstractButton* DetailSection::onlyThisButton() const { return onlyThis_; }
QAbstractButton* DetailSection::copyButton() const { return copy_; }

}  // namespace quen
