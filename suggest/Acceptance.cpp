// Accepting a suggestion (typing it into the other application's field)
// and moving between suggestions.

#include "suggest/SystemAutocomplete.h"

#include "context/FieldWatcher.h"
#include "core/Logging.h"
#include "core/TextUnits.h"
#include "records/ActivityLog.h"
#include "records/TrainingLog.h"
#include "suggest/AppStore.h"

namespace quen {
namespace {

using namespace std::chrono_literals;

// After a grabbed key goes up the application gets its focus back (GTK and
// the browsers report no focused field while the key is held).
constexpr auto kFocusBackLimit = 1000ms;
// Typed keys reach the field's text some milliseconds later.
constexpr auto kTypedLimit = 1500ms;
constexpr auto kInsertPoll = 20ms;

}  // namespace

void SystemAutocomplete::cycle(int step) {
  if (!state_.is(State::Kind::ghost) && !state_.is(State::Kind::draft)) return;
  const int count = int(state_.suggestions.size());
  if (count < 2) return;
  State next = state_;
  next.index = ((state_.index + step) % count + count) % count;
  setState(next);
  if (state_.is(State::Kind::ghost))
    presentGhost(state_.shown(), *state_.snapshot);
  else
    showDraft(*state_.snapshot, state_.suggestions, state_.index);
}

void SystemAutocomplete::accept(int index) {
  if (!state_.is(State::Kind::ghost) && !state_.is(State::Kind::draft)) return;
  State shown = state_;
  shown.index = index;
  accept(shown);
}

void SystemAutocomplete::accept(const State& shown) {
  if ((!shown.is(State::Kind::ghost) && !shown.is(State::Kind::draft)) || !shown.snapshot) return;
  const QString text = shown.shown();
  // Idle first: the grabs go, so the typed text reaches the field whole.
  ++generation_;
  growing_ = false;
  ++debounceSerial_;
  setState(State::idle());
  sources_.clear();
  services_.display->hideCard();
  services_.display->hideInline();
  if (text.isEmpty()) return;
  QPointer<SystemAutocomplete> self(this);
  insert(*shown.snapshot, text, [self, shown](bool ok) {
    if (self && ok) self->accepted(shown);
  });
}

void SystemAutocomplete::accepted(const State& shown) {
  const FocusSnapshot& snapshot = *shown.snapshot;
  const QString text = shown.shown();
  const bool ghost = shown.is(State::Kind::ghost);
  if (services_.trainingLog != nullptr) {
    const QString prefix = ghost ? snapshot.value.left(std::min(snapshot.value.size(), snapshot.caret)) : QString();
    services_.trainingLog->accepted(ghost ? CompleteMode::complete : CompleteMode::draft, prefix, shown.suggestions,
                                    shown.index);
  }
  if (store_) store_->recordAccepted(text);
  if (services_.fieldWatcher != nullptr) services_.fieldWatcher->addAcceptedChars(graphemeCount(text));
  if (services_.activityLog != nullptr)
    services_.activityLog->accept(snapshot.appName, contextName(snapshot), snapshot.value, snapshot.caret, text,
                                  shown.index);
  emit suggestionAccepted(text);
}

// Inserts at the snapshot's caret when the field still holds what the
// snapshot saw: through the field's editable text when it offers it and the
// text read back shows the insertion, else by typing it and reading back.
void SystemAutocomplete::insert(const FocusSnapshot& snapshot, const QString& text, std::function<void(bool)> done) {
  const quint64 serial = insertSerial_ = ++nextSerial_;
  insertWhenFocused(snapshot, text, std::move(done), serial, services_.clock->monotonic());
}

void SystemAutocomplete::insertWhenFocused(const FocusSnapshot& snapshot, const QString& text,
                                           std::function<void(bool)> done, quint64 serial,
                                           std::chrono::milliseconds since) {
  if (serial != insertSerial_) return done(false);
  auto finish = [this, &done](bool ok) {
    insertSerial_ = 0;
    done(ok);
  };
  const Element& field = snapshot.element;
  const Accessibility::FocusResult focus = services_.accessibility->focusedElement(snapshot.pid);
  const std::optional<QString> value = field ? field->text() : std::nullopt;
  const std::optional<TextRange> range = field ? field->selectedRange() : std::nullopt;
  const bool sameText = value == snapshot.value && range && range->location == snapshot.caret &&
                        range->length == snapshot.selectionLength;
  const bool focused = field && sameElement(focus.element, field);
  if (!field || !sameText || !focused) {
    if (field && (sameText || !value) && services_.clock->monotonic() - since < kFocusBackLimit) {
      QPointer<SystemAutocomplete> self(this);
      services_.clock->callAfter(kInsertPoll, this, [self, snapshot, text, done, serial, since] {
        if (self) self->insertWhenFocused(snapshot, text, done, serial, since);
      });
      return;
    }
    status(QStringLiteral("The field changed since the suggestion was made; nothing inserted"));
    return finish(false);
  }
  const qsizetype caret = std::min(snapshot.value.size(), snapshot.caret);
  const QString expected = snapshot.value.left(caret) + text + snapshot.value.mid(caret);
  if (field->insertText(caret, text)) {
    const std::optional<QString> after = field->text();
    if (after == expected) {
      qCInfo(logCategory("engine")) << "Inserted" << text.size() << "units through the field's editable text";
      return finish(true);
    }
    // Something went in but not as asked: typing now could double it.
    if (after != snapshot.value) {
      status(QStringLiteral("The field did not take the suggestion as sent; nothing more typed"));
      return finish(false);
    }
  }
  if (!services_.keys->typeText(text)) {
    status(QStringLiteral("Some characters of the suggestion could not be typed"));
    return finish(false);
  }
  confirmTyped(snapshot, expected, std::move(done), serial, services_.clock->monotonic());
}

void SystemAutocomplete::confirmTyped(const FocusSnapshot& snapshot, const QString& expected,
                                      std::function<void(bool)> done, quint64 serial,
                                      std::chrono::milliseconds since) {
  if (serial != insertSerial_) return done(false);
  const std::optional<QString> now = snapshot.element->text();
  if (now == expected) {
    insertSerial_ = 0;
    qCInfo(logCategory("engine")) << "Typed" << (expected.size() - snapshot.value.size()) << "units into the field";
    return done(true);
  }
  if (services_.clock->monotonic() - since < kTypedLimit) {
    QPointer<SystemAutocomplete> self(this);
    services_.clock->callAfter(kInsertPoll, this, [self, snapshot, expected, done, serial, since] {
      if (self) self->confirmTyped(snapshot, expected, done, serial, since);
    });
    return;
  }
  insertSerial_ = 0;
  status(QStringLiteral("The typed suggestion did not reach the field; nothing recorded"));
  done(false);
}

}  // namespace quen
