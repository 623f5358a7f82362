#pragma once

namespace morvella {

// What both faces tell the user when a run cannot start, worded once: the window shows them in a
// message box, morvella-batch after its name on the error stream.
inline constexpr char noFilesMessage[] = "No plain text files loaded";
inline constexpr char noWordsMessage[] =
    "No words for replacement.Add some words to replace then, try again.";

} // namespace morvella
