#pragma once

namespace morvella {

// Sets the stop flag on SIGINT from now on. The run tests it after each saved file.
void installStopHandler();
bool stopFlagRaised();

} // namespace morvella
