#include "context/ClipboardConnector.h"

#include "context/FocusSnapshot.h"
#include "core/Logging.h"
#include "core/Observable.h"
#include "core/TextUnits.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <memory>

namespace quen {

namespace {

const QString enabledKey = QStringLiteral("connectorClipboardEnabled");
// This program's own copies are credited to this identifier.
const QString ownBundle = QStringLiteral("quenbrook");

ClipboardConnector::Services& sharedServices() {
  static ClipboardConnector::Services services;
  return services;
}

bool isKeyCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'=' || c == u'+' || c == u'/';
}

const std::array<QString, 10>& keyPrefixes() {
  static const std::array<QString, 10> prefixes = {
      QStringLiteral("sk-"),   QStringLiteral("sk_live_"), QStringLiteral("pk_live_"),   QStringLiteral("ghp_"),
      QStringLiteral("gho_"),  QStringLiteral("github_pat_"), QStringLiteral("xoxb-"), QStringLiteral("xoxp-"),
      QStringLiteral("AKIA"), QStringLiteral("eyJ")};
  return prefixes;
}

const QRegularExpression& whiteSpace() {
  static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// White space as `squeeze` finds it.
bool isSqueezedSpace(QChar c) {
  if (c.unicode() < 0x80) return c == u' ' || (c.unicode() >= 9 && c.unicode() <= 13);
  return !c.isLetterOrNumber() && whiteSpace().match(QString(c), 0, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption).hasMatch();
}

}  // namespace

ClipboardConnector& ClipboardConnector::shared() {
  static ClipboardConnector connector(sharedServices());
  return connector;
}

void ClipboardConnector::configureShared(Services services) { sharedServices() = services; }

ClipboardConnector::ClipboardConnector(Services services, QObject* parent)
    : QObject(parent), services_(services) {
  enabled_ = readBoolDefault(enabledKey, true);
  lastCount_ = services_.clipboard ? services_.clipboard->changeCount() : 0;
  refreshState();
  if (enabled_) startPolling();
}

ClipboardConnector::~ClipboardConnector() = default;

void ClipboardConnector::setEnabled(bool enabled) {
  const bool changed = enabled != enabled_;
  enabled_ = enabled;
  writeBoolDefault(enabledKey, enabled);
  if (enabled) {
    // A copy made while switched off is not a fresh one.
    if (changed && services_.clipboard) lastCount_ = services_.clipboard->changeCount();
    startPolling();
  } else {
    stopPolling();
    text_.clear();
    readCount_ = -1;
    copiedAt_.reset();
  }
  if (changed) emit enabledChanged();
  refreshState();
}

void ClipboardConnector::refreshState() {
  assignIfChanged(state_, enabled_ ? State::on : State::off, [this] { emit stateChanged(); });
}

void ClipboardConnector::startPolling() {
  if (polling_) return;
  polling_ = true;
  schedulePoll();
}

void ClipboardConnector::stopPolling() {
  polling_ = false;
  ++pollGeneration_;
}

void ClipboardConnector::schedulePoll() {
  const quint64 generation = pollGeneration_;
  services_.clock->callAfter(pollPeriod, this, [this, generation] {
    if (generation != pollGeneration_ || !polling_) return;
    poll();
    schedulePoll();
  });
}

void ClipboardConnector::poll() {
  if (!services_.clipboard) return;
  const qint64 count = services_.clipboard->changeCount();
  if (count == lastCount_) return;
  lastCount_ = count;
  copiedAt_ = services_.clock->now();
  copiedFrom_ = {};
  if (auto front = services_.workspace ? services_.workspace->frontWindow() : std::nullopt) {
    const bool own = front->pid > 0 && front->pid == services_.workspace->ownPid();
    copiedFrom_ = {front->appName, own ? ownBundle : front->bundleID};
  }
}

QString ClipboardConnector::copiedFromName() const {
  return copiedFrom_.name.isEmpty() ? QStringLiteral("another app") : copiedFrom_.name;
}

bool ClipboardConnector::skipped(const Source& source) const {
  return source.bundle == ownBundle || FocusSnapshot::skipList().contains(source.bundle);
}

QString ClipboardConnector::contextBlock(const QString& page) {
  if (!enabled_) return {};
  poll();
  QString why;
  QString block;
  if (!copiedAt_) {
    why = QStringLiteral("nothing copied since Quenbrook started");
  } else if (copiedAt_->msecsTo(services_.clock->now()) >= qint64(ageWindowSeconds) * 1000) {
    why = QStringLiteral("copied more than 3 minutes ago");
  } else {
    refreshState();
    if (readCount_ != lastCount_) {
      readCount_ = lastCount_;
      Read read = readClipboard();
      text_ = read.text;
      if (read.source && !read.source->bundle.isEmpty()) copiedFrom_ = *read.source;
      skippedSource_ = skipped(copiedFrom_);
      if (skippedSource_) text_.clear();
    }
    if (skippedSource_) {
      why = QStringLiteral("copied from ") + copiedFromName() + QStringLiteral(", which is skipped");
    } else if (text_.isEmpty()) {
      why = QStringLiteral("not plain text, or marked private, or looks like a key");
    } else if (squeeze(page).contains(text_, Qt::CaseInsensitive)) {
      why = QStringLiteral("the copied text is already on the page");
    } else {
      block = QStringLiteral("Clipboard [k1] (copied in the last few minutes");
      if (!copiedFrom_.name.isEmpty()) block += QStringLiteral(" from ") + copiedFrom_.name;
      block += QStringLiteral("): \"") + text_ + u'"';
    }
  }
  record(why);
  return block;
}

void ClipboardConnector::record(const QString& why) {
  if (why == lastWhy_) return;
  lastWhy_ = why;
  if (why.isEmpty()) return;
  RequestLog& log = services_.requestLog ? *services_.requestLog : RequestLog::shared();
  log.noteCheck(QStringLiteral("Clipboard left out: ") + why);
  qCInfo(logCategory("clipboard")).noquote() << "Left out:" << why;
}

ClipboardConnector::Read ClipboardConnector::readClipboard() {
  Read out;
  Clipboard& clipboard = *services_.clipboard;
  if (auto owner = clipboard.owner()) {
    const bool own = owner->pid > 0 && services_.workspace && owner->pid == services_.workspace->ownPid();
    out.source = Source{owner->appName, own ? ownBundle : owner->bundleID};
  }
  const QStringList types = clipboard.types();
  if (types.contains(Clipboard::secretHintType()) &&
      clipboard.data(Clipboard::secretHintType()).trimmed() == Clipboard::secretHintValue())
    return out;
  const std::optional<QString> text = clipboard.plainText();
  if (!text) return out;
  out.text = offeredText(*text);
  return out;
}

QString ClipboardConnector::offeredText(const QString& text) {
  // Squeezing a prefix of the text gives a prefix of the squeezed whole,
  // the same in every character but perhaps the last (a word or a cluster
  // cut short). A head with two characters more than the cut keeps is
  // enough; a head that is mostly white space is grown until it is.
  QString head;
  bool whole = false;
  for (qsizetype take = 4 * qsizetype(longestText);; take *= 4) {
    whole = take >= text.size();
    if (!whole && text.at(take - 1).isHighSurrogate()) ++take;
    head = squeeze(whole ? text : text.left(take));
    if (whole || graphemeCount(head) > longestText + 1) break;
  }
  if (head.isEmpty()) return {};
  if (whole ? looksLikeKey(head) : squeezedLooksLikeKey(text, head)) return {};
  if (graphemeCount(head) > longestText) head = graphemePrefix(head, longestText - 1) + QChar(0x2026);
  return head;
}

bool ClipboardConnector::squeezedLooksLikeKey(const QString& text, const QString& head) {
  // `head` is the start of squeeze(text), longer than every prefix tested.
  for (const QString& prefix : keyPrefixes())
    if (head.startsWith(prefix)) return true;
  if (head.contains(QStringLiteral("-----BEGIN "))) return true;
  // "-----BEGIN" holds no white space, so it stands in the text as in the
  // squeezed text, where a space follows it when white space and then
  // something else follow it here.
  const QString begin = QStringLiteral("-----BEGIN");
  for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at + 1)) {
    qsizetype i = at + begin.size();
    if (i >= text.size() || !isSqueezedSpace(text.at(i))) continue;
    while (i < text.size() && isSqueezedSpace(text.at(i))) ++i;
    if (i < text.size()) return true;
  }
  for (QChar c : head)
    if (!isKeyCharacter(c)) return false;
  // One run of key characters so far: the squeezed whole is all key
  // characters when the text holds nothing else and no white space between
  // two of them.
  bool digit = false, letter = false, gap = false, begun = false;
  for (QChar c : text) {
    if (isKeyCharacter(c)) {
      if (gap) return false;
      begun = true;
      digit = digit || c.isDigit();
      letter = letter || c.isLetter();
    } else if (isSqueezedSpace(c)) {
      gap = begun;
    } else {
      return false;
    }
  }
  return digit && letter;
}

QString ClipboardConnector::squeeze(const QString& text) {
  return text.split(whiteSpace(), Qt::SkipEmptyParts)
      .join(u' ');
}

bool ClipboardConnector::looksLikeKey(const QString& cleaned) {
  if (cleaned.contains(QStringLiteral("-----BEGIN "))) return true;
  for (const QString& prefix : keyPrefixes())
    if (cleaned.startsWith(prefix)) return true;
  if (cleaned.size() < 32) return false;
  bool digit = false;
  bool letter = false;
  for (QChar c : cleaned) {
    if (!isKeyCharacter(c)) return false;
    digit = digit || c.isDigit();
    letter = letter || c.isLetter();
  }
  return digit && letter;
}

QSet<QString> ClipboardConnector::wordSet(const QString& text) {
  QSet<QString> out;
  QString word;
  const QString lower = text.toLower();
  for (qsizetype i = 0; i < lower.size(); ++i) {
    const char32_t c = lower.at(i).isHighSurrogate() && i + 1 < lower.size()
                           ? QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1))
                           : char32_t(lower.at(i).unicode());
    const qsizetype width = c > 0xFFFF ? 2 : 1;
    if (QChar::isLetterOrNumber(c)) {
      word += lower.mid(i, width);
    } else if (!word.isEmpty()) {
      out.insert(word);
      word.clear();
    }
    i += width - 1;
  }
  if (!word.isEmpty()) out.insert(word);
  return out;
}

bool ClipboardConnector::hasNewWord(const QString& text, const QSet<QString>& source, const QSet<QString>& field) {
  if (source.isEmpty()) return false;
  for (const QString& word : wordSet(text)) {
    if (word.size() <= 4 && !std::any_of(word.begin(), word.end(), [](QChar c) { return c.isNumber(); })) continue;
    if (source.contains(word) && !field.contains(word)) return true;
  }
  return false;
}

bool ClipboardConnector::wasUsed(const QStringList& suggestions, const QString& before, const QString& after) const {
  const QSet<QString> source = wordSet(text_);
  const QSet<QString> field = wordSet(before + u' ' + after);
  for (const QString& suggestion : suggestions)
    if (hasNewWord(suggestion, source, field)) return true;
  return false;
}

}  // namespace quen
