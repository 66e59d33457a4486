// The resources tesmir_vpn.exe carries, read back from this test program, which carries the
// same ones: version strings and numbers, the icon and the manifest's requests.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The resource types as wide names (RT_* are narrow unless UNICODE is defined).
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);

std::vector<char> OwnVersionInfo() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) data.clear();
  return data;
}

std::wstring VersionString(std::vector<char>& info, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
    return {};
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

std::string Resource(LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return std::string(static_cast<const char*>(LockResource(loaded)),
                     SizeofResource(nullptr, found));
}

TEST(ResourcesTest, VersionNamesTheProgramAndItsVersion) {
  std::vector<char> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>((1 << 16) | 1));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>((3 << 16) | 5));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(VersionString(info, L"FileVersion"), L"1.1.3+5");
  EXPECT_EQ(VersionString(info, L"ProductVersion"), L"1.1.3+5");
  EXPECT_EQ(VersionString(info, L"InternalName"), L"tesmir_vpn");
  EXPECT_EQ(VersionString(info, L"ProductName"), L"tesmir_vpn");
  EXPECT_EQ(VersionString(info, L"FileDescription"), L"tesmir_vpn");
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"tesmir_vpn.exe");
}

TEST(ResourcesTest, IconAndManifestAreThere) {
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(101), kGroupIcon), nullptr);
  const std::string manifest = Resource(kManifest, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

}  // namespace
