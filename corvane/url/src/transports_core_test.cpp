// The link library and the real Xray core agree on every transport: what the library accepts,
// the core's own configuration check accepts; what the library refuses, the core refuses too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"

namespace corvane::url {
namespace {

namespace fs = std::filesystem;

// Result of one core check, keeping the core's combined output for failure messages.
struct CheckResult {
  bool ok = false;
  std::string output;
};

// `xray run -test` on a configuration text.
CheckResult coreCheck(const std::string& config) {
  // The file name carries the process id so concurrent test processes do not share a file; it is
  // removed once the command has finished.
  const fs::path file =
      fs::temp_directory_path() / ("corvane-transport-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << config;
  // stderr is merged into the pipe so the output holds the core's error text too, and both paths
  // are single-quoted for the shell.
  const std::string command =
      "'" TESMIR_TEST_TOOLS_DIR "/bin/xray' run -test -c '" + file.string() + "' 2>&1";
  CheckResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the command cannot be started, ok stays false.
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
  const int status = ::pclose(pipe);
  fs::remove(file);
  // A zero exit status alone is not success; the output must also contain "Configuration OK".
  result.ok = status == 0 && result.output.find("Configuration OK") != std::string::npos;
  return result;
}

// A whole configuration around one VLESS outbound with the given stream settings, as the
// library wrote them before it refused these transports.
std::string configWithStream(const std::string& stream_settings) {
  // The stream settings are spliced in as raw text, so they must be one complete JSON object.
  return R"({"inbounds":[{"listen":"127.0.0.1","port":10807,"protocol":"socks"}],)"
         R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h.example",)"
         R"("port":443,"users":[{"id":"5783a3e7-e373-51cd-8642-c83782b807c5",)"
         R"("encryption":"none"}]}]},"streamSettings":)" +
         stream_settings + "}]}";
}

// An empty old_stream_settings means the library must accept the link. A non-empty one means the
// library must refuse the link and the core must reject those settings.
struct TransportCase {
  const char* name;
  std::string query;  // of vless://<uuid>@h.example:443?...
  // For a refused transport: the stream settings such a link used to be written with.
  std::string old_stream_settings;
};

// The first eleven cases are transports both sides accept. The last five are refused, each paired
// with stream settings the core is expected to reject.
const TransportCase kCases[] = {
    {"tcp", "type=tcp&encryption=none", ""},
    {"tcp_http_header", "type=tcp&headerType=http&host=a.example&path=/p", ""},
    {"raw", "type=raw", ""},
    {"ws_tls", "type=ws&path=%2Fws&host=w.example&security=tls&sni=w.example&alpn=h2,http/1.1", ""},
    {"grpc", "type=grpc&serviceName=svc&mode=multi", ""},
    {"xhttp", "type=xhttp&mode=stream-one&path=%2Fx&security=tls&sni=x.example", ""},
    {"httpupgrade", "type=httpupgrade&path=%2Fu&host=u.example", ""},
    {"splithttp", "type=splithttp", ""},
    {"reality",
     "type=tcp&security=reality&sni=www.example&fp=chrome&sid=0a&"
     "pbk=GTwP5tseUKXJnR8DYj30hSpXzFGj59JLx437GNkCo3E",
     ""},
    {"kcp_plain", "type=kcp", ""},
    {"mkcp_header_none", "type=mkcp&headerType=none&seed=", ""},
    {"h2", "type=h2&host=a.example&path=/h2",
     R"({"network":"h2","httpSettings":{"host":["a.example"],"path":"/h2"}})"},
    {"http", "type=http", R"({"network":"http","httpSettings":{"path":"/"}})"},
    {"quic", "type=quic",
     R"({"network":"quic","quicSettings":{"security":"none","key":"","header":{"type":"none"}}})"},
    {"kcp_header", "type=kcp&headerType=wechat-video",
     R"({"network":"kcp","kcpSettings":{"header":{"type":"wechat-video"}}})"},
    {"kcp_seed", "type=kcp&seed=s3cret",
     R"({"network":"kcp","kcpSettings":{"header":{"type":"none"},"seed":"s3cret"}})"},
};

class TransportsCoreTest : public testing::TestWithParam<TransportCase> {};

TEST_P(TransportsCoreTest, LibraryAndCoreAgree) {
  const TransportCase& c = GetParam();
  const std::string link =
      "vless://5783a3e7-e373-51cd-8642-c83782b807c5@h.example:443?" + c.query + "#t";
  std::string config;
  try {
    // Only ArgumentError counts as a refusal; any other exception fails the test.
    config = Corvane::parse(link)->getFullConfiguration();
  } catch (const ArgumentError& error) {
    // ASSERT ends the test when a case expected to pass was refused, so the core is not run for
    // it.
    ASSERT_FALSE(c.old_stream_settings.empty()) << "refused: " << error.message();
    const CheckResult core = coreCheck(configWithStream(c.old_stream_settings));
    EXPECT_FALSE(core.ok) << "the core runs what the library refuses:\n" << core.output;
    // The refusal must cite the transport's removal, not some unrelated configuration error.
    EXPECT_NE(core.output.find("has been removed"), std::string::npos) << core.output;
    return;
  }
  EXPECT_TRUE(c.old_stream_settings.empty()) << "the library accepted a refused transport";
  // The generated configuration goes through compactXrayJson before the core sees it.
  const CheckResult core = coreCheck(compactXrayJson(config));
  EXPECT_TRUE(core.ok) << "the core refuses what the library wrote:\n"
                       << config << "\n"
                       << core.output;
}

// Test names come from the case names, which use only letters, digits and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(EveryTransport, TransportsCoreTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TransportCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace corvane::url
