// The one error type of pkgtool. Its text is complete and ready for the
// user ("setup.toml:12: ..."); whoever catches it prints it as it is.
#pragma once

#include <stdexcept>
#include <string>

class PkgError : public std::runtime_error {
public:
    explicit PkgError(const std::string& message) : std::runtime_error(message) {}
};
