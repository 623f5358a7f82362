#pragma once

#include <string>
#include <vector>

// The files named on the command line (what a file manager's "Open with" passes), as bytes, each
// made absolute against the current folder so that they read like the paths of a drop. argv is
// what is left after the toolkit took its own options.
std::vector<std::string> fileArguments(int argc, const char* const* argv);

// When argv asks for --help (-h) or --version (-v), prints the answer and ends the process with
// status 0, before anything needs a display; otherwise returns and changes nothing. The toolkit's
// own options (-platform, -style, ...) may stand among the arguments.
void answerHelpOrVersion(int argc, char** argv);
