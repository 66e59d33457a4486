#include "executable_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "host_paths.h"
#include "proxy_service.h"
#include "temp_config_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("corvane_search_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    places_.working_directory = root_ / "work" / "app";
    places_.host_directory = root_ / "host";
    places_.roaming_app_data = root_ / "roaming";
    places_.tools_bin = root_ / "tools" / "bin";
    places_.path_directories = {root_ / "path1"};
  }
  void TearDown() override { fs::remove_all(root_); }
  // An executable core file in `folder`.
  void PutCore(const fs::path& folder) {
    fs::create_directories(folder);
    const auto file = folder / "xray";
    std::ofstream(file) << "#!/bin/true\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  fs::path root_;
  SearchPlaces places_;
};

TEST_F(SearchTest, TheFirstCandidateWinsAndNoneGivesNothing) {
  EXPECT_FALSE(FindXrayExecutable(places_));
  struct Case {
    fs::path folder;
  } order[] = {
      // From last to first: each new copy takes over from the later ones.
      {root_ / "path1"},
      {root_ / "tools" / "bin"},
      {root_ / "host" / "windows" / "xray"},
      {root_ / "host"},
      {root_ / "roaming" / "corvane"},
      {root_ / "work"},  // parent of the working directory
      // (Without ".exe", a file "xray" and a folder "xray" can't share the working directory.)
      {root_ / "work" / "app"},  // the working directory beats the host directory
  };
  for (const auto& c : order) {
    PutCore(c.folder);
    EXPECT_EQ(FindXrayExecutable(places_), c.folder / "xray") << c.folder;
  }
}

TEST_F(SearchTest, WithRaisedRightsOnlyTheInstalledFoldersAreSearched) {
  places_.raised_rights = true;
  // Folders others may write to: none of them is searched.
  for (const auto& folder : {places_.working_directory, root_ / "work",
                             root_ / "roaming" / "corvane", root_ / "path1"}) {
    PutCore(folder);
    std::ofstream(folder / "tun2socks") << "";
    fs::permissions(folder / "tun2socks", fs::perms::owner_all);
    std::ofstream(folder / "geoip.dat") << "";
  }
  EXPECT_EQ(FindXrayExecutable(places_), std::nullopt);
  EXPECT_EQ(FindExecutable(TunCandidateFolders(places_), "tun2socks"), std::nullopt);
  EXPECT_EQ(FindXrayAssets(root_ / "core" / "xray", places_), std::nullopt);
  PutCore(*places_.host_directory);
  EXPECT_EQ(FindXrayExecutable(places_), *places_.host_directory / "xray");
  EXPECT_EQ(FindExecutable(TunCandidateFolders(places_), "xray"), *places_.host_directory / "xray");
  places_.raised_rights = false;
  EXPECT_EQ(FindXrayExecutable(places_), places_.working_directory / "xray");
}

// As root, a core planted in the working directory is never run, not even to ask its
// version.
TEST(PrivilegedSearch, ACorePlantedInTheWorkingDirectoryIsNotRun) {
  if (!platform::RunsWithRaisedRights()) GTEST_SKIP() << "needs raised rights (root)";
  const fs::path folder =
      fs::temp_directory_path() / ("corvane_planted_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path marker = folder / "ran";
  std::ofstream(folder / "xray") << "#!/bin/sh\ntouch '" << marker.string()
                                 << "'\necho Xray 9.9.9\n";
  fs::permissions(folder / "xray", fs::perms::owner_all);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  {
    ProxyService service;
    service.GetCoreVersion();
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(marker)) << "the planted core was run";
  fs::remove_all(folder);
}

TEST_F(SearchTest, AFileThatCannotRunIsPassedOver) {
  fs::create_directories(places_.working_directory);
  std::ofstream(places_.working_directory / "xray") << "not runnable";
  fs::permissions(places_.working_directory / "xray", fs::perms::owner_read);
  fs::create_directories(places_.working_directory / "xray_dir");
  PutCore(*places_.tools_bin);
  EXPECT_EQ(FindXrayExecutable(places_), *places_.tools_bin / "xray");
}

TEST_F(SearchTest, DataFilesAreFoundBesideTheCoreFirst) {
  const fs::path core = root_ / "core" / "xray";
  fs::create_directories(core.parent_path());
  EXPECT_FALSE(FindXrayAssets(core, places_));
  const fs::path bundle_assets = AssetBundleDirectory(*places_.host_directory) / "assets";
  fs::create_directories(bundle_assets);
  std::ofstream(bundle_assets / "geoip.dat") << "";
  EXPECT_EQ(FindXrayAssets(core, places_), bundle_assets);
  std::ofstream(core.parent_path() / "geoip.dat") << "";
  EXPECT_EQ(FindXrayAssets(core, places_), core.parent_path());
}

TEST(TempConfigFile, NamedByTheClockPrivateAndNeverReused) {
  const std::string folder = "corvane_test_" + std::to_string(::getpid());
  const auto first = WriteConfigToFile(folder, "xray_config_", "{\"a\": 1}");
  const auto second = WriteConfigToFile(folder, "xray_config_", "{}");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // same millisecond or not, a new file each time
  EXPECT_EQ(first->parent_path(), platform::UserTempDirectory() / folder);
  const std::string name = first->filename().string();
  EXPECT_EQ(name.rfind("xray_config_", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 5), ".json");
  EXPECT_EQ(name.substr(12, name.size() - 17).find_first_not_of("0123456789"), std::string::npos);
  std::ifstream in(*first, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{\"a\": 1}");
  DeleteConfigFile(*first);
  DeleteConfigFile(*first);  // a second delete is harmless
  EXPECT_FALSE(fs::exists(*first));
  fs::remove_all(first->parent_path());
}

}  // namespace
}  // namespace corvane
