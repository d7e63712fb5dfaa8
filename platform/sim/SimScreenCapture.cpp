#include "platform/sim/SimScreenCapture.h"

#include <algorithm>

namespace quen {

std::optional<WindowImage> SimScreenCapture::capture(const CapturableWindow& window) {
  captured.push_back(window.window);
  if (std::find(failing.begin(), failing.end(), window.window) != failing.end()) return std::nullopt;
  WindowImage image;
  image.window = window.window;
  image.width = int(window.frame.width());
  image.height = int(window.frame.height());
  image.bytesPerLine = image.width * 4;
  image.pixels = QByteArray(qsizetype(image.bytesPerLine) * image.height, '\xff');
  return image;
}

std::vector<TextObservation> SimScreenCapture::recognise(const WindowImage& image, bool accurate) {
  accurateFlags.push_back(accurate);
  auto it = text.find(image.window);
  return it == text.end() ? std::vector<TextObservation>{} : it->second;
}

}  // namespace quen
