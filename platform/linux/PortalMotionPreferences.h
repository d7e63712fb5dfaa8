#pragma once
// The desktop's animation switch ("enable-animations" of
// org.gnome.desktop.interface) read through the settings portal on the
// session bus; read once and kept. Without a portal, or without the key,
// motion is on.

#include "platform/MotionPreferences.h"

#include <QVariant>

#include <optional>

namespace quen {

class PortalMotionPreferences : public MotionPreferences {
 public:
  bool reduceMotion() override;

 private:
  std::optional<bool> reduce_;
};

// The portal's answer (a value, possibly wrapped in variants) as "reduce
// motion"; exposed for tests.
bool reduceMotionFrom(const QVariant& enableAnimations);

}  // namespace quen
