#pragma once

// Start-up of the program: its command line, what the toolkit needs before
// the window, and the window's first steps.

#include <QString>
#include <QStringList>

namespace sectorsmith {

class frmMain;

// The exit code for a command line the program cannot follow.
constexpr int kUsageExitCode = 2;

// What the command line asks for.
struct CommandLine {
  // False when the program ends at once, without a window: for --help and
  // --version with Output and exit code 0, for a command line it cannot
  // follow with Error and kUsageExitCode.
  bool OpenWindow = true;
  int ExitCode = 0;
  QString Output;      // for standard output, ending in a newline
  QString Error;       // one line for standard error, ending in a newline
  QString LayoutFile;  // when OpenWindow: the layout file to load, or empty
};

// Reads the program's arguments, its own name first as in argv. Takes
// -h/--help, -v/--version and at most one layout file; refuses any other
// option and a second file. Qt's own options (-platform NAME, -style NAME,
// -session ID and the like) are let through for QApplication to take.
CommandLine ReadCommandLine(const QStringList& arguments);

// Names the application for the desktop and sets how it scales on screens
// that are not 96 DPI. Call it before the QApplication is made. It cannot
// fail.
void InitControlsLibrary();

// Shows the window `window` stands in (itself, or the one whose menu
// stands over it) and, when `layoutFile` is not empty, loads it through
// Load's own steps as soon as the event loop runs, so that Load's reports
// come up over the window.
void ShowWindow(frmMain& window, const QString& layoutFile);

// The whole program, from the command line to the end of the event loop;
// its result is the exit code.
int RunProgram(int& argc, char* argv[]);

}  // namespace sectorsmith
