#pragma once
// Start-up's local model step, kept in a unit of its own: the engine's
// header and the store's both name a typing-engine type.

namespace quen {

class LocalModelEngine;

// The shared local model engine, told to start or download its model at
// launch by whether the onboarding is done. Main thread only.
LocalModelEngine& startLocalEngine();

}  // namespace quen
