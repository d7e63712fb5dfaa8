#pragma once
// Registers the request log ("log", Ctrl+Shift+L), the training log
// ("training-log") and the writing memory ("writing-memory") windows on the
// shared objects. Main thread only.

namespace quen {

class QuenbrookApp;
struct SharedObjects;

void addInspectorScenes(QuenbrookApp& app, SharedObjects& shared);

}  // namespace quen
