// Human-readable document numbers: a fixed prefix, "-", a UTC time part, "-" and a random
// suffix of hexadecimal digits from a new version 4 UUID. Each maker reads the clock once
// (base::default_clock() unless given one). None fails, and none is unique by construction:
// the store that receives a number decides about repeats.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace veltrane::core {

// "BO-" YYYYMMDD "-" 12 upper-case hex digits (24 characters).
std::string backorder_number(const base::Clock& clock = base::default_clock());
// "CAPP-" YYYYMMDD "-" 6 upper-case hex digits (20 characters).
std::string credit_application_number(const base::Clock& clock = base::default_clock());
// "INV-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string invoice_number(const base::Clock& clock = base::default_clock());
// "BOM-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string bom_number(const base::Clock& clock = base::default_clock());
// "WO-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (29 characters).
std::string work_order_number(const base::Clock& clock = base::default_clock());
// `prefix` ("PAY" or "REF") "-" Unix milliseconds "-" 12 upper-case hex digits.
std::string payment_number(std::string_view prefix,
                           const base::Clock& clock = base::default_clock());
// "PO-" YYYYMMDDHHMMSS "-" 8 lower-case hex digits (26 characters).
std::string purchase_order_number(const base::Clock& clock = base::default_clock());
// "SUP-" YYYYMMDDHHMMSS "-" 8 lower-case hex digits (26 characters).
std::string supplier_code(const base::Clock& clock = base::default_clock());
// "SHP-" YYYYMMDDHHMMSS "-" 8 upper-case hex digits (27 characters).
std::string shipment_number(const base::Clock& clock = base::default_clock());
// "WRN-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string warranty_number(const base::Clock& clock = base::default_clock());
// "CLM-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string claim_number(const base::Clock& clock = base::default_clock());
// "INS-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string inspection_number(const base::Clock& clock = base::default_clock());
// "NCR-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (30 characters).
std::string ncr_number(const base::Clock& clock = base::default_clock());
// "CADJ-" YYYYMMDDHHMM "-" 4 upper-case hex digits (22 characters).
std::string cost_adjustment_number(const base::Clock& clock = base::default_clock());
// "JE-", "FA-" and "RC-" YYYYMMDDHHMMSSmmm "-" 8 lower-case hex digits (29 characters).
std::string journal_entry_number(const base::Clock& clock = base::default_clock());
std::string fixed_asset_number(const base::Clock& clock = base::default_clock());
std::string revenue_contract_number(const base::Clock& clock = base::default_clock());
// "WV-" YYYYMMDDHHMMSS "-" 8 upper-case hex digits (26 characters).
std::string wave_number(const base::Clock& clock = base::default_clock());
// "CTN-" HHMMSS (time of day) "-" 8 upper-case hex digits (19 characters).
std::string carton_number(const base::Clock& clock = base::default_clock());
// Payables and receivables: "BILL-", "APMT-", "WO-" and "CM-" YYYYMMDD "-" 6 upper-case hex
// digits; "RUN-" YYYYMMDDHHMM "-" 4 upper-case hex digits (21 characters).
std::string bill_number(const base::Clock& clock = base::default_clock());
std::string supplier_payment_number(const base::Clock& clock = base::default_clock());
std::string payment_run_number(const base::Clock& clock = base::default_clock());
std::string write_off_number(const base::Clock& clock = base::default_clock());
std::string credit_memo_number(const base::Clock& clock = base::default_clock());

}  // namespace veltrane::core
