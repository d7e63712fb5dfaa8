#pragma once
// The Models panel: which engine writes suggestions. One row for the
// system model (without one: the built-in phrases) and one per catalogue entry, each with its maker's tile,
// rating bars and a trailing control (download with progress and cancel,
// or remove; the first row's "Built in"), then the local engine's
// status with a Start button when it can be started again. Everything shown
// is read from the store and the local model engine; the panel keeps no
// state. Main thread only.

#include "engines/LocalModel.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace quen {

class AppStore;
class ElidedLabel;
class LocalModelEngine;
class PillButton;
class ProviderLogo;
class RatingBars;
class SmallSecondaryPill;

// The user-defaults key the Cancel of a download sets: from then on the
// application does not fetch the default model by itself.
QString prefetchDeclinedKey();

// The row of one engine. The description (selection mark, tile, name,
// maker and badges, ratings, extra text, error) is one button; the trailing
// control sits to its right and is one of the row's pages.
class ModelRow : public QWidget {
  Q_OBJECT
 public:
  enum class Trailing { none, builtIn, download, progress, remove };

  struct Look {
    bool selected = false;
    QString name, maker;
    QStringList badges;
    std::optional<QString> extra;
    std::optional<QString> note;  // a wrapped line under the ratings
    std::optional<QString> error;
  };

  ModelRow(std::optional<QString> asset, std::optional<QString> symbol, const ModelRatings& ratings,
           QWidget* parent = nullptr);

  void showLook(const Look& look);
  // Shows one trailing control; `progress` takes the install's fraction
  // (none: the spinner) and stage.
  void showTrailing(Trailing trailing);
  void showProgress(std::optional<double> fraction, const QString& stage);
  static QString percentText(double fraction);

  bool selected() const { return selected_; }
  Trailing trailing() const { return trailing_; }
  QAbstractButton* description() const { return description_; }
  // Its whole text is ElidedLabel::fullText().
  QLabel* titleLabel() const { return title_; }
  // The maker and badges, wrapped when the row is too narrow for them.
  QLabel* makerLabel() const { return maker_; }
  // Its whole text is ElidedLabel::fullText().
  ElidedLabel* extraLabel() const { return extra_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* noteLabel() const { return note_; }
  QList<RatingBars*> ratingBars() const { return bars_; }
  ProviderLogo* logo() const { return logo_; }
  SmallSecondaryPill* downloadButton() const { return download_; }
  SmallSecondaryPill* removeButton() const { return remove_; }
  SmallSecondaryPill* cancelButton() const { return cancel_; }
  QWidget* spinner() const;
  QLabel* stageLabel() const { return stage_; }
  QWidget* progressTrack() const;
  QLabel* percentLabel() const { return percent_; }

 private:
  bool selected_ = false;
  Trailing trailing_ = Trailing::none;
  QAbstractButton* description_;
  QWidget* mark_;
  ProviderLogo* logo_;
  QLabel* title_;
  QLabel* maker_;
  QList<RatingBars*> bars_;
  ElidedLabel* extra_;
  QLabel* note_;
  QLabel* error_;
  QStackedWidget* trailingPages_;
  QWidget* nonePage_;
  QLabel* builtIn_;
  SmallSecondaryPill* download_;
  SmallSecondaryPill* remove_;
  QWidget* progress_;
  QWidget* spinner_;
  QLabel* stage_;
  QWidget* track_;
  QLabel* percent_;
  SmallSecondaryPill* cancel_;
};

class ModelsPanel : public QWidget {
  Q_OBJECT
 public:
  ModelsPanel(AppStore& store, LocalModelEngine& engine, QWidget* parent = nullptr);

  // The engine's status as the status line tells it, and whether Start shows.
  static QString statusText(const LocalModelEngine& engine);

  ModelRow* appleRow() const { return appleRow_; }
  // The catalogue rows in catalogue order.
  QList<ModelRow*> modelRows() const { return rows_; }
  ModelRow* row(const QString& id) const;
  QWidget* card() const { return card_; }
  QWidget* statusLine() const { return statusLine_; }
  QLabel* statusLabel() const { return status_; }
  SmallSecondaryPill* startButton() const { return start_; }

 private:
  void buildRows();
  void refresh();

  AppStore& store_;
  LocalModelEngine& engine_;
  QWidget* card_;
  QVBoxLayout* cardColumn_;
  ModelRow* appleRow_ = nullptr;
  QList<ModelRow*> rows_;
  QList<QString> rowIDs_;
  QWidget* statusLine_;
  QLabel* status_;
  SmallSecondaryPill* start_;
};

}  // namespace quen
