#include "suggest/AppStore.h"

#include "context/FieldWatcher.h"
#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/Observable.h"
#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "records/RequestLog.h"
#include "suggest/EngineAdapters.h"
#include "text/TextUtils.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace quen {
namespace {

const QString kTypingEngineKey = QStringLiteral("typingEngine");
const QString kLocalModelKey = QStringLiteral("localModel");
const QString kSavedPhrasesKey = QStringLiteral("savedPhrases");
constexpr int kPhraseNameChars = 40;
constexpr int kPhraseTextChars = 200;
constexpr int kAboutMeChars = 400;
constexpr int kAcceptedKept = 40;

QSettings defaults() { return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")); }

using PromptBuilder::detail::collapse;

std::optional<QString> stringMember(const QVariantMap& map, const QString& name) {
  const QVariant v = map.value(name);
  if (!v.isValid()) return QString();
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

QList<PromptPhrase> readPhrases() {
  const QVariant stored = defaults().value(kSavedPhrasesKey);
  if (!stored.isValid() || stored.typeId() != QMetaType::QVariantList) return {};
  QList<PromptPhrase> phrases;
  for (const QVariant& item : stored.toList()) {
    if (item.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap map = item.toMap();
    const std::optional<QString> name = stringMember(map, QStringLiteral("name"));
    const std::optional<QString> text = stringMember(map, QStringLiteral("text"));
    if (!name || !text) return {};
    const QString collapsed = collapse(*text);
    if (collapsed.isEmpty()) continue;
    phrases.append({collapse(*name), graphemePrefix(collapsed, kPhraseTextChars)});
  }
  return phrases.mid(0, AppStore::maxPhrases);
}

std::optional<AppStore::Services>& sharedServices() {
  static std::optional<AppStore::Services> services;
  return services;
}

}  // namespace

AppStore& AppStore::shared() {
  QUEN_ASSERT_MAIN_THREAD();
  static AppStore* store = [] {
    Services services = sharedServices().value_or(Services{});
    if (services.fieldWatcher == nullptr) services.fieldWatcher = &FieldWatcher::shared();
    if (services.engine == &SuggestionEngine::none()) services.engine = &sharedDispatch();
    if (services.localEngine == &LocalEngineControl::none()) services.localEngine = &sharedLocalEngine();
    return new AppStore(services);
  }();
  return *store;
}

void AppStore::configureShared(Services services) { sharedServices() = std::move(services); }

AppStore::AppStore(Services services, std::unique_ptr<LocalStore> container, QObject* parent)
    : QObject(parent), services_(std::move(services)), container_(std::move(container)) {
  if (services_.feedback == nullptr) {
    ownFeedback_ = std::make_unique<FeedbackSender>();
    services_.feedback = ownFeedback_.get();
  }
  loadDefaults();
  if (!container_) {
    try {
      container_ = LocalStore::open();
    } catch (const StoreError& e) {
      qFatal("No settings store can be opened: %s", e.what());
    }
  }
  container_->setProblemListener([this](const QString& problem) { log().noteCheck("Settings store: " + problem); });
  loadContainer();
  services_.connectors.writing->start();
  noteAvailability();
  services_.localEngine->select(localModelID_);
  applyEngineChoice();
}

AppStore::~AppStore() = default;

RequestLog& AppStore::log() const {
  return services_.requestLog != nullptr ? *services_.requestLog : RequestLog::shared();
}

void AppStore::loadDefaults() {
  QSettings settings = defaults();
  typingEngine_ = settings.value(kTypingEngineKey).toString() == QLatin1String("gemma") ? TypingEngine::local
                                                                                          : TypingEngine::apple;
  const QVariant model = settings.value(kLocalModelKey);
  if (model.isValid()) {
    localModelID_ = model.toString();
  } else {
    LocalEngineControl& engine = *services_.localEngine;
    localModelID_ = engine.defaultModelID();
    const QString models = appFolder() + QStringLiteral("/models");
    for (const QString& id : engine.catalogueIDs()) {
      const QString folder = childPath(models, id);
      if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/config.json"))) {
        localModelID_ = id;
        break;
      }
    }
  }
  phrases_ = readPhrases();
}

void AppStore::loadContainer() {
  const PersistedSettings row = container_->settings();
  everywhereOn_ = row.everywhereOn;
  draftHintEnabled_ = row.draftHintEnabled;
  resizeKeysEnabled_ = row.resizeKeysEnabled;
  // A stored text that names no mode keeps the default.
  loaderMode_ = fromRawValue<LoaderMode>(row.loaderMode).value_or(loaderMode_);
  voiceEnabled_ = row.voiceEnabled;
  voiceNote_ = row.voiceNote;
  aboutMe_ = row.aboutMe;
  currentHost_ = normalizeHost(row.currentHost);

  QStringList hosts;
  for (const DisabledHost& h : container_->fetchDisabledHosts())
    if (!h.host.isEmpty()) hosts << h.host;
  std::sort(hosts.begin(), hosts.end());
  disabledHosts_ = hosts;

  accepted_.clear();
  for (const AcceptedSample& s : container_->fetchAcceptedSamples(LocalStore::Order::newestFirst))
    accepted_ << s.text;
}

void AppStore::applyEngineChoice() {
  LocalEngineControl& engine = *services_.localEngine;
  const bool local = typingEngine_ == TypingEngine::local;
  if (engine.enabled() != local) engine.setEnabled(local);
  if (local)
    engine.start();
  else
    engine.stop();
}

// ---- Setters ------------------------------------------------------------------

void AppStore::setEverywhereOn(bool on) { assignIfChanged(everywhereOn_, on, [this] { emit everywhereOnChanged(); }); }

void AppStore::setResizeKeysEnabled(bool on) {
  assignIfChanged(resizeKeysEnabled_, on, [this] { emit resizeKeysEnabledChanged(); });
}

void AppStore::setLoaderMode(LoaderMode mode) {
  assignIfChanged(loaderMode_, mode, [this] { emit loaderModeChanged(); });
}

void AppStore::setTypingEngine(TypingEngine engine) {
  QUEN_ASSERT_MAIN_THREAD();
  assignIfChanged(typingEngine_, engine, [this] { emit typingEngineChanged(); });
  defaults().setValue(kTypingEngineKey, typingEngineRawValue(engine));
  applyEngineChoice();
}

void AppStore::setLocalModelID(const QString& id) {
  QUEN_ASSERT_MAIN_THREAD();
  assignIfChanged(localModelID_, id, [this] { emit localModelIDChanged(); });
  defaults().setValue(kLocalModelKey, id);
  services_.localEngine->select(id);
}

void AppStore::setVoiceEnabled(bool on) {
  assignIfChanged(voiceEnabled_, on, [this] { emit voiceEnabledChanged(); });
}

void AppStore::setVoiceNote(const QString& note) {
  assignIfChanged(voiceNote_, note, [this] { emit voiceNoteChanged(); });
}

void AppStore::setAboutMe(const QString& text) { assignIfChanged(aboutMe_, text, [this] { emit aboutMeChanged(); }); }

void AppStore::setCurrentHost(const QString& host) {
  assignIfChanged(currentHost_, host, [this] { emit currentHostChanged(); });
}

void AppStore::setCurrentBundleID(const QString& id) {
  assignIfChanged(currentBundleID_, id, [this] { emit currentBundleIDChanged(); });
}

void AppStore::setAccessibilityTrusted(bool trusted) {
  assignIfChanged(accessibilityTrusted_, trusted, [this] { emit accessibilityTrustedChanged(); });
}

void AppStore::setModelKind(const ModelKind& kind) {
  assignIfChanged(modelKind_, kind, [this] { emit modelKindChanged(); });
}

void AppStore::noteAvailability() {
  const std::optional<QString> notice = services_.engine->availabilityNotice();
  setModelKind(notice ? ModelKind::fallback(*notice) : ModelKind::appleIntelligence());
}

void AppStore::setModelBusy(bool busy) { assignIfChanged(modelBusy_, busy, [this] { emit modelBusyChanged(); }); }

void AppStore::setFeedbackState(bool sending, bool failed, const QString& status) {
  if (feedbackSending_ == sending && lastFeedbackFailed_ == failed && lastFeedbackStatus_ == status) return;
  feedbackSending_ = sending;
  lastFeedbackFailed_ = failed;
  lastFeedbackStatus_ = status;
  emit feedbackChanged();
}

void AppStore::clearFeedbackStatus() {
  if (lastFeedbackStatus_.isEmpty()) return;
  lastFeedbackStatus_.clear();
  emit feedbackChanged();
}

// ---- Place, status and pausing ----------------------------------------------------

void AppStore::setContext(const QString& host, bool isApp) {
  QUEN_ASSERT_MAIN_THREAD();
  assignIfChanged(contextIsApp_, isApp, [this] { emit contextIsAppChanged(); });
  setCurrentHost(host);
}

QString AppStore::currentKey() const { return contextIsApp_ ? Text::trimmed(currentHost_) : normalizeHost(currentHost_); }

QString AppStore::placeLabel() const {
  const QString key = currentKey();
  return key.isEmpty() ? QStringLiteral("Unavailable on this page") : QStringLiteral("Currently on ") + key;
}

bool AppStore::enabledHere() const {
  const QString key = currentKey();
  return everywhereOn_ && !key.isEmpty() && !disabledHosts_.contains(key);
}

QString AppStore::statusText() const {
  const QString key = currentKey();
  if (key.isEmpty()) return QStringLiteral("Click into a text field in any app");
  if (!everywhereOn_) return QStringLiteral("Turn Quenbrook on first");
  if (!disabledHosts_.contains(key)) return QStringLiteral("Suggestions on for ") + key;
  return contextIsApp_ ? QStringLiteral("Paused in this app") : QStringLiteral("Paused on this site");
}

void AppStore::deletePausedRecords(const QString& key) {
  // The list has changed already; a failed write only leaves a warning.
  bool removed = true;
  for (const DisabledHost& h : container_->fetchDisabledHosts())
    if (h.host == key) removed = container_->remove(h) && removed;
  if (!container_->save() || !removed)
    qCWarning(logCategory("store")) << "Could not save turning suggestions on for a place";
}

void AppStore::setEnabledHere(bool enabled) {
  QUEN_ASSERT_MAIN_THREAD();
  const QString key = currentKey();
  if (key.isEmpty() || !everywhereOn_) return;
  if (enabled) {
    if (disabledHosts_.removeAll(key) > 0) emit disabledHostsChanged();
    deletePausedRecords(key);
    return;
  }
  if (disabledHosts_.contains(key)) return;
  disabledHosts_.append(key);
  std::sort(disabledHosts_.begin(), disabledHosts_.end());
  emit disabledHostsChanged();
  DisabledHost record(key);
  container_->insert(record);
  container_->save();
}

void AppStore::removePausedPlace(const QString& place) {
  QUEN_ASSERT_MAIN_THREAD();
  const QString key = Text::trimmed(place);
  if (disabledHosts_.removeAll(key) > 0) emit disabledHostsChanged();
  deletePausedRecords(key);
}

// ---- Settings actions ----------------------------------------------------------------

void AppStore::saveSettings() {
  QUEN_ASSERT_MAIN_THREAD();
  PersistedSettings row = container_->settings();
  row.everywhereOn = everywhereOn_;
  row.resizeKeysEnabled = resizeKeysEnabled_;
  row.voiceEnabled = voiceEnabled_;
  row.voiceNote = voiceNote_;
  row.aboutMe = graphemePrefix(aboutMe_, kAboutMeChars);
  row.currentHost = currentKey();
  container_->update(row);
  container_->save();
}

void AppStore::writePhrases() {
  QVariantList list;
  for (const PromptPhrase& p : phrases_)
    list.append(QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("text"), p.text}});
  defaults().setValue(kSavedPhrasesKey, list);
  emit phrasesChanged();
}

AppStore::PhraseSaveResult AppStore::savePhrase(const QString& name, const QString& text, std::optional<int> editing) {
  QUEN_ASSERT_MAIN_THREAD();
  const QString n = graphemePrefix(collapse(name), kPhraseNameChars);
  const QString t = graphemePrefix(collapse(text), kPhraseTextChars);
  if (n.isEmpty() || t.isEmpty()) return {PhraseSaveResult::Kind::empty, {}};
  const bool inside = editing && *editing >= 0 && *editing < phrases_.size();
  const QString lowered = Text::lowercased(t);
  for (int i = 0; i < phrases_.size(); ++i) {
    if (inside && i == *editing) continue;
    if (Text::lowercased(phrases_[i].text) == lowered) return {PhraseSaveResult::Kind::duplicate, phrases_[i].name};
  }
  if (inside) {
    phrases_[*editing] = {n, t};
  } else {
    if (phrases_.size() >= maxPhrases) return {PhraseSaveResult::Kind::full, {}};
    phrases_.append({n, t});
  }
  writePhrases();
  return {PhraseSaveResult::Kind::saved, {}};
}

void AppStore::removePhrase(int index) {
  QUEN_ASSERT_MAIN_THREAD();
  if (index < 0 || index >= phrases_.size()) return;
  phrases_.removeAt(index);
  writePhrases();
}

void AppStore::recordAccepted(const QString& text) {
  QUEN_ASSERT_MAIN_THREAD();
  const QString trimmed = Text::trimmed(text);
  if (std::optional<AcceptedSample> sample = AcceptedSample::forAccepted(trimmed, currentKey())) {
    container_->insert(*sample);
    accepted_.prepend(trimmed);
    if (accepted_.size() > kAcceptedKept) accepted_.resize(kAcceptedKept);
    emit acceptedChanged();
  }
  container_->save();
}

// ---- Feedback ---------------------------------------------------------------------------

void AppStore::sendFeedback(const QString& note, std::function<void(bool)> done) {
  QUEN_ASSERT_MAIN_THREAD();
  auto finish = [done](bool delivered) {
    if (done) done(delivered);
  };
  const QString text = graphemePrefix(Text::trimmed(note), maxFeedbackChars);
  if (text.isEmpty()) {
    setFeedbackState(feedbackSending_, true, QStringLiteral("Write a note first."));
    finish(false);
    return;
  }
  if (feedbackSending_) {
    finish(false);
    return;
  }
  setFeedbackState(true, false, QStringLiteral("Sending…"));
  services_.feedback->send(text, [this, self = QPointer<AppStore>(this), text, finish](FeedbackSender::Outcome outcome) {
    if (!self) return;
    const bool delivered = outcome == FeedbackSender::Outcome::delivered;
    if (delivered) {
      SavedFeedback record(text);
      container_->insert(record);
      container_->save();
    }
    setFeedbackState(false, !delivered,
                     delivered ? QStringLiteral("Thanks! The team got your note.")
                     : outcome == FeedbackSender::Outcome::notSetUp
                         ? QStringLiteral("Couldn't send your note: no feedback address and key are set up.")
                         : QStringLiteral("Couldn't send your note. Check your connection and try again."));
    finish(delivered);
  });
}

}  // namespace quen
