// Option and argument parsing for commands: the option scanner, the collector that turns a
// command line's options into an option list with comma-separated values, and the tokenizer.
// Nothing is allocated: values point into the argument words, which are cut in place.
//
// The scanner state and the tokenizer's position are per processor thread, so two processors
// may parse their own commands' options at the same time.
#pragma once
#include <cstdint>

struct getopt_state {
  int32_t optind = 1;  // index of the next word
  int32_t sp = 1;      // index of the next character within that word
  char* optarg = nullptr;  // the current option's argument, or none
  int32_t optopt = 0;  // the last option character
  int32_t opterr = 1;  // 1: report errors
};
// This processor's scanner; get_options resets it.
extern thread_local getopt_state kav_opt;

constexpr int OPT_END = -1;      // no more options: the remaining words are operands
constexpr int OPT_DBLDASH = -2;  // the word "--" ended the options
constexpr int OPT_ERROR = '?';

// The next option character of argv by the option string (a letter followed by ":" takes an
// argument), or OPT_END, OPT_DBLDASH or OPT_ERROR.
int kav_getopt(int argc, char** argv, const char* opts);

constexpr int OPT_VALUES = 30;   // value slots of one option; at most 29 values are taken
constexpr int OPT_LETTERS = 30;  // options one command line may give

struct option_rec {
  int32_t letter;
  int32_t count;  // number of values
  char* values[OPT_VALUES];
};

struct optlist {
  int32_t max;    // option letters the command accepts
  int32_t count;  // options found
  char letters[OPT_LETTERS + 2];  // the letters found, in order, NUL-terminated
  option_rec options[OPT_LETTERS];
};

// Error results of the collectors.
constexpr int OPTERR_TOO_MANY_OPTIONS = -3;
constexpr int OPTERR_TOO_MANY_VALUES = -4;
constexpr int OPTERR_NULL_LIST = -10;
constexpr int OPTERR_NULL_RECORD = -12;
constexpr int OPTERR_BAD_ARGC = -13;
constexpr int OPTERR_NO_VALUE = -14;

// All options of a command line into `list`: 0, a negative error code, OPT_DBLDASH (optind
// then indexes the word after "--") or OPT_ERROR. The same letter may occur several times, each
// with its own record.
int get_options(int argc, char** argv, const char* opts, optlist* list);
// Index of the first option with `letter` in an option list's letters, or -1.
int optlist_find(int letter, const char* letters);
// Splits one option argument at commas and blanks into the record's values.
int get_arglist(char* text, option_rec* rec);
// The next token of `text` (or, with none, of the previous text) between delimiters; the
// delimiter after it is overwritten with a NUL. None when no token is left.
char* kav_strtok(char* text, const char* delims);
