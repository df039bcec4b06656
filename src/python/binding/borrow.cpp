/*
 * Each guard tries its flag once. When refused, it sets a RuntimeError and nulls its pointer, so
 * that both `operator bool` and the destructor see no borrow.
 */
#include "python/binding/borrow.h"

#include "python/binding/python.h"

namespace veltrane::python {

SharedBorrow::SharedBorrow(BorrowFlag& flag) noexcept : flag_(&flag) {
  if (!flag.try_share()) {
    // A null pointer keeps the destructor from releasing a borrow that was never taken.
    flag_ = nullptr;
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
  }
}

ExclusiveBorrow::ExclusiveBorrow(BorrowFlag& flag) noexcept : flag_(&flag) {
  if (!flag.try_exclusive()) {
    flag_ = nullptr;
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
  }
}

}  // namespace veltrane::python
