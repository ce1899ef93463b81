// The flash store's persistent log: an append-only file of text entries of at most 127
// characters, each written whole and flushed so that a crash loses no completed entry.
#pragma once
#include <string>
#include <vector>

// Where entries go; without a file they are kept for this run only.
bool flash_log_open(const std::string& path);
int flash_pds_log(const char* text);
// The entries this run wrote (all of them when no file is open).
std::vector<std::string> flash_log_entries();
