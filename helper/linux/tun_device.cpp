/*
 * Opens the kernel's TUN clone device and binds that descriptor to the named layer-3 interface
 * with TUNSETIFF. It then sets the MTU through a throwaway datagram socket. On any failure it
 * closes whatever it opened and returns -1.
 */
#include "tun_device.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmir::helper {

int CreateTunDevice(const std::string& name, int mtu, std::string* error) {
  // IFNAMSIZ counts the terminating NUL, so the longest name has IFNAMSIZ-1 characters; the zeroed
  // ifreq supplies that NUL after the memcpy.
  if (name.empty() || name.size() >= IFNAMSIZ) {
    if (error) *error = "refusing a malformed device name";
    return -1;
  }
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::memcpy(request.ifr_name, name.c_str(), name.size());
  // When open fails, the ioctl is skipped, so errno still holds open's error for the message.
  if (fd < 0 || ::ioctl(fd, TUNSETIFF, &request) != 0) {
    if (error) *error = "cannot create " + name + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // The MTU is set on an ordinary socket, as for any device.
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The request still carries the name from TUNSETIFF, so SIOCSIFMTU reaches the device just
  // created.
  request.ifr_mtu = mtu;
  if (control < 0 || ::ioctl(control, SIOCSIFMTU, &request) != 0) {
    if (error) *error = "cannot set the MTU of " + name + ": " + std::strerror(errno);
    if (control >= 0) ::close(control);
    ::close(fd);
    return -1;
  }
  ::close(control);
  return fd;
}

}  // namespace tesmir::helper
