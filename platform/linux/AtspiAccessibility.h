#pragma once
// The accessibility tree over AT-SPI 2.
//
// Offsets are converted to UTF-16 per application (TextOffsets.h) and
// rectangles to bottom-left screen coordinates (the X screen's height is
// read once, at construction); toolkits that answer only in window
// coordinates (GTK 4) get their window's position added, found over X11 by
// process and title, and their visible elements count as showing. Password-role elements never give their
// text. The focused element follows focus events, debounced: a focus loss
// takes effect only when no refocus of the same element follows within
// `focusLossDelay` (key grabs make the focused application see focus-out
// then focus-in). Main thread only; events arrive through the GLib main
// context that Qt's event loop runs.

#include "platform/Accessibility.h"

#include <memory>

namespace quen {

class AtspiAccessibility : public Accessibility {
  Q_OBJECT
 public:
  // Connects to the accessibility bus of the session named by DISPLAY and
  // DBUS_SESSION_BUS_ADDRESS and starts following focus events.
  explicit AtspiAccessibility(QObject* parent = nullptr);
  ~AtspiAccessibility() override;

  static constexpr std::chrono::milliseconds focusLossDelay{120};

  bool isEnabled() const override;
  FocusResult focusedElement(qint32 pid) override;
  Element focusedWindow(qint32 pid) override;
  Element application(qint32 pid) override;
  void setTimeout(std::chrono::milliseconds timeout) override;

  // The element focus events last reported, whatever its application.
  Element lastFocused() const;
  // Every application on the bus, in desktop order.
  QList<Element> applications();
  // The application's toolkit name as it reports it ("gtk", "Qt", ...).
  QString toolkitName(const Element& element);

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};

// Sets org.a11y.Status.IsEnabled on the session bus. The bus launcher
// saves it into the user's desktop settings; Qt applications read it only
// when they start.
bool setAccessibilityEnabled(bool enabled);

}  // namespace quen
