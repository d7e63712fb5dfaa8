#pragma once
// Text lines in a window picture, read with tesseract's LSTM engine and its
// English data. Two readers, each made on first use and kept:
//  - fast: the picture as it is, grey, no dictionaries;
//  - accurate: the picture grey and scaled to twice its size, with the
//    word lists (tesseract's language correction).
// Any thread; each reader serves one call at a time.

#include "platform/ScreenCapture.h"

#include <memory>
#include <vector>

namespace quen {

class TesseractText {
 public:
  TesseractText();
  ~TesseractText();
  TesseractText(const TesseractText&) = delete;
  TesseractText& operator=(const TesseractText&) = delete;

  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate);

 private:
  struct Reader;
  std::unique_ptr<Reader> fast_;
  std::unique_ptr<Reader> accurate_;
};

}  // namespace quen
