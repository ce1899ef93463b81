/*
 * Holds the names and error codes of the hardware diagnostics and the lines they print when they
 * end. A diagnostic picks its row of test_code_table by a TestCodeRow index and passes it, with
 * its failure count, to report_pass_fail, whose result is 0 or -1. hw_failure and test_passed
 * print fixed closing lines at their own message levels.
 */
#include "diag/report.h"

#include "diag/msg.h"

// Row order is fixed because TestCodeRow values index straight into this table, so inserting or
// removing a row shifts every later code. The array size is TEST_CODES, so an extra row fails to
// compile and a missing row leaves a null name and code.
const test_code test_code_table[TEST_CODES] = {
    {"Pelmo Error", "PLM001"},
    {"Pelmo Interrupt", "PLM002"},
    {"Pelmo Pelmo Internal/External RAM", "PLM003"},
    {"Pelmo Read-Write Register", "PLM004"},
    {"Pelmo Check Out", "PLM101"},
    {"Pelmo Reset", "PLM105"},
    {"ECC", "ECC001"},
    {"ENET Tests", "ETH001"},
    {"ENET External Loopback", "ETH002"},
    {"ENET Stress", "ETH003"},
    {"Corlan, Vexa & Pelmo Check Out", "CVP001"},
    {"Corlan, Vexa & Pelmo Save Register", "CVP002"},
    {"Corlan, Vexa & Pelmo Restore Register", "CVP003"},
    {"Corlan Interrupt Registers", "CRL001"},
    {"Corlan Miscellaneous Registers", "CRL002"},
    {"Corlan PIO Access", "CRL003"},
    {"Corlan PIU Access", "CRL004"},
    {"Corlan Read-Write Register", "CRL005"},
    {"Corlan Check Out", "CRL101"},
    {"Corlan Reset", "CRL104"},
    {"Corlan & Pelmo Check Out", "CNP101"},
    {"Corlan & Pelmo Save Registers", "CNP102"},
    {"Corlan & Pelmo Restore Registers", "CNP103"},
    {"Corlan & Pelmo Reset", "CNP106"},
    {"KELT3 DUART Read-Write Register", "KELT301"},
    {"KELT3 Read-Write Register", "KELT302"},
    {"KELT3 SRAM", "KELT303"},
    {"RTC Read-Write Register", "RTC001"},
    {"Memory", "MEM001"},
    {"PCI Configuration Read", "PCI001"},
    {"PCI Configuration Write", "PCI002"},
    {"PCI Interrupt", "PCI003"},
    {"PCI Memory Space", "PCI004"},
    {"PCI Parallel Port", "PCI005"},
    {"PCI Real Time Clock", "PCI006"},
    {"PCI Serial Port", "PCI007"},
    {"PCI Parallel Port Loopback", "PCI008"},
    {"PCI Tormo All Tests", "PCI101"},
    {"MIREL All Tests", "MIREL001"},
    {"MIREL Configuration Space", "MIREL002"},
    {"MIREL RAM", "MIREL003"},
    {"MIREL Status DMA", "MIREL103"},
    {"SCSI QLOGIC Controller", "SCS101"},
    {"SCSI Read-Write Register", "SCS102"},
    {"Corlan/Vexa Bad LLP", "CVP101"},
    {"Vexa Access", "VXA101"},
    {"Vexa Read-Write Register", "VXA102"},
};

int64_t report_pass_fail(const test_code* entry, int32_t failures) {
  // Any nonzero count, a negative one included, takes the failure branch and is printed as it
  // stands.
  if (failures == 0) {
    msg_printf(SUM, "     %s Test passed.\n", entry->name);
    return 0;
  }
  // Example: the TC_MEMORY row with 3 failures prints "**** Memory Test failed.  ErrCode MEM001
  // Errors 3".
  msg_printf(ERROR, "**** %s Test failed.  ErrCode %s Errors %d\n", entry->name, entry->code, failures);
  return -1;
}

// The leading carriage return moves to the start of the current console line before the message
// prints.
void hw_failure(const char* test_name) { msg_printf(SUM, "\rHardware failure detected in %s test\n", test_name); }

void test_passed() { msg_printf(VERBOSE, "Test completed with no errors.\n"); }
