#pragma once
// Text lines in a window picture, read with tesseract's LSTM engine and its
// English data. Two readers, each made on first use and kept:
//  - fast: the picture grey, no dictionaries; scaled to twice its size when
//    its text lines are small (the reader misreads text under 20 pixels);
//  - accurate: the picture grey and scaled to twice its size, with the
//    word lists (tesseract's language correction).
// A reading runs on the calling thread alone (none of tesseract's OpenMP
// teams, which spin against each other on a busy machine) and gives up,
// with no lines, after its time limit.
// Any thread; each reader serves one call at a time.

#include "platform/ScreenCapture.h"

#include <chrono>
#include <memory>
#include <vector>

namespace quen {

class TesseractText {
 public:
  static constexpr std::chrono::milliseconds defaultTimeLimit{8000};
  // Text lines lower than this, in pixels, are read from a picture scaled up.
  static constexpr int smallLineHeight = 20;

  explicit TesseractText(std::chrono::milliseconds timeLimit = defaultTimeLimit);
  ~TesseractText();
  TesseractText(const TesseractText&) = delete;
  TesseractText& operator=(const TesseractText&) = delete;

  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate);

 private:
  struct Reader;
  std::chrono::milliseconds timeLimit_;
  std::unique_ptr<Reader> fast_;
  std::unique_ptr<Reader> accurate_;
};

}  // namespace quen
