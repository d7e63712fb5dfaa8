#pragma once
// The calendar connector as the store reaches it.

#include "memory/LocalConnectors.h"
#include "suggest/StoreSeams.h"

namespace quen {

class CalendarSeam : public CalendarConnector {
 public:
  CalendarSeam(LocalConnectors& connectors, Clock& clock) : connectors_(connectors), clock_(clock) {}
  QString lineForNow() override { return connectors_.calendarLine(clock_.now()); }

 private:
  LocalConnectors& connectors_;
  Clock& clock_;
};

}  // namespace quen
