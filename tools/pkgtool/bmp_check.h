// A check of the pictures of a package: Windows loads them as
// device-independent bitmaps from file, so a picture must be a complete
// BMP file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Empty when `file` is a complete BMP file, else what is wrong with it.
std::string CheckBmpFile(std::span<const uint8_t> file);
