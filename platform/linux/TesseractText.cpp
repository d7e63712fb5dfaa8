#include "platform/linux/TesseractText.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include "core/Logging.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace quen {

namespace {

// Luma of 0xAARRGGBB pixels, scaled by a whole factor with bilinear
// sampling.
std::vector<unsigned char> greyPicture(const WindowImage& image, int scale, int* width, int* height) {
  const int w = image.width, h = image.height;
  std::vector<unsigned char> grey(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const quint32*>(image.pixels.constData() + qsizetype(y) * image.bytesPerLine);
    for (int x = 0; x < w; ++x) {
      const quint32 p = row[x];
      const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
      grey[size_t(y) * size_t(w) + size_t(x)] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
    }
  }
  *width = w * scale;
  *height = h * scale;
  if (scale == 1) return grey;
  std::vector<unsigned char> out(size_t(*width) * size_t(*height));
  for (int y = 0; y < *height; ++y) {
    const double sy = std::max(0.0, (y + 0.5) / scale - 0.5);
    const int y0 = std::min(int(sy), h - 1), y1 = std::min(y0 + 1, h - 1);
    const double fy = sy - y0;
    for (int x = 0; x < *width; ++x) {
      const double sx = std::max(0.0, (x + 0.5) / scale - 0.5);
      const int x0 = std::min(int(sx), w - 1), x1 = std::min(x0 + 1, w - 1);
      const double fx = sx - x0;
      auto at = [&](int xx, int yy) { return double(grey[size_t(yy) * size_t(w) + size_t(xx)]); };
      const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
      out[size_t(y) * size_t(*width) + size_t(x)] = static_cast<unsigned char>(v + 0.5);
    }
  }
  return out;
}

// The median height of the text lines tesseract's layout analysis finds in
// the picture set on `api`, in pixels; 0 when it finds none.
int medianLineHeight(tesseract::TessBaseAPI& api) {
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  std::vector<int> heights;
  if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) heights.push_back(bottom - top);
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

}  // namespace

struct TesseractText::Reader {
  std::mutex mutex;
  tesseract::TessBaseAPI api;
  bool ready = false;
  int scale = 1;

  explicit Reader(bool accurate) : scale(accurate ? 2 : 1) {
    // The word lists are read only at start-up, so they are chosen here.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values(2, accurate ? "1" : "0");
    ready = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
    if (!ready) return;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetVariable("debug_file", "/dev/null");
  }
};

TesseractText::TesseractText(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}
TesseractText::~TesseractText() = default;

std::vector<TextObservation> TesseractText::recognise(const WindowImage& image, bool accurate) {
  std::vector<TextObservation> out;
  if (image.isNull() || image.bytesPerLine < image.width * 4 ||
      image.pixels.size() < qsizetype(image.bytesPerLine) * image.height)
    return out;
  std::unique_ptr<Reader>& slot = accurate ? accurate_ : fast_;
  static std::mutex making;
  {
    std::lock_guard lock(making);
    if (!slot) slot = std::make_unique<Reader>(accurate);
  }
  Reader& reader = *slot;
  std::lock_guard lock(reader.mutex);
  if (!reader.ready) return out;
  // OpenMP's limits are the calling thread's own: none of tesseract's
  // parallel sections starts a team here. (The process-wide thread limit
  // can only be set in the environment before the runtime loads.)
  omp_set_max_active_levels(0);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(int(timeLimit_.count()));
  tesseract::TessBaseAPI& api = reader.api;
  int scale = reader.scale, w = 0, h = 0;
  std::vector<unsigned char> grey = greyPicture(image, scale, &w, &h);
  api.SetImage(grey.data(), w, h, 1, w);
  api.SetSourceResolution(96 * scale);
  if (scale == 1) {
    const int lineHeight = medianLineHeight(api);
    if (lineHeight > 0 && lineHeight < smallLineHeight) {
      scale = 2;
      grey = greyPicture(image, scale, &w, &h);
      api.SetImage(grey.data(), w, h, 1, w);
      api.SetSourceResolution(96 * scale);
    }
  }
  const bool failed = api.Recognize(&monitor) != 0;
  if (failed || monitor.deadline_exceeded()) {
    if (monitor.deadline_exceeded())
      qCWarning(logCategory("screen"), "Text recognition gave up after %lld ms",
                static_cast<long long>(timeLimit_.count()));
    api.Clear();
    return out;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      const QString line = QString::fromUtf8(text.get()).trimmed();
      if (line.isEmpty()) continue;
      // Pixel boxes from the top left, as fractions from the bottom left.
      out.push_back({line, QRectF(double(left) / w, 1.0 - double(bottom) / h, double(right - left) / w,
                                  double(bottom - top) / h)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return out;
}

}  // namespace quen
