// The diagnostic dispatcher: runs a command on the processors its options choose and folds
// their results into the result log. This build has no result log and runs a command on the
// calling processor only.
#pragma once
#include <cstdint>

using DispatchedCmd = int64_t (*)(int argc, char** argv);

int64_t kav_dispatch(DispatchedCmd fn, int argc, char** argv);
