// GNOME's proxy settings (org.gnome.system.proxy), in the text form of GVariant values.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform::gnome {

// A bypass entry in the Windows form ("localhost", "127.*", "172.16.*") as GNOME's
// ignore-hosts wants it: trailing wildcards over numbers become CIDR ("127.0.0.0/8").
std::string IgnoreHostEntry(const std::string& bypass);

// A list of texts written as a GVariant string array: ['a', 'b'].
std::string StringArrayLiteral(const std::vector<std::string>& items);

// A text written as a GVariant string: 'a'.
std::string StringLiteral(const std::string& text);

}  // namespace corvane::platform::gnome
