#include "ui/FileArguments.h"

#include <cerrno>
#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

std::string currentFolder() {
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::string();
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

} // namespace

std::vector<std::string> fileArguments(int argc, const char* const* argv) {
    std::vector<std::string> paths;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        if (path.empty()) {
            continue;
        }
        if (path.front() != '/') {
            if (folder.empty()) {
                folder = currentFolder();
            }
            // Without a current folder the path stays relative; the plain-text test then decides.
            if (!folder.empty()) {
                path = (folder == "/" ? folder : folder + "/") + path;
            }
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

void answerHelpOrVersion(int argc, char** argv) {
    // A core application needs no display; it lives only while the arguments are looked at.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvella"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVELLA_VERSION));
    QCommandLineParser parser;
    // The toolkit's options, such as -platform or -stylesheet, are then single unknown options,
    // not bundles of letters that could hold an h or a v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Rewrites plain-text files in place with an ordered list of word pairs, in a window.\n"
        "Qt's own options (-platform, -style, ...) are taken as well. See also morvella-batch."));
    // Options of our own rather than addHelpOption(): its --help-all is acted upon only by
    // process(), which would refuse the toolkit's options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A file to gather into the file list, as a drop would."),
                                 QStringLiteral("[FILE...]"));
    // Unknown options are the toolkit's, or names of files: the window takes them up, so a parse
    // error here is no error, and the options it did recognise still count.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(version)) {
        parser.showVersion();
    }
}
