#pragma once
// One recorded training-log visit in full: its facts, the text finally
// written, what was on screen at the start, and every suggestion event
// with its options (the taken one marked), the prefix around the caret and
// the prompt parts behind it. Displays only. Main thread only.

#include "records/TrainingRecords.h"

#include <QScrollArea>

namespace quen {

// Formats of the visit's values.
QString visitDuration(const TrainingVisit& visit);          // "%.1f s", or "—" without an end
QString eventOffset(const TrainingEvent& event);            // "+%.1f s"
QString prefixExcerpt(const QString& prefix, const std::optional<QString>& after);  // "…" last 240, "▍", after
QString phrasesText(const std::vector<TrainingPhrase>& phrases);
// Whether option `position` of the event is the one the user took.
bool takenOption(const TrainingEvent& event, qsizetype position);

class TrainingVisitDetail : public QScrollArea {
  Q_OBJECT
 public:
  explicit TrainingVisitDetail(const TrainingVisit& visit, QWidget* parent = nullptr);
  const TrainingVisit& visit() const { return visit_; }

 private:
  TrainingVisit visit_;
};

}  // namespace quen
