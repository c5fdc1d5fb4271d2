/*
 * Catches an exception that escapes the handling of any event in `HalvApplication::notify` and
 * reports it. `ReportEscapedException` writes a line to standard error and the diagnostic log,
 * then opens an error box unless one is still open. Where the report goes is kept in one
 * process-wide `ExceptionReport`, which `SetExceptionReport` fills and `ClearExceptionReport`
 * empties when its window goes.
 */
#include "gui/halv_application.h"

#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "gui/message_boxes.h"

namespace halv::gui {
namespace {

constexpr const char* kWindowTag = "HalvBSL frmMain";

struct ExceptionReport {
  DiagLog* log = nullptr;
  // A `QPointer` becomes null when its widget is deleted, so the report never refers to a
  // destroyed window; the box pointer works the same way.
  QPointer<QWidget> window;
  QString caption = QStringLiteral("HalvBSL");  // the application title at process start
  QPointer<QMessageBox> box;
};

ExceptionReport& Report() {
  static ExceptionReport report;
  return report;
}

}  // namespace

bool HalvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportEscapedException(QString::fromLocal8Bit(e.what()), receiver, event);
  } catch (...) {
    ReportEscapedException(QStringLiteral("An exception of an unknown type occurred."), receiver,
                           event);
  }
  // After an exception the event counts as not handled.
  return false;
}

void SetExceptionReport(DiagLog* log, QWidget* window, const QString& caption) {
  ExceptionReport& report = Report();
  report.log = log;
  report.window = window;
  report.caption = caption;
}

void ClearExceptionReport(const QWidget* window) {
  ExceptionReport& report = Report();
  // Only the window that registered can clear the report. The caption stays, and later reports
  // reach standard error only.
  if (report.window != window) return;
  report.log = nullptr;
  report.window = nullptr;
}

void ReportEscapedException(const QString& message, const QObject* receiver, const QEvent* event) {
  ExceptionReport& report = Report();
  const QByteArray text = message.toUtf8();
  // With no receiver or no event, the line says "none" and event 0.
  const char* handler = receiver != nullptr ? receiver->metaObject()->className() : "none";
  const int type = event != nullptr ? static_cast<int>(event->type()) : 0;
  fprintf(stderr, "halvbsl: exception in the handling of event %d by %s: %s\n", type, handler,
          text.constData());
  LogMessage(report.log, kLogError, kWindowTag, "Exception in the handling of event %d by %s: %s",
             type, handler, text.constData());
  if (!report.box.isNull()) return;  // one box at a time; a repeating fault only logs
  try {
    report.box = OpenMessageBox(report.window, kExceptionBoxName, message, report.caption,
                                kMessageError, {});
  } catch (...) {
    // The box itself failed (out of memory): the lines above are all there is.
  }
}

}  // namespace halv::gui
