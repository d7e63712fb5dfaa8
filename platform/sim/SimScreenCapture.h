#pragma once
// Windows, pictures and recognised text that tests set by hand.

#include "platform/ScreenCapture.h"

#include <map>

namespace quen {

class SimScreenCapture : public ScreenCapture {
 public:
  std::vector<CapturableWindow> shown;  // front to back
  double screenHeight = 0;
  // What recognition finds in each window's picture.
  std::map<quint64, std::vector<TextObservation>> text;
  // Windows whose capture fails.
  std::vector<quint64> failing;

  // Each capture and recognition, in order.
  std::vector<quint64> captured;
  std::vector<bool> accurateFlags;

  std::vector<CapturableWindow> windows() override { return shown; }
  double firstScreenHeight() override { return screenHeight; }
  std::optional<WindowImage> capture(const CapturableWindow& window) override;
  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate) override;
};

}  // namespace quen
