// The task of a process whose maps file the tool reads: the process's own
// folder in /proc, or, once its main thread has ended, that of a thread
// that lives on; and how far exec has come with its address space.
#pragma once

#include "platform.hpp"
#include "stall_watch.hpp"

#include <dirent.h>

#include <cstdint>

// The task's folder relative to the process's: "" for the process's own,
// "task/TID/" for one of its threads.
struct task_folder {
    char path[sizeof(dirent::d_name) + 8];
};

// Whether /proc is a proc file system: where it is not (a chroot, a mount
// namespace without it), no process's folder is there.
bool proc_is_mounted();

// Whether a file could not be opened because the process or the task has
// gone.
bool gone(error_code code);

// Whether the open maps file still shows an address space: read from its
// start, it gives nothing once the one it was opened on has gone.
bool shows_an_address_space(int file);

// Whether the process is still there with a program of its own: its stat
// shows it neither a zombie nor dead, nor a kernel thread (PF_KTHREAD),
// nor one whose exit has begun (PF_EXITING).
bool process_lives(int process_folder);

// The maps file of the process's address space as it is now, the task
// whose it is into task, each open noted as progress: the descriptor;
// ESRCH where no task has one; the code of an open that failed for
// another cause (no access, no descriptor left, no memory).
outcome<int> open_live_maps(int process_folder, task_folder& task, stall_watch* watch);

// Whether the task's address space is one that exec has finished: true
// when it is or the kernel does not say, false while exec builds it (or
// the task has no address space); EACCES where its stat hides that from
// this user.
outcome<bool> finished_by_exec(int process_folder, const task_folder& task);

// 0 where the id names a process (a thread group): a thread's id has a
// /proc folder too. ESRCH where it names none, or the code of a read that
// failed for another cause.
error_code check_thread_group(int process_folder, process_id id);

// The size of the task's address space in bytes, as its status gives it
// (VmSize); 0 where it does not say.
std::uint64_t address_space_size(int process_folder, const task_folder& task);
