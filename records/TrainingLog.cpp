#include "records/TrainingLog.h"

#include "core/AppFolder.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "prompt/PromptBuilder.h"
#include "records/AppVersion.h"
#include "records/RecordsFolder.h"
#include "records/Redaction.h"
#include "records/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unicode/regex.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace quen {
namespace {

const QString enabledKey = QStringLiteral("trainingLogEnabled");

const QLoggingCategory& log() { return logCategory("training"); }

QString dayName(const QDateTime& at) { return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Every match of "[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}" (any case) becomes
// "[email]", as a search from every position finds them. That search is
// quadratic in a long run of address characters (a token in page text),
// since each start scans the run to its end. But the leftmost match always
// begins where the run before its "@" begins (one character earlier would
// match too: the class has no "@", and nothing after the "@" depends on the
// start), so only that start is tried, once per "@".
QString maskEmails(const QString& text) {
  if (!text.contains(QLatin1Char('@'))) return text;
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString(u"[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) throw std::logic_error("The e-mail pattern does not compile");
    return p;
  }();
  // The class before "@", as the pattern matches it in any case.
  static const std::unique_ptr<icu::UnicodeSet> local = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(u"[A-Z0-9._%+\\-]"), status);
    if (U_FAILURE(status)) throw std::logic_error("The e-mail class does not compile");
    set->closeOver(USET_CASE_INSENSITIVE);
    set->freeze();
    return set;
  }();
  const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  QString out;
  int32_t copied = 0;
  for (int32_t from = 0, at; U_SUCCESS(status) && (at = input.indexOf(u'@', from)) >= 0;) {
    int32_t start = at;
    while (start > copied && local->contains(input.charAt(start - 1))) --start;
    if (start == at || !matcher->lookingAt(start, status)) {
      from = at + 1;
      continue;
    }
    const int32_t end = matcher->end(status);
    out += QStringView(text).mid(copied, start - copied);
    out += QStringLiteral("[email]");
    copied = from = end;
  }
  // As for the other rules: a text the mask cannot run over is not kept.
  if (U_FAILURE(status)) return QStringLiteral("[redacted]");
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

}  // namespace

TrainingLog& TrainingLog::shared() {
  static TrainingLog* instance = new TrainingLog(appFolder() + QStringLiteral("/training"));  // never torn down
  return *instance;
}

TrainingLog::TrainingLog(QString folder, Clock& clock, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), clock_(clock), enabled_(readBoolDefault(enabledKey)) {
  pruneFiles();
  refreshCounts();
}

void TrainingLog::setEnabled(bool enabled) {
  QUEN_ASSERT_MAIN_THREAD();
  const bool changed = enabled_ != enabled;
  enabled_ = enabled;
  if (changed) emit enabledChanged();
  writeBoolDefault(enabledKey, enabled);
  if (!enabled) current_.reset();
  refreshCounts();
}

std::optional<TrainingVisit> TrainingLog::takeCurrent() {
  std::optional<TrainingVisit> visit = std::move(current_);
  current_.reset();
  return visit;
}

void TrainingLog::startVisit(const QUuid& id, const QString& app, const QString& bundle, const QString& site,
                             bool startedEmpty) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_) return;
  TrainingVisit visit;
  visit.id = id.toString(QUuid::WithoutBraces).toUpper();
  visit.startedAt = clock_.now();
  visit.app = app;
  visit.bundle = bundle;
  visit.site = site;
  visit.appVersion = appVersion();
  visit.startedEmpty = startedEmpty;
  current_ = std::move(visit);
  lastContext_.reset();
}

void TrainingLog::finishVisit(const QUuid& id, bool sent, const QString& text, qint64 acceptedChars,
                              const std::optional<TrainingScreen>& screen) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !current_ || current_->id != id.toString(QUuid::WithoutBraces).toUpper()) return;
  TrainingVisit visit = *takeCurrent();
  const QString trimmed = text.trimmed();
  visit.endedAt = clock_.now();
  visit.ending = trimmed.isEmpty() ? QStringLiteral("nothing") : sent ? QStringLiteral("sent") : QStringLiteral("left");
  visit.finalText = redact(graphemeSuffix(trimmed, finalTextLength).trimmed());
  visit.acceptedChars = acceptedChars;
  if (screen)
    visit.start = TrainingStart{redact(screen->windowTitle), redact(screen->fieldLabel),
                                redact(graphemeSuffix(screen->nearby, nearbyLength))};
  if (!visit.events.empty() || !visit.finalText.trimmed().isEmpty()) write(visit);
}

TrainingEvent TrainingLog::makeEvent(const QString& type, std::optional<CompleteMode> mode) const {
  TrainingEvent event;
  const QDateTime now = clock_.now();
  const double seconds = current_ ? current_->startedAt.msecsTo(now) / 1000.0 : 0.0;
  event.t = std::round(seconds * 1000.0) / 1000.0;
  event.type = type;
  if (mode) event.mode = completeModeName(*mode);
  return event;
}

TrainingContext TrainingLog::makeContext(const PromptContext& prompt) {
  TrainingContext context;
  // Page addresses carry sign-in and reset tokens in their queries; only the
  // secret rules run over them, so the address stays readable.
  context.url = quen::redact(prompt.url);
  context.title = redact(prompt.title);
  context.app = prompt.app;
  context.field = redact(prompt.field);
  context.excerpt = redact(prompt.excerpt);
  context.connected = redact(prompt.connected);
  context.writing = prompt.writing;
  for (const PromptPhrase& p : prompt.phrases) context.phrases.push_back({p.name, p.text});
  return context;
}

QString TrainingLog::instructionsDigest(CompleteMode mode) {
  const QString text = PromptBuilder::instructions(mode, QString());
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}

void TrainingLog::shown(CompleteMode mode, const QString& prefix, const QString& after, const QStringList& options,
                        const std::optional<TrainingPrompt>& lastPrompt) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !current_ || options.isEmpty()) return;
  TrainingEvent event = makeEvent(QStringLiteral("shown"), mode);
  event.prefix = redact(graphemeSuffix(prefix, prefixLength));
  if (!after.isEmpty()) event.after = redact(graphemePrefix(after, afterLength));
  QStringList redacted;
  for (const QString& option : options) redacted.append(redact(option));
  event.options = redacted;
  if (!lastPrompt) {
    event.cached = true;
  } else {
    event.engine = lastPrompt->engine;
    if (!lastPrompt->model.isEmpty()) event.model = lastPrompt->model;
    event.instructions = instructionsDigest(mode);
    event.now = lastPrompt->context.now;
    TrainingContext context = makeContext(lastPrompt->context);
    if (!lastContext_ || !(*lastContext_ == context)) {
      event.context = context;
      lastContext_ = std::move(context);
    }
  }
  current_->events.push_back(std::move(event));
}

void TrainingLog::accepted(CompleteMode mode, const QString& prefix, const QStringList& options, qint64 index) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !current_) return;
  TrainingEvent event = makeEvent(QStringLiteral("accepted"), mode);
  event.prefix = redact(graphemeSuffix(prefix, prefixLength));
  QStringList redacted;
  for (const QString& option : options) redacted.append(redact(option));
  event.options = redacted;
  event.index = index;
  current_->events.push_back(std::move(event));
}

void TrainingLog::dismissed() {
  QUEN_ASSERT_MAIN_THREAD();
  if (!enabled_ || !current_) return;
  current_->events.push_back(makeEvent(QStringLiteral("dismissed"), std::nullopt));
}

void TrainingLog::write(const TrainingVisit& visit) {
  QUEN_ASSERT_MAIN_THREAD();
  const std::optional<QByteArray> line = encodeTrainingVisit(visit);
  if (!line) return;
  QString error;
  const bool written =
      isOwnRecordsFolder(folder_, &error) && ensureFolder(folder_, &error) &&
      appendLine(folder_ + QLatin1Char('/') + dayName(visit.startedAt) + QStringLiteral(".jsonl"), *line, &error);
  if (written) {
    setCounts(visitCount_ + 1, bytes_ + line->size() + 1);
    qCInfo(log(), "Wrote a %s visit in %s: %ld event(s)", qUtf8Printable(visit.ending), qUtf8Printable(visit.site),
           static_cast<long>(visit.events.size()));
  } else {
    qCCritical(log(), "Couldn't write the training log: %s", qUtf8Printable(error));
  }
  if (pruneFiles()) refreshCounts();
}

void TrainingLog::deleteAll() {
  QUEN_ASSERT_MAIN_THREAD();
  for (const File& f : files()) QFile::remove(f.path);
  current_.reset();
  refreshCounts();
}

std::vector<TrainingVisit> TrainingLog::readAll() const { return readTrainingVisits(folder_); }

QString TrainingLog::redact(const QString& text) {
  static const Redaction number(QStringLiteral("\\b\\d[\\d -]{12,}\\d\\b"), QStringLiteral("[number]"));
  return number.apply(maskEmails(quen::redact(text)));
}

QString TrainingLog::appVersion() { return AppVersion::current().withBuild(); }

std::vector<TrainingLog::File> TrainingLog::files() const {
  std::vector<File> out;
  // Only regular files: a link or a device is neither counted, read nor removed.
  for (const QFileInfo& e : recordsFolderEntries(folder_))
    if (e.suffix() == QLatin1String("jsonl") && e.isFile() && !e.isSymLink())
      out.push_back({e.absoluteFilePath(), e.fileName(), e.size()});
  std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.name < b.name; });
  return out;
}

bool TrainingLog::pruneFiles() {
  bool removed = false;
  const QString cutoff = dayName(clock_.now().addSecs(-maxAge));
  for (const File& f : files()) {
    if (QFileInfo(f.name).completeBaseName() < cutoff) {
      QFile::remove(f.path);
      removed = true;
    }
  }
  std::vector<File> remaining = files();
  qint64 total = 0;
  for (const File& f : remaining) total += f.size;
  // The newest file stays, however large.
  while (total > maxTotalBytes && remaining.size() >= 2) {
    const File oldest = remaining.front();
    QFile::remove(oldest.path);
    total -= oldest.size;
    remaining.erase(remaining.begin());
    removed = true;
  }
  return removed;
}

void TrainingLog::refreshCounts() {
  qint64 bytes = 0;
  qint64 lines = 0;
  for (const File& f : files()) {
    bytes += f.size;
    if (const auto data = readRecordsFile(f.path, trainingDayFileLimit)) lines += data->count('\n');
  }
  setCounts(lines, bytes);
}

void TrainingLog::setCounts(qint64 visitCount, qint64 bytes) {
  if (visitCount_ != visitCount) {
    visitCount_ = visitCount;
    emit visitCountChanged();
  }
  if (bytes_ != bytes) {
    bytes_ = bytes;
    emit bytesChanged();
  }
}

}  // namespace quen
