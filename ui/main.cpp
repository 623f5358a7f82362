#include "ui/FileArguments.h"
#include "ui/MainWindow.h"
#include "ui/MorvellaApplication.h"

int main(int argc, char* argv[]) {
    // --help and --version answer in the terminal, also where no display could show a window.
    answerHelpOrVersion(argc, argv);
    MorvellaApplication app(argc, argv); // the title "Morvella", the version and the icon
    MainWindow window;
    // Files given on the command line ("Open with", the desktop entry's %F) are gathered as a drop
    // of the same files would be.
    if (const std::vector<std::string> files = fileArguments(argc, argv); !files.empty()) {
        window.gatherFiles(files);
    }
    window.show();
    return app.exec();
}
