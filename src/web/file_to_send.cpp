#include "web/file_to_send.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace halv {
namespace {

QString SystemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the path for reading into file when it is a regular file. The open
// does not wait for a writer (O_NONBLOCK), and the type is read from the open
// descriptor, so that a file swapped for a pipe after a check is still caught.
SendFile OpenRegularFile(const QString& path, QFile* file) {
  SendFile result;
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    result.status = error == ENOENT ? SendFileStatus::kMissing : SendFileStatus::kUnreadable;
    result.error_text = SystemError(error);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error_text = SystemError(errno);
    ::close(fd);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = SendFileStatus::kNotRegular;
    result.error_text = QStringLiteral("The file is not a regular file.");
    ::close(fd);
    return result;
  }
  // Reads of a regular file do not wait anyway; the flag goes for clarity.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    result.error_text = file->errorString();
    ::close(fd);
    return result;
  }
  result.status = SendFileStatus::kOk;
  result.size = static_cast<qint64>(info.st_size);
  return result;
}

}  // namespace

SendFile CheckFileToSend(const QString& path) {
  QFile file;
  return OpenRegularFile(path, &file);
}

SendFile ReadFileToSend(const QString& path, qint64 max_bytes) {
  QFile file;
  SendFile result = OpenRegularFile(path, &file);
  if (result.status != SendFileStatus::kOk) return result;
  // One byte more than allowed tells a file that grew since it was picked.
  result.content = file.read(max_bytes + 1);
  if (file.error() != QFileDevice::NoError) {
    result.status = SendFileStatus::kUnreadable;
    result.error_text = file.errorString();
  } else if (result.content.size() > max_bytes) {
    result.status = SendFileStatus::kTooBig;
    result.error_text = QStringLiteral("The file is larger than %1 bytes.").arg(max_bytes);
  }
  if (result.status != SendFileStatus::kOk) result.content.clear();
  return result;
}

}  // namespace halv
