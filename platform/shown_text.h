// Text from a user's file as a message may quote it: control bytes and bytes
// past ASCII as \xNN, so that a stray byte is seen and cannot upset the
// terminal the message lands on.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

std::string ShownText(std::string_view text);

}  // namespace tavo
