// The program's version texts, the one place they are spelled.
#pragma once

// Name, version and platform, as every text of the program begins.
#define VESKA_VERSION "VESKA v0.93.00 WIN32"

// The banner of the console, the log and the usage text.
inline constexpr char kBanner[] = VESKA_VERSION "  Mar 27 2005";

// The version as the report message names its sender (MAILER header and
// the body's first line).
inline constexpr char kMailerVersion[] = VESKA_VERSION " ";
