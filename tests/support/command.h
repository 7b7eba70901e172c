/* Runs a shell command for a test and answers what it printed: the way
   tests ask an independent tool (coreutils, date) for the expected value. */
#ifndef ZIZ_TESTS_SUPPORT_COMMAND_H
#define ZIZ_TESTS_SUPPORT_COMMAND_H

#include <functional>
#include <string>

namespace ziz_test {

/* Standard output of the command with trailing line ends removed; empty
   when it cannot be started. */
std::string run_command(const std::string& command);

/* Runs body in a forked child that ends with its answer; the child's exit
   status, or -1 when it did not exit normally. */
int run_child(const std::function<int()>& body);

}  // namespace ziz_test

#endif
