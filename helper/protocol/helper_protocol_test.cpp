/*
 * Exercises the helper protocol from both sides of the wire. Requests built with OpenRequest and
 * FormatRequest must parse back in canonical form. A long table of texts that stray from the
 * tunnel's shape must each be refused with a reason. Replies are round-tripped and checked for
 * one-line messages and tolerant refusal codes. The framing tests feed headers and partial streams
 * to DecodeFrameLength and TakeFrame to pin down the size cap and reading frame by frame, and the
 * last test pins ParseIpLiteral's accepted spellings and the canonical text ToString gives back.
 */
#include "helper_protocol.h"

#include <gtest/gtest.h>

#include "ip_literal.h"

namespace tesmir::helper {
namespace {

// The open request a client sends, with lines swapped in or added by each case.
std::string OpenText(const std::string& extra_lines = "", const std::string& drop_prefix = "") {
  // Starts from a valid open request. drop_prefix removes the first line that begins with it, and
  // the extra lines are appended at the end, so a case can replace one line or add another.
  std::string text = FormatRequest(OpenRequest({"203.0.113.5"}, {"8.8.8.8", "1.1.1.1"}));
  if (!drop_prefix.empty()) {
    // Searching with the preceding newline matches the prefix only at the start of a line.
    const auto at = text.find("\n" + drop_prefix);
    const auto end = text.find('\n', at + 1);
    // Erases from the line's first character through its own newline, which lies end - at
    // characters on.
    text.erase(at + 1, end - at);
  }
  return text + extra_lines;
}

TEST(HelperProtocolTest, OpenRequestRoundTripsInCanonicalForm) {
  // Upper case and spelled-out zero groups must come back as "2001:db8::5".
  const std::string text = FormatRequest(
      OpenRequest({"203.0.113.5", "2001:DB8:0:0:0:0:0:5"}, {"8.8.8.8", "2606:4700:4700::1111"}));
  std::string why;
  const auto request = ParseRequest(text, &why);
  ASSERT_TRUE(request) << why;
  EXPECT_EQ(request->kind, RequestKind::kOpen);
  EXPECT_EQ(request->servers, (std::vector<std::string>{"203.0.113.5", "2001:db8::5"}));
  EXPECT_EQ(request->dns_servers, (std::vector<std::string>{"8.8.8.8", "2606:4700:4700::1111"}));
  // The port stays 0 when the request never set one.
  EXPECT_EQ(request->socks_port, 0);

  // The Windows service's open request also names the client's SOCKS port.
  auto with_socks = OpenRequest({"203.0.113.5"}, {"8.8.8.8"});
  with_socks.socks_port = 10808;
  const auto parsed = ParseRequest(FormatRequest(with_socks), &why);
  ASSERT_TRUE(parsed) << why;
  EXPECT_EQ(parsed->socks_port, 10808);
  EXPECT_EQ(parsed->socks_user, "");

  // ... and the run's login for it, which the service hands to tun2socks.
  with_socks.socks_user = "u0123456789abcdef";
  with_socks.socks_password = "0123456789abcdef0123456789abcdef";
  const auto with_login = ParseRequest(FormatRequest(with_socks), &why);
  ASSERT_TRUE(with_login) << why;
  EXPECT_EQ(with_login->socks_user, "u0123456789abcdef");
  EXPECT_EQ(with_login->socks_password, "0123456789abcdef0123456789abcdef");
}

// Each case must be refused and must leave a reason in why.
TEST(HelperProtocolTest, RequestsOutsideTheShapeAreRefused) {
  const std::string head = std::string(kProtocolLine) + "\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // Most cases change one line of a valid open request. "second device" adds a repeat, "server
  // duplicate" repeats the request's own server, and the "two spellings" differ only before
  // canonicalizing. "too many DNS" brings two plus three to five, over kMaxDnsServers.
  const Case cases[] = {
      {"empty", ""},
      {"garbage", "\x01\x02\xff garbage"},
      {"other protocol", "tesmir-vpn-helper 2\nstatus\n"},
      {"no final line break", head + "status"},
      {"empty line", head + "status\n\n"},
      {"carriage return", head + "status\r\n"},
      {"NUL", head + std::string("status\0\n", 8)},
      {"double space", OpenText("server  198.51.100.1\n")},
      {"trailing space", OpenText("server 198.51.100.1 \n")},
      {"unknown request", head + "run /bin/sh\n"},
      {"fields on status", head + "status\nserver 203.0.113.5\n"},
      {"fields on close", head + "close\ndevice corvane_tun\n"},
      {"unknown key", OpenText("exec /bin/sh\n")},
      {"device of its own", OpenText("device eth0\n", "device ")},
      {"second device", OpenText("device corvane_tun\n")},
      {"hold device of its own", OpenText("hold lo\n", "hold ")},
      {"other address", OpenText("address 192.168.1.2/24\n", "address ")},
      {"missing address", OpenText("", "address ")},
      {"route for 10.0.0.0/8", OpenText("route 10.0.0.0/8 corvane_tun\n")},
      {"default route through another device",
       OpenText("route 0.0.0.0/0 eth0\n", "route 0.0.0.0/0")},
      {"route named twice", OpenText("route ::/1 corvane_tun\n")},
      {"socks elsewhere than loopback", OpenText("socks 192.168.1.2:1080\n")},
      {"socks without a port", OpenText("socks 127.0.0.1:\n")},
      {"socks port 0", OpenText("socks 127.0.0.1:0\n")},
      {"socks port with a leading zero", OpenText("socks 127.0.0.1:01080\n")},
      {"socks port above 65535", OpenText("socks 127.0.0.1:65536\n")},
      {"socks port with a sign", OpenText("socks 127.0.0.1:+1080\n")},
      {"socks named twice", OpenText("socks 127.0.0.1:1080\nsocks 127.0.0.1:1081\n")},
      {"socks-login without socks", OpenText("socks-login user secret\n")},
      {"socks-login without a password", OpenText("socks 127.0.0.1:1080\nsocks-login user\n")},
      {"socks-login with a third word",
       OpenText("socks 127.0.0.1:1080\nsocks-login user secret more\n")},
      {"socks-login with a URL's separators",
       OpenText("socks 127.0.0.1:1080\nsocks-login u@evil:1 secret\n")},
      {"socks-login in capitals", OpenText("socks 127.0.0.1:1080\nsocks-login USER secret\n")},
      {"socks-login too long",
       OpenText("socks 127.0.0.1:1080\nsocks-login user " + std::string(65, 'a') + "\n")},
      {"socks-login named twice",
       OpenText("socks 127.0.0.1:1080\nsocks-login a b\nsocks-login c d\n")},
      {"route missing", OpenText("", "route 8000::/1")},
      {"route without device", OpenText("route 0.0.0.0/1\n", "route 0.0.0.0/1")},
      {"server 0.0.0.0", OpenText("server 0.0.0.0\n")},
      {"server prefix 10.0.0.0/8", OpenText("server 10.0.0.0/8\n")},
      {"server loopback", OpenText("server 127.0.0.1\n")},
      {"server IPv6 loopback", OpenText("server ::1\n")},
      {"server unspecified IPv6", OpenText("server ::\n")},
      {"server multicast", OpenText("server 224.0.0.251\n")},
      {"server IPv6 multicast", OpenText("server ff02::1\n")},
      {"server link-local", OpenText("server 169.254.1.1\n")},
      {"server IPv6 link-local", OpenText("server fe80::1\n")},
      {"server broadcast", OpenText("server 255.255.255.255\n")},
      {"server mapped loopback", OpenText("server ::ffff:127.0.0.1\n")},
      {"server in the tunnel's range", OpenText("server 10.0.85.1\n")},
      {"server named twice in two spellings",
       OpenText("server 2001:db8::5\nserver 2001:DB8:0::5\n")},
      {"server duplicate", OpenText("server 203.0.113.5\n")},
      {"server host name", OpenText("server vpn.example.com\n")},
      {"server with zone", OpenText("server fe80::1%eth0\n")},
      {"server leading zero", OpenText("server 010.1.1.1\n")},
      {"server option-like", OpenText("server -1.2.3.4\n")},
      {"no server", FormatRequest(OpenRequest({}, {"8.8.8.8"}))},
      {"DNS not an IP literal", OpenText("dns dns.google\n")},
      {"DNS loopback", OpenText("dns 127.0.0.53\n")},
      {"no DNS", FormatRequest(OpenRequest({"203.0.113.5"}, {}))},
      {"too many DNS", OpenText("dns 9.9.9.9\ndns 9.9.9.10\ndns 9.9.9.11\n")},
      {"over the size cap", OpenText(std::string(kMaxMessageSize, 'x') + "\n")},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseRequest(c.text, &why)) << c.name;
    // A refusal with an empty reason counts as a failure.
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

// Sixteen distinct addresses, exactly kMaxServerAddresses, pass, and a seventeenth makes the same
// request fail.
TEST(HelperProtocolTest, AtMostSixteenServers) {
  std::vector<std::string> servers;
  for (int i = 1; i <= 16; ++i) servers.push_back("198.51.100." + std::to_string(i));
  std::string why;
  EXPECT_TRUE(ParseRequest(FormatRequest(OpenRequest(servers, {"8.8.8.8"})), &why)) << why;
  servers.push_back("198.51.100.17");
  EXPECT_FALSE(ParseRequest(FormatRequest(OpenRequest(servers, {"8.8.8.8"})), &why));
}

TEST(HelperProtocolTest, StatusAndCloseCarryNoFields) {
  for (const auto kind : {RequestKind::kStatus, RequestKind::kClose}) {
    Request request;
    request.kind = kind;
    // A null why must be accepted.
    const auto parsed = ParseRequest(FormatRequest(request), nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, kind);
  }
}

TEST(HelperProtocolTest, RepliesRoundTripAndMessagesStayOneLine) {
  Reply status;
  status.tunnel_open = true;
  status.owner = 1000;
  auto parsed = ParseReply(FormatReply(status));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->ok());
  EXPECT_TRUE(parsed->tunnel_open);
  EXPECT_EQ(parsed->owner, 1000u);

  Reply refused;
  refused.refusal = Refusal::kNotOwner;
  // A line break, a tab and a DEL: the round trip turns the first two into spaces and drops the
  // last, leaving one line.
  refused.message = "the tunnel\nbelongs to\tuser 1000\x7f";
  parsed = ParseReply(FormatReply(refused));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->refusal, Refusal::kNotOwner);
  EXPECT_EQ(parsed->message, "the tunnel belongs to user 1000");
  EXPECT_FALSE(parsed->tunnel_open);
}

TEST(HelperProtocolTest, RepliesThatAreNotOfTheProtocolAreRejected) {
  const std::string head = std::string(kProtocolLine) + "\n";
  // A missing protocol line, an unknown reply kind, a word after "ok", and a negative number on
  // the tunnel line.
  for (const std::string& text : {std::string(""), std::string("ok\n"), head + "maybe\n",
                                  head + "ok now\n", head + "ok\ntunnel open -1\n"}) {
    EXPECT_FALSE(ParseReply(text)) << text;
  }
  // An unknown refusal code still yields a reply, read as kFailed.
  const auto unknown = ParseReply(head + "refused on-fire\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->refusal, Refusal::kFailed);
}

TEST(HelperProtocolTest, FrameLengthIsCapped) {
  const std::string frame = EncodeFrame("abc");
  // Four header bytes plus three of payload.
  ASSERT_EQ(frame.size(), kFrameHeaderSize + 3);
  unsigned char header[kFrameHeaderSize];
  std::copy(frame.begin(), frame.begin() + kFrameHeaderSize, header);
  EXPECT_EQ(DecodeFrameLength(header), 3u);
  // 0x06400000 is 104,857,600 bytes, far above the 16,384-byte cap.
  const unsigned char hundred_megabytes[kFrameHeaderSize] = {0x06, 0x40, 0x00, 0x00};
  EXPECT_FALSE(DecodeFrameLength(hundred_megabytes));
  // 0x00004000 is 16,384, exactly kMaxMessageSize, so the cap itself is accepted.
  const unsigned char at_cap[kFrameHeaderSize] = {0x00, 0x00, 0x40, 0x00};
  EXPECT_EQ(DecodeFrameLength(at_cap), kMaxMessageSize);
}

TEST(HelperProtocolTest, FramesAreTakenWholeFromAStream) {
  // Seven bytes for "one", a four-byte empty frame, and the first six bytes of the "three" frame:
  // its header and "th".
  std::string stream = EncodeFrame("one") + EncodeFrame("") + EncodeFrame("three").substr(0, 6);
  // Set beforehand so the test shows that an incomplete frame clears it.
  bool too_large = true;
  EXPECT_EQ(TakeFrame(&stream, &too_large), "one");
  // A zero-length payload is a complete frame.
  EXPECT_EQ(TakeFrame(&stream, &too_large), "");
  EXPECT_FALSE(TakeFrame(&stream, &too_large));  // "three" is cut short
  EXPECT_FALSE(too_large);
  // Supplying the rest completes the frame, and taking it leaves nothing behind.
  stream += "ree";
  EXPECT_EQ(TakeFrame(&stream, &too_large), "three");
  EXPECT_TRUE(stream.empty());

  // A header announcing 104,857,600 bytes is refused as soon as it is read, even with only four
  // payload bytes present.
  std::string flood = std::string("\x06\x40\x00\x00", 4) + "xxxx";
  EXPECT_FALSE(TakeFrame(&flood, &too_large));
  EXPECT_TRUE(too_large);
}

TEST(IpLiteralTest, CanonicalFormsAndRefusals) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"255.255.255.255", "255.255.255.255"},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.256", nullptr},
      {"01.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"::", "::"},
      {"::1", "::1"},
      {"2001:DB8::0:1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7::8", nullptr},
      {"12345::", nullptr},
      {":1::", nullptr},
      {"1::2:", nullptr},
      {"::1.2.3.4:1", nullptr},
      {"g::1", nullptr},
      {"[::1]", nullptr},
  };
  for (const auto& c : cases) {
    const auto address = ParseIpLiteral(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(address) << c.text;
    } else {
      ASSERT_TRUE(address) << c.text;
      EXPECT_EQ(address->ToString(), c.canonical) << c.text;
    }
  }
}

}  // namespace
}  // namespace tesmir::helper
