// Round trips through the corvane-convert program, and the real Xray core's verdict on what it
// writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base64.h"
#include "corvane/url/corvane.h"
#include "corvane/url/json.h"

namespace corvane::url {
namespace {

namespace fs = std::filesystem;

// status stays -1 when the program did not exit normally, for example when it was killed by a
// signal.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class ConvertTest : public testing::Test {
 protected:
  // Each test gets a fresh directory. mkdtemp fills in the XXXXXX in place, which is why it is
  // given the string's writable buffer.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-convert-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes every file the test wrote, including the captured streams.
  void TearDown() override { fs::remove_all(dir_); }

  // Overwrites any earlier file of the same name, so the "stdin" and "xray.json" files are reused
  // from call to call.
  std::string write(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Runs a program with the given arguments (no shell words in them) and standard input.
  Result run(const std::string& program, const std::string& arguments, const std::string& input) {
    // Standard input is fed from a file because std::system offers no pipe.
    std::string in = write("stdin", input);
    fs::path out = dir_ / "stdout";
    fs::path err = dir_ / "stderr";
    // The program and the redirection paths are single-quoted for the shell, but arguments are
    // pasted in as given, so callers must quote any path inside them themselves.
    std::string command = "'" + program + "' " + arguments + " <'" + in + "' >'" + out.string() +
                          "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    Result result;
    // WEXITSTATUS is meaningful only when WIFEXITED holds.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read(out);
    result.err = read(err);
    return result;
  }

  // CORVANE_CONVERT_PATH comes from the build and points at the program under test.
  Result convert(const std::string& arguments, const std::string& input) {
    return run(CORVANE_CONVERT_PATH, arguments, input);
  }

  // Splits output on newlines. This matches one document per line only for --compact output, since
  // full output is indented across several lines.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
  }

  fs::path dir_;
};

// A fixed identifier shared by every link below.
const std::string kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

// One link of every kind and the transports and security the current core still accepts.
std::vector<std::string> acceptedLinks() {
  return {
      "vless://" + kUuid + "@v.example:443?type=tcp&security=tls&sni=a.example&alpn=h2#tls",
      "vless://" + kUuid +
          "@v.example:443?type=tcp&headerType=http&host=a.example,b.example#http-header",
      "vless://" + kUuid +
          "@v.example:443?type=raw&security=reality&pbk=jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"
          "&sid=0a&fp=chrome&sni=a.example&flow=xtls-rprx-vision#reality",
      "vless://" + kUuid + "@v.example:443?type=ws&path=%2Fws&host=w.example&security=tls#ws",
      "vless://" + kUuid + "@v.example:443?type=grpc&serviceName=g&mode=multi&security=tls#grpc",
      "vless://" + kUuid +
          "@v.example:443?type=xhttp&mode=packet-up&extra=%7B%22xPaddingBytes%22%3A%22100-1000%22%"
          "7D#xhttp",
      "vless://" + kUuid + "@v.example:443?type=httpupgrade&host=u.example&path=/u#upgrade",
      "vmess://" +
          base64Encode(R"({"ps":"vm","add":"m.example","port":"443","id":")" + kUuid +
                       R"(","aid":"0","net":"ws","host":"h.example","path":"/p","tls":"tls"})"),
      "trojan://secret-password@t.example:443#trojan",
      "trojan://secret-password@t.example:443?type=grpc&serviceName=g&security=tls#trojan-grpc",
      "ss://" + base64Encode("aes-256-gcm:secret-password") + "@s.example:8388#ss",
      "ss://" + base64Encode("chacha20-ietf-poly1305:pw@l.example:8389") + "#ss-legacy",
      "socks://" + base64Encode("user:secret-password") + "@k.example:1080#socks",
      "hy2://secret-password@y.example:443?sni=y.example&udpIdleTimeout=30#hy2",
  };
}

TEST_F(ConvertTest, EveryLinkKindRoundTrips) {
  for (const std::string& link : acceptedLinks()) {
    // The program's output must equal what the library produces in process for the same link,
    // followed by a newline.
    Result first = convert("", link + "\n");
    ASSERT_EQ(first.status, 0) << link << "\n" << first.err;
    EXPECT_EQ(first.out, Corvane::parse(link)->getFullConfiguration() + "\n");
    // The written document read back as a whole Xray document gives itself again.
    Result second = convert(write("config.json", first.out), "");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out) << link;
    // The compact form is the same document without indentation.
    Result compact = convert("--compact -", link);
    ASSERT_EQ(compact.status, 0);
    // Reparsing the full output and writing it compactly must give exactly the --compact output.
    EXPECT_EQ(compact.out, writeJson(Json::parse(first.out)) + "\n");
  }
}

TEST_F(ConvertTest, SubscriptionGivesOneDocumentPerEntryInOrder) {
  std::string subscription;
  for (const std::string& link : acceptedLinks()) subscription += link + "\n";
  // The subscription is the base64 of the links joined by newlines; the output must hold one
  // compact line per link, in the same order.
  Result result = convert("--compact", base64Encode(subscription));
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> documents = lines(result.out);
  ASSERT_EQ(documents.size(), acceptedLinks().size());
  for (size_t i = 0; i < documents.size(); ++i) {
    EXPECT_EQ(documents[i], Corvane::parse(acceptedLinks()[i])->getCompactConfiguration());
  }
}

TEST_F(ConvertTest, RefusedInputGivesAMessageAndStatusOneWithoutSecrets) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Every input carries the secret text, and none of it may appear in the message. The last case
  // shows a Bad state error, a different kind of Error that also exits with status 1.
  std::vector<Case> cases = {
      {"", "corvane-convert: Invalid argument(s): subscription is empty\n"},
      {"secret-password and more",
       "corvane-convert: Invalid argument(s): subscription is invalid or unsupported\n"},
      {"VLESS://secret-password@h.example:443",
       "corvane-convert: Invalid argument(s): url is invalid\n"},
      {R"({"outbounds":[{"protocol":"vless","settings":{"secret":"secret-password"},"streamSettings":[]}]})",
       "corvane-convert: Invalid argument(s): Xray outbound at index 0 has invalid "
       "streamSettings\n"},
      {"vless://secret-password@h.example?type=#r",
       "corvane-convert: Bad state: Xray streamSettings.network must not be empty\n"},
  };
  for (const Case& c : cases) {
    Result result = convert("", c.input);
    EXPECT_EQ(result.status, 1) << c.input;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.err.find("secret-password"), std::string::npos);
  }
  // An unreadable file gives status 1 and a message naming the path.
  Result missing = convert((dir_ / "missing.txt").string(), "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "corvane-convert: cannot read " + (dir_ / "missing.txt").string() + "\n");
  // An unknown option gives status 2 before any input is read.
  EXPECT_EQ(convert("--bogus", "").status, 2);
}

TEST_F(ConvertTest, TheXrayCoreAcceptsEveryWrittenConfiguration) {
  // The environment variable, when set, overrides the tools directory fixed at build time.
  const char* tools = std::getenv("TESMIR_TOOLS_DIR");
  std::string xray = std::string(tools != nullptr ? tools : CORVANE_TOOLS_DIR) + "/bin/xray";
  ASSERT_TRUE(fs::exists(xray)) << xray << " is missing: run scripts/setup";

  // A YAML subscription with five proxies, each of which should become one document.
  std::string clash = R"(proxies:
  - {name: wg, type: wireguard, server: w.example, port: 51820, private-key: "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=",
     public-key: "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", ip: 10.0.0.2, reserved: "1,2,3", mtu: 1280,
     domain-strategy: prefer-ipv4, allowed-ips: ["0.0.0.0/0"], keepalive: 25}
  - {name: h, type: http, server: p.example, port: 3128, username: u, password: p, headers: {X-A: "1"}}
  - {name: hs, type: https, server: p.example, port: 443, sni: s.example, alpn: [h2]}
  - {name: y, type: hysteria2, server: y.example, port: 443, password: pw, udp-idle-timeout: 60}
  - {name: vr, type: vless, server: v.example, port: 443, uuid: )" +
                      kUuid + R"(, network: ws, tls: true,
     ws-opts: {path: /ws, headers: {Host: cdn.example}}}
)";
  std::vector<std::string> inputs = acceptedLinks();
  inputs.push_back(clash);
  int checked = 0;
  // Each compact output line is written to a file and checked by the core with "run -test", which
  // must exit 0 and print "Configuration OK".
  for (const std::string& input : inputs) {
    Result converted = convert("--compact", input);
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (const std::string& document : lines(converted.out)) {
      std::string path = write("xray.json", document);
      // The path is quoted here because run passes its arguments to the shell unquoted.
      Result verdict = run(xray, "run -test -c '" + path + "'", "");
      EXPECT_EQ(verdict.status, 0) << document << "\n" << verdict.out << verdict.err;
      EXPECT_NE(verdict.out.find("Configuration OK"), std::string::npos) << document;
      ++checked;
    }
  }
  // One document per link plus the five from the YAML input; a lower count means some input
  // produced fewer documents than expected.
  EXPECT_EQ(checked, static_cast<int>(acceptedLinks().size()) + 5);
}

}  // namespace
}  // namespace corvane::url
