// The files the feedback sends along: the user's picked file and the log
// files. Only regular files are opened, and without blocking: a named pipe
// with nobody writing to it would hold the open (and the window) forever, and
// a device never ends.
#pragma once

#include <QByteArray>
#include <QString>

namespace halv {

enum class SendFileStatus {
  kOk,
  kMissing,     // no such file (any more)
  kNotRegular,  // a named pipe, a device, a socket or a folder
  kUnreadable,  // the system refused to open or read it; error_text says why
  kTooBig,      // longer than the limit it was read with
};

struct SendFile {
  SendFileStatus status = SendFileStatus::kUnreadable;
  QString error_text;  // empty when status is kOk
  qint64 size = 0;     // the file's size when it was opened
  QByteArray content;  // only from ReadFileToSend, and only when status is kOk
};

// Opens the file to learn its size; nothing is read.
SendFile CheckFileToSend(const QString& path);

// Reads the whole file, of at most max_bytes.
SendFile ReadFileToSend(const QString& path, qint64 max_bytes);

}  // namespace halv
