// Linux has no operating-system language model: the framework is absent, so
// callers take the on-device fallback and never reach a session.
#include "platform/OnDeviceModel.h"

namespace quen {
namespace {

class NoOnDeviceModel : public OnDeviceModel {
 public:
  bool present() const override { return false; }
  Availability availability() const override { return Availability::deviceNotEligible; }
  std::shared_ptr<OnDeviceSession> newSession(const QString&) override { return nullptr; }
};

}  // namespace

OnDeviceModel& OnDeviceModel::system() {
  static NoOnDeviceModel model;
  return model;
}

}  // namespace quen
