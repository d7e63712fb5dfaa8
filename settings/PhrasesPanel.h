#pragma once
// The common phrases panel: the store's phrases, each with "Edit" and
// "Remove", the form that adds or edits one, and a status line. The form's
// fields cut what the user types or pastes to 40 (name) and 200 (phrase)
// characters, counted in grapheme clusters; texts are folded (whitespace
// runs to one space, ends trimmed) before they are judged empty. The form
// and the status live as long as the panel. Main thread only.

#include "prompt/PromptContext.h"

#include <QLineEdit>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quen {

class AppStore;
class ElidedLabel;
class SmallPrimaryPill;
class SmallSecondaryPill;

// A single-line field on a rounded paper ground that keeps at most `limit`
// grapheme clusters of what the user types or pastes. Text set by the
// program is not cut.
class PhraseField : public QLineEdit {
  Q_OBJECT
 public:
  PhraseField(int limit, const QString& placeholder, QWidget* parent = nullptr);
  int limit() const { return limit_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int limit_;
};

class PhrasesPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int nameLimit = 40;
  static constexpr int textLimit = 200;

  explicit PhrasesPanel(AppStore& store, QWidget* parent = nullptr);

  // The store holds as many phrases as there is room for.
  bool atLimit() const;
  // Opens the form empty (adding) or on the phrase at `editing`.
  void openPhraseForm(std::optional<int> editing);
  void closePhraseForm();
  void submitPhrase();
  void deletePhrase(int at);
  std::optional<PromptPhrase> phrase(int at) const;
  bool canSave() const;

  bool formOpen() const { return formOpen_; }
  std::optional<int> editingPhrase() const { return editing_; }
  QString phraseStatus() const { return status_; }
  bool phraseStatusIsError() const { return statusIsError_; }

  struct Row {
    QWidget* row;
    QLabel* name;
    ElidedLabel* text;
    SmallSecondaryPill* edit;
    SmallSecondaryPill* remove;
  };
  QList<Row> rows() const { return rows_; }
  QLabel* emptyText() const { return empty_; }
  SmallPrimaryPill* addButton() const { return add_; }
  QWidget* form() const { return form_; }
  PhraseField* nameField() const { return name_; }
  PhraseField* textField() const { return text_; }
  QLabel* counter() const { return counter_; }
  SmallSecondaryPill* cancelButton() const { return cancel_; }
  SmallPrimaryPill* saveButton() const { return save_; }
  QLabel* limitLine() const { return limitLine_; }
  QLabel* statusLine() const { return statusLine_; }

  static QString limitText();

 private:
  QWidget* makeForm();
  void rebuildRows();
  void refresh();
  void setStatus(const QString& status, bool error);

  AppStore& store_;
  bool formOpen_ = false;
  std::optional<int> editing_;
  QString status_;
  bool statusIsError_ = false;

  QLabel* empty_;
  QWidget* list_;
  QVBoxLayout* listColumn_;
  QList<Row> rows_;
  SmallPrimaryPill* add_;
  QWidget* form_;
  PhraseField* name_ = nullptr;
  PhraseField* text_ = nullptr;
  QLabel* counter_ = nullptr;
  SmallSecondaryPill* cancel_ = nullptr;
  SmallPrimaryPill* save_ = nullptr;
  QLabel* limitLine_;
  QLabel* statusLine_;
};

}  // namespace quen
