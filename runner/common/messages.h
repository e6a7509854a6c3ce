// The runner's words for the messages of the module's table: one message
// function for every text the runner shows from that table.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "generated/messages.h"

namespace tarvik::runner {

// A message of the table in the runner's words, each {name} filled in.
std::string runner_message(words::msg key, std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

}  // namespace tarvik::runner
