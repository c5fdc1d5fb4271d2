#include "serial/win_port.h"

#include <windows.h>

#include <climits>

namespace halv {
namespace {

// What a pulled USB adapter gives a read or write on its open handle.
constexpr uint32_t kLineGoneErrors[] = {
    ERROR_ACCESS_DENIED,        ERROR_BAD_COMMAND,    ERROR_GEN_FAILURE,    ERROR_OPERATION_ABORTED,
    ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, ERROR_INVALID_HANDLE,
};

int32_t LastError() {
  return -static_cast<int32_t>(GetLastError());
}

// A read time-out of 0 would mean "never time out" to the system, and MAXDWORD
// together with the other two values means "return at once".
DWORD FirstByteTimeout(uint32_t ms) {
  if (ms < 1) return 1;
  if (ms >= MAXDWORD) return MAXDWORD - 1;
  return ms;
}

class WinPort : public Port {
 public:
  explicit WinPort(HANDLE handle) : handle_(handle) {}
  ~WinPort() override { Close(); }

  int32_t SetQueueSizes(uint32_t input_bytes, uint32_t output_bytes) override {
    return SetupComm(handle_, input_bytes, output_bytes) ? 0 : LastError();
  }

  int32_t GetLineSettings(LineSettings* s) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return LastError();
    s->baud = dcb.BaudRate;
    s->data_bits = dcb.ByteSize;
    s->parity = dcb.Parity != NOPARITY;
    s->stop_bits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
    s->cts_flow = dcb.fOutxCtsFlow != 0;
    s->xon_xoff = dcb.fOutX != 0 || dcb.fInX != 0;
    s->dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
    s->rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
    return 0;
  }

  int32_t SetLineSettings(const LineSettings& s) override {
    if (s.baud == 0 || (s.data_bits != 7 && s.data_bits != 8) ||
        (s.stop_bits != 1 && s.stop_bits != 2))
      return kPortInvalid;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return LastError();
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.data_bits;
    dcb.Parity = s.parity ? EVENPARITY : NOPARITY;
    dcb.fParity = s.parity ? TRUE : FALSE;
    dcb.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = s.cts_flow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = s.xon_xoff ? TRUE : FALSE;
    dcb.fInX = s.xon_xoff ? TRUE : FALSE;
    dcb.fDtrControl = s.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl =
        s.cts_flow ? RTS_CONTROL_HANDSHAKE : (s.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    dcb.fNull = FALSE;
    // A line error must not stop every later read until it is cleared.
    dcb.fAbortOnError = FALSE;
    return SetCommState(handle_, &dcb) ? 0 : LastError();
  }

  int32_t SetTimeouts(const PortTimeouts& t) override {
    // Interval and multiplier at their maximum with a constant: a read returns
    // at once with what has arrived, or waits the constant for a first byte.
    COMMTIMEOUTS c{};
    c.ReadIntervalTimeout = MAXDWORD;
    c.ReadTotalTimeoutMultiplier = MAXDWORD;
    c.ReadTotalTimeoutConstant = FirstByteTimeout(t.read_first_byte_ms);
    c.WriteTotalTimeoutMultiplier = t.write_per_byte_ms;
    c.WriteTotalTimeoutConstant = t.write_constant_ms;
    return SetCommTimeouts(handle_, &c) ? 0 : LastError();
  }

  int32_t SetDtr(bool raised) override {
    return EscapeCommFunction(handle_, raised ? SETDTR : CLRDTR) ? 0 : LastError();
  }

  int32_t ClearErrors() override {
    DWORD errors = 0;
    return ClearCommError(handle_, &errors, nullptr) ? 0 : LastError();
  }

  int32_t PurgeInput() override { return PurgeComm(handle_, PURGE_RXCLEAR) ? 0 : LastError(); }

  int32_t Write(const uint8_t* bytes, size_t count) override {
    if (count > INT32_MAX) return kPortInvalid;
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr)) {
      return TransferFailure();
    }
    // The write time-out ran out with bytes still unsent: what went out is a
    // cut command, so the write has failed.
    if (written < count) return -static_cast<int32_t>(ERROR_TIMEOUT);
    return static_cast<int32_t>(written);
  }

  int32_t Read(uint8_t* destination, size_t capacity) override {
    if (capacity == 0) return 0;
    const DWORD want = capacity > INT32_MAX ? INT32_MAX : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!ReadFile(handle_, destination, want, &got, nullptr)) return TransferFailure();
    return static_cast<int32_t>(got);  // 0: silence for the first-byte time-out
  }

  int32_t Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : LastError();
  }

  intptr_t Handle() const override { return reinterpret_cast<intptr_t>(handle_); }

 private:
  // A failed read or write: a port that can no longer report its line state
  // has lost its device, the common case of a pulled adapter.
  int32_t TransferFailure() {
    const DWORD error = GetLastError();
    DWORD line_errors = 0;
    const bool readable = ClearCommError(handle_, &line_errors, nullptr) != 0;
    return WinTransferError(error, readable);
  }

  HANDLE handle_;
};

class WinBackend : public PortBackend {
 public:
  int32_t Open(const char* name, std::unique_ptr<Port>* port) override {
    return OpenWinPort(name, port);
  }
};

}  // namespace

std::string WinDevicePath(const char* name) {
  if (name == nullptr) return std::string();
  const std::string text = name;
  if (text.rfind("\\\\.\\", 0) == 0 || text.rfind("\\\\?\\", 0) == 0) return text;
  return "\\\\.\\" + text;
}

int32_t WinOpenError(uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return kPortNoDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return kPortBusy;
    default:
      return -static_cast<int32_t>(error);
  }
}

int32_t WinTransferError(uint32_t error, bool line_state_readable) {
  if (!line_state_readable) return kPortGone;
  for (const uint32_t gone : kLineGoneErrors) {
    if (error == gone) return kPortGone;
  }
  return -static_cast<int32_t>(error);
}

int32_t OpenWinPort(const char* name, std::unique_ptr<Port>* port) {
  const std::string path = WinDevicePath(name);
  if (path.empty()) return kPortNoDevice;
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WinOpenError(GetLastError());
  // Only a character device is a comm port: a file of that name is not.
  if (GetFileType(handle) != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return kPortNoDevice;
  }
  *port = std::make_unique<WinPort>(handle);
  return 1;
}

PortBackend& SystemPortBackend() {
  static WinBackend backend;
  return backend;
}

}  // namespace halv
