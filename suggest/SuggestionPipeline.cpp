// One suggestion pass: the gates, the request with its streamed text, the
// reply drafts after Tab and where a suggestion is shown.

#include "suggest/SystemAutocomplete.h"

#include "context/FieldWatcher.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "records/ActivityLog.h"
#include "records/CompleteMode.h"
#include "records/RequestLog.h"
#include "records/TrainingLog.h"
#include "suggest/AppStore.h"
#include "text/TextUtils.h"

#include <QFontMetricsF>

namespace quen {
namespace {

QString rectText(const QRectF& r) {
  auto n = [](double v) { return QString::number(v, 'g', 6); };
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()));
}

bool startsWithLetterOrNumber(const QString& text) {
  if (text.isEmpty()) return false;
  const char32_t c = text.toUcs4().first();
  return QChar::isLetterOrNumber(c);
}

QStringList nonBlank(const QStringList& options) {
  QStringList kept;
  for (const QString& o : options)
    if (!Text::trimmed(o).isEmpty()) kept << o;
  return kept;
}

}  // namespace

qint64 SystemAutocomplete::sinceMs(std::chrono::milliseconds started) const {
  return (services_.clock->monotonic() - started).count();
}

std::vector<ContextSource> SystemAutocomplete::pageSources(const ScreenContext& screen) const {
  if (!store_ || Text::trimmed(screen.nearby).isEmpty()) return {};
  const QString key = store_->currentKey();
  return {{ContextSource::Kind::window, key.isEmpty() ? QStringLiteral("this window") : key,
           store_->currentBundleID()}};
}

void SystemAutocomplete::recordShown(CompleteMode mode, const FocusSnapshot& snapshot, const ScreenContext& screen,
                                     const QString& prefix, const QString& after, const QStringList& options) {
  if (services_.activityLog != nullptr && ActivityLog::enabled()) {
    services_.activityLog->log({{"type", "suggest"},
                                {"mode", completeModeName(mode)},
                                {"app", snapshot.appName},
                                {"bundle", snapshot.bundleID},
                                {"site", contextName(snapshot)},
                                {"title", screen.windowTitle},
                                {"field", screen.fieldLabel},
                                {"prefix", graphemeSuffix(prefix, 600)},
                                {"page_text", screen.nearby},
                                {"page_source", ScreenContext::sourceName(screen.source)},
                                {"options", options}});
  }
  if (services_.trainingLog != nullptr) {
    std::optional<TrainingPrompt> prompt;
    if (store_ && store_->lastPrompt() && store_->lastPrompt()->mode == mode && store_->lastPrompt()->prefix == prefix)
      prompt = TrainingPrompt{store_->lastPrompt()->engine, store_->lastPrompt()->model, store_->lastPrompt()->context};
    services_.trainingLog->shown(mode, prefix, after, options, prompt);
  }
}

void SystemAutocomplete::runSuggestion(qint64 generation) {
  QUEN_ASSERT_MAIN_THREAD();
  if (generation != generation_ || !store_) return;
  AppStore& store = *store_;
  copyFlags();
  if (!store.everywhereOn()) return status(QStringLiteral("Paused everywhere"));
  if (!trusted()) return status(QStringLiteral("Accessibility is not granted"));
  // X11 has no secure keyboard entry; password fields are never captured.

  if (std::optional<AppWindow> front = services_.workspace->frontWindow())
    if (!wokenPIDs_.contains(front->pid)) {
      wokenPIDs_.insert(front->pid);
      FocusSnapshot::enableAccessibility(front->pid);
    }

  const std::optional<FocusSnapshot> captured =
      FocusSnapshot::capture(*services_.accessibility, *services_.workspace, services_.fonts);
  if (!captured) {
    const QString reason = FocusSnapshot::lastSkipReason().value_or(QString());
    status(reason.isEmpty() ? QStringLiteral("No text field") : reason);
    if (services_.fieldWatcher != nullptr) services_.fieldWatcher->endVisit();
    if (std::optional<FocusSnapshot::Context> context = FocusSnapshot::frontContext(*services_.workspace))
      store.setContext(context->text, context->kind == FocusSnapshot::Context::Kind::app);
    return;
  }
  const FocusSnapshot& snapshot = *captured;
  store.setContext(snapshot.context.text, snapshot.context.kind == FocusSnapshot::Context::Kind::app);
  const bool on = store.enabledHere();
  if (services_.fieldWatcher != nullptr) {
    if (on)
      services_.fieldWatcher->observe(snapshot);
    else
      services_.fieldWatcher->endVisit();
  }
  store.setCurrentBundleID(snapshot.bundleID);

  const QString name = contextName(snapshot);
  if (!on) return status(QStringLiteral("Paused in ") + name);
  if (dismissed_ && dismissed_->pid == snapshot.pid && dismissed_->value == snapshot.value &&
      dismissed_->caret == snapshot.caret)
    return status(QStringLiteral("Dismissed here; waiting for more typing"));
  if (snapshot.selectionLength != 0) return status(QStringLiteral("Text is selected"));
  {
    QString font = QStringLiteral("unknown");
    if (snapshot.textFont)
      font = snapshot.textFont->family() + u' ' + QString::asprintf("%.1f", snapshot.textFont->pointSizeF()) + "pt";
    status(name + QStringLiteral(": field with %1 chars, caret %2, caret rect via %3")
                      .arg(snapshot.value.size())
                      .arg(snapshot.caret)
                      .arg(snapshot.caretSource) +
           (snapshot.placeholderIgnored ? QStringLiteral(", placeholder ignored") : QString()) +
           QStringLiteral(", font ") + font + QStringLiteral(" (") + snapshot.fontSource + u')');
  }

  if (Text::trimmed(snapshot.value).isEmpty()) {
    const ScreenContext screen = reader_.read(snapshot);
    if (generation != generation_) return;
    // The store records it for the visit and readies the model for the field.
    store.warmUp(screen);
    // Tab may ask for reply drafts here: say so with the hint.
    if (store.draftHintEnabled()) {
      setState(State::hint(snapshot));
      showCard({SuggestionDisplay::Card::Kind::hint, {}, 0, 0, {}}, snapshot);
    }
    return;
  }

  const qsizetype caret = std::min(snapshot.value.size(), snapshot.caret);
  const QString prefix = graphemeSuffix(QStringView(snapshot.value).left(caret), prefixChars);
  if (graphemeCount(Text::trimmed(prefix)) < 2) return status(QStringLiteral("Too little text before the caret"));
  if (startsWithLetterOrNumber(FocusSnapshot::restOfLine(snapshot)))
    return status(QStringLiteral("Caret is inside a word"));

  std::shared_ptr<BackgroundSample> sample;
  if (store.suggestionStyle() == SuggestionStyle::ghost) {
    sample = std::make_shared<BackgroundSample>();
    services_.display->sampleBackground(snapshot.pid, snapshot.caretRect, [sample](SuggestionDisplay::Darkness d) {
      if (sample->waiting)
        sample->waiting(d);
      else
        sample->answer = std::move(d);
    });
  }

  const ScreenContext screen = reader_.read(snapshot);
  if (generation != generation_) return;
  status(name + QStringLiteral(": ") + screen.summary());
  const std::chrono::milliseconds started = services_.clock->monotonic();
  const QString after = graphemePrefix(QStringView(snapshot.value).mid(caret), afterChars);

  QPointer<SystemAutocomplete> self(this);
  SuggestionRequest request;
  request.prefix = prefix;
  request.after = after;
  request.mode = CompleteMode::complete;
  request.screen = screen;
  request.onGrow = [self, generation, started, screen, snapshot](const QString& t) {
    if (!self || generation != self->generation_) return;
    const State& s = self->state_;
    if (s.is(State::Kind::ghost)) {
      const QString shown = s.shown();
      if (!self->growing_ || s.index != 0 || graphemeCount(t) <= graphemeCount(shown) || !t.startsWith(shown)) return;
    } else if (s.is(State::Kind::idle)) {
      self->status(QStringLiteral("First words shown after %1 ms").arg(self->sinceMs(started)));
      self->sources_ = self->pageSources(screen);
    } else {
      return;
    }
    self->growing_ = true;
    self->setState(State::ghost(snapshot, {t}, 0));
    self->presentGhost(t, snapshot);
  };
  request.onFirst = [self, generation, started, screen, snapshot](const QStringList& list) {
    if (!self || generation != self->generation_ || list.isEmpty()) return;
    const State& s = self->state_;
    if (!s.is(State::Kind::idle) && !(s.is(State::Kind::ghost) && self->growing_)) return;
    self->status(QStringLiteral("First suggestion %1 after %2 ms")
                     .arg(self->growing_ ? QStringLiteral("finished") : QStringLiteral("shown"))
                     .arg(self->sinceMs(started)));
    if (!self->growing_) self->sources_ = self->pageSources(screen);
    self->growing_ = false;
    self->setState(State::ghost(snapshot, list, 0));
    self->presentGhost(list.first(), snapshot);
  };
  store.requestSuggestions(std::move(request),
                           [self, generation, snapshot, prefix, after, started, screen, sample](Suggestions result) {
                             if (self)
                               self->pipelineTail(generation, snapshot, prefix, after, started, screen, sample,
                                                  std::move(result));
                           });
}

void SystemAutocomplete::pipelineTail(qint64 generation, const FocusSnapshot& snapshot, const QString& prefix,
                                      const QString& after, std::chrono::milliseconds started,
                                      const ScreenContext& screen, std::shared_ptr<BackgroundSample> sample,
                                      Suggestions result) {
  const QStringList options = nonBlank(result.options);
  if (generation != generation_) return;
  if (growing_) {
    growing_ = false;
    if (options.isEmpty() && result.cutShort && state_.is(State::Kind::ghost) &&
        !Text::trimmed(state_.shown()).isEmpty()) {
      // The request ended (its deadline) with words on screen: they stay.
      status(QStringLiteral("The suggestion being written was kept as shown when its request ended"));
      const QString shown = state_.shown();
      recordShown(CompleteMode::complete, snapshot, screen, prefix, after, {shown});
      setState(State::ghost(snapshot, {shown}, 0));
      return;
    }
    if (options.isEmpty()) {
      status(QStringLiteral("The suggestion being written was dropped when finished"));
      setState(State::idle());
      services_.display->hideCard();
      services_.display->hideInline();
      return;
    }
  } else if (options.isEmpty()) {
    return;
  }
  const bool sameSources = result.sources == sources_;
  sources_ = result.sources;
  recordShown(CompleteMode::complete, snapshot, screen, prefix, after, options);
  status(QStringLiteral("All %1 suggestion(s) after %2 ms").arg(options.size()).arg(sinceMs(started)));

  auto show = [this, snapshot, options, sameSources] {
    const int shownIndex = state_.is(State::Kind::ghost) ? state_.index : 0;
    if (shownIndex > 0 && shownIndex < options.size() && options[shownIndex] == state_.suggestions.value(shownIndex)) {
      setState(State::ghost(snapshot, options, shownIndex));
      if (!sameSources) presentGhost(options[shownIndex], snapshot);
      return;
    }
    setState(State::ghost(snapshot, options, 0));
    presentGhost(options.first(), snapshot);
  };
  if (!sample) return show();
  auto settle = [this, generation, show](const SuggestionDisplay::Darkness& d) {
    if (generation != generation_) return;
    ghostDark_ = d.dark;
    status(QStringLiteral("Ghost text on a %1 background (%2)")
               .arg(d.dark ? QStringLiteral("dark") : QStringLiteral("light"), d.how));
    show();
  };
  if (sample->answer) return settle(*sample->answer);
  // The sample is still under way: settle when it answers.
  QPointer<SystemAutocomplete> self(this);
  sample->waiting = [self, settle](const SuggestionDisplay::Darkness& d) {
    if (self) settle(d);
  };
}

void SystemAutocomplete::showCard(SuggestionDisplay::Card card, const FocusSnapshot& snapshot) {
  services_.display->showCard(card, snapshot.caretRect, snapshot.fieldRect);
}

void SystemAutocomplete::showDraft(const FocusSnapshot& snapshot, const QStringList& options, int index) {
  services_.display->hideInline();
  showCard({SuggestionDisplay::Card::Kind::draft, options[index], index, int(options.size()), sources_}, snapshot);
}

void SystemAutocomplete::draftReply(const FocusSnapshot& snapshot) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!store_) return;
  const qint64 generation = ++generation_;
  setState(State::loading(snapshot));
  if (store_->loaderMode() == LoaderMode::never) {
    services_.display->hideCard();
  } else {
    services_.display->hideInline();
    showCard({SuggestionDisplay::Card::Kind::loading, {}, 0, 0, {}}, snapshot);
  }
  const ScreenContext screen = reader_.read(snapshot);
  if (generation != generation_) return;
  const QString name = contextName(snapshot);
  status(name + QStringLiteral(": ") + screen.summary());
  const std::chrono::milliseconds started = services_.clock->monotonic();

  QPointer<SystemAutocomplete> self(this);
  SuggestionRequest request;
  request.mode = CompleteMode::draft;
  request.screen = screen;
  request.onFirst = [self, generation, started, screen, snapshot](const QStringList& list) {
    if (!self || generation != self->generation_ || !self->state_.is(State::Kind::loading) || list.isEmpty()) return;
    self->status(QStringLiteral("First draft shown %1 ms after Tab").arg(self->sinceMs(started)));
    self->sources_ = self->pageSources(screen);
    self->setState(State::draft(snapshot, list, 0));
    self->showDraft(snapshot, list, 0);
  };
  store_->requestSuggestions(std::move(request), [self, generation, snapshot, screen, name](Suggestions result) {
    if (!self || generation != self->generation_) return;
    self->sources_ = result.sources;
    const QStringList& options = result.options;
    if (!options.isEmpty()) {
      self->recordShown(CompleteMode::draft, snapshot, screen, QString(), QString(), options);
      const State& s = self->state_;
      const qsizetype at = s.is(State::Kind::draft) ? options.indexOf(s.shown()) : -1;
      const int index = at < 0 ? 0 : int(at);
      self->setState(State::draft(snapshot, options, index));
      self->showDraft(snapshot, options, index);
      return;
    }
    if (self->state_.is(State::Kind::draft)) return;
    self->status(name + QStringLiteral(": no draft for this field"));
    self->setState(State::idle());
    self->showCard({SuggestionDisplay::Card::Kind::notice, QStringLiteral("Nothing to reply to here"), 0, 0, {}},
                   snapshot);
    self->services_.clock->callAfter(noticeTime, self, [self, generation] {
      if (self && generation == self->generation_ && self->state_.is(State::Kind::idle))
        self->services_.display->hideCard();
    });
  });
}

void SystemAutocomplete::presentGhost(const QString& text, const FocusSnapshot& snapshot) {
  const bool inlineStyle = store_ && store_->suggestionStyle() == SuggestionStyle::ghost;
  if (inlineStyle && snapshot.caretRect && Text::trimmed(FocusSnapshot::restOfLine(snapshot)).isEmpty()) {
    const qsizetype end = std::min(snapshot.value.size(), snapshot.caret + snapshot.selectionLength);
    SuggestionDisplay::InlineGhost ghost{text,
                                         snapshot.fieldRect,
                                         snapshot.lineLeft,
                                         snapshot.textFont,
                                         *snapshot.caretRect,
                                         snapshot.textColor,
                                         ghostDark_,
                                         snapshot.isWeb,
                                         Text::trimmed(QStringView(snapshot.value).mid(end)).isEmpty()};
    if (services_.display->showInline(ghost)) {
      const QRectF& c = *snapshot.caretRect;
      QString font = QStringLiteral("none");
      QString ascent = QStringLiteral("0"), descent = QStringLiteral("0");
      if (snapshot.textFont) {
        const QFontMetricsF metrics(*snapshot.textFont);
        font = snapshot.textFont->family();
        ascent = QString::asprintf("%.1f", metrics.ascent());
        descent = QString::asprintf("%.1f", metrics.descent());
      }
      status(QString::asprintf("Ghost geometry: caret x %.1f y %.1f h %.1f, line left ", c.x(), c.y(), c.height()) +
             (snapshot.lineLeft ? QString::asprintf("%.1f", *snapshot.lineLeft) : QStringLiteral("none")) +
             QStringLiteral(", font ") + font + QStringLiteral(" asc ") + ascent + QStringLiteral(" desc ") + descent +
             QStringLiteral(", panel ") + rectText(services_.display->inlineFrame()));
      services_.display->hideCard();
      return;
    }
    status(QStringLiteral("Caret geometry unclear; showing the card instead of ghost text"));
  }
  services_.display->hideInline();
  QString shown = text;
  shown.replace(u'\n', QStringLiteral(" \u23CE "));
  showCard({SuggestionDisplay::Card::Kind::ghost, shown, 0, 0, sources_}, snapshot);
}

}  // namespace quen
