#pragma once

namespace morvella {

// Everything morvella-batch does: arguments, the default word list beside the executable, the run,
// and the exit status it returns.
int runBatchCommand(int argc, char** argv);

} // namespace morvella
