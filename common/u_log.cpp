/*
 * Defines the logging category "grajnik", whose debug messages are off by default.
 */
#include "common/u_log.h"

Q_LOGGING_CATEGORY(lcGrajnik, "grajnik", QtInfoMsg)
