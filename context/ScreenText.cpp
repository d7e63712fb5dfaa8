#include "context/ScreenText.h"

#include "context/ContextReader.h"
#include "core/MainThread.h"
#include "core/TextUnits.h"
#include "records/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quen::screentext {

bool readsBefore(const QRectF& a, const QRectF& b) {
  const double dy = a.top() - b.top();
  if (std::abs(dy) > 4) return dy < 0;
  return a.left() < b.left();
}

void sortReadingOrder(std::vector<RecognisedLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    RecognisedLine line = std::move(lines[i]);
    size_t j = i;
    while (j > 0 && readsBefore(line.rect, lines[j - 1].rect)) {
      lines[j] = std::move(lines[j - 1]);
      --j;
    }
    lines[j] = std::move(line);
  }
}

QRectF lineRect(const QRectF& box, const QRectF& frame) {
  const double maxY = box.y() + box.height();
  return {frame.x() + box.x() * frame.width(), frame.y() + (1 - maxY) * frame.height(), box.width() * frame.width(),
          box.height() * frame.height()};
}

double distanceScore(const QRectF& line, const QRectF& anchor) {
  const double midY = line.center().y();
  const double anchorMinY = anchor.top();
  const double anchorMaxY = anchor.top() + anchor.height();
  double vertical = midY < anchorMinY ? (anchorMinY - midY) * 0.7 : (midY - anchorMaxY) * 1.3;
  if (vertical < 0) vertical = 0;
  return vertical + 0.1 * std::abs(line.left() - anchor.left());
}

std::vector<CapturableWindow> candidates(const std::vector<CapturableWindow>& windows, qint32 pid) {
  std::vector<CapturableWindow> out;
  for (const CapturableWindow& w : windows)
    if (w.pid != 0 && w.pid == pid && w.layer == 0 && w.frame.width() > 80) out.push_back(w);
  return out;
}

QRectF flipped(const QRectF& r, double height) { return {r.x(), height - (r.y() + r.height()), r.width(), r.height()}; }

QString trimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace quen::screentext


namespace quen {

std::optional<ContextCache::Cached> ContextCache::fresh(const QString& key, std::chrono::milliseconds now) const {
  auto it = entries_.constFind(key);
  if (it == entries_.constEnd()) return std::nullopt;
  const auto lifetime = it->source == ScreenContext::Source::screen ? screenLifetime : otherLifetime;
  if (now - it->at >= lifetime) return std::nullopt;
  return *it;
}

void ContextCache::store(const QString& key, Cached entry) { entries_.insert(key, std::move(entry)); }

bool ContextReader::screenTextAllowed() const {
  return screen_ && readBoolDefault(screenContextKey(), true) && readBoolDefault(screenConsentKey(), false);
}

void ContextReader::requestScreenAccess() { writeBoolDefault(screenConsentKey(), true); }

ScreenReadings& ContextReader::readings() const {
  if (!readings_) readings_ = std::make_unique<ScreenReadings>(*screen_, clock_);
  return *readings_;
}

void ContextReader::settleScreenText() const {
  if (readings_) readings_->settle();
}

namespace {

std::vector<RecognisedLine> placed(const std::vector<TextObservation>& observations, const QRectF& frame) {
  std::vector<RecognisedLine> lines;
  for (const TextObservation& o : observations) lines.push_back({o.text, screentext::lineRect(o.box, frame)});
  return lines;
}

// The window form's text: the lines in reading order up to `limit`.
std::optional<QString> windowText(std::vector<RecognisedLine> lines, int limit) {
  screentext::sortReadingOrder(lines);
  QStringList texts;
  qsizetype total = 0;
  for (const RecognisedLine& line : lines) {
    const QString trimmed = screentext::trimBlanks(line.text);
    const qsizetype n = graphemeCount(trimmed);
    if (n < 2) continue;
    texts.append(trimmed);
    total += n + 1;
    if (total >= limit) break;
  }
  QString out = graphemePrefix(texts.join(u'\n'), limit);
  if (out.isEmpty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<RecognisedLine>> ContextReader::recognisedLines(const CapturableWindow& window,
                                                                          bool accurate) const {
  const auto observations = readings().lines(window, accurate);
  if (!observations) return std::nullopt;
  return placed(*observations, window.frame);
}

std::optional<QString> ContextReader::fieldScreenText(qint32 pid, const std::optional<QRectF>& fieldRect,
                                                      const std::optional<QRectF>& caretRect,
                                                      const QString& own) const {
  if (!screen_) return std::nullopt;
  const std::optional<QRectF> anchorRect = caretRect ? caretRect : fieldRect;
  if (!anchorRect) return std::nullopt;
  const double h = screen_->firstScreenHeight();
  const QRectF anchor = screentext::flipped(*anchorRect, h);
  const std::optional<QRectF> field = fieldRect ? std::optional(screentext::flipped(*fieldRect, h)) : std::nullopt;
  const QPointF centre = anchor.center();
  std::optional<CapturableWindow> target;
  for (const CapturableWindow& w : screentext::candidates(screen_->windows(), pid)) {
    const QRectF grown = w.frame.adjusted(-4, -4, 4, 4);
    if (centre.x() >= grown.left() && centre.x() < grown.right() && centre.y() >= grown.top() &&
        centre.y() < grown.bottom()) {
      target = w;
      break;
    }
  }
  if (!target) return std::nullopt;

  std::optional<std::vector<RecognisedLine>> read = recognisedLines(*target, false);
  if (!read) {
    screenPending_ = true;
    return std::nullopt;
  }
  std::vector<RecognisedLine> kept;
  for (RecognisedLine& line : *read) {
    const QString trimmed = screentext::trimBlanks(line.text);
    if (graphemeCount(trimmed) < 2) continue;
    if (field && line.rect.intersects(*field)) continue;
    if (!own.isEmpty() && own.contains(trimmed)) continue;
    kept.push_back(std::move(line));
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const RecognisedLine& a, const RecognisedLine& b) {
    return screentext::distanceScore(a.rect, anchor) < screentext::distanceScore(b.rect, anchor);
  });
  std::vector<RecognisedLine> taken;
  qsizetype total = 0;
  for (RecognisedLine& line : kept) {
    if (total >= 1200) break;
    total += graphemeCount(line.text) + 1;
    taken.push_back(std::move(line));
  }
  screentext::sortReadingOrder(taken);
  QStringList texts;
  for (const RecognisedLine& line : taken) texts.append(line.text);
  QString out = graphemePrefix(texts.join(u'\n'), 1200);
  if (out.isEmpty()) return std::nullopt;
  return out;
}

void ContextReader::windowScreenText(qint32 pid, const QString& title, int limit,
                                     std::function<void(std::optional<QString>)> done) const {
  if (!screen_) return done(std::nullopt);
  const std::vector<CapturableWindow> windows = screentext::candidates(screen_->windows(), pid);
  if (windows.empty()) return done(std::nullopt);
  const CapturableWindow* target = nullptr;
  if (!title.isEmpty())
    for (const CapturableWindow& w : windows)
      if (w.title == title) {
        target = &w;
        break;
      }
  if (!target) {
    target = &windows.front();
    for (const CapturableWindow& w : windows)
      if (w.frame.width() * w.frame.height() > target->frame.width() * target->frame.height()) target = &w;
  }
  const std::optional<WindowImage> image = screen_->capture(*target);
  if (!image || image->isNull()) return done(std::nullopt);
  readings().read(*image, true, [frame = target->frame, limit, done](std::vector<TextObservation> observations) {
    done(windowText(placed(observations, frame), limit));
  });
}

}  // namespace quen

namespace quen {

ScreenTextWorker::ScreenTextWorker(ScreenCapture& screen) : screen_(screen), worker_([this] { run(); }) {}

ScreenTextWorker::~ScreenTextWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void ScreenTextWorker::recognise(WindowImage image, bool accurate, std::weak_ptr<void> alive, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(image), accurate, std::move(alive), std::move(done)});
  }
  wake_.notify_one();
}

void ScreenTextWorker::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void ScreenTextWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    std::vector<TextObservation> lines = screen_.recognise(job.image, job.accurate);
    // The owner is tested on the main thread, where it is destroyed.
    runOnMainThread([alive = std::move(job.alive), done = std::move(job.done), lines = std::move(lines)] {
      if (alive.lock()) done(lines);
    });
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

std::optional<std::vector<TextObservation>> ScreenReadings::lines(const CapturableWindow& window, bool accurate) {
  const Key key{window.window, accurate};
  Reading& reading = readings_[key];
  if (reading.at && clock_.monotonic() - *reading.at < lifetime) return reading.lines;
  if (reading.pending) return std::nullopt;
  const std::optional<WindowImage> image = screen_.capture(window);
  if (!image || image->isNull()) return std::vector<TextObservation>{};
  reading.pending = true;
  read(*image, accurate, [this, key](std::vector<TextObservation> lines) {
    Reading& done = readings_[key];
    done.pending = false;
    done.at = clock_.monotonic();
    done.lines = std::move(lines);
  });
  return std::nullopt;
}

void ScreenReadings::read(WindowImage image, bool accurate, ScreenTextWorker::Done done) {
  worker_.recognise(std::move(image), accurate, alive_, std::move(done));
}

bool ScreenReadings::pending(const CapturableWindow& window, bool accurate) const {
  const auto it = readings_.find({window.window, accurate});
  return it != readings_.end() && it->second.pending;
}

void ScreenReadings::settle() {
  worker_.waitUntilIdle();
  QCoreApplication::sendPostedEvents();
}

}  // namespace quen
