// The sentry executable: all of start-up and shut-down lives in SentryMain, so
// that tests run exactly the path users run.
#include "sentry.h"

int main(int argc, char **argv) { return SentryMain(argc, argv); }
