// The window helpers used by the whole program, one header for each concern; this one
// gathers them for the files that use several.
#pragma once

#include "app/common/control_state.h"
#include "app/common/focus_keys.h"
#include "app/common/log_text.h"
#include "app/common/message_boxes.h"
#include "app/common/text_measure.h"
#include "app/common/ui_seams.h"
