// Our own time on a suggestion's way with everything in flight: the real
// store and controller, the real memories (the sentence encoder on its
// worker, a window's text being ingested all along) and screen text
// (tesseract on its worker, a window being read all along), and a scripted
// engine. Per pass: one letter typed, the debounce skipped (it is a wait for
// a pause in typing, not our work), then
//  - key event to the request reaching the engine;
//  - the engine's first text to the ghost shown.
//
//   build/bench/quen_bench_pipeline [--passes N]

#include "app/MemoryConnectors.h"
#include "context/ContextReader.h"
#include "core/Clock.h"
#include "core/testing/TestModels.h"
#include "memory/BertSentenceEmbedder.h"
#include "platform/linux/TesseractText.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyInput.h"
#include "platform/sim/SimWorkspace.h"
#include "records/LocalStore.h"
#include "records/RequestLog.h"
#include "records/UserDefaults.h"
#include "suggest/AppStore.h"
#include "suggest/SystemAutocomplete.h"
#include "suggest/testing/FakeDisplay.h"
#include "suggest/testing/ScriptedEngine.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace quen;

// One 1280x800 application window of small text, read by tesseract.
class TextWindow : public ScreenCapture {
 public:
  std::vector<CapturableWindow> windows() override { return {{7, 42, QStringLiteral("Draft"), 0, QRectF(0, 0, 1280, 800)}}; }
  double firstScreenHeight() override { return 800; }
  std::optional<WindowImage> capture(const CapturableWindow&) override {
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < 24; ++i)
      painter.drawText(40, 40 + 30 * i, QStringLiteral("Line %1 of the thread: the budget, the hiring plan and the "
                                                       "roadmap for the next two quarters were discussed again.")
                                            .arg(i));
    painter.end();
    WindowImage out;
    out.window = 7;
    out.width = image.width();
    out.height = image.height();
    out.bytesPerLine = int(image.bytesPerLine());
    out.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return out;
  }
  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate) override {
    ++readings;
    return text.recognise(image, accurate);
  }
  TesseractText text;
  std::atomic<int> readings{0};
};

struct Stats {
  double median, p95, max;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))], v.back()};
}

template <typename F>
bool waitFor(F&& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int passes = 200;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--passes")) passes = std::atoi(argv[i + 1]);

  const auto model = testing::fetchTestModel(QString::fromLatin1(BertSentenceEmbedder::defaultRepo),
                                             {"*.json", "vocab.txt", "model.safetensors"});
  if (model.folder.isEmpty()) {
    std::fprintf(stderr, "cannot fetch the embedding model: %s\n", qPrintable(model.error));
    return 1;
  }
  writeBoolDefault(QStringLiteral("recentWindowsEnabled"), true);
  writeBoolDefault(QStringLiteral("writingMemoryEnabled"), true);
  writeBoolDefault(QStringLiteral("writingMemoryInPrompt"), true);
  writeBoolDefault(ContextReader::screenContextKey(), true);
  writeBoolDefault(ContextReader::screenConsentKey(), true);

  MemoryConnectors memories(model.folder);
  memories.start();
  for (int i = 0; i < 12; ++i) {
    WritingMemory::Written w;
    w.text = QStringLiteral("Thanks for the notes, I will send the figures by Friday (%1).").arg(i);
    w.ending = WritingMemory::Written::Ending::sent;
    w.app = w.site = QStringLiteral("Editor");
    w.title = QStringLiteral("Draft");
    w.field = QStringLiteral("Message");
    memories.writingMemory().keep(w);
  }

  // The application: a text field with little text around it.
  SimAccessibility ax;
  ax.enabled = true;
  auto application = ax.addApplication(42, "Editor");
  auto window = application->addChild(SimElement::make(QString(role::frame), "Draft"));
  auto field = window->addChild(SimElement::make(QString(role::text)));
  field->stateSet.editable = true;
  field->frame = QRectF(100, 500, 600, 30);
  auto setValue = [&](const QString& v) {
    field->value = v;
    field->selection = TextRange{v.size(), 0};
    field->layOutMonospace(QPointF(105, 505), 7, 20);
  };
  setValue(QStringLiteral("Thanks for the"));
  ax.setFocused(42, field);
  SimWorkspace workspace{1000};
  workspace.setFront(AppWindow{7, 42, "Draft", "Editor", "org.example.Editor", "editor"});
  SimKeyInput keys;
  testing::FakeDisplay display;
  display.inlineFits = true;
  testing::ScriptedEngine engine;
  testing::FakeLocalEngine local;
  TextWindow screen;
  RequestLog requestLog(Clock::system());
  requestLog.setDiskSwitch([] { return false; });

  AppStore::Services storeServices;
  storeServices.requestLog = &requestLog;
  storeServices.engine = &engine;
  storeServices.localEngine = &local;
  storeServices.connectors.recentWindows = &memories;
  storeServices.connectors.writing = &memories;
  storeServices.connectors.echo = &memories;
  AppStore store(storeServices, LocalStore::open(home.filePath("QuenbrookLocal.store")));
  SystemAutocomplete::Services s;
  s.accessibility = &ax;
  s.workspace = &workspace;
  s.keys = &keys;
  s.display = &display;
  s.engine = &engine;
  s.localEngine = &local;
  s.requestLog = &requestLog;
  s.screen = &screen;
  SystemAutocomplete controller(s);
  controller.start(store);

  // In flight all along: a window of 8,000 characters (13 pieces) ingested
  // again as soon as it is in, and the window read from its picture again
  // as soon as that is done.
  const QString windowText = QStringLiteral("The committee met again to discuss the budget and the roadmap. ").repeated(125);
  int ingests = 0;
  auto ingest = [&] {
    memories.recentWindows().ingest(RecentWindows::chunkText(windowText + QString::number(ingests)), "Docs",
                                    QStringLiteral("docs|Plan %1").arg(ingests), "org.example.Docs",
                                    QStringLiteral("Plan %1").arg(ingests));
  };
  QObject::connect(&memories.recentWindows(), &RecentWindows::entriesChanged, [&] {
    ++ingests;
    QTimer::singleShot(0, ingest);
  });
  ingest();
  ContextReader windowReader(ax, Clock::system(), &screen);
  std::function<void()> readWindow = [&] {
    windowReader.readWindow(42, QStringLiteral("Draft"), 8000, [&](QString, ScreenContext::Source) {
      QTimer::singleShot(0, readWindow);
    });
  };
  readWindow();

  std::vector<double> toEngine, toGhost;
  const QString letters = QStringLiteral("qzxjkvwy");
  QString value = QStringLiteral("Thanks for the");
  for (int pass = 0; pass < passes; ++pass) {
    const QChar c = letters[pass % letters.size()];
    value += c;
    // Kept within the field's width, one line.
    if (value.size() > 60) value = QStringLiteral("Thanks for the ") + c;
    setValue(value);
    const size_t calls = engine.calls.size();
    QElapsedTimer timer;
    timer.start();
    KeyEvent press{true, c.toUpper().unicode(), Qt::NoModifier, QString(c), false};
    controller.handleKey(press);
    press.pressed = false;
    controller.handleKey(press);
    controller.schedule(std::chrono::milliseconds(0));
    if (!waitFor([&] { return engine.calls.size() > calls; }, 10000)) {
      std::fprintf(stderr, "pass %d: no request reached the engine\n", pass);
      return 1;
    }
    toEngine.push_back(double(timer.nsecsElapsed()) / 1e6);
    const size_t shown = display.inlineRequests.size();
    timer.restart();
    engine.call().request.onFirst({QStringLiteral(" and the plan")});
    if (!waitFor([&] { return display.inlineRequests.size() > shown; }, 10000)) {
      std::fprintf(stderr, "pass %d: no ghost shown (state %d)\n", pass, int(controller.state().kind));
      return 1;
    }
    toGhost.push_back(double(timer.nsecsElapsed()) / 1e6);
    engine.answer({QStringLiteral(" and the plan")});
    // A person types a few letters a second.
    waitFor([] { return false; }, 20);
  }
  const Stats a = stats(toEngine), b = stats(toGhost);
  std::printf("passes: %d; in flight meanwhile: %d window ingest(s) finished, %d picture reading(s) made\n", passes,
              ingests, screen.readings.load());
  std::printf("%-34s %8s %8s %8s\n", "ms", "median", "p95", "max");
  std::printf("%-34s %8.2f %8.2f %8.2f\n", "key event -> request at the engine", a.median, a.p95, a.max);
  std::printf("%-34s %8.2f %8.2f %8.2f\n", "engine's first text -> ghost shown", b.median, b.p95, b.max);
  return 0;
}
