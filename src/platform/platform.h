// The small POSIX layer: everything the program needs from the operating
// system goes through these functions, so the rest of the code never
// includes system headers for files, time, environment or signals.
//
// Errors are reported the C way: a false/-1 result with errno left set by
// the failing call, so callers can print ErrorText(errno).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace plat {

// Result of a file status query; a plain value.
struct FileStatus {
  bool isDir = false;
  bool isRegular = false;  // a plain file (not a device, pipe or socket)
  int64_t size = 0;
  time_t mtime = 0;
};

// Fills `out` and returns true when `path` exists; false (errno set) when not.
bool Stat(const char* path, FileStatus& out);
// True when both paths exist and name the same file (device and inode).
bool SameFile(const char* a, const char* b);
// Deletes a file; returns 0 or -1 (errno set).
int Remove(const char* path);
// Renames a file in one step; returns 0 or -1 (errno set).  Fails with
// EXDEV when the two names lie on different file systems.
int Rename(const char* from, const char* to);
// True when the current user may write the file and it carries at least
// one write permission bit (a file with none is write-protected, also for
// root); false sets errno (EACCES).
bool IsWritable(const char* path);
// Cuts a file back to `size` bytes; returns 0 or -1 (errno set).
int Truncate(const char* path, int64_t size);
// Gives `to` the owner, group and permission bits of `from` (the file a
// link names), so that a file replacing another keeps who may read it.
// Owner and group are set as far as the process may set them (a user who
// is not root cannot give a file away; that is not an error).  Returns 0,
// or -1 (errno set) when the bits could not be set.
int CopyOwnerAndMode(const char* from, const char* to);
// The file `path` names: when `path` is a symbolic link, the absolute
// path of the file at the end of the link chain, else `path` itself.
// False (errno set) when a link cannot be resolved.
bool ResolveLink(const char* path, std::string& out);
// Makes the directory entries of the directory holding `path` durable
// (after a rename into it).  Returns 0 or -1 (errno set).
int SyncDirectoryOf(const char* path);
// Opens a regular file for reading as a binary stdio stream.  The open
// itself never blocks (a pipe put in the file's place is not waited for);
// anything but a regular file is closed again and gives nullptr with
// `notRegular` set.  Other failures give nullptr with errno set.
FILE* OpenRegularForReading(const char* path, bool& notRegular);
// Flushes a stdio stream and the file's data to disk; returns 0 or -1.
int SyncStream(FILE* f);
// Creates a new file only when none of that name exists (O_EXCL), readable
// and writable by the owner only, and opens it as a stdio stream with
// `mode` ("wb"); returns nullptr (errno set) when the name is taken or the
// file cannot be made.
FILE* CreateExclusive(const char* path, const char* mode);

// Environment value or nullptr when unset.
const char* GetEnv(const char* name);
// Full path of the running executable (from /proc/self/exe); empty on failure.
std::string ExecutablePath();
// The operating system's name as uname() reports it ("Linux"); "Unix" when
// it cannot be had.
std::string SystemName();

// The system's text for an error number.
const char* ErrorText(int errnum);

// Elapsed milliseconds from an arbitrary start (monotonic).
int64_t ClockMs();
// Hundredths of a second elapsed since `ref` (a ClockMs value), truncated.
long HsecSince(int64_t ref);
// Current calendar time.  Tests may replace the source with SetNowSource so
// that time-dependent texts can be checked byte for byte.
time_t Now();
using NowSource = time_t (*)();
void SetNowSource(NowSource src);  // nullptr restores the system clock
// Local and UTC breakdown; false when the conversion fails.
bool LocalTime(time_t t, struct tm& out);
bool UtcTime(time_t t, struct tm& out);
// Normalises a local broken-down time (mktime); -1 on failure.
time_t MakeLocalTime(struct tm& tmv);

// Installs the interrupt handler for SIGINT and SIGTERM: the first signal
// of a kind stores 1 into `flag` and resets that signal to its default
// action, so a second one of the same kind ends the process.
void InstallInterruptHandlers(std::atomic<int32_t>* flag);

// The bytes that the next reads from `f` will return without going to the
// file: a pointer into the stream's own buffer (valid until the next
// operation on `f`) and their count, 0 when the buffer is empty or the C
// library does not show it.  Lets a reader scan a line with memchr
// instead of one getc per byte.
size_t BufferedInput(FILE* f, const char** data);
// Takes `n` (at most what BufferedInput gave) of those bytes, as n getc
// calls would.
void SkipBufferedInput(FILE* f, size_t n);

}  // namespace plat

// The process's interrupt flag: 0 at start, set to 1 by the interrupt
// handler.  The buffer run polls it before each buffer and each message
// through the flag it is given (cRunContext::interrupt); a test hands the
// run a flag of its own instead.
extern std::atomic<int32_t> CtrlCFlag;
