// The one place that includes the CPython header, so that every file sees it configured alike.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
