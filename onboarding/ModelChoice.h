#pragma once
// How the model step draws models: `ModelChoice`, one large selectable row
// (radio, logo, name, badge, detail or download progress, ratings, and a
// control at its right end that stays usable when the row is not);
// `RatingsRow` of `StatChip`s; and `ModelBrowser`, the searchable list of
// the whole catalogue. Main thread only.

#include "engines/LocalModel.h"
#include "onboarding/Motion.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quen {

// The catalogue entries whose name or maker holds the query (trimmed of
// spaces and tabs, case not minded); all for an empty query.
QList<LocalModel> filteredModels(const QString& query);
// "Google · On this computer" or "Google · 4.9 GB".
QString browserRowDetail(const LocalModel& model);

class StatChip : public QWidget {
  Q_OBJECT
 public:
  StatChip(const QString& label, int level, const QString& detail, QWidget* parent = nullptr);
  int level() const { return level_; }
  // The colour of lit bars for a level.
  static QColor levelColor(int level);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  int level_;
};

// A chip per measured rating (intelligence, speed), then "Not tested yet"
// when either is unmeasured.
class RatingsRow : public QWidget {
  Q_OBJECT
 public:
  explicit RatingsRow(const ModelRatings& ratings, QWidget* parent = nullptr);
  QList<StatChip*> chips() const;
  bool showsNotTested() const;
};

class ModelChoice : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    LocalModel model;           // for the logo (none for the system model row)
    bool systemModel = false;   // the operating system's own model: a symbol for its logo
    QString name;
    QString badge;              // empty: none
    QString detail;
    std::optional<ModelRatings> ratings;
    bool selected = false;
    bool enabled = true;
  };
  ModelChoice(Fields fields, std::function<void()> select, QWidget* trailing, QWidget* parent = nullptr);

  bool selected() const { return fields_.selected; }
  void setSelected(bool selected);
  bool enabled() const { return fields_.enabled; }
  // Shows `progress` in place of the detail line (null: the detail again).
  void setProgress(QWidget* progress);
  QWidget* progress() const { return progress_; }
  QAbstractButton* button() const { return button_; }
  QWidget* trailing() const { return trailing_; }
  QLabel* detailLabel() const { return detail_; }
  // A failure in red under the detail (empty: none).
  void setError(const QString& text);
  QLabel* errorLabel() const { return error_; }
  bool hovering() const { return hovering_; }
  // How far the hover fill has come in (0 to 1); drawn only while enabled.
  double hoverFill() const { return fields_.enabled ? hover_.value() : 0; }

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void setHovering(bool hovering);

  Fields fields_;
  QAbstractButton* button_;
  QWidget* radio_;
  QLabel* detail_;
  QLabel* error_;
  QVBoxLayout* texts_;
  QWidget* progress_ = nullptr;
  QWidget* trailing_;
  bool hovering_ = false;
  Tween hover_;
};

// A 400 × 400 panel: a search field (focused when shown) over the filtered
// catalogue; a click on a row hands its model to `pick`.
class ModelBrowser : public QWidget {
  Q_OBJECT
 public:
  ModelBrowser(std::optional<QString> selectedID, std::function<void(const LocalModel&)> pick,
               QWidget* parent = nullptr);
  QLineEdit* search() const { return search_; }
  // The models listed now, in order.
  QList<QString> listedIDs() const;
  // The no-match line ("No models match “query”"), empty when hidden.
  QString noMatchText() const;
  QAbstractButton* rowFor(const QString& id) const;

 protected:
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void refill();

  std::optional<QString> selectedID_;
  std::function<void(const LocalModel&)> pick_;
  QLineEdit* search_;
  QVBoxLayout* list_;
  QLabel* noMatch_;
  QList<QAbstractButton*> rows_;
};

}  // namespace quen
