// Where the running setup program lies, for the archive that travels beside
// it: the kit is the program and its archive, and only that archive is ever
// installed.
//
// The kernel's link /proc/self/exe names the file being run. Under a user-mode
// emulator (qemu-i386 running the 32-bit program on a 64-bit machine) the link
// may name the emulator instead. The two are told apart by the file's ELF
// header: the program's own header is mapped in memory, and a file whose
// first bytes differ from it is not this program. When the link is not ours,
// the path the program was started with (AT_EXECFN: the path given to execve,
// or to the emulator) is taken, when it holds a slash and names a file with
// our header. Otherwise the directory is unknown and the run fails.
//
// The first argument is never used: a shell passes the bare name it found on
// PATH, and resolving that name against the current directory would take an
// archive that anyone who can write there left. A path that does not fit is
// refused, never cut to another name.
//
// Threads: no shared state.
#ifndef KQ230_INSTALLER_PROGRAM_LOCATION_H_
#define KQ230_INSTALLER_PROGRAM_LOCATION_H_

#include <string>

// The program's directory (absolute, UTF-8, with an end slash). False when
// it cannot be established.
bool bGetProgramDirectory(std::string* pstrDirectory);

#endif  // KQ230_INSTALLER_PROGRAM_LOCATION_H_
