// halvbsl: the firmware updater's desktop window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/halv_application.h"
#include "gui/main_window.h"

namespace {

// --help and --version are answered on the terminal, without a window (or a
// display) being needed.
bool AnsweredOnTerminal(int argc, char** argv) {
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "halvbsl";
  if (const char* slash = strrchr(name, '/')) name = slash + 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("%s %s\n", name, HALV_PROGRAM_VERSION);
      return true;
    }
    if (strcmp(argv[i], "--help") == 0) {
      printf(
          "Usage: %s [-factory | -rep]\n\n"
          "Opens the firmware updater's window. Pick the instrument's port and press\n"
          "Start.\n\n"
          "  -factory    factory mode: firmware files, serial number and data options\n"
          "  -rep        representative mode: firmware files\n"
          "  --help      show this text and exit\n"
          "  --version   show the version and exit\n\n"
          "The same update from a terminal: %s-cli --help.\n",
          name, name);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredOnTerminal(argc, argv)) return 0;
  halv::gui::HalvApplication app(argc, argv);
  QApplication::setApplicationName("HalvBSL");
  QGuiApplication::setDesktopFileName(HALV_DESKTOP_FILE_NAME);
  halv::gui::MainWindowSetup setup;
  // The switches are read from the command line as given; the toolkit's own
  // options have been taken out by now, and nothing else is looked at.
  for (const QString& argument : QCoreApplication::arguments()) {
    setup.arguments.push_back(argument.toStdString());
  }
  halv::gui::TfrmMain window(std::move(setup));
  window.show();
  return QApplication::exec();
}
