// Values the end-to-end programs share.
#pragma once

namespace e2e {

// What the site answers for any path but /bytes/<n>.
inline constexpr const char* kSiteBody = "corvane e2e site: reached through the tunnel\n";

// The test's VLESS user.
inline constexpr const char* kUserId = "5783a3e7-e373-51cd-8642-c83782b807c5";

// devserver's seeded device (seed.json: active@tesmir.test, subscription "sub-active") and the
// VLESS user its provisioned link carries; the lab's server accepts that user too.
inline constexpr const char* kSeededDeviceId = "seeded-laptop-0001";
inline constexpr const char* kSeededDeviceUserId = "5f0c7a3e-8d21-4b6a-9c4e-2a7d1f3b9e10";

}  // namespace e2e
