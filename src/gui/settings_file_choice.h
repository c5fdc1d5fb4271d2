// The box an update shows when more than one settings file, left by updates
// that did not finish, could hold the instrument's settings: it names them,
// and its "Choose File..." button opens a file dialog in their folder. The
// run waits for the answer, so both are modal.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace halv::gui {

inline constexpr const char* kSettingsChoiceBoxName = "halvSettingsChoiceBox";
inline constexpr const char* kChooseFileButtonText = "Choose File...";

// The chosen file's path, or empty when the user cancelled.
std::string ChooseSettingsFile(QWidget* parent, const QString& text, const QString& caption,
                               const QString& folder);

}  // namespace halv::gui
