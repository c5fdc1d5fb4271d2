#include "gui/message_boxes.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace halv::gui {
namespace {

// Room the box keeps beside its text for the icon and its margins.
constexpr int kIconAndMargins = 120;

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case kMessageWarning:
      return QMessageBox::Warning;
    case kMessageError:
      return QMessageBox::Critical;
    case kMessageInformation:
      return QMessageBox::Information;
    case kMessageConfirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;  // the help text
  }
}

// The box breaks a text wider than its own soft limit (about 500 pixels) at
// word boundaries, also inside lines the text broke itself ("port on your" /
// "computer."). A label as wide as the longest line keeps every line whole, up
// to what the box can show on the screen (a long file path still wraps).
void FitTextToLongestLine(QMessageBox* box) {
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));  // the toolkit's name
  if (label == nullptr) return;
  box->ensurePolished();
  const QFontMetricsF metrics(label->font());
  qreal widest = 0;
  for (const QString& line : box->text().split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  int limit = 1000;  // the box's own hard limit on a wide screen, less its icon and margins
  if (const QScreen* screen = box->screen()) {
    const int screen_width = screen->availableGeometry().width();
    limit = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
  }
  limit -= kIconAndMargins;
  const QMargins margins = label->contentsMargins();
  const int width = static_cast<int>(std::ceil(widest)) + 1 + margins.left() + margins.right() +
                    2 * label->margin() + std::max(0, label->indent());
  label->setMinimumWidth(std::min(width, limit));
}

// A box of the updater's look: caption, text shown as typed (line breaks
// kept, nothing read as markup), on top of other windows.
void Prepare(QMessageBox* box, const char* name, const QString& text, const QString& caption,
             QMessageBox::Icon icon) {
  box->setObjectName(name);
  box->setWindowTitle(caption);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setIcon(icon);
  FitTextToLongestLine(box);
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The desktop has one system sound; each kind's own sound is not offered.
  QApplication::beep();
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption,
                    MessageKind kind) {
  QMessageBox box(parent);
  Prepare(&box, kMessageBoxName, text, caption, IconOf(kind));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(parent);
  Prepare(&box, kQuestionBoxName, text, caption, QMessageBox::Warning);
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

QMessageBox* OpenMessageBox(QWidget* parent, const char* name, const QString& text,
                            const QString& caption, MessageKind kind,
                            const std::function<void()>& closed) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  Prepare(box, name, text, caption, IconOf(kind));
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  if (closed) QObject::connect(box, &QDialog::finished, box, [closed](int) { closed(); });
  box->show();
  return box;
}

}  // namespace halv::gui
