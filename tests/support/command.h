/* Runs a shell command for a test and answers what it printed: the way
   tests ask an independent tool (coreutils, date) for the expected value. */
#ifndef ZIZ_TESTS_SUPPORT_COMMAND_H
#define ZIZ_TESTS_SUPPORT_COMMAND_H

#include <string>

namespace ziz_test {

/* Standard output of the command with trailing line ends removed; empty
   when it cannot be started. */
std::string run_command(const std::string& command);

}  // namespace ziz_test

#endif
