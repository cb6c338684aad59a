// The run time's core, as its own files and the headless front end and test driver see
// it. Includes no toolkit header.
//   model.h       the records of panels, controls, events and timers; the run time and its
//                 lock; finding, adding and marking changed
//   delivery.h    how an event travels: delivery, refusals, focus and selection, the
//                 standard processing, pins, timers
//   test_hooks.h  the fake clock and the front end that the test driver chooses (included
//                 by those that use them)
#pragma once

#include "delivery.h"
#include "model.h"
