#include "engines/CompletionTypes.h"

namespace quen {

EngineTaskPtr& currentEngineTask() {
  static EngineTaskPtr task;
  return task;
}

}  // namespace quen
