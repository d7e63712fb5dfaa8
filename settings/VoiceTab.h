#pragma once
// The Memory panel's Voice tab: the style choice and note of the store
// ("Write like you"), then the writing memory: its switch and status, the
// list of kept messages (the newest 100) that can be forgotten one by one
// or all at once. Whether the list is open is window state, kept while the
// window lives. Main thread only.

#include "core/Clock.h"
#include "records/PersistentModel.h"

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quen {

class AppStore;
class ConnectorRow;
class ElidedLabel;
class NoteEditor;
class PillBar;
class SmallSecondaryPill;
class WritingMemory;

// One kept message: its text (three lines at most), where and when it was
// written, and a button that forgets it.
class WritingSampleRow : public QWidget {
  Q_OBJECT
 public:
  WritingSampleRow(const WritingSample& sample, const QDateTime& now, std::function<void()> forget,
                   QWidget* parent = nullptr);

  // The site, the title (each when not empty) and the relative time, joined
  // by " · ".
  static QString detailText(const WritingSample& sample, const QDateTime& now);

  RecordId id() const { return sample_.id; }
  // Tells the time again against `now`.
  void updateTime(const QDateTime& now);
  QLabel* textLabel() const { return text_; }
  ElidedLabel* detailLabel() const { return detail_; }
  QAbstractButton* forgetButton() const { return forget_; }

 private:
  WritingSample sample_;
  QLabel* text_;
  ElidedLabel* detail_;
  QAbstractButton* forget_;
};

class VoiceTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr int listedSamples = 100;

  VoiceTab(AppStore& store, WritingMemory& memory, Clock& clock = Clock::system(), QWidget* parent = nullptr);

  // The writing memory card's status line.
  static QString memoryStatus(bool enabled, const QString& problem, int samples);

  bool showingSamples() const { return showSamples_; }

  PillBar* styleBar() const { return style_; }
  NoteEditor* noteEditor() const { return note_; }
  SmallSecondaryPill* clearNoteButton() const { return clearNote_; }
  ConnectorRow* memoryCard() const { return card_; }
  SmallSecondaryPill* showButton() const { return show_; }
  SmallSecondaryPill* clearMemoryButton() const { return clearAll_; }
  QWidget* list() const { return list_; }
  QList<WritingSampleRow*> rows() const { return rows_; }
  QLabel* countLine() const { return countLine_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  // The kept messages' times, told again against now.
  void updateTimes();
  void refreshStyle();
  void refreshMemory();
  void rebuildList();

  AppStore& store_;
  WritingMemory& memory_;
  Clock& clock_;
  bool showSamples_ = false;
  PillBar* style_;
  NoteEditor* note_;
  SmallSecondaryPill* clearNote_;
  ConnectorRow* card_;
  QWidget* buttons_;
  SmallSecondaryPill* show_;
  SmallSecondaryPill* clearAll_;
  QWidget* list_;
  QVBoxLayout* listColumn_;
  QList<WritingSampleRow*> rows_;
  QLabel* countLine_;
};

}  // namespace quen
