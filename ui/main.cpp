#include "ui/MainFormU.h"
#include "ui/MorvellaApplication.h"

int main(int argc, char* argv[]) {
    MorvellaApplication app(argc, argv); // the title "Morvella", the version and the icon
    TMainForm MainForm;
    MainForm.show();
    return app.exec();
}
