// The fixture of the tests that run the real program against devserver inside a namespace lab
// of their own (root only): the lab, the session with the program, a work folder, and the
// client's routes as they were before the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app_session.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"

namespace e2e {

class AppLabTest : public ::testing::Test {
 protected:
  // `name` names the work folder under the temporary directory.
  explicit AppLabTest(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the test makes network namespaces, TUN devices and routes";
    }
    namespace fs = std::filesystem;
    if (!fs::exists("/dev/net/tun")) GTEST_SKIP() << "the kernel offers no /dev/net/tun";
    const fs::path tools = ToolsDirectory();
    ASSERT_TRUE(fs::exists(tools / "bin" / "xray")) << "no Xray core in " << tools;
    ASSERT_TRUE(fs::exists(tools / "bin" / "tun2socks")) << "no tun2socks in " << tools;

    std::string pattern = (fs::temp_directory_path() / (name_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    NetnsLab::RemoveLeftovers();
    try {
      lab_ = std::make_unique<NetnsLab>(tools, HttpSiteProgram(), DnsResolverProgram(), work_,
                                        /*quiet=*/true);
      app_ = std::make_unique<AppSession>(*lab_, work_);
    } catch (const std::exception& e) {
      FAIL() << "setting up the lab failed: " << e.what();
    }
    routes_before_ = lab_->Routes(lab_->client());
  }

  void TearDown() override {
    app_.reset();
    lab_.reset();
    std::error_code ignored;
    if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
  }

  // Whether the client side reaches the web site, which lies behind the VPN server, within
  // `seconds` (it never answers without the tunnel: a short wait will do to show that).
  bool FetchSite(int seconds = 10) {
    const RunResult fetched =
        lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", std::to_string(seconds),
                                    "http://" + std::string(LabAddresses::kSite) + ":" +
                                        std::to_string(LabAddresses::kSitePort) + "/"});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  std::filesystem::path work_;
  std::unique_ptr<NetnsLab> lab_;
  std::unique_ptr<AppSession> app_;
  std::string routes_before_;

 private:
  std::string name_;
};

}  // namespace e2e
