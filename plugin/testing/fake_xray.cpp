// A stand-in for the Xray core with the failures the real one rarely shows on demand.
//   fake_xray -config FILE   the file's "fake_mode" decides: "exit" (fails at once),
//                            "hang" (never listens, never exits), "serve" (listens on the
//                            SOCKS port), "serve_late" (listens after 0.7 s),
//                            "serve_then_die" (listens, exits after 1.5 s)
//                            With a "metrics" listener in the file, or an inbound on a
//                            Unix socket ("listen": "/path,0600"), it serves rising counters
//                            there ($FAKE_XRAY_STATS: "counters", "hang", "garbage")
//   fake_xray version        a version line; $FAKE_XRAY_VERSION "hang" never answers,
//                            "grandchild" leaves a grandchild holding the output pipe
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A listening Unix socket at `path`; the fake ends with code 4 when it can't have one.
int ListeningUnixSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    std::cerr << "fake_xray: cannot listen on " << path << std::endl;
    std::exit(4);
  }
  return fd;
}

// A listening socket on 127.0.0.1:`port`; the fake ends with code 4 when it can't have one.
int ListeningSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    std::cerr << "fake_xray: cannot listen on " << port << std::endl;
    std::exit(4);
  }
  return fd;
}

void ListenOn(int port) {
  std::thread([fd = ListeningSocket(port)] {
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client >= 0) ::close(client);
    }
  }).detach();
}

// The core's metrics listener: every request is answered with rising counters of the
// "in_proxy" inbound (round n: uplink 1000 n, downlink 3000 n); $FAKE_XRAY_STATS "garbage"
// answers something that is not JSON, "hang" never answers.
void ServeMetrics(int fd) {
  std::thread([fd] {
    const char* kind = std::getenv("FAKE_XRAY_STATS");
    const std::string stats = kind ? kind : "counters";
    for (long round = 1;; ++round) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      char request[1024];
      if (::recv(client, request, sizeof request, 0) <= 0 || stats == "hang") {
        if (stats != "hang") ::close(client);
        continue;
      }
      const std::string body = stats == "garbage"
                                   ? std::string("\x01\x02 not json at all }}}")
                                   : R"({"stats": {"inbound": {"in_proxy": {"uplink": )" +
                                         std::to_string(1000 * round) + R"(, "downlink": )" +
                                         std::to_string(3000 * round) + "}}}}";
      const std::string response =
          "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }).detach();
}

int RunConfig(const std::string& path) {
  const std::string config = ReadFile(path);
  std::smatch match;
  std::string mode = "serve";
  if (std::regex_search(config, match, std::regex("\"fake_mode\"\\s*:\\s*\"(\\w+)\""))) {
    mode = match[1];
  }
  std::cout << "fake_xray starting in mode " << mode << std::endl;
  if (mode == "exit") {
    std::cerr << "fake_xray: failed to start" << std::endl;
    return 3;
  }
  if (mode == "hang") Hang();
  int port = 10807;
  if (std::regex_search(config, match, std::regex("\"port\"\\s*:\\s*(\\d+)"))) {
    port = std::stoi(match[1]);
  }
  if (mode == "serve_late") std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ListenOn(port);
  if (std::regex_search(
          config, match,
          std::regex("\"metrics\"[^}]*\"listen\"\\s*:\\s*\"127\\.0\\.0\\.1:(\\d+)\""))) {
    ServeMetrics(ListeningSocket(std::stoi(match[1])));
  } else if (std::regex_search(config, match,
                               std::regex("\"listen\"\\s*:\\s*\"(/[^\",]+),0600\""))) {
    ServeMetrics(ListeningUnixSocket(match[1]));
  }
  if (mode == "serve_then_die") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return 5;
  }
  Hang();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "-config" && argc > 2) return RunConfig(argv[2]);
  if (first == "version" || first == "-version") {
    const char* how = std::getenv("FAKE_XRAY_VERSION");
    const std::string mode = how ? how : "";
    if (mode == "hang") Hang();
    // A grandchild that inherits the output pipe and keeps it open long after we end.
    if (mode == "grandchild" && ::fork() == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      return 0;
    }
    std::cout << "Xray 9.8.7 (fake core for tests)\nsecond line\n";
    return 0;
  }
  std::cerr << "fake_xray: unknown command" << std::endl;
  return 2;
}
