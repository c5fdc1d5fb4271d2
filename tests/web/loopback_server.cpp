/*
 * Runs a small HTTP server on a free loopback port. Accept gives each new socket its own byte
 * buffer. Read parses one request from that buffer once the head and a Content-Length body have
 * arrived, records it and asks the handler. Answer or StartTrickle then carries out the returned
 * HttpAnswer. Sockets are children of the server and delete themselves on disconnect;
 * ScopedServerVariable sets HALVBSL_SERVER and puts back its earlier state when destroyed.
 */
#include "web/loopback_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace halv::test {

// Returns the value of the first header whose name matches, or an empty array when none does.
QByteArray HttpRequest::Header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Content-Length is computed from body, so Status(404, "Not Found") sends a zero-length body and a
// close.
HttpAnswer HttpAnswer::Status(int code, const QByteArray& reason, const QByteArray& body) {
  return Raw("HTTP/1.1 " + QByteArray::number(code) + " " + reason +
             "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

HttpAnswer HttpAnswer::Ok(const QByteArray& body) {
  return Status(200, "OK", body);
}

HttpAnswer HttpAnswer::Redirect(const QByteArray& location) {
  return Raw("HTTP/1.1 302 Found\r\nLocation: " + location +
             "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

LoopbackServer::LoopbackServer(Handler handler, int max_requests)
    : handler_(std::move(handler)), max_requests_(max_requests) {
  // Port 0 lets the system pick a free port, which HostAndPort reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::Accept);
}

QString LoopbackServer::HostAndPort() const {
  return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort());
}

void LoopbackServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    // The unread bytes of each connection live in this property between readyRead signals.
    socket->setProperty("buffer", QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void LoopbackServer::Read(QTcpSocket* socket) {
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  socket->setProperty("buffer", buffer);
  if (on_bytes) on_bytes(buffer.size());

  const qsizetype head_end = buffer.indexOf("\r\n\r\n");
  if (head_end < 0) return;
  HttpRequest request;
  // Splitting on '\n' and trimming drops the '\r' of each CRLF; a missing Content-Length reads as
  // 0, so the body is empty.
  const QList<QByteArray> lines = buffer.left(head_end).split('\n');
  request.request_line = lines.value(0).trimmed();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) {
      request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
  }
  const qsizetype length = request.Header("Content-Length").toLongLong();
  if (buffer.size() - (head_end + 4) < length) return;  // the body is still coming
  request.body = buffer.mid(head_end + 4, length);
  // Any bytes after this body stay buffered for a further request on the same connection.
  socket->setProperty("buffer", buffer.mid(head_end + 4 + length));

  // Requests past the limit are neither recorded nor handed to the handler; the connection is
  // simply dropped.
  if (requests_.size() >= max_requests_) {
    socket->abort();
    return;
  }
  requests_.append(request);
  const HttpAnswer answer = handler_(request);
  if (answer.delay_ms > 0) {
    // The timer goes with the socket, should the client hang up first.
    QTimer::singleShot(answer.delay_ms, socket, [this, socket, answer] { Answer(socket, answer); });
    return;
  }
  Answer(socket, answer);
}

void LoopbackServer::Answer(QTcpSocket* socket, const HttpAnswer& answer) {
  switch (answer.kind) {
    case HttpAnswer::Kind::kSilent:
      return;
    case HttpAnswer::Kind::kTrickle:
      StartTrickle(socket, answer);
      return;
    case HttpAnswer::Kind::kSend:
      socket->write(answer.raw);
      break;
    case HttpAnswer::Kind::kClose:
      break;
  }
  // Only kSend and kClose get here; disconnectFromHost lets written bytes go out before closing,
  // while kSilent keeps the connection open.
  socket->disconnectFromHost();
}

void LoopbackServer::StartTrickle(QTcpSocket* socket, const HttpAnswer& answer) {
  socket->write(answer.raw);
  auto* timer = new QTimer(socket);
  auto left = std::make_shared<int>(answer.chunks);
  connect(timer, &QTimer::timeout, socket, [socket, timer, left, chunk = answer.chunk] {
    // With chunks = 2, ticks 1 and 2 write a chunk and tick 3 stops the timer and closes.
    if (--*left < 0) {
      timer->stop();
      socket->disconnectFromHost();
      return;
    }
    socket->write(chunk);
  });
  timer->start(answer.interval_ms);
}

ScopedServerVariable::ScopedServerVariable(const QString& value)
    : previous_(qgetenv("HALVBSL_SERVER")),
      had_previous_(qEnvironmentVariableIsSet("HALVBSL_SERVER")) {
  qputenv("HALVBSL_SERVER", value.toUtf8());
}

ScopedServerVariable::~ScopedServerVariable() {
  if (had_previous_) {
    qputenv("HALVBSL_SERVER", previous_);
  } else {
    qunsetenv("HALVBSL_SERVER");
  }
}

}  // namespace halv::test
