// A tiny DNS resolver for the end-to-end tests: it answers A and AAAA questions for names
// given on its command line and "no such name" for every other one, over UDP.
//
// Usage: e2e_dns_resolver <IPv4 address to listen on> <name>=<address>...
// (a name may be given twice, once with an IPv4 and once with an IPv6 address)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;

// The question's name in dotted form, lower case, and where the question's type starts;
// nothing when the packet is not one plain question.
bool ReadQuestion(const uint8_t* packet, std::size_t size, std::string* name, std::size_t* end) {
  if (size < 12 || packet[4] != 0 || packet[5] != 1) return false;
  std::size_t at = 12;
  while (at < size && packet[at] != 0) {
    const std::size_t length = packet[at];
    if (length > 63 || at + 1 + length >= size) return false;
    if (!name->empty()) *name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      *name += static_cast<char>(std::tolower(packet[at + 1 + i]));
    }
    at += 1 + length;
  }
  if (at + 5 > size) return false;
  *end = at + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: e2e_dns_resolver <IPv4 address> <name>=<address>...\n");
    return 2;
  }
  std::multimap<std::string, std::pair<int, std::vector<uint8_t>>> records;
  for (int i = 2; i < argc; ++i) {
    const std::string entry = argv[i];
    const auto equals = entry.find('=');
    if (equals == std::string::npos) return 2;
    const std::string address = entry.substr(equals + 1);
    uint8_t bytes[16] = {};
    const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (::inet_pton(family, address.c_str(), bytes) != 1) return 2;
    records.emplace(
        entry.substr(0, equals),
        std::make_pair(family, std::vector<uint8_t>(bytes, bytes + (family == AF_INET ? 4 : 16))));
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_port = htons(53);
  if (::inet_pton(AF_INET, argv[1], &self.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    std::perror("e2e_dns_resolver: bind");
    return 1;
  }
  for (;;) {
    uint8_t packet[512];
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const ssize_t n =
        ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (n <= 0) continue;
    std::string name;
    std::size_t end = 0;
    if (!ReadQuestion(packet, static_cast<std::size_t>(n), &name, &end)) continue;
    const uint16_t type = static_cast<uint16_t>(packet[end] << 8 | packet[end + 1]);
    // The answer: the question as it came, then one record per matching address.
    std::vector<uint8_t> answer(packet, packet + end + 4);
    answer[2] = 0x81;  // a response, recursion desired
    answer[3] = 0x80;  // recursion available, no error
    answer[6] = answer[7] = answer[8] = answer[9] = answer[10] = answer[11] = 0;
    int count = 0;
    const auto [first, last] = records.equal_range(name);
    for (auto it = first; it != last; ++it) {
      const auto& [family, bytes] = it->second;
      if ((family == AF_INET) != (type == kTypeA) || (type != kTypeA && type != kTypeAaaa)) {
        continue;
      }
      const uint8_t record[] = {0xc0,
                                12,  // the name of the question
                                static_cast<uint8_t>(type >> 8),
                                static_cast<uint8_t>(type),
                                0,
                                1,
                                0,
                                0,
                                0,
                                60,  // one minute
                                0,
                                static_cast<uint8_t>(bytes.size())};
      answer.insert(answer.end(), record, record + sizeof record);
      answer.insert(answer.end(), bytes.begin(), bytes.end());
      ++count;
    }
    if (first == last) answer[3] = 0x83;  // no such name
    answer[7] = static_cast<uint8_t>(count);
    ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_size);
  }
}
