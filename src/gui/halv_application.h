// The desktop application object. An exception that escapes an event handler
// would end the program without a word; here it is shown in a box and written
// to the diagnostic log, and the program goes on.
#pragma once

#include <QApplication>
#include <QString>

#include "log/diag_log.h"

class QEvent;
class QObject;
class QWidget;

namespace halv::gui {

class HalvApplication : public QApplication {
 public:
  HalvApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// Where escaped exceptions are reported: the main window's diagnostic log,
// the window the box is centred on, and the application title, the box's
// caption. Until then the report goes to the standard error only.
void SetExceptionReport(DiagLog* log, QWidget* window, const QString& caption);
// The window is going: its log with it.
void ClearExceptionReport(const QWidget* window);

// Logs the exception that escaped the handling of `event` by `receiver` and
// shows its message. The box does not hold its caller (an exception inside a
// run's event processing must not stop the run); while one is open, further
// exceptions are only logged.
void ReportEscapedException(const QString& message, const QObject* receiver, const QEvent* event);

}  // namespace halv::gui
