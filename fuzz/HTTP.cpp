// The whole HTTP stack, libcurl included, on real sockets. The first part of an input are requests, a line
// each: a letter (g: GET, p: POST, d: download, a: not awaited) and what stands behind
// "http://127.0.0.1:PORT", or with "@" behind "http://user:word@127.0.0.1:PORT". The other parts are what the
// camera does, one after the other: it sends the bytes, or "!close", "!reset".
//
// There is no thread and no time in it: the camera acts whenever the HTTP layer is about to wait. When it has
// done all, it closes what is open, so nothing is waited for that never comes.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ptzd/Error.h>
#include <ptzd/Logging.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "Listener.h"
#include "Scratch.h"
#include "Target.h"
#include "support/AsyncSends.h"
#include "transport/HTTPClient.h"

namespace ptzd::fuzz {

namespace {

constexpr std::size_t MostRequests = 6;

class Camera {
 public:
  Camera() : Listener_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    Demand(bind(Listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(Listener_, 64) == 0 &&
               getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0,
           "there is a free port");
    Address_ = address;
  }

  const sockaddr_in& Address() const { return Address_; }
  std::uint16_t Port() const { return ntohs(Address_.sin_port); }

  void Begin(std::vector<std::string_view> deeds) {
    const std::lock_guard lock(Mutex_);
    Deeds_ = std::move(deeds);
    Next_ = 0;
  }

  /// The next thing that there is to do; false where there is none.
  bool Act() {
    const std::lock_guard lock(Mutex_);
    if (const int connection = accept4(Listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        connection >= 0) {
      Connections_.push_back(connection);
      return true;
    }
    if (Connections_.empty()) return false;
    for (const int connection : Connections_)
      if (Take(connection)) return true;
    if (Next_ == Deeds_.size()) return CloseAll(false);
    const auto deed = Deeds_[Next_++];
    if (deed == "!close" || deed == "!reset") return CloseAll(deed == "!reset");
    send(Connections_.back(), deed.data(), deed.size(), MSG_NOSIGNAL);
    return true;
  }

 private:
  /// Whether there was something to take, if only the end.
  bool Take(int connection) {
    char bytes[4096];
    const auto count = recv(connection, bytes, sizeof bytes, 0);
    if (count > 0) return true;
    if (count < 0 && errno == EAGAIN) return false;
    close(connection);
    std::erase(Connections_, connection);
    return true;
  }

  bool CloseAll(bool reset) {
    for (const int connection : Connections_) {
      const linger mode{reset, 0};
      setsockopt(connection, SOL_SOCKET, SO_LINGER, &mode, sizeof mode);
      close(connection);
    }
    Connections_.clear();
    return true;
  }

  std::mutex Mutex_;  // requests that nobody awaits are made on a thread of the HTTP layer
  const int Listener_;
  sockaddr_in Address_{};
  std::vector<int> Connections_;
  std::vector<std::string_view> Deeds_;
  std::size_t Next_ = 0;
};

/// The only host there is, while there is one.
std::unique_ptr<Camera> World;

void Request(HTTPClient& client, std::string_view line) {
  const bool login = line.size() > 1 && line[1] == '@';
  const auto url = "http://" + std::string(login ? "user:word@" : "") +
                   "127.0.0.1:" + std::to_string(World->Port()) + std::string(line.substr(login ? 2 : 1));
  try {
    switch (line.front()) {
      case 'a': {
        const test::AsyncSends sends;
        client.GetResourceAsync(url, "", "");
        Demand(sends.WaitForClosed(1), "what is sent is completed");
        return;
      }
      case 'd':
        return client.DownloadResource(url, (Scratch::Folder() / "download").string(), "", "");
      case 'p':
        client.GetResource(url, "X-One: 1\r\nX-Two: 2", "a=1&b=2");
        break;
      default:
        client.GetResource(url, "", "");
        break;
    }
  } catch (const Error& error) {
    Demand(error.Number() != 0, "an error has a number");
  }
  std::string text;
  const auto code = client.GetResultCode(text);
  Demand(code.empty() || code.size() == 3, "a code has three digits");
  client.GetHeader();
  client.LastResponse();
}

}  // namespace

void Http(std::string_view input) {
  if (!World) World = std::make_unique<Camera>();
  const auto parts = PartsOf(input);
  World->Begin({parts.begin() + 1, parts.end()});
  {
    HTTPClient client(SystemInternet(), SystemClock(), Teller(std::make_shared<Listener>(), "QVPTZ.Axis", 1));
    const auto lines = LinesOf(parts.front());
    for (std::size_t i = 0; i < lines.size() && i < MostRequests; ++i)
      if (!lines[i].empty()) Request(client, lines[i]);
  }
  Demand(SystemInternet().OpenHandles() == 0, "no handle is left");
  World->Begin({});
  while (World->Act()) {
  }
}

}  // namespace ptzd::fuzz

extern "C" {

int __real_poll(pollfd* descriptors, nfds_t count, int timeout);
int __wrap_poll(pollfd* descriptors, nfds_t count, int timeout) {
  while (ptzd::fuzz::World) {
    const int ready = __real_poll(descriptors, count, 0);
    if (ready != 0 || timeout == 0) return ready;
    if (!ptzd::fuzz::World->Act()) break;
  }
  return __real_poll(descriptors, count, timeout);
}

int __real_epoll_wait(int epoll, epoll_event* events, int most, int timeout);
int __wrap_epoll_wait(int epoll, epoll_event* events, int most, int timeout) {
  while (ptzd::fuzz::World) {
    const int ready = __real_epoll_wait(epoll, events, most, 0);
    if (ready != 0 || timeout == 0) return ready;
    if (!ptzd::fuzz::World->Act()) break;
  }
  return __real_epoll_wait(epoll, events, most, timeout);
}

// A redirect may name any host. No byte leaves this machine: names are not resolved, and every address is the
// camera's. Both stand in for the C library's, in libcurl as well.

int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }

int connect(int descriptor, const sockaddr* address, socklen_t size) {
  if (address->sa_family == AF_INET && ptzd::fuzz::World) {
    address = reinterpret_cast<const sockaddr*>(&ptzd::fuzz::World->Address());
  } else if (address->sa_family == AF_INET6) {
    errno = ENETUNREACH;
    return -1;
  }
  return static_cast<int>(syscall(SYS_connect, descriptor, address, size));
}

}  // extern "C"
