#pragma once
// The objects start-up makes once for the whole run, and the start-up
// steps that make them on this desktop. Main thread only.

#include "app/AppDelegate.h"

#include <memory>

namespace quen {

class AppStore;
class AtspiAccessibility;
class CalendarSeam;
class EmbeddingModelInstall;
class IcsCalendarSource;
class ClipboardSeam;
class LocalModelEngine;
class LocalConnectors;
class MemoryConnectors;
class NmNetworkPath;
class OverlayDisplay;
class PortalMotionPreferences;
class QtClipboard;
class QuenbrookApp;
class SystemAutocomplete;
class WindowTextCapture;
class X11ScreenCapture;
class X11Workspace;

struct SharedObjects {
  SharedObjects();
  ~SharedObjects();

  LocalModelEngine* localEngine = nullptr;  // the shared local model engine
  std::unique_ptr<AtspiAccessibility> accessibility;
  std::unique_ptr<OverlayDisplay> display;
  std::unique_ptr<PortalMotionPreferences> motion;
  std::unique_ptr<X11ScreenCapture> screenCapture;
  std::unique_ptr<NmNetworkPath> network;
  std::unique_ptr<EmbeddingModelInstall> embeddingModel;  // outlives the memories that ask it
  std::unique_ptr<MemoryConnectors> memories;
  std::unique_ptr<X11Workspace> workspace;
  std::unique_ptr<WindowTextCapture> windowCapture;
  std::unique_ptr<QtClipboard> clipboard;
  std::unique_ptr<ClipboardSeam> clipboardSeam;
  std::unique_ptr<IcsCalendarSource> calendarSource;
  std::unique_ptr<LocalConnectors> calendar;
  std::unique_ptr<CalendarSeam> calendarSeam;
  AppStore* store = nullptr;  // the shared store
  SystemAutocomplete* controller = nullptr;  // the shared controller
};

// The steps of start-up on the real desktop, filling `shared` as they go
// and giving the popup its content once the store exists.
StartupSteps desktopStartup(QuenbrookApp& app, SharedObjects& shared);

}  // namespace quen
