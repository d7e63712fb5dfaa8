#pragma once
// Seconds since the last input event of any kind in the X session, from
// the XScreenSaver extension; none without a display or the extension.
// Any thread (each call opens its own connection).

#include <optional>

namespace quen {

std::optional<double> secondsSinceLastInput();

}  // namespace quen
