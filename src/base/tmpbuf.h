// Temporary buffers: a tested buffer is never edited in place.  Its result
// goes to a temporary buffer "<dir>~VESKxyz.TMP", which then takes the
// input buffer's place.
//
// All three functions report their own messages (stderr and/or the log)
// and return plain results; nothing is thrown.
#pragma once

#include <string>

// The temporary directory: $TMP, else $TEMP, else $TMPDIR, else "."; the
// first of them that is set decides, and when its path is empty or no
// directory the result is "."; always ends with '/'.  Logs
// "TempPath: <...>".  Always succeeds.
void GetTempDir(std::string& path);

// Reserves the next free name "<dir>~VESKAAA.TMP" .. "<dir>~VESKZZZ.TMP" by
// creating that file, empty and private to the owner, with exclusive
// creation: a file that exists - or appears while we look - is never reused
// or overwritten.  On true `name` holds the new empty file, which belongs
// to the caller; opening it with "wb" truncates only this file.  False
// (after a message on stderr and in the log) when no name can be had.
bool GetTmpFilename(const std::string& dir, std::string& name);

// Puts `source` in the place of `target`, with the target's owner, group
// and permission bits (as far as the process may set them).  A target
// named through a symbolic link is the file the link names: that file is
// replaced and the link kept.  The target is replaced in one rename, so it
// is never missing: when the two lie on different file systems, the source
// is first copied into a new file beside the target (flushed to disk), that
// copy renamed over the target, and the source then removed.  The target's
// directory is synced afterwards.  A target the user may not write is left
// unchanged.  True on success; false after messages on stderr and in the
// log naming the file that still holds the filtered result.
bool ReplaceBuffer(const char* target, const char* source);
