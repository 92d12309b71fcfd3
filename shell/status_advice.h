// What to do after a message that ends a write or a load in failure. The
// messages' table joins it to the meaning, so the user documentation and the
// command-line writer's line under a failure say the same.
#pragma once

#include <string_view>
#include <vector>

namespace tavo {

// "" for a message that is no failure.
std::string_view FailureAdvice(std::string_view message);

// Every message that has advice, so that a test can hold them to the
// messages the programs show.
std::vector<std::string_view> AdvisedMessages();

}  // namespace tavo
