// How much of one file a job handles between two looks at its stop and pause.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rez {

// The bytes a job reads, checks or writes of one file between two looks at its stop and
// pause and two reports of its progress: a large file is never one step. Tests make it
// small so that a stop lands inside a file; 0 gives back the default (1 MiB).
size_t job_chunk_bytes();
void set_job_chunk_bytes(size_t bytes);

// Called by a job at its look between two chunks of one file, on the job's thread, with the
// bytes of that file handled so far. Tests set a step here to hold or slow a job while it is
// inside a file, so that what they do meanwhile lands there however fast the job runs; null
// (the default) calls nothing.
using ChunkStepHook = void (*)(uint64_t done);
void set_chunk_step_hook(ChunkStepHook hook);
void at_chunk_step(uint64_t done);

// The same for a walk of the user's folders, at its look between two steps, with the entries
// taken so far.
using WalkStepHook = void (*)(size_t entries);
void set_walk_step_hook(WalkStepHook hook);
void at_walk_step(size_t entries);

}  // namespace rez
