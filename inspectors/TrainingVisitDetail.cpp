#include "inspectors/TrainingVisitDetail.h"

#include "core/TextUnits.h"
#include "inspectors/LogWindowParts.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quen {

namespace {

// A card on the secondary colour at 5 %, corner radius 8.
class EventCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 8), secondaryColor(0.05));
  }
};

// A drawn option mark: a green check in a filled circle, or an empty circle.
class OptionMark : public QWidget {
 public:
  OptionMark(bool taken, QWidget* parent) : QWidget(parent), taken_(taken) {
    setFixedSize(12, 14);
    setAccessibleName(taken ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 3, 10, 10);
    if (taken_) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(52, 199, 89));
      p.drawEllipse(r);
      QPen pen(Qt::white, 1.5);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      p.drawPolyline(QPolygonF({QPointF(3.5, 8), QPointF(5.5, 10), QPointF(8.5, 6)}));
    } else {
      p.setPen(QPen(secondaryColor(), 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

 private:
  bool taken_;
};

QLabel* headerText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* l = textLabel(text, font, color, parent);
  l->setObjectName(QStringLiteral("eventHeader"));
  return l;
}

QWidget* eventCard(const TrainingEvent& e, QWidget* parent) {
  auto* card = new EventCard(parent);
  card->setObjectName(QStringLiteral("event"));
  auto* stack = new QVBoxLayout(card);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(5);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(headerText(eventOffset(e), monoFont(11), secondaryColor(), card));
  header->addWidget(headerText(e.type, uiFont(11, QFont::DemiBold), Palette::ink(), card));
  if (e.mode) header->addWidget(headerText(*e.mode, uiFont(10.5), secondaryColor(), card));
  if (e.cached.value_or(false))
    header->addWidget(headerText(QStringLiteral("from cache"), uiFont(10.5), QColor(255, 149, 0), card));
  if (e.model)
    header->addWidget(headerText(*e.model, uiFont(10.5), secondaryColor(), card));
  else if (e.engine)
    header->addWidget(headerText(*e.engine, uiFont(10.5), secondaryColor(), card));
  if (e.instructions)
    header->addWidget(
        headerText(QStringLiteral("instructions ") + *e.instructions, monoFont(10.5), secondaryColor(), card));
  header->addStretch(1);
  stack->addLayout(header);
  if (e.prefix && !e.prefix->isEmpty()) {
    auto* box = new TextBox(prefixExcerpt(*e.prefix, e.after), card);
    box->setObjectName(QStringLiteral("prefix"));
    stack->addWidget(box);
  }
  if (e.options) {
    for (qsizetype i = 0; i < e.options->size(); ++i) {
      auto* row = new QHBoxLayout;
      row->setSpacing(6);
      row->addWidget(new OptionMark(takenOption(e, i), card), 0, Qt::AlignTop);
      QLabel* text = textLabel((*e.options)[i], uiFont(12), Palette::ink(), card);
      text->setObjectName(QStringLiteral("option"));
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      row->addWidget(text, 1, Qt::AlignTop);
      stack->addLayout(row);
    }
  }
  if (e.context) {
    const TrainingContext& c = *e.context;
    auto* toggle = new QToolButton(card);
    toggle->setText(QStringLiteral("Prompt parts"));
    toggle->setObjectName(QStringLiteral("promptParts"));
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setFont(uiFont(11.5));
    stack->addWidget(toggle);
    auto* parts = new QWidget(card);
    parts->setObjectName(QStringLiteral("promptPartsContent"));
    auto* inner = new QVBoxLayout(parts);
    inner->setContentsMargins(0, 4, 0, 0);
    inner->setSpacing(4);
    inner->addWidget(fieldRow(QStringLiteral("url"), c.url, parts));
    inner->addWidget(fieldRow(QStringLiteral("app"), c.app, parts));
    inner->addWidget(fieldRow(QStringLiteral("title"), c.title, parts));
    inner->addWidget(fieldRow(QStringLiteral("field"), c.field, parts));
    inner->addWidget(fieldRow(QStringLiteral("now"), e.now.value_or(QString()), parts));
    auto block = [&](const QString& label, const QString& text) {
      if (text.isEmpty()) return;
      inner->addWidget(textLabel(label, uiFont(11), secondaryColor(), parts));
      auto* box = new TextBox(text, parts);
      box->setObjectName(label);
      inner->addWidget(box);
    };
    block(QStringLiteral("page text"), c.excerpt);
    block(QStringLiteral("connected"), c.connected);
    block(QStringLiteral("user writing"), c.writing);
    if (!c.phrases.empty()) block(QStringLiteral("phrases"), phrasesText(c.phrases));
    parts->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, parts, [toggle, parts](bool open) {
      parts->setVisible(open);
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    stack->addWidget(parts);
  }
  return card;
}

}  // namespace

QString visitDuration(const TrainingVisit& visit) {
  if (!visit.endedAt) return QStringLiteral("—");
  return QString::asprintf("%.1f s", double(visit.startedAt.msecsTo(*visit.endedAt)) / 1000.0);
}

QString eventOffset(const TrainingEvent& event) { return QString::asprintf("+%.1f s", event.t); }

QString prefixExcerpt(const QString& prefix, const std::optional<QString>& after) {
  return QStringLiteral("…") + graphemeSuffix(prefix, 240) + QStringLiteral("▍") + after.value_or(QString());
}

QString phrasesText(const std::vector<TrainingPhrase>& phrases) {
  QStringList lines;
  for (const TrainingPhrase& p : phrases) lines << p.name + QStringLiteral(": ") + p.text;
  return lines.join(u'\n');
}

bool takenOption(const TrainingEvent& event, qsizetype position) {
  return event.type == QLatin1String("accepted") && event.index && *event.index == position;
}

TrainingVisitDetail::TrainingVisitDetail(const TrainingVisit& visit, QWidget* parent)
    : QScrollArea(parent), visit_(visit) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(14);

  QVBoxLayout* facts = addSection(*stack, QStringLiteral("Visit"));
  facts->addWidget(fieldRow(QStringLiteral("site"), visit.site, content));
  facts->addWidget(fieldRow(QStringLiteral("app"), visit.app + QStringLiteral(" (") + visit.bundle + u')', content));
  facts->addWidget(fieldRow(QStringLiteral("started"), abbreviatedDateTime(visit.startedAt), content));
  facts->addWidget(fieldRow(QStringLiteral("lasted"), visitDuration(visit), content));
  facts->addWidget(fieldRow(QStringLiteral("ending"), visit.ending, content));
  facts->addWidget(
      fieldRow(QStringLiteral("started empty"), visit.startedEmpty ? QStringLiteral("yes") : QStringLiteral("no"), content));
  facts->addWidget(fieldRow(QStringLiteral("accepted chars"), QString::number(visit.acceptedChars), content));
  facts->addWidget(fieldRow(QStringLiteral("app version"), visit.appVersion, content));

  QVBoxLayout* finalText = addSection(*stack, QStringLiteral("Final text"));
  finalText->addWidget(new TextBox(visit.finalText.isEmpty() ? QStringLiteral("(nothing)") : visit.finalText, content));

  if (visit.start) {
    QVBoxLayout* start = addSection(*stack, QStringLiteral("On screen at the start"));
    start->addWidget(fieldRow(QStringLiteral("title"), visit.start->title, content));
    start->addWidget(fieldRow(QStringLiteral("field"), visit.start->field, content));
    start->addWidget(
        new TextBox(visit.start->nearby.isEmpty() ? QStringLiteral("(nothing read)") : visit.start->nearby, content));
  }

  QVBoxLayout* events =
      addSection(*stack, QStringLiteral("Events (") + QString::number(visit.events.size()) + QStringLiteral(")"));
  if (visit.events.empty())
    events->addWidget(textLabel(QStringLiteral("None: written without suggestions"), uiFont(12), secondaryColor(), content));
  for (const TrainingEvent& e : visit.events) events->addWidget(eventCard(e, content));
  stack->addStretch(1);
  setWidget(content);
}

}  // namespace quen
