/*
 * Asks in a modal critical box whether to pick a settings file, then opens a modal file dialog in
 * the given folder and returns the chosen path. TfrmMain's member converts its std::string
 * arguments and forwards them here.
 */
#include "gui/settings_file_choice.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "gui/main_window.h"

namespace halv::gui {

std::string ChooseSettingsFile(QWidget* parent, const QString& text, const QString& caption,
                               const QString& folder) {
  QMessageBox box(parent);
  box.setObjectName(kSettingsChoiceBoxName);
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(QMessageBox::Critical);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // OK is the button that leads on: to the file dialog.
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  // The button keeps its Ok role, so exec's result is still compared with Ok though its label is
  // changed.
  box.button(QMessageBox::Ok)->setText(QString::fromLatin1(kChooseFileButtonText));
  box.setDefaultButton(QMessageBox::Ok);
  QApplication::beep();
  // Cancel, Escape or closing the box gives an empty path, as does cancelling the file dialog.
  if (box.exec() != QMessageBox::Ok) return std::string();
  const QString path = QFileDialog::getOpenFileName(
      parent, caption, folder, QStringLiteral("Settings File (*.settings*.txt);;Any File (*)"));
  return path.toStdString();
}

std::string TfrmMain::ChooseSettingsFile(const std::string& text, const std::string& caption,
                                         const std::string& folder) {
  return gui::ChooseSettingsFile(this, QString::fromStdString(text),
                                 QString::fromStdString(caption), QString::fromStdString(folder));
}

}  // namespace halv::gui
