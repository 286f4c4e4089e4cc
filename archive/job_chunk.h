// How much of one file a job handles between two looks at its stop and pause.
#pragma once

#include <cstddef>

namespace rez {

// The bytes a job reads, checks or writes of one file between two looks at its stop and
// pause and two reports of its progress: a large file is never one step. Tests make it
// small so that a stop lands inside a file; 0 gives back the default (1 MiB).
size_t job_chunk_bytes();
void set_job_chunk_bytes(size_t bytes);

}  // namespace rez
