#include "ui/MainWindow.h"
#include "ui/MorvellaApplication.h"

int main(int argc, char* argv[]) {
    MorvellaApplication app(argc, argv); // the title "Morvella", the version and the icon
    MainWindow window;
    window.show();
    return app.exec();
}
