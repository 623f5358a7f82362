#pragma once

#include "tests/text/TestFiles.h"

// The file helpers of the text tests, under the name the word list, run and command tests use.
namespace morvella::tempfiles {

using testfiles::Hex;
using testfiles::ReadBytes;
using testfiles::TempFolder;
using testfiles::WriteBytes;

} // namespace morvella::tempfiles
