// Throughput of the link and configuration library, and the floor it is measured against:
// nlohmann parsing plus writing of the same output documents.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/url/corvane.h"
#include "corvane/url/json.h"
#include "corvane/url/sanitize.h"
#include "corvane/url/xray_config_validator.h"

namespace {

using corvane::url::Corvane;
using corvane::url::Json;
using corvane::url::writeJson;

// Standard base64 with '=' padding: each full group of three bytes becomes four characters, and a
// tail of one or two bytes becomes two or three characters padded to four. For example, "abcd"
// encodes "abc" whole, then the lone "d" gives two characters plus "==". An empty input gives an
// empty string.
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // The condition admits only complete triples, so the loop never reads past the end and leaves
  // zero, one or two bytes for the tail.
  for (; i + 2 < bytes.size(); i += 3) {
    // Packs the three bytes into 24 bits; the inner loop then takes 6 bits at shifts 18, 12, 6 and
    // 0.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    // A third character is emitted only when two bytes remain; with one byte, both last places are
    // '='.
    out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Hand-made links of the four common kinds with varying transports, in rotation.
std::string mixedLink(int i) {
  std::string n = std::to_string(i);
  // Zero-pads the index to 12 digits so every generated UUID keeps the same length and stays
  // unique per index.
  std::string uuid = "b831381d-6324-4d53-ad4f-" + std::string(12 - n.size(), '0') + n;
  // Eight templates in rotation over four schemes: cases 0, 1, 2 and the default are VLESS with
  // different transports, 3 is VMess, 4 and 5 are Trojan with and without query, 6 is Shadowsocks.
  switch (i % 8) {
    case 0:
      return "vless://" + uuid + "@v" + n + ".example:443?type=ws&security=tls&path=%2Fws" + n +
             "&host=cdn.example&sni=cdn.example&fp=chrome&alpn=h2,http/1.1#VLESS%20" + n;
    case 1:
      return "vless://" + uuid + "@v" + n +
             ".example:443?type=tcp&security=reality&pbk=jNXHt1yRo0vD" + "&sid=0a" + n +
             "&fp=chrome&sni=www.example&flow=xtls-rprx-vision#Reality%20" + n;
    case 2:
      return "vless://" + uuid + "@v" + n + ".example:2053?type=grpc&serviceName=svc" + n +
             "&security=tls&sni=g.example#gRPC%20" + n;
    case 3:
      // The VMess form is a JSON object carried as base64 after the scheme, so each link also
      // exercises the decoder.
      return "vmess://" +
             base64(
                 R"({"v":"2","ps":"VMess )" + n + R"(","add":"m)" + n +
                 R"(.example","port":"8080","id":")" + uuid +
                 R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":"h.example","path":"/vm","tls":"tls","sni":"","alpn":""})");
    case 4:
      return "trojan://password-" + n + "@t" + n +
             ".example:443?type=tcp&security=tls&sni=t.example#Trojan%20" + n;
    case 5:
      return "trojan://password-" + n + "@t" + n + ".example:443#Plain%20" + n;
    case 6:
      // Shadowsocks takes base64 of "method:password" before the '@'.
      return "ss://" + base64("aes-256-gcm:password-" + n) + "@s" + n + ".example:8388#SS%20" + n;
    default:
      return "vless://" + uuid + "@v" + n +
             ".example:443?type=xhttp&mode=auto&path=%2Fx&security=tls" +
             "&sni=x.example#XHTTP%20" + n;
  }
}

// Built once, on first use, as a function-local static; 10,000 links. The per-link figure in main
// divides by this same 10,000, so both must change together.
const std::vector<std::string>& links() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> result;
    for (int i = 0; i < 10000; ++i) result.push_back(mixedLink(i));
    return result;
  }();
  return list;
}

// The floor's input is the pipeline's own output for the same links, computed once outside any
// timed loop, so both benchmarks handle the same documents.
const std::vector<std::string>& compactOutputs() {
  static const std::vector<std::string> outputs = [] {
    std::vector<std::string> result;
    for (const std::string& link : links())
      result.push_back(Corvane::parse(link)->getCompactConfiguration());
    return result;
  }();
  return outputs;
}

const std::string& base64Subscription() {
  static const std::string text = [] {
    std::string lines;
    // Appends links until the plain text reaches at least 3,750,000 bytes; base64 turns every 3
    // bytes into 4, so the encoded body is about 5,000,000 characters before line breaks.
    for (int i = 0; lines.size() < 3750000; ++i) lines += mixedLink(i) + "\n";
    std::string body = base64(lines);
    std::string wrapped;  // 76 characters a line, as subscription servers send it
    // Wrapping at 76 characters adds a newline per line, about 65,800 of them for a 5 MB body,
    // which the parser must skip.
    for (size_t i = 0; i < body.size(); i += 76) wrapped += body.substr(i, 76) + "\n";
    return wrapped;
  }();
  return text;
}

const std::string& clashYaml() {
  static const std::string text = [] {
    std::string yaml = "port: 7890\nmode: rule\nproxies:\n";
    // Grows until at least 2u << 20 bytes, that is 2,097,152. Case 0 writes a block-style mapping
    // and the other three use inline flow mappings, so both YAML styles are parsed.
    for (int i = 0; yaml.size() < (2u << 20); ++i) {
      std::string n = std::to_string(i);
      switch (i % 4) {
        case 0:
          yaml += "  - name: \"vless " + n + "\"\n    type: vless\n    server: v" + n +
                  ".example\n    port: 443\n    uuid: b831381d-6324-4d53-ad4f-8cda48b30811\n"
                  "    network: ws\n    tls: true\n    servername: cdn.example\n"
                  "    ws-opts:\n      path: /ws\n      headers:\n        Host: cdn.example\n";
          break;
        case 1:
          yaml += "  - {name: \"vmess " + n + "\", type: vmess, server: m" + n +
                  ".example, port: 8080, uuid: b831381d-6324-4d53-ad4f-8cda48b30811, alterId: 0, "
                  "cipher: auto, network: grpc, tls: true, grpc-opts: {grpc-service-name: svc}}\n";
          break;
        case 2:
          yaml += "  - {name: \"trojan " + n + "\", type: trojan, server: t" + n +
                  ".example, port: 443, password: pw" + n + ", sni: t.example}\n";
          break;
        default:
          yaml += "  - {name: \"ss " + n + "\", type: ss, server: s" + n +
                  ".example, port: 8388, cipher: aes-256-gcm, password: pw" + n + "}\n";
      }
    }
    return yaml;
  }();
  return text;
}

const std::string& xrayDocument() {
  static const std::string text = [] {
    Json document = Json::object();
    document["log"] = {{"loglevel", "warning"}, {"access", ""}};
    document["inbounds"] = Json::array({Json{{"tag", "socks"},
                                             {"port", 10808},
                                             {"protocol", "socks"},
                                             {"settings", {{"udp", true}, {"auth", nullptr}}}}});
    Json outbounds = Json::array();
    Json rules = Json::array();
    // Stops once the compact form of the outbounds reaches 385,000 bytes. Each check writes the
    // whole array again, but this runs once, outside timing.
    for (int i = 0; writeJson(outbounds).size() < 385000; ++i) {
      std::string n = std::to_string(i);
      outbounds.push_back(Json{
          {"tag", "proxy-" + n},
          {"protocol", "vless"},
          {"settings",
           {{"vnext", Json::array({Json{
                          {"address", "v" + n + ".example"},
                          {"port", 443},
                          {"users", Json::array({Json{
                                        {"id", "uuid-" + n}, {"flow", ""}, {"level", 8}}})}}})}}},
          {"streamSettings",
           {{"network", "WS"},
            {"security", "tls"},
            {"tlsSettings",
             {{"serverName", "s.example"}, {"allowInsecure", false}, {"alpn", Json::array()}}},
            {"wsSettings", {{"path", "/ws"}, {"headers", {{"Host", "h.example"}}}}}}},
          {"mux", nullptr}});
      // Each outbound gets one routing rule naming it by tag, so rules and outbounds stay paired
      // one to one.
      rules.push_back(Json{
          {"type", "field"},
          {"outboundTag", "proxy-" + n},
          {"domain", Json::array({"domain:site" + n + ".example", "full:a" + n + ".example"})}});
    }
    document["outbounds"] = std::move(outbounds);
    document["routing"] = {{"domainStrategy", "IPIfNonMatch"}, {"rules", std::move(rules)}};
    // Written with indentation 2, so the timed benchmarks read an indented document.
    return writeJson(document, 2);
  }();
  return text;
}

// The pipeline the tool and the core bridge run for one link: parse it, build the full
// configuration, validate, sanitise, write compactly.
void BM_LinkToCompactConfiguration(benchmark::State& state) {
  const auto& list = links();
  for (auto _ : state) {
    for (const std::string& link : list) {
      std::string compact = Corvane::parse(link)->getCompactConfiguration();
      benchmark::DoNotOptimize(compact);
    }
  }
  // iterations times the list size, marked as a rate, is reported as links per second.
  state.counters["links/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkToCompactConfiguration)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same through the bridge's text hand-over: the indented text, then validateJsonString,
// sanitise and the compact write.
void BM_LinkThroughBridgeText(benchmark::State& state) {
  const auto& list = links();
  for (auto _ : state) {
    for (const std::string& link : list) {
      std::string compact =
          corvane::url::compactXrayJson(Corvane::parse(link)->getFullConfiguration());
      benchmark::DoNotOptimize(compact);
    }
  }
  state.counters["links/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkThroughBridgeText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Floor: nlohmann reading and writing the 10,000 output documents.
void BM_FloorParseAndWriteOutputs(benchmark::State& state) {
  const auto& outputs = compactOutputs();
  for (auto _ : state) {
    for (const std::string& text : outputs) {
      // The floor does no validation or sanitising, only a parse and a compact dump.
      std::string written = Json::parse(text).dump();
      benchmark::DoNotOptimize(written);
    }
  }
  state.counters["docs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * outputs.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorParseAndWriteOutputs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// parseMany over one whole subscription text, reported in bytes of input per second.
void runParseMany(benchmark::State& state, const std::string& text) {
  // Keeps the count from the last iteration; every iteration parses the same text, so any one
  // gives the same count.
  size_t entries = 0;
  for (auto _ : state) {
    auto list = Corvane::parseMany(text);
    entries = list.size();
    benchmark::DoNotOptimize(list);
  }
  // Makes the library report input bytes per second from the total bytes over all iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ParseManyBase64(benchmark::State& state) { runParseMany(state, base64Subscription()); }
BENCHMARK(BM_ParseManyBase64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseManyClashYaml(benchmark::State& state) { runParseMany(state, clashYaml()); }
BENCHMARK(BM_ParseManyClashYaml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ValidateSanitiseWrite(benchmark::State& state) {
  const std::string& text = xrayDocument();
  for (auto _ : state) {
    // The validator is built inside the loop, so its construction is counted in each iteration.
    Json config = corvane::url::XrayConfigValidator().validateJsonString(text);
    std::string compact = corvane::url::writeJson(corvane::url::sanitizeXrayJson(config));
    benchmark::DoNotOptimize(compact);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ValidateSanitiseWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FloorParseAndWriteDocument(benchmark::State& state) {
  const std::string& text = xrayDocument();
  for (auto _ : state) {
    // The floor for the benchmark above: the same text parsed and written compactly, with no
    // validation or sanitising.
    std::string compact = Json::parse(text).dump();
    benchmark::DoNotOptimize(compact);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FloorParseAndWriteDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's real time so that the ratios to the floors can be printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Both reported in milliseconds.
      seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
      cpu_seconds_[run.benchmark_name()] = run.GetAdjustedCPUTime() / 1e3;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double seconds(const std::string& name) const { return find(seconds_, name); }
  double cpuSeconds(const std::string& name) const { return find(cpu_seconds_, name); }

 private:
  static double find(const std::map<std::string, double>& times, const std::string& name) {
    // Run names carry the suffix that MinTime(2.0) adds. A benchmark that did not run, for example
    // one left out by a filter, has no entry and gives 0, which main takes as absent.
    auto it = times.find(name + "/min_time:2.000");
    return it == times.end() ? 0 : it->second;
  }
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  // Every run goes through the recording reporter, so its maps are filled before any ratio is
  // read.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios in real time and in CPU time: on a busy machine the real time also counts waiting.
  auto ratio = [&](const char* name, const char* floor) {
    double real = reporter.seconds(name);
    double real_floor = reporter.seconds(floor);
    double cpu = reporter.cpuSeconds(name);
    double cpu_floor = reporter.cpuSeconds(floor);
    // Skips the line when the benchmark or its floor did not run, so no ratio is ever divided by
    // zero.
    if (real <= 0 || real_floor <= 0 || cpu_floor <= 0) return;
    std::printf("  %-32s %.2fx the floor in real time, %.2fx in CPU time\n", name,
                real / real_floor, cpu / cpu_floor);
  };
  std::printf(
      "\nFloor: nlohmann parsing plus writing of the same output documents. Target: at most 3x.\n");
  // The time per iteration covers all 10,000 links. For example, 0.2 s per iteration gives 0.2 /
  // 10000 × 1e6 = 20 us per link.
  double pipeline = reporter.seconds("BM_LinkToCompactConfiguration");
  double pipeline_cpu = reporter.cpuSeconds("BM_LinkToCompactConfiguration");
  if (pipeline > 0) {
    std::printf(
        "  link to compact configuration: %.1f us per link real, %.1f us CPU (target < 50 us)\n",
        pipeline / 10000 * 1e6, pipeline_cpu / 10000 * 1e6);
  }
  ratio("BM_LinkToCompactConfiguration", "BM_FloorParseAndWriteOutputs");
  ratio("BM_LinkThroughBridgeText", "BM_FloorParseAndWriteOutputs");
  ratio("BM_ValidateSanitiseWrite", "BM_FloorParseAndWriteDocument");
  // Called after the ratio lines, so all output is printed before the library shuts down.
  benchmark::Shutdown();
  return 0;
}
