// The program's version texts, the one place they are spelled.  Each names
// the operating system the program runs on as the system reports it (its
// uname, e.g. "Linux") where the first version said "WIN32".
//
// The texts are made on first use and stay valid for the whole process.
// Nothing here fails: a system that cannot tell its name is called "Unix".
#pragma once

// Name, version and platform: "VESKA v0.93.00 Linux".
const char* VersionText();

// The banner of the console, the log, the usage text and --version: the
// version text, two blanks and the date of this version.
const char* Banner();

// The version as the report message names its sender (MAILER header and
// the body's first line): the version text and one blank.
const char* MailerVersion();
