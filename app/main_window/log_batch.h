// Lines of the main window's log said together, shown together.
#pragma once

namespace rezui {

// UI thread: while one lives, the lines said on this thread wait in the jobs' feed and go into
// the log in one edit when the last one ends, so that an edit of many items logs each at the
// cost of a line, not of a redrawn log.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};

}  // namespace rezui
