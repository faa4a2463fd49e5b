#include "window/app/mod_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMetaObject>
#include <cstdio>

#include "layout/base/licence.h"
#include "window/app/main_menu.h"
#include "window/dialogs/qt_dialogs.h"
#include "window/form/frm_main.h"

#ifndef SECTORSMITH_VERSION
#error "SECTORSMITH_VERSION must be defined by the build"
#endif

namespace sectorsmith {
namespace {

const QString kProgram = QStringLiteral("sectorsmith");

// The options QApplication reads and removes from argv itself, written
// with one dash as Qt documents them: a desktop restarts a session with
// -session, a user may ask for -platform or -style.
constexpr const char* kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "name",          "style",
    "stylesheet",
};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

CommandLine Refuse(const QString& problem) {
  CommandLine line;
  line.OpenWindow = false;
  line.ExitCode = kUsageExitCode;
  line.Error = QStringLiteral("%1: %2 Try '%1 --help'.\n").arg(kProgram, problem);
  return line;
}

CommandLine Finish(const QString& output) {
  CommandLine line;
  line.OpenWindow = false;
  line.Output = output;
  return line;
}

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's own options are single words after one dash; -hv is not asked for.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "Composes raw 1.44 MB floppy images: place files at chosen sectors of the disk, see\n"
      "the whole disk on one map, and write the image or patch an existing one."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  parser.addOption(help);
  parser.addOption(version);
  for (const char* name : kQtOptionsWithValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  parser.addPositionalArgument(
      QStringLiteral("LAYOUT.dlf"),
      QStringLiteral("A layout file to load as the window opens, as Load... does."),
      QStringLiteral("[LAYOUT.dlf]"));

  if (!parser.parse(arguments)) return Refuse(parser.errorText());
  if (parser.isSet(help)) {
    // The parser names the program by the application object's argv[0],
    // or "<executable_name>" when there is none, as here: the command line
    // is read before it, so that --help and --version need no display.
    QString text = parser.helpText();
    const qsizetype named = text.indexOf(QStringLiteral(" [options]"));
    if (named >= 0) text.replace(0, named, QStringLiteral("Usage: ") + kProgram);
    return Finish(text);
  }
  if (parser.isSet(version)) {
    return Finish(QStringLiteral("Sectorsmith %1\n%2\n")
                      .arg(QStringLiteral(SECTORSMITH_VERSION),
                           QString::fromUtf8(kLicenceNotice.data(), kLicenceNotice.size())));
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    return Refuse(
        QStringLiteral("Unexpected argument '%1': one layout file at most.").arg(files[1]));
  }
  CommandLine line;
  if (!files.isEmpty()) line.LayoutFile = files.first();
  return line;
}

void InitControlsLibrary() {
  // Positions are whole pixels at 96 DPI; scale them by the screen's true
  // factor (1.5 at 144 DPI) rather than a rounded one, so the window keeps
  // its proportions.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QCoreApplication::setApplicationName(QStringLiteral("Sectorsmith"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SECTORSMITH_VERSION));
  // Ties the running window to sectorsmith.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("sectorsmith"));
}

void ShowWindow(frmMain& window, const QString& layoutFile) {
  window.window()->show();
  if (layoutFile.isEmpty()) return;
  QMetaObject::invokeMethod(
      &window, [&window, layoutFile] { window.LoadLayoutFrom(layoutFile); }, Qt::QueuedConnection);
}

int RunProgram(int& argc, char* argv[]) {
  // Read before the QApplication is made, which needs a display.
  const CommandLine line = ReadCommandLine(ArgumentsOf(argc, argv));
  if (!line.OpenWindow) {
    Print(stdout, line.Output);
    Print(stderr, line.Error);
    return line.ExitCode;
  }
  InitControlsLibrary();
  QApplication application(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());
  QtDialogs dialogs;
  MainWindow window(dialogs);
  ShowWindow(window.Form(), line.LayoutFile);
  return QApplication::exec();
}

}  // namespace sectorsmith
