// The registry on the simulated desktop: keys with default values that tests set, read back as
// RegQueryValueA reads them.
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

struct Key {
  std::string value;  // empty also for a key without a default value
};

// Keys by their root and their path below it, in lower case and without a trailing backslash.
std::map<std::string, Key>& keys() {
  static std::map<std::string, Key> all;
  return all;
}

bool is_root(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

std::string key_name(HKEY root, const std::string& path) {
  std::string name = std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)));
  name += '\\';
  for (char c : path) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

LONG WINAPI RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR value, PLONG size) {
  if (!is_root(key)) return ERROR_INVALID_HANDLE;
  std::string path = sub_key ? sub_key : "";
  auto it = keys().find(key_name(key, path));
  if (it == keys().end()) {
    // A root always exists, and its default value is empty.
    if (!path.empty()) return ERROR_FILE_NOT_FOUND;
  }
  // As on Windows, a key without a default value reads as the empty text.
  std::string text = it != keys().end() ? it->second.value : "";
  LONG needed = static_cast<LONG>(text.size() + 1);
  if (!size) {
    if (value) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  }
  if (!value) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(value, text.c_str(), static_cast<size_t>(needed));
  *size = needed;
  return ERROR_SUCCESS;
}

namespace desktop {

void reset_registry() {
  keys().clear();
}

void set_registry_value(HKEY root, const std::string& key, const std::string& value) {
  set_registry_key(root, key);
  keys()[key_name(root, key)].value = value;
}

void set_registry_key(HKEY root, const std::string& key) {
  // A key's parents exist with it.
  std::string path;
  for (size_t at = 0; at <= key.size(); at++) {
    if (at == key.size() || key[at] == '\\') {
      if (!path.empty()) keys()[key_name(root, path)];
    }
    if (at < key.size()) path += key[at];
  }
}

void remove_registry_key(HKEY root, const std::string& key) {
  std::string name = key_name(root, key);
  for (auto it = keys().begin(); it != keys().end();) {
    bool below = it->first == name || it->first.compare(0, name.size() + 1, name + "\\") == 0;
    it = below ? keys().erase(it) : std::next(it);
  }
}

}  // namespace desktop
