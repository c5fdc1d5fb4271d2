/*
 * Drives one comm port through a SerialChannel record that every call shares. DSOpen takes a port
 * from the current backend, configures it through ConfigurePort, and allocates a receive buffer or
 * borrows the one already in the record. DSWait fills that buffer until a wanted character arrives
 * and marks the text pending. The next DSRead then hands out the buffered text without touching
 * the port. DSClose lowers DTR, deletes the port and frees only a buffer DSOpen allocated. Calls
 * return a positive count or 1 on success, and a negative port or SerialResult code on failure.
 */
#include "serial/serial_channel.h"

#include <cstdlib>
#include <cstring>

#include "serial/clock.h"

namespace halv {
namespace {

// Empty reads after which a long wait pauses between reads, and how long.
constexpr int kEmptyReadsBeforePause = 6;
constexpr uint32_t kPauseAboveTimeoutMs = 400;
constexpr uint32_t kPauseMs = 200;

// Log lines carry the port name once DSOpen has stored one, else the generic tag; a refused name
// is cleared, so its lines fall back to the generic tag.
const char* Tag(const SerialChannel* channel) {
  return channel->port_name.empty() ? kSerialTag : channel->port_name.c_str();
}

// The first step of DSOpen that a port refused ends the open with its code.
int32_t ConfigurePort(SerialChannel* channel, uint32_t baud) {
  Port* port = channel->port;
  const char* tag = Tag(channel);
  // A refused queue size is only logged at detail level; the open goes on with the port's own
  // queues.
  int32_t rc = port->SetQueueSizes(kReceiveBufferSize, kReceiveBufferSize);
  if (rc < 0) {
    LogMessage(channel->log, kLogDetail, tag,
               "DSOpen failed to set buffer size on comm port (error %d)", -rc);
  }
  LineSettings line;
  rc = port->GetLineSettings(&line);
  if (rc < 0) {
    LogMessage(channel->log, kLogError, tag,
               "DSOpen failed to retreive DCB on comm port (error %d)", -rc);
    return rc;
  }
  // The settings just read are replaced whole by the defaults, so only the read's failure affects
  // the open.
  line = LineSettings{};  // 8N1, no flow control, DTR and RTS on
  line.baud = baud;
  rc = port->SetLineSettings(line);
  if (rc < 0) {
    LogMessage(channel->log, kLogError, tag, "DSOpen failed to apply DCB on comm port (error %d)",
               -rc);
    return rc;
  }
  // The rate is recorded only after the port took it, so DSHostBaud's same-rate check compares
  // against the rate in force.
  channel->baud = baud;
  rc = port->SetTimeouts(PortTimeouts{});
  if (rc < 0) {
    LogMessage(channel->log, kLogError, tag,
               "DSOpen failed to set timeouts on comm port (error %d)", -rc);
    return rc;
  }
  port->SetDtr(true);
  port->ClearErrors();
  return 1;
}

}  // namespace

int32_t DSOpen(SerialChannel* channel, const char* port_name, uint32_t baud) {
  // Reopening an open channel closes it first. That also frees an owned buffer, so a fresh one is
  // allocated further down.
  if (channel->port != nullptr) {
    LogMessage(channel->log, kLogDetail, kSerialTag, "DSOpen found port \"%d\" already open",
               static_cast<int>(channel->port->Handle()));
    DSClose(channel);
    WaitMs(100);
  }
  // strnlen stops one past the limit, so a 5000-character name reads as 4096 and is refused
  // without scanning it whole.
  const size_t name_length = port_name != nullptr ? strnlen(port_name, kPortNameMax + 1) : 0;
  if (name_length == 0 || name_length > kPortNameMax) {
    channel->port_name.clear();
    if (name_length == 0) {
      LogMessage(channel->log, kLogError, kSerialTag, "DSOpen was given no port name");
    } else {
      LogMessage(channel->log, kLogError, kSerialTag,
                 "DSOpen refused a port name longer than %d characters",
                 static_cast<int>(kPortNameMax));
    }
    return kSerialNoPortName;
  }
  channel->port_name.assign(port_name, name_length);
  // A baud of 0 asks for kDefaultBaud (9600).
  if (baud == 0) baud = kDefaultBaud;

  std::unique_ptr<Port> port;
  int32_t rc = CurrentPortBackend().Open(channel->port_name.c_str(), &port);
  if (rc < 0 || !port) {
    // A backend that reports success but hands back no port is treated as a failure.
    if (rc >= 0) rc = kSerialFailed;
    LogMessage(channel->log, kLogError, Tag(channel), "DSOpen failed to open comm port (error %d)",
               -rc);
    return rc;
  }
  // The record now owns the port; DSClose deletes it.
  channel->port = port.release();

  rc = ConfigurePort(channel, baud);
  if (rc < 0) return rc;  // the port stays open in the record; the caller closes it

  // A caller-placed buffer is borrowed (owns_buffer 0) and must hold kReceiveBufferSize bytes. If
  // malloc fails here, the port stays open in the record.
  if (channel->receive_buffer == nullptr) {
    channel->receive_buffer = static_cast<char*>(malloc(kReceiveBufferSize));
    if (channel->receive_buffer == nullptr) return kSerialNoMemory;
    channel->owns_buffer = 1;
  } else {
    channel->owns_buffer = 0;
  }
  // Zeroing makes the buffered text empty for DSRead's strnlen.
  memset(channel->receive_buffer, 0, kReceiveBufferSize);
  channel->pending = 0;

  LogMessage(channel->log, kLogProgress, Tag(channel),
             "DSOpen successfully opened and configured comm port at %d baud",
             static_cast<int>(baud));
  return 1;
}

int32_t DSClose(SerialChannel* channel) {
  // Closing a closed channel returns 0 and changes nothing.
  if (channel->port == nullptr) return 0;
  channel->port->SetDtr(false);
  const int32_t rc = channel->port->Close();
  // The port is deleted even when Close failed, so the record always ends closed.
  delete channel->port;
  channel->port = nullptr;
  if (channel->owns_buffer) {
    free(channel->receive_buffer);
    channel->receive_buffer = nullptr;
    channel->owns_buffer = 0;
  }
  if (rc < 0) {
    LogMessage(channel->log, kLogError, Tag(channel),
               "DSClose failed to close comm port (error %d)", -rc);
    return rc;
  }
  LogMessage(channel->log, kLogProgress, Tag(channel), "DSClose closed comm port");
  return 1;
}

int32_t DSWrite(SerialChannel* channel, const void* bytes, uint32_t count, uint32_t* written) {
  // Zeroed first, so every early failure reports nothing written.
  if (written != nullptr) *written = 0;
  if (channel->port == nullptr) {
    LogMessage(channel->log, kLogError, kSerialTag, "DSWrite tried to write to a closed port");
    return kSerialFailed;
  }
  const int32_t rc = channel->port->Write(static_cast<const uint8_t*>(bytes), count);
  if (rc < 0) {
    LogMessage(channel->log, kLogError, Tag(channel), "DSWrite WriteFile failed (error %d)", -rc);
    return kSerialFailed;
  }
  if (written != nullptr) *written = static_cast<uint32_t>(rc);
  // A frame or command cut short reaches the device as something else: the
  // caller must see a failure, not a count it would take for success.
  if (static_cast<uint32_t>(rc) < count) {
    LogMessage(channel->log, kLogError, Tag(channel), "DSWrite wrote only %d of %d bytes", rc,
               static_cast<int>(count));
    return kSerialFailed;
  }
  LogMessage(channel->log, kLogDetail, Tag(channel), "DSWrite wrote %d bytes", rc);
  return rc;
}

int32_t DSWriteText(SerialChannel* channel, const char* text) {
  uint32_t written = 0;
  // The count comes from strlen, so text must be zero-terminated; the zero itself is not sent.
  return DSWrite(channel, text, static_cast<uint32_t>(strlen(text)), &written);
}

int32_t DSWait(SerialChannel* channel, uint32_t timeout_ms, char wanted) {
  if (channel->port == nullptr) {
    LogMessage(channel->log, kLogError, kSerialTag, "DSWait tried to operate on a closed port");
    return kSerialFailed;
  }
  char* buffer = channel->receive_buffer;
  if (buffer == nullptr) return kSerialNoMemory;

  // Elapsed time is an unsigned difference, which stays right across a wrap of the tick counter.
  const uint32_t start = MsTick();
  uint32_t fill = 0;
  // Each wait starts with an empty buffer, discarding any text an earlier call left there.
  buffer[0] = '\0';
  int empty_reads = 0;
  for (;;) {
    // A full buffer that does not hold the character never will: the device
    // sends something else, and reading on would only spin.
    const uint32_t room = kReceiveBufferSize - 1 - fill;
    // One byte is held back for the terminator, so at most 2047 bytes of text are kept.
    int32_t n = room > 0 ? channel->port->Read(reinterpret_cast<uint8_t*>(buffer + fill), room) : 0;
    if (n < 0) {
      LogMessage(channel->log, kLogError, Tag(channel), "DSWait ReadFile failed (error %d)", -n);
      return kSerialFailed;
    }
    if (n > 0) {
      // The text protocols are 7-bit ASCII; a NUL (line noise) would end the
      // buffered text early, so it is dropped.
      uint32_t kept = fill;
      // NULs are compacted out in place: with fill 3 and a read of "A\0B\0", two bytes are kept
      // and fill becomes 5.
      for (uint32_t i = fill; i < fill + static_cast<uint32_t>(n); ++i) {
        if (buffer[i] != '\0') buffer[kept++] = buffer[i];
      }
      fill = kept;
      buffer[fill] = '\0';
      // The search covers everything buffered so far, not just this read, so a character split
      // across reads is still found.
      if (memchr(buffer, wanted, fill) != nullptr) {
        channel->pending = 1;
        LogMessage(channel->log, kLogDetail, Tag(channel), "DSWait found '%c' in %d ms", wanted,
                   static_cast<int>(MsTick() - start));
        // Returned as unsigned char so a byte above 127 comes back positive, never confused with 0
        // or an error.
        return static_cast<unsigned char>(wanted);
      }
    }
    // The time-out holds after every read: a trickle of noise that never
    // brings the character must not hold the wait beyond it.
    const uint32_t elapsed = MsTick() - start;
    // A full buffer ends the wait like a time-out, returning 0 with the text left buffered.
    if (elapsed > timeout_ms || room == 0) {
      LogMessage(channel->log, kLogDetail, Tag(channel),
                 "DSWait read %d bytes, but never found '%c' in %d ms", static_cast<int>(fill),
                 wanted, static_cast<int>(elapsed));
      return 0;
    }
    // empty_reads is never reset, so after six empty reads every further empty read pauses 200 ms.
    // Waits of 400 ms or less never pause.
    if (n == 0 && ++empty_reads >= kEmptyReadsBeforePause && timeout_ms > kPauseAboveTimeoutMs) {
      WaitMs(kPauseMs);
    }
  }
}

int32_t DSRead(SerialChannel* channel, void* destination, uint32_t capacity, uint32_t* count_read) {
  *count_read = 0;
  char* buffer = channel->receive_buffer;
  if (buffer == nullptr) return kSerialNoMemory;
  auto* out = static_cast<uint8_t*>(destination);

  // This relies on the terminator that DSOpen, DSWait and DSPurge keep in the buffer.
  const uint32_t buffered = static_cast<uint32_t>(strnlen(buffer, kReceiveBufferSize));
  if (buffered > 0) {
    uint32_t n = buffered;
    // With 10 bytes buffered and capacity 4, four are copied and the other six are lost. pending
    // then forces a return of 4 without a port read.
    if (capacity < n) {
      n = capacity;
      channel->pending = 1;
    }
    memcpy(out, buffer, n);
    buffer[0] = '\0';  // the rest of a text that did not fit is dropped
    *count_read = n;
    LogMessage(channel->log, kLogDetail, Tag(channel), "DSRead read %d bytes from gReadBuffer",
               static_cast<int>(n));
  }
  // pending is consumed by this one read.
  if (channel->pending) {
    channel->pending = 0;
    return static_cast<int32_t>(*count_read);
  }
  if (channel->port == nullptr) {
    LogMessage(channel->log, kLogError, kSerialTag, "DSRead tried to read from a closed port");
    return kSerialFailed;
  }
  // Text DSWait left unmarked (after a time-out) is followed by fresh port bytes in the remaining
  // capacity.
  const int32_t n = channel->port->Read(out + *count_read, capacity - *count_read);
  if (n < 0) {
    LogMessage(channel->log, kLogError, Tag(channel), "DSRead ReadFile failed (error %d)", -n);
    return kSerialFailed;
  }
  *count_read += static_cast<uint32_t>(n);
  LogMessage(channel->log, kLogDetail, Tag(channel), "DSRead read %d btyes",
             static_cast<int>(*count_read));
  return static_cast<int32_t>(*count_read);
}

int32_t DSPurge(SerialChannel* channel, int mode) {
  // Only mode 1 also discards the system's input queue; any mode drops the buffered text and
  // returns 0.
  if (mode == 1 && channel->port != nullptr) channel->port->PurgeInput();
  if (channel->receive_buffer != nullptr) channel->receive_buffer[0] = '\0';
  return 0;
}

int32_t DSHostBaud(SerialChannel* channel, uint32_t baud) {
  // Asking for the rate already in force returns 0 without touching the port.
  if (baud == channel->baud) return 0;
  if (channel->port_name.empty()) return kSerialNoPortName;
  int32_t rc = kSerialFailed;
  LineSettings line;
  // A closed port leaves rc at kSerialFailed, so the request fails with a log line.
  if (channel->port != nullptr) {
    rc = channel->port->GetLineSettings(&line);
    if (rc >= 0) {
      // Only the rate changes; the other line settings read back from the port are kept.
      line.baud = baud;
      rc = channel->port->SetLineSettings(line);
    }
  }
  if (rc < 0) {
    LogMessage(channel->log, kLogError, Tag(channel),
               "DSHostBaud failed to apply new baud rate \"%d\" (error %d)", static_cast<int>(baud),
               -rc);
    return rc;
  }
  channel->baud = baud;
  return 1;
}

}  // namespace halv
