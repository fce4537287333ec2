// The tool's one failure type.
//
// Every operation that meets something it cannot go on with throws a Failure whose
// message says what went wrong and, where one is concerned, names the file. Nothing
// catches it on the way: it reaches the program entry, which prints
// "frustum-sync: error: <message>" on stderr and ends the process with status 1,
// before the view-group file is written.
#pragma once

#include <stdexcept>
#include <string>

namespace frustum_sync {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

} // namespace frustum_sync
