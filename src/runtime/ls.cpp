// ls: the entries of host folders, as the firmware's file service lists a device's folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/fwcmds.h"
#include "runtime/print.h"

namespace {

// One folder's entries, sorted, folders marked with a slash; false when it cannot be read.
bool list_folder(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    con_printf("ls: cannot list %s: %s\n", path, ec.message());
    return false;
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    names.push_back(it->path().filename().string() + (it->is_directory(type_ec) ? "/" : ""));
  }
  if (ec) {
    con_printf("ls: cannot list %s: %s\n", path, ec.message());
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) con_printf("%s\n", n);
  return true;
}

}  // namespace

int64_t fw_ls(int argc, char** argv) {
  if (argc < 2) return list_folder(".") ? 0 : 1;
  int64_t result = 0;
  for (int i = 1; i < argc; ++i) {
    if (argc > 2) con_printf("%s:\n", argv[i]);
    if (!list_folder(argv[i])) result = 1;
  }
  return result;
}
