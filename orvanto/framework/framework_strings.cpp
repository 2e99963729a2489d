// SPDX-License-Identifier: Apache-2.0
#include "framework_strings.h"

namespace orv::fwstr {

std::string_view OpenFailed() {
    return "Unexpected file format.\nCannot open file: %1";
}
std::string_view CannotOpen() {
    return "Cannot open file: %1\n%2";
}
std::string_view TooManyRows() {
    return "Error 1082: The chain has %1 devices; a chain holds at most %2.";
}
std::string_view TooLarge() {
    return "The file is too large to be a chain file.";
}
std::string_view SaveFailed() {
    return "Cannot save file: %1\n%2";
}
std::string_view SaveChanges() {
    return "Save changes to %1?";
}

}  // namespace orv::fwstr
