// printenv, setenv and unsetenv: the variables of the machine's non-volatile store.
#include <cstring>
#include <string>

#include "firmware/firmware.h"
#include "runtime/fwcmds.h"
#include "runtime/print.h"

// With no names, lists every stored variable; otherwise prints each named one, returning 1 if any
// is unset while still printing the rest.
int64_t fw_printenv(int argc, char** argv) {
  if (argc < 2) {
    for (const auto& [name, value] : firmware::nv_list()) con_printf("%s=%s\n", name, value);
    return 0;
  }
  int64_t result = 0;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (firmware::nv_get(argv[i], value)) {
      con_printf("%s=%s\n", argv[i], value);
    } else {
      con_printf("printenv: %s is not set\n", argv[i]);
      result = 1;
    }
  }
  return result;
}

int64_t fw_setenv(int argc, char** argv) {
  // Rejects a wrong count, an empty name or a name holding '=', which printenv's NAME=VALUE output
  // could not show apart.
  if (argc != 3 || !*argv[1] || std::strchr(argv[1], '=')) {
    con_printf("usage: setenv ENV_VAR STRING\n");
    return 1;
  }
  firmware::nv_set(argv[1], argv[2]);
  return 0;
}

int64_t fw_unsetenv(int argc, char** argv) {
  if (argc != 2) {
    con_printf("usage: unsetenv ENV_VAR\n");
    return 1;
  }
  // Unsetting a variable that is not set prints a message and returns 1.
  if (!firmware::nv_unset(argv[1])) {
    con_printf("unsetenv: %s is not set\n", argv[1]);
    return 1;
  }
  return 0;
}
