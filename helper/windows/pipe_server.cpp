/*
 * Runs the service's named-pipe server. Start builds the security descriptor and the first pipe
 * instance. AcceptLoop, on its own thread, waits for a client on each instance, hands it to a
 * detached thread running ServeConnection, and then makes the next instance. ServeConnection
 * checks the client's program, reads length-prefixed frames and answers each through Answer, which
 * parses the request and calls the ServiceTunnel. All threads share one Shared object, whose mutex
 * and condition variable count live connections to cap them at kMaxConnections.
 */
#include "pipe_server.h"

#include <algorithm>
#include <vector>

#include "client_check.h"
#include "helper_protocol.h"
#include "pipe_security.h"

namespace tesmir::service {

using helper::Refusal;
using helper::Reply;

// Owned through shared_ptr by the server and by each connection thread, so it outlives a
// PipeServer whose detached connections are still running.
struct PipeServer::Shared {
  std::wstring name;
  std::shared_ptr<ServiceTunnel> tunnel;
  std::filesystem::path client_program;
  Log log;
  SecurityDescriptor security;
  std::atomic<bool> stopping{false};
  // Session ids start at 1 and only grow, so each connection gets its own key for tunnel
  // ownership.
  std::atomic<uint64_t> next_session{1};
  std::mutex mutex;  // leaf; guards connections
  std::condition_variable connection_ended;
  int connections = 0;
};

namespace {

constexpr DWORD kBufferSize = 4096;

// Reads in chunks of at most kBufferSize until size bytes have arrived. A failed read, or a
// zero-byte read when the client closed, returns false and leaves the buffer partly filled.
bool ReadExactly(HANDLE pipe, char* buffer, std::size_t size) {
  while (size > 0) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kBufferSize));
    if (!ReadFile(pipe, buffer, chunk, &read, nullptr) || read == 0) return false;
    buffer += read;
    size -= read;
  }
  return true;
}

bool WriteReply(HANDLE pipe, const Reply& reply) {
  const std::string frame = helper::EncodeFrame(helper::FormatReply(reply));
  // The whole frame goes out in one write; writing fewer than frame.size() bytes counts as
  // failure.
  DWORD written = 0;
  return WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
         written == frame.size();
}

}  // namespace

Reply PipeServer::Refused(Shared& shared, Refusal refusal, std::string message) {
  shared.log("Refused (" + std::string(helper::RefusalCode(refusal)) + "): " + message);
  Reply reply = shared.tunnel->Status();  // the tunnel's state, as every reply tells it
  reply.refusal = refusal;
  reply.message = std::move(message);
  return reply;
}

PipeServer::PipeServer(std::wstring name, std::shared_ptr<ServiceTunnel> tunnel,
                       std::filesystem::path client_program, Log log)
    : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->tunnel = std::move(tunnel);
  shared_->client_program = std::move(client_program);
  shared_->log = std::move(log);
}

PipeServer::~PipeServer() { Stop(); }

HANDLE PipeServer::NewInstance(bool first) {
  // Uses shared_->security, which Start must set before the first call; the handle is not
  // inheritable (FALSE).
  SECURITY_ATTRIBUTES attributes{sizeof attributes, shared_->security.get(), FALSE};
  // The first instance must be ours alone: if another program made the name first, the
  // service refuses to start rather than share it.
  return CreateNamedPipeW(
      shared_->name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &attributes);
}

bool PipeServer::Start(std::string* error) {
  // The descriptor is built first, because NewInstance passes it in every instance's attributes.
  shared_->security = DescriptorFromSddl(kPipeSddl, error);
  if (!shared_->security) return false;
  HANDLE first = NewInstance(true);
  if (first == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot create the pipe: error " + std::to_string(GetLastError());
    return false;
  }
  // The accept thread takes ownership of the first instance.
  accept_thread_ = std::thread(&PipeServer::AcceptLoop, this, first);
  return true;
}

void PipeServer::Stop() {
  // A thread that is not joinable was never started or has already been stopped, so a second Stop,
  // such as the destructor's, does nothing.
  if (!accept_thread_.joinable()) return;
  shared_->stopping = true;
  // This wakes the loop if it is waiting for a free connection slot rather than in
  // ConnectNamedPipe.
  shared_->connection_ended.notify_all();
  // The accept loop waits in ConnectNamedPipe: a connection of our own wakes it.
  HANDLE wake =
      CreateFileW(shared_->name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
  accept_thread_.join();
}

void PipeServer::AcceptLoop(HANDLE instance) {
  const auto shared = shared_;
  for (;;) {
    const BOOL connected =
        ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    // Checked after every wake, so Stop's own connection ends the loop here without being served.
    if (shared->stopping) {
      CloseHandle(instance);
      return;
    }
    if (!connected) {
      CloseHandle(instance);
    } else {
      {
        std::lock_guard lock(shared->mutex);
        // The connection is counted before its thread starts, so the wait below already includes
        // it.
        ++shared->connections;
      }
      const uint64_t session = shared->next_session++;
      // From here on the thread owns the instance and keeps Shared alive through its copy of
      // shared.
      std::thread([shared, instance, session] {
        ServeConnection(*shared, instance, session);
      }).detach();
    }
    {
      // No new instance while kMaxConnections are served: further clients find the pipe
      // busy and wait (WaitNamedPipe) until one ends.
      std::unique_lock lock(shared->mutex);
      shared->connection_ended.wait(
          lock, [&] { return shared->stopping || shared->connections < kMaxConnections; });
    }
    if (shared->stopping) return;
    while ((instance = NewInstance(false)) == INVALID_HANDLE_VALUE) {
      // The system is short of something: try again rather than stop serving.
      shared->log("cannot create another instance of the pipe: error " +
                  std::to_string(GetLastError()));
      Sleep(1000);
      if (shared->stopping) return;
    }
  }
}

void PipeServer::ServeConnection(Shared& shared, HANDLE pipe, uint64_t session) {
  const auto client = IdentifyPipeClient(pipe);
  // The client is identified before any byte is read, so another program gets a single refusal and
  // never reaches Answer.
  if (!client || !IsSameProgram(client->image, shared.client_program)) {
    WriteReply(pipe,
               Refused(shared, Refusal::kNotAllowed,
                       "only Tesmir VPN's program may use the service, not " +
                           (client ? client->image.string() : std::string("an unknown one"))));
  } else {
    for (;;) {
      unsigned char header[helper::kFrameHeaderSize];
      if (!ReadExactly(pipe, reinterpret_cast<char*>(header), sizeof header)) break;
      const auto length = helper::DecodeFrameLength(header);
      // nullopt means the announced length is over the limit. The body stays unread, so the stream
      // cannot be resynchronised and the connection ends.
      if (!length) {
        WriteReply(pipe, Refused(shared, Refusal::kTooLarge, "the request is over the size limit"));
        break;
      }
      std::string text(*length, '\0');
      if (!ReadExactly(pipe, text.data(), text.size())) break;
      // A reply that cannot be written also ends the connection.
      if (!WriteReply(pipe, Answer(shared, session, *client, text))) break;
    }
  }
  // However the connection ended, the tunnel it opened goes with it.
  shared.tunnel->EndSession(session);
  CloseHandle(pipe);
  {
    std::lock_guard lock(shared.mutex);
    // The decrement and the notify let AcceptLoop make a new instance once the count drops below
    // kMaxConnections.
    --shared.connections;
  }
  shared.connection_ended.notify_all();
}

Reply PipeServer::Answer(Shared& shared, uint64_t session, const PipeClient& client,
                         const std::string& text) {
  std::string why;
  const auto request = helper::ParseRequest(text, &why);
  // A malformed request is refused, but the connection stays open for the next frame.
  if (!request) return Refused(shared, Refusal::kBadRequest, why);
  // Open and Close are keyed by this connection's session, while Hold and Release are keyed by the
  // client's account SID. A hold therefore outlives the connection that set it, and a tunnel does
  // not.
  switch (request->kind) {
    case helper::RequestKind::kOpen:
      return shared.tunnel->Open(session, client.process_id, *request);
    case helper::RequestKind::kClose:
      return shared.tunnel->Close(session);
    case helper::RequestKind::kHold:
      return shared.tunnel->Hold(client.user, *request);
    case helper::RequestKind::kRelease:
      return shared.tunnel->Release(client.user);
    case helper::RequestKind::kStatus:
      break;
  }
  return shared.tunnel->Status();
}

}  // namespace tesmir::service
