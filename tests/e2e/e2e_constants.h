// Values the end-to-end programs share.
#pragma once

namespace e2e {

// What the site answers for any path but /bytes/<n>.
inline constexpr const char* kSiteBody = "corvane e2e site: reached through the tunnel\n";

// The test's VLESS user.
inline constexpr const char* kUserId = "5783a3e7-e373-51cd-8642-c83782b807c5";

}  // namespace e2e
