// Accepting a suggestion (typing it into the other application's field)
// and moving between suggestions.

#include "suggest/SystemAutocomplete.h"

#include "context/FieldWatcher.h"
#include "core/Logging.h"
#include "core/TextUnits.h"
#include "records/ActivityLog.h"
#include "suggest/AppStore.h"

namespace quen {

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
  const FocusSnapshot snapshot = *state_.snapshot;
  const QString text = state_.suggestions.value(index);
  // Idle first: the grabs go, so the typed text reaches the field whole.
  ++generation_;
  growing_ = false;
  ++debounceSerial_;
  setState(State::idle());
  sources_.clear();
  services_.display->hideCard();
  services_.display->hideInline();
  if (text.isEmpty() || !insert(snapshot, text)) return;

  if (store_) store_->recordAccepted(text);
  if (services_.fieldWatcher != nullptr) services_.fieldWatcher->addAcceptedChars(graphemeCount(text));
  if (services_.activityLog != nullptr)
    services_.activityLog->accept(snapshot.appName, contextName(snapshot), snapshot.value, snapshot.caret, text, index);
  emit suggestionAccepted(text);
}

// Inserts at the snapshot's caret when the field still holds what the
// snapshot saw: through the field's editable text when it offers it and the
// text read back shows the insertion, else by typing it.
bool SystemAutocomplete::insert(const FocusSnapshot& snapshot, const QString& text) {
  const Element& field = snapshot.element;
  const Accessibility::FocusResult focus = services_.accessibility->focusedElement(snapshot.pid);
  const std::optional<QString> value = field ? field->text() : std::nullopt;
  const std::optional<TextRange> range = field ? field->selectedRange() : std::nullopt;
  const bool unchanged = field && sameElement(focus.element, field) && value == snapshot.value && range &&
                         range->location == snapshot.caret && range->length == snapshot.selectionLength;
  if (!unchanged) {
    status(QStringLiteral("The field changed since the suggestion was made; nothing inserted"));
    return false;
  }
  const qsizetype caret = std::min(snapshot.value.size(), snapshot.caret);
  const QString expected = snapshot.value.left(caret) + text + snapshot.value.mid(caret);
  if (field->insertText(caret, text)) {
    const std::optional<QString> after = field->text();
    if (after == expected) {
      qCInfo(logCategory("engine")) << "Inserted" << text.size() << "units through the field's editable text";
      return true;
    }
    // Something went in but not as asked: typing now could double it.
    if (after != snapshot.value) {
      status(QStringLiteral("The field did not take the suggestion as sent; nothing more typed"));
      return false;
    }
  }
  if (!services_.keys->typeText(text)) {
    status(QStringLiteral("Some characters of the suggestion could not be typed"));
    return false;
  }
  qCInfo(logCategory("engine")) << "Typed" << text.size() << "units into the field";
  return true;
}

}  // namespace quen
