// The portal's restore token, kept between runs so that a later start needs no dialog: one
// line in $XDG_STATE_HOME/magnifier/restore-token (or ~/.local/state/…), mode 0600, replaced
// atomically.
#pragma once

#include <string>

namespace platform::portal {

// The file's path; empty when neither XDG_STATE_HOME nor HOME is set.
std::string restoreTokenPath();

enum class TokenRead { None, Valid, Corrupt };

// Reads the token. A file that is not a plain, short, printable token reads as Corrupt.
TokenRead readRestoreToken(const std::string& path, std::string& token);

// Writes the token (folders made 0700, the file 0600, through a temporary file renamed over
// the old one). False if it could not be written; the old file is then left as it was.
bool writeRestoreToken(const std::string& path, const std::string& token);

// Removes the file (a token that no longer works, or that cannot be read).
void dropRestoreToken(const std::string& path);

// Whether a token is one this program would store and send.
bool plausibleToken(const std::string& token);

}  // namespace platform::portal
