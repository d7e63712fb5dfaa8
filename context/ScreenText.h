#pragma once
// Text read from a picture of a window, for windows whose accessibility
// tree holds little: the lines and their geometry, the orders they are put
// in, and the cache of recent reads of a window.

#include "core/Clock.h"
#include "platform/ScreenCapture.h"

#include <QRectF>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quen {

// A recognised line in screen points, origin at the top left, y down.
struct RecognisedLine {
  QString text;
  QRectF rect;
  friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

namespace screentext {

// Line `a` reads before line `b`: its top is higher by more than 4 points,
// or the tops are within 4 points and its left edge is further left.
bool readsBefore(const QRectF& a, const QRectF& b);
// Stable insertion sort by `readsBefore`. The rule is not a strict weak
// order (tops 3 points apart chain across lines), so each line is moved
// back past the lines it reads before, and no further.
void sortReadingOrder(std::vector<RecognisedLine>& lines);
// A normalised bottom-left box in a window's picture, in screen points.
QRectF lineRect(const QRectF& box, const QRectF& frame);
// Distance of a line from the caret: lines above count 0.7 per point, lines
// below 1.3, plus a tenth of the left-edge offset.
double distanceScore(const QRectF& line, const QRectF& anchor);
// The application's windows worth a picture: same pid, layer 0, wider than
// 80 points, in the order given.
std::vector<CapturableWindow> candidates(const std::vector<CapturableWindow>& windows, qint32 pid);
// A bottom-left-origin rectangle in top-left coordinates for a first screen
// `height` points high (and back: the flip is its own inverse).
QRectF flipped(const QRectF& r, double height);
// Trims spaces and tabs only.
QString trimBlanks(const QString& text);

}  // namespace screentext

// Text recognition off the main thread: a worker thread of its own reads
// the pictures handed to it, one at a time and in order, and posts each
// answer to the main thread. `recognise` is called from the main thread;
// answers arrive there, unless `alive` has expired by then.
class ScreenTextWorker {
 public:
  using Done = std::function<void(std::vector<TextObservation>)>;

  explicit ScreenTextWorker(ScreenCapture& screen);
  // Waits for the read under way; queued reads are dropped unanswered.
  ~ScreenTextWorker();
  ScreenTextWorker(const ScreenTextWorker&) = delete;
  ScreenTextWorker& operator=(const ScreenTextWorker&) = delete;

  void recognise(WindowImage image, bool accurate, std::weak_ptr<void> alive, Done done);
  // Blocks until every read queued so far is done (answers posted, not yet
  // delivered). For tests.
  void waitUntilIdle();

 private:
  struct Job {
    WindowImage image;
    bool accurate = false;
    std::weak_ptr<void> alive;
    Done done;
  };
  void run();

  ScreenCapture& screen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// Recent readings of window pictures by window and kind of reading, each
// made on the worker: a field's read takes a finished one while it is
// fresh, and otherwise goes on without while one is made. Main thread.
class ScreenReadings {
 public:
  static constexpr std::chrono::milliseconds lifetime{10000};

  ScreenReadings(ScreenCapture& screen, Clock& clock) : screen_(screen), clock_(clock), worker_(screen) {}

  // The lines of a fresh reading of `window`; none while one is under way,
  // or else a reading of its picture starts now (no lines at all when no
  // picture can be taken).
  std::optional<std::vector<TextObservation>> lines(const CapturableWindow& window, bool accurate);
  // Reads the picture and hands the lines to `done` on the main thread
  // (dropped when these readings are gone).
  void read(WindowImage image, bool accurate, ScreenTextWorker::Done done);
  // Whether a reading of the window is under way.
  bool pending(const CapturableWindow& window, bool accurate) const;
  // Waits for the readings under way and takes their answers. For tests.
  void settle();

 private:
  struct Reading {
    std::optional<std::chrono::milliseconds> at;  // when finished
    std::vector<TextObservation> lines;
    bool pending = false;
  };
  using Key = std::pair<quint64, bool>;

  ScreenCapture& screen_;
  Clock& clock_;
  std::map<Key, Reading> readings_;
  ScreenTextWorker worker_;
  // Expires first when the readings are destroyed.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quen
