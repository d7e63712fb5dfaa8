#include "app/LocalEngineStart.h"

#include "engines/LocalModelEngine.h"
#include "records/UserDefaults.h"

namespace quen {

LocalModelEngine& startLocalEngine() {
  LocalModelEngine& engine = LocalModelEngine::shared();
  engine.startAtLaunch(readBoolDefault(QStringLiteral("onboardingDone")));
  return engine;
}

}  // namespace quen
