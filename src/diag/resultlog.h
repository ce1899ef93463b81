// The diagnostic result log. This build has none: there is nothing to clear.
#pragma once

// Empties the log (start-up and restart).
void result_log_clear();
