// Exact-decimal aggregates registered on every connection: money stored as
// text is summed without passing through floating point.
#pragma once

#include <sqlite3.h>

namespace veltrane::db {

// Registers decimal_sum(x), decimal_sum_product(a, b) and the scalar decimal_sign(x);
// returns SQLite's code.
int register_decimal_aggregates(sqlite3* db);

}  // namespace veltrane::db
