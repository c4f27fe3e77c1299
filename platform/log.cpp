/*
 * Defines the logging category with debug messages off by default.
 */
#include "platform/log.h"

Q_LOGGING_CATEGORY(lcGrajnik, "grajnik", QtInfoMsg)
