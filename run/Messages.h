#pragma once

namespace morvella {

// What the window tells the user when a run cannot start, worded once, in a message box.
// morvella-batch prints noFilesMessage after its name on the error stream; for a list without
// pairs it names the list instead.
inline constexpr char noFilesMessage[] = "No plain text files loaded";
inline constexpr char noWordsMessage[] =
    "No words for replacement.Add some words to replace then, try again.";

} // namespace morvella
