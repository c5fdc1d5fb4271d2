// The window's boxes: the message box of every error and notice (one OK
// button, the icon of its kind), the OK/Cancel question and the quit notice.
// All are centred on the main window, stay on top and beep, and are as wide
// as the longest line of their text, which keeps its own line breaks. The update run's
// own messages and questions are modal, since the run waits for them; a box
// the user opens while a run may be under way is opened without a loop of its
// own, so that the run goes on beneath it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "app/update_window.h"

class QWidget;

namespace halv::gui {

// Object names the boxes carry, so that tests and scripts can find them.
inline constexpr const char* kMessageBoxName = "halvMessageBox";
inline constexpr const char* kQuestionBoxName = "halvQuestionBox";
inline constexpr const char* kNoticeBoxName = "halvNoticeBox";
inline constexpr const char* kExceptionBoxName = "halvExceptionBox";

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, MessageKind kind);
// True for OK; Cancel, Escape and closing the box are Cancel.
bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption);

// A box with one OK button that does not hold its caller: shown at once,
// deleted when it closes; `closed` runs when the user has left it.
QMessageBox* OpenMessageBox(QWidget* parent, const char* name, const QString& text,
                            const QString& caption, MessageKind kind,
                            const std::function<void()>& closed);

}  // namespace halv::gui
