// The system proxy on Linux: GNOME's settings, written in this process through GIO's
// GSettings, one transaction per schema (each gsettings tool run cost 15-40 ms, and a stop
// wrote seven of them).
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "../system_proxy.h"
#include "gnome_proxy.h"

namespace corvane::platform {
namespace gnome {

std::string IgnoreHostEntry(const std::string& bypass) {
  // "a.b.*" with only numbers before the star: a network of that many octets.
  if (bypass.size() < 2 || bypass.substr(bypass.size() - 2) != ".*") return bypass;
  const std::string prefix = bypass.substr(0, bypass.size() - 2);
  std::vector<std::string> octets;
  std::string current;
  for (char c : prefix + ".") {
    if (c == '.') {
      if (current.empty() || current.size() > 3 || std::stoi(current) > 255) return bypass;
      octets.push_back(current);
      current.clear();
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      current += c;
    } else {
      return bypass;
    }
  }
  if (octets.size() > 3) return bypass;
  const std::size_t bits = octets.size() * 8;
  while (octets.size() < 4) octets.push_back("0");
  return octets[0] + "." + octets[1] + "." + octets[2] + "." + octets[3] + "/" +
         std::to_string(bits);
}

std::string StringLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string StringArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += StringLiteral(items[i]);
  }
  return out + "]";
}

}  // namespace gnome

namespace {

// Every key we change, so that all of them can be put back.
struct Key {
  const char* schema;
  const char* name;
};
constexpr Key kKeys[] = {
    {"org.gnome.system.proxy", "mode"},       {"org.gnome.system.proxy", "ignore-hosts"},
    {"org.gnome.system.proxy.socks", "host"}, {"org.gnome.system.proxy.socks", "port"},
    {"org.gnome.system.proxy.http", "host"},  {"org.gnome.system.proxy.http", "port"},
    {"org.gnome.system.proxy.https", "host"}, {"org.gnome.system.proxy.https", "port"},
    {"org.gnome.system.proxy.ftp", "host"},   {"org.gnome.system.proxy.ftp", "port"},
};
constexpr const char* kMainSchema = "org.gnome.system.proxy";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct UnrefSchema {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct UnrefKey {
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct UnrefVariant {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Backend = std::unique_ptr<GSettingsBackend, Unref>;
using Settings = std::unique_ptr<GSettings, Unref>;
using Variant = std::unique_ptr<GVariant, UnrefVariant>;

// The settings store the environment names now. GIO keeps its default store for the life of
// the process; a key file (GSETTINGS_BACKEND=keyfile) is opened anew at each use, so that it
// follows XDG_CONFIG_HOME as each run of the gsettings tool does.
Backend OpenBackend() {
  const char* kind = std::getenv("GSETTINGS_BACKEND");
  if (kind && std::string(kind) == "keyfile") {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string folder =
        config && *config ? config : std::string(home ? home : "") + "/.config";
    const std::string file = folder + "/glib-2.0/settings/keyfile";
    return Backend(g_keyfile_settings_backend_new(file.c_str(), "/", nullptr));
  }
  return Backend(static_cast<GSettingsBackend*>(g_object_ref(g_settings_backend_get_default())));
}

// One schema's settings, or nothing when the schema is not installed (GIO ends the process
// on an unknown schema, so it is looked up first).
Settings OpenSchema(GSettingsBackend* backend, const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  std::unique_ptr<GSettingsSchema, UnrefSchema> schema(
      g_settings_schema_source_lookup(source, id, TRUE));
  if (!schema) return nullptr;
  return Settings(g_settings_new_full(schema.get(), backend, nullptr));
}

// A value written in GVariant text ("'localhost'", "1080", "['a', 'b']") as `settings`'
// key takes it; nothing when the text is not of the key's type or outside its range.
Variant ParseValue(GSettings* settings, const std::string& key, const std::string& text) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  std::unique_ptr<GSettingsSchema, UnrefSchema> schema_owner(schema);
  if (!schema || !g_settings_schema_has_key(schema, key.c_str())) return nullptr;
  std::unique_ptr<GSettingsSchemaKey, UnrefKey> schema_key(
      g_settings_schema_get_key(schema, key.c_str()));
  Variant value(g_variant_parse(g_settings_schema_key_get_value_type(schema_key.get()),
                                text.c_str(), nullptr, nullptr, nullptr));
  if (!value) return nullptr;
  g_variant_ref_sink(value.get());
  if (!g_settings_schema_key_range_check(schema_key.get(), value.get())) return nullptr;
  return value;
}

// Writes each schema's values in one transaction; the main schema (which holds the mode)
// last, so that no half-written setting is ever in use. False when a schema is missing or a
// value does not fit its key; a schema with a value that does not fit is left unchanged.
bool Write(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& changes) {
  const Backend backend = OpenBackend();
  bool ok = true;
  auto write_schema = [&](const std::string& id,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    const Settings settings = OpenSchema(backend.get(), id.c_str());
    if (!settings) return false;
    std::vector<std::pair<std::string, Variant>> parsed;
    for (const auto& [key, text] : values) {
      Variant value = ParseValue(settings.get(), key, text);
      if (!value) return false;
      parsed.emplace_back(key, std::move(value));
    }
    g_settings_delay(settings.get());
    for (const auto& [key, value] : parsed) {
      if (!g_settings_set_value(settings.get(), key.c_str(), value.get())) return false;
    }
    g_settings_apply(settings.get());
    return true;
  };
  for (const auto& [id, values] : changes) {
    if (id != kMainSchema) ok = write_schema(id, values) && ok;
  }
  if (const auto main = changes.find(kMainSchema); main != changes.end()) {
    ok = write_schema(main->first, main->second) && ok;
  }
  g_settings_sync();
  return ok;
}

}  // namespace

bool SystemProxyAvailable() {
  const Backend backend = OpenBackend();
  return OpenSchema(backend.get(), kMainSchema) != nullptr;
}

std::optional<SystemProxySnapshot> SaveSystemProxy() {
  // Only the keys we change are kept (the schemas also hold the HTTP proxy's password).
  const Backend backend = OpenBackend();
  std::map<std::string, Settings> opened;
  SystemProxySnapshot snapshot;
  for (const Key& key : kKeys) {
    auto& settings = opened[key.schema];
    if (!settings) settings = OpenSchema(backend.get(), key.schema);
    if (!settings) return std::nullopt;
    Variant value(g_settings_get_value(settings.get(), key.name));
    // The text form the gsettings tool prints, which records of earlier versions hold too.
    gchar* text = g_variant_print(value.get(), TRUE);
    snapshot.values.emplace_back(std::string(key.schema) + " " + key.name, text);
    g_free(text);
  }
  return snapshot;
}

bool SetSystemProxy(const std::string& host, uint16_t port,
                    const std::vector<std::string>& bypass) {
  std::vector<std::string> ignore;
  for (const auto& entry : bypass) ignore.push_back(gnome::IgnoreHostEntry(entry));
  // Only SOCKS: clear the other proxies so that applications take the SOCKS one.
  return Write({
      {"org.gnome.system.proxy.socks",
       {{"host", gnome::StringLiteral(host)}, {"port", std::to_string(port)}}},
      {"org.gnome.system.proxy.http", {{"host", "''"}}},
      {"org.gnome.system.proxy.https", {{"host", "''"}}},
      {"org.gnome.system.proxy.ftp", {{"host", "''"}}},
      {kMainSchema, {{"ignore-hosts", gnome::StringArrayLiteral(ignore)}, {"mode", "'manual'"}}},
  });
}

bool IsOwnSnapshot(const SystemProxySnapshot& snapshot) {
  if (snapshot.values.size() > std::size(kKeys)) return false;
  for (const auto& entry : snapshot.values) {
    const std::string& name = entry.first;
    const bool ours = std::any_of(std::begin(kKeys), std::end(kKeys), [&name](const Key& key) {
      return name == std::string(key.schema) + " " + key.name;
    });
    if (!ours || entry.second.find_first_of("\r\n") != std::string::npos) return false;
  }
  return true;
}

bool RestoreSystemProxy(const SystemProxySnapshot& snapshot) {
  if (!IsOwnSnapshot(snapshot)) return false;
  // The ports of the HTTP, HTTPS and FTP proxies are never changed, so never written back.
  auto changed_by_us = [](const std::string& name) {
    return name.find(" port") == std::string::npos || name.find(".socks ") != std::string::npos;
  };
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> changes;
  for (const auto& [name, value] : snapshot.values) {
    if (!changed_by_us(name)) continue;
    const auto space = name.find(' ');
    changes[name.substr(0, space)].emplace_back(name.substr(space + 1), value);
  }
  return Write(changes);
}

bool ClearSystemProxy() { return Write({{kMainSchema, {{"mode", "'none'"}}}}); }

}  // namespace corvane::platform
